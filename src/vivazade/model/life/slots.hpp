// Slots of the linear-constraint registry whose handle nothing else holds.
//
// Most programs drop the handle addConstr returns, yet the registry keeps
// one per row.  A handle that only its registry slot holds, of the class
// built at start-up, carrying exactly its two fields (the model's capsule
// and its list position), without a weak reference, is freed and its slot
// given None.  The first read of such a slot makes the handle again with
// the same two fields and puts it back, so every holder of a handle still
// holds the registry's own object, and a handle comes back the same object
// for as long as anyone holds it.
//
// Slots are released a stretch at a time at the end of the list as adds
// grow it, and over the part of the list each update walks (the whole list
// after handles were made again).  Lists shorter
// than a stretch keep every handle.  Only the registry's own code reads the
// slots: every reader goes through handle() or fill(), or takes None at
// list index i as a handle of state i.
#pragma once

#include <Python.h>

namespace vz::model::slots {

constexpr Py_ssize_t kStretch = 1024;

// Gives None to the slots in [from, to) of the constraint list `list`
// whose handles nothing else holds (`cmodel`: the model's capsule).  Runs
// no Python code and never fails.
void release(PyObject *list, PyObject *cmodel, Py_ssize_t from, Py_ssize_t to);

// The handle in slot `i` (a new reference), made again for a None slot.
PyObject *handle(PyObject *list, Py_ssize_t i, PyObject *cmodel);

// Makes the handle of every None slot below `n`.
bool fill(PyObject *list, Py_ssize_t n, PyObject *cmodel);

// Whether handles were made again in `list` since the last call (the
// update then looks at the whole list once).  The list is remembered by
// identity only: a list that merely took a freed one's address gets one
// look too many.
bool made_again(PyObject *list);

// The release after_append makes once a boundary is crossed.
void release_behind(PyObject *list, PyObject *cmodel, Py_ssize_t before);

// After adds took the constraint list from `before` items to its length
// now: releases the two stretches behind the end once the length crosses
// a stretch boundary (a comparison otherwise).
inline void after_append(PyObject *list, PyObject *cmodel, Py_ssize_t before) {
  const Py_ssize_t n = PyList_GET_SIZE(list);
  if (n >= kStretch && n / kStretch != before / kStretch) release_behind(list, cmodel, before);
}

}  // namespace vz::model::slots
