// Keeps the memory of released objects of one exact native expression type
// for the next object of that type, so the paths that make and drop many
// small expressions (x*y, 2*x, x + y) skip the allocator round trip and the
// zeroing.  Only instances of the exact type are kept: a subclass instance
// has its own size and layout and is always freed the ordinary way.
//
// Kept for what it saves a program: measured without it (the same build
// with take() and keep() refusing, bench/expr_bench.py, 10^6 operations,
// CPython 3.11, best of two rounds alternating, 2026-12-14), `x + y` took
// 16 % longer, `2*x` 15 %, `quicksum(c[i]*x[i])` 10 %, `e += c[i]*x[i]`
// 10 %; the records `x + y <= 4`, whose expressions stay alive, 0 %.
// A kept block also keeps its term buffer when small (chain.hpp): with
// terms in arrays that saves the buffer's allocation too (same bench,
// 2026-12-14: `x + y` 0.063 -> 0.056 s, `2*x` 0.059 -> 0.051 s,
// `quicksum(c[i]*x[i])` 0.116 -> 0.106 s).
#pragma once

#include "toolkit/ref.hpp"

namespace vz::expr {

class FreeList {
 public:
  // An object of `type` (reference count 1, type referenced, not tracked by
  // the collector, fields as the caller must set them), or null when empty.
  PyObject *take(PyTypeObject *type) {
    if (n_ == 0) return nullptr;
    PyObject *o = items_[--n_];
    PyObject_Init(o, type);
    return o;
  }

  // Keeps `o` (untracked, fields released, its type reference not yet
  // dropped by the caller); false when the list is full.
  bool keep(PyObject *o) {
    if (n_ == kMax) return false;
    items_[n_++] = o;
    return true;
  }

 private:
  static constexpr int kMax = 256;
  PyObject *items_[kMax];
  int n_ = 0;
};

}  // namespace vz::expr
