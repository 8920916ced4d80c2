// Solver pointers carried in Python capsules (no name, no destructor).
// A capsule owns nothing; None stands for "no pointer".
//
// A capsule carries a liveness mark in its context: unmarked, owned (a live
// Model holds the solver object) or dead (the solver object was freed).  A
// dead capsule gives a null pointer, so an object that outlives the solver
// object it points at (a removed handle of a disposed model) never hands a
// freed pointer to the library.
#pragma once

#include "ref.hpp"

namespace vz {

// None gives null with no exception; a capsule gives its pointer (null when
// marked dead); anything else (or a named capsule) gives null with the
// capsule ValueError pending.
void *ptr(PyObject *capsule);

// Reads a handle field: true with *out set (possibly null for None or a dead
// capsule), false with an exception pending.
template <class T>
bool get_ptr(PyObject *capsule, T **out) {
  void *p = ptr(capsule);
  if (!p && PyErr_Occurred()) return false;
  *out = static_cast<T *>(p);
  return true;
}

// Null gives None; any other pointer a new capsule.
PyObject *wrap_ptr(void *p);

// Liveness marks.  Each is false with the capsule error pending when
// `capsule` is not an unnamed capsule.
bool mark_owned(PyObject *capsule);  // a live owner holds the solver object
bool mark_dead(PyObject *capsule);   // the solver object was freed
// 1 when marked owned, 0 when not, -1 with an exception set.
int is_owned(PyObject *capsule);
// 1 when marked dead, 0 when not, -1 with an exception set.
int is_dead(PyObject *capsule);

}  // namespace vz
