// Element names: one text per element, stored only once a name is given.
#include <string>

#include "store/model.hpp"

namespace vrx {

namespace {
const std::string kEmpty;
}

// The vector may be shorter than the element count, and a position past its end counts as unnamed.
const std::string &NameColumn::get(std::size_t i) const {
  return i < v_.size() ? v_[i] : kEmpty;
}

void NameColumn::set(std::size_t i, const char *name) {
  set(i, std::string(name ? name : ""));
}

void NameColumn::set(std::size_t i, std::string name) {
  // An empty name past the end needs no slot, since get already answers empty there.
  if (name.empty() && i >= v_.size()) return;
  if (i >= v_.size()) v_.resize(i + 1);
  v_[i] = std::move(name);
}

void NameColumn::compact(const std::vector<int> &newpos, std::size_t newsize) {
  if (v_.empty()) return;
  // Moving upwards in place relies on newpos[i] <= i, or a name not yet moved would be
  // overwritten.
  for (std::size_t i = 0; i < v_.size() && i < newpos.size(); ++i)
    if (newpos[i] >= 0 && static_cast<std::size_t>(newpos[i]) != i)
      v_[newpos[i]] = std::move(v_[i]);
  v_.resize(std::min(v_.size(), newsize));
}

}  // namespace vrx
