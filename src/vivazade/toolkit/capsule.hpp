// Solver pointers carried in Python capsules (no name, no destructor).
// A capsule owns nothing; None stands for "no pointer".
#pragma once

#include "ref.hpp"

namespace vz {

// None gives null with no exception; a capsule gives its pointer; anything
// else (or a named capsule) gives null with the capsule ValueError pending.
void *ptr(PyObject *capsule);

// Reads a handle field: true with *out set (possibly null for None), false
// with an exception pending.
template <class T>
bool get_ptr(PyObject *capsule, T **out) {
  void *p = ptr(capsule);
  if (!p && PyErr_Occurred()) return false;
  *out = static_cast<T *>(p);
  return true;
}

// Null gives None; any other pointer a new capsule.
PyObject *wrap_ptr(void *p);

}  // namespace vz
