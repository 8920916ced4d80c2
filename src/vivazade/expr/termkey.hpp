// The merge key of a term's variable: the model capsule object and the index
// state `_colno`, read from the handle without hashing or comparing it.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "toolkit/ref.hpp"

namespace vz::expr {

struct TermKey {
  const void *model;  // identity of the `_cmodel` object (or null when absent)
  long long colno;
  bool operator==(const TermKey &o) const { return model == o.model && colno == o.colno; }
};

struct TermKeyHash {
  size_t operator()(const TermKey &k) const noexcept {
    return std::hash<long long>()(k.colno) * 31u ^ std::hash<const void *>()(k.model);
  }
};

// Reads the key of `var`; false with an exception set.  The model object is
// kept alive by the handle, which the caller holds.
bool term_key(PyObject *var, TermKey *out);

// The keys of the handles met during one merge, by handle address (the
// caller keeps the handles alive for the cache's life).
class TermKeyCache {
 public:
  bool get(PyObject *var, TermKey *out);

 private:
  std::unordered_map<PyObject *, TermKey> seen_;
};

}  // namespace vz::expr
