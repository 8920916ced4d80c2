// Per-element values of attributes without a field of their own.
#include "store/model.hpp"

namespace vrx {

const ExtraColumn *Extras::find(int attr) const {
  auto it = cols_.find(attr);
  return it == cols_.end() ? nullptr : &it->second;
}

// Creates the column at first use from the attribute's type and defaults, then lengthens it to n.
// A column already longer than n keeps its length.
ExtraColumn &Extras::get_or_make(int attr, std::size_t n) {
  auto it = cols_.find(attr);
  if (it == cols_.end()) {
    const AttrMeta &meta = attr_meta(attr);
    ExtraColumn c;
    c.vtype = meta.vtype;
    c.ddef = meta.ddef;
    c.idef = meta.idef;
    it = cols_.emplace(attr, std::move(c)).first;
  }
  ExtraColumn &c = it->second;
  // Only the vector that matches vtype is filled. Numeric slots added here take the attribute's
  // default, so existing values stay and new elements read as unset.
  switch (c.vtype) {
    case kDbl: if (c.d.size() < n) c.d.resize(n, c.ddef); break;
    case kInt: if (c.i.size() < n) c.i.resize(n, c.idef); break;
    case kStr: if (c.s.size() < n) c.s.resize(n); break;
    default: if (c.c.size() < n) c.c.resize(n, 0); break;
  }
  return c;
}

void Extras::compact(const std::vector<int> &newpos, std::size_t newsize) {
  for (auto &[id, c] : cols_) {
    compact_vec(c.d, newpos, newsize);
    compact_vec(c.i, newpos, newsize);
    compact_vec(c.s, newpos, newsize);
    compact_vec(c.c, newpos, newsize);
  }
}


// This only shortens: a column with fewer than n entries stays short until get_or_make fills in
// the missing defaults.
void Extras::truncate(std::size_t n) {
  for (auto &[id, c] : cols_) {
    if (c.d.size() > n) c.d.resize(n);
    if (c.i.size() > n) c.i.resize(n);
    if (c.s.size() > n) c.s.resize(n);
    if (c.c.size() > n) c.c.resize(n);
  }
}

}  // namespace vrx
