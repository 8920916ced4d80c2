// Keeps the cyclic garbage collector from starting while alive.
//
// An allocation of a tracked object may start a collection, and a
// collection runs finalizers, which run any code.  Code that must make many
// objects with no Python code in between (the handles of elements the
// library has just added, before a finalizer's own add can come between
// them) holds a CollectorPause meanwhile.  The collector's state before is
// restored on every exit; a collection that came due meanwhile starts at
// the next allocation afterwards.  Needs the interpreter lock.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vz {

class CollectorPause {
 public:
  CollectorPause() noexcept : was_enabled_(PyGC_Disable()) {}
  ~CollectorPause() {
    if (was_enabled_) PyGC_Enable();
  }
  CollectorPause(const CollectorPause &) = delete;
  CollectorPause &operator=(const CollectorPause &) = delete;

 private:
  int was_enabled_;
};

}  // namespace vz
