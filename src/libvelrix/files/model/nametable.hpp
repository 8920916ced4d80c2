// A name -> value table for the readers: the names are kept once, in
// insertion order, with an open-addressing index over them (far smaller
// than a node-based map for millions of names).
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vrx::files {

class NameTable {
 public:
  static constexpr int kAbsent = INT_MIN;

  int find(std::string_view n) const {
    if (slots_.empty()) return kAbsent;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t h = hash(n) & mask;; h = (h + 1) & mask) {
      const std::uint32_t s = slots_[h];
      if (s == 0) return kAbsent;
      if (names[s - 1] == n) return values[s - 1];
    }
  }

  // False (and nothing added) when the name is already there.
  bool insert(std::string n, int value) {
    if ((names.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t h = hash(n) & mask;; h = (h + 1) & mask) {
      const std::uint32_t s = slots_[h];
      if (s == 0) {
        names.push_back(std::move(n));
        values.push_back(value);
        slots_[h] = static_cast<std::uint32_t>(names.size());
        return true;
      }
      if (names[s - 1] == n) return false;
    }
  }

  // Frees the index; names and values stay for the caller to take.
  void drop_index() { std::vector<std::uint32_t>().swap(slots_); }

  std::vector<std::string> names;
  std::vector<int> values;

 private:
  std::vector<std::uint32_t> slots_;  // 0 empty, else position + 1
  static std::size_t hash(std::string_view n) { return std::hash<std::string_view>{}(n); }
  void grow() {
    std::vector<std::uint32_t> old(slots_.empty() ? 16 : slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::size_t h = hash(names[k]) & mask;
      while (slots_[h]) h = (h + 1) & mask;
      slots_[h] = static_cast<std::uint32_t>(k + 1);
    }
  }
};

}  // namespace vrx::files
