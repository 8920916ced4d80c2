// The index states of the element handles held in an object array, read
// for any handle kind.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::matrix {

// The raw index fields of the elements of `arr` (handles of `kind`) in C
// order, into `out` (room for every element).  With `own` given, each
// element's `_cmodel` is compared with it by identity, and *foreign is set
// when one differs.  Exact handles of the class as built are read by plain
// attribute storage, which runs no code; any other element by ordinary
// attribute access.
bool read_kind_states(int kind, PyObject *arr, PyObject *own, int *out, bool *foreign);

}  // namespace vz::matrix
