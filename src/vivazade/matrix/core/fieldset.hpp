// The three instance fields of a matrix expression class (MLinExpr,
// MQuadExpr), named by interned strings made at first use and kept in the
// module state (matrix/core/matrixstate.hpp): written by
// ordinary attribute assignment (the constructor), stored directly into a
// new instance of the class as built (the builders), and read.  The order
// is the class's own: the full-state array, the parts list, the third.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::matrix {

class FieldSet {
 public:
  FieldSet(const char *a, const char *b, const char *c) : texts_{a, b, c} {}
  // Interns the names (once); false with the error set.
  bool ready();
  PyObject *name(int k) const { return names_[k]; }
  // self.<field k> = values[k], in order.
  bool set(PyObject *self, PyObject *a, PyObject *b, PyObject *c) const;
  // A new instance of `type` made without its constructor, the fields
  // stored as given.
  Ref bare(PyTypeObject *type, PyObject *a, PyObject *b, PyObject *c) const;
  // The three fields read, in order.
  bool read(PyObject *self, Ref out[3]);
  // The empty tuple (borrowed), for calls without positional arguments.
  static PyObject *no_args();
  // Releases the names (the module state's teardown).
  void clear() {
    for (PyObject *&n : names_) Py_CLEAR(n);
  }

 private:
  const char *texts_[3];
  PyObject *names_[3] = {};
};

}  // namespace vz::matrix
