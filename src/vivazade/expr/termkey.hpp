// The merge key of a term's variable: the model capsule object and the index
// state `_colno`, read from the handle without hashing or comparing it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "expr/flatmap.hpp"
#include "toolkit/ref.hpp"

namespace vz::expr {

struct TermKey {
  const void *model;  // identity of the `_cmodel` object (or null when absent)
  long long colno;
  bool operator==(const TermKey &o) const { return model == o.model && colno == o.colno; }
};

struct TermKeyHash {
  size_t operator()(const TermKey &k) const noexcept {
    return static_cast<size_t>(
        mix64(static_cast<uint64_t>(k.colno) ^ (reinterpret_cast<uintptr_t>(k.model) << 1)));
  }
};

struct PtrHash {
  size_t operator()(const void *p) const noexcept {
    return static_cast<size_t>(mix64(reinterpret_cast<uintptr_t>(p)));
  }
};

// Reads the key of `var`; false with an exception set.  The model object is
// kept alive by the handle, which the caller holds.
bool term_key(PyObject *var, TermKey *out);

// The keys of the handles met during one merge, by handle address; each
// handle is held for the cache's life, so its address stays its own even
// when code run by a field read drops the caller's reference.
class TermKeyCache {
 public:
  bool get(PyObject *var, TermKey *out);

 private:
  FlatMap<PyObject *, TermKey, PtrHash> seen_;
  std::vector<Ref> held_;
};

}  // namespace vz::expr
