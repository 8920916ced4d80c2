// A solution's figures by attribute id: a few dozen at most, written once
// per solve and read by id.  Kept in one array of (id, value) pairs, found
// by a walk, so that a re-solve stores and drops them without an allocation
// per figure.  Writing a figure may move the others: hold no iterator or
// reference across a write.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vrx {

template <class T>
class IdValues {
 public:
  using Entry = std::pair<int, T>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  void reserve(std::size_t n) { entries_.reserve(n); }
  // The value of `id`, made (value-initialized) when absent.
  T &operator[](int id) {
    if (auto it = find(id); it != end()) return it->second;
    entries_.emplace_back(id, T{});
    return entries_.back().second;
  }
  iterator find(int id) {
    auto it = entries_.begin();
    while (it != entries_.end() && it->first != id) ++it;
    return it;
  }
  const_iterator find(int id) const {
    auto it = entries_.begin();
    while (it != entries_.end() && it->first != id) ++it;
    return it;
  }
  std::size_t count(int id) const { return find(id) != end() ? 1 : 0; }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace vrx
