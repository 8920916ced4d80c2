// The removals of variables and linear constraints marked since the last
// update, noted per solver model as `remove` marks them: which handle, of
// which kind, and the pending state it was given.  An update of a large
// model uses them to send its deletions before its walk over the lists
// (model/update.cpp), after checking that each noted handle still stands
// where its state says, with that state.  Called with the interpreter lock
// held, which guards the notes.
#pragma once

#include <Python.h>

#include <vector>

#include "solverapi/velrix_c.h"

namespace vz::model::removals {

struct Removal {
  PyObject *handle;  // owned
  int kind;
  long state;  // the pending state given, -position - 3
};

// The notes of one model, taken over by an update; releases the handles.
struct Taken {
  std::vector<Removal> list;
  bool complete = true;  // false when some removal went unnoted
  Taken() = default;
  Taken(Taken &&o) noexcept : list(std::move(o.list)), complete(o.complete) {}
  Taken(const Taken &) = delete;
  Taken &operator=(const Taken &) = delete;
  ~Taken() {
    for (const Removal &r : list) Py_DECREF(r.handle);
  }
};

// Notes that `remove` gave `handle` (of kind `kind`) the pending `state`.
// Never fails: a removal that cannot be noted marks the notes incomplete.
void note(VRXmodel *m, PyObject *handle, int kind, long state);
// The notes of `m`, which are cleared.
Taken take(VRXmodel *m);
// Drops the notes of `m` (disposal).
void forget(VRXmodel *m);

}  // namespace vz::model::removals
