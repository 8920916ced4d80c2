// Set helpers over the public API.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vz {

// Adds every item of `iterable` to `set` (set.update); false with an
// exception on failure.
inline bool set_update(PyObject *set, PyObject *iterable) {
  PyObject *it = PyObject_GetIter(iterable);
  if (!it) return false;
  PyObject *item;
  while ((item = PyIter_Next(it))) {
    const int r = PySet_Add(set, item);
    Py_DECREF(item);
    if (r < 0) {
      Py_DECREF(it);
      return false;
    }
  }
  Py_DECREF(it);
  return !PyErr_Occurred();
}

}  // namespace vz
