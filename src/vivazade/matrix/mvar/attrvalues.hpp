// The value forms of the array attribute writes of the matrix classes, and
// the C values a numeric write hands to the library.
#pragma once

#include <initializer_list>

#include "toolkit/pymem.hpp"
#include "toolkit/ref.hpp"

namespace vz::matrix {

// A module function looked up now and called with `args`.
PyObject *call_global_fn(PyObject *name, std::initializer_list<PyObject *> args);

// The value list of setAttr: one value for every element, the elements of
// a numeric array (held converted in C order), or a sequence of values.
struct Values {
  Ref one, array, seq;
  const char *array_dtype = nullptr;  // "float64" or "int64" when `array` is converted
};

// The value forms, tested in order (text, ndarray, scalar, iterable), for
// an array `arr` of n elements and attribute value type `vt`:
// AttributeError "Shape mismatch" or "Use scalar or ndarray to set
// attribute" for values that fit none.
bool value_forms(PyObject *value, PyObject *arr, Py_ssize_t n, int vt, Values &out);
// The C values of an integer (1) or double (2) write without a sequence.
bool fill_numbers(const Values &v, int vt, Py_ssize_t n, PyMemArray<double> &dbl,
                  PyMemArray<int> &ints);
// The value list as a Python sequence of n values.
Ref value_list(const Values &v, Py_ssize_t n);

// What every array attribute operation checks first, given the handle's
// `_cmodel` and array: 1 to go on, 0 when the array has no elements
// (nothing to do), -1 on error: a freed model never reaches the library,
// nor does a handle over elements detached before it was made.
int live_target(PyObject *cmodel, PyObject *arr);

// The read-only refusal of a write, by the attribute information
// (value type, object type, settable).
bool settable(const int info[3], PyObject *attrname);
// The read of a handle without elements: numpy.array([]) reshaped to
// `shape` (float64), made without asking the library anything.
PyObject *empty_result(PyObject *shape);
// AttributeError "'<class>' object has no attribute '<name>'", the
// interpreter's own miss; returns nullptr.
PyObject *raise_missing(PyObject *self, PyObject *name);
// Whether __getattr__ of a matrix class routes `name` to getAttr, given
// whether the instance's fields could be read (`fields_ok`; when not, the
// read's error is pending).  Special names (`__x__`) and instances without
// their fields get the ordinary miss raised instead.
bool routes_to_getattr(PyObject *self, PyObject *name, bool fields_ok);

// One list read of attribute `attrname` (value type vt) of `self` at the n
// indices, as a new array of `shape` with the attribute dtype table's dtype.
PyObject *read_values(PyObject *self, PyObject *attrname, int vt, PyObject *shape,
                      const int *ind, Py_ssize_t n);
// One list write of the values of `v` at the n indices.
bool write_values(PyObject *self, PyObject *attrname, int vt, const int *ind, Py_ssize_t n,
                  const Values &v);

}  // namespace vz::matrix
