// The instance fields of the matrix expression classes.
#include "matrix/core/fieldset.hpp"

#include "elements/state.hpp"
#include "matrix/core/matrixstate.hpp"

namespace vz::matrix {

// Only missing names are interned, so a call after a partial failure resumes. The empty tuple is
// made here too, since bare() uses it unchecked.
bool FieldSet::ready() {
  for (int k = 0; k < 3; ++k) {
    if (!names_[k] && !(names_[k] = PyUnicode_InternFromString(texts_[k]))) return false;
  }
  return no_args() != nullptr;
}

// Ordinary assignment runs the class's own __setattr__; a failure leaves the earlier fields
// assigned. ready() must have succeeded before.
bool FieldSet::set(PyObject *self, PyObject *a, PyObject *b, PyObject *c) const {
  PyObject *values[] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    if (PyObject_SetAttr(self, names_[k], values[k]) < 0) return false;
  }
  return true;
}

Ref FieldSet::bare(PyTypeObject *type, PyObject *a, PyObject *b, PyObject *c) const {
  // Calling object's tp_new directly skips the __new__ and __init__ of `type`, so the fields
  // stored below are its only setup.
  Ref self(PyBaseObject_Type.tp_new(type, no_args(), nullptr));
  PyObject *values[] = {a, b, c};
  for (int k = 0; self && k < 3; ++k) {
    if (!elements::store_field(self.get(), names_[k], values[k])) return Ref();
  }
  return self;
}

bool FieldSet::read(PyObject *self, Ref out[3]) {
  if (!ready()) return false;
  for (int k = 0; k < 3; ++k) {
    out[k].reset(PyObject_GetAttr(self, names_[k]));
    if (!out[k]) return false;
  }
  return true;
}

PyObject *FieldSet::no_args() {
  MatrixState &s = state();
  if (!s.no_args) s.no_args = PyTuple_New(0);
  return s.no_args;
}

}  // namespace vz::matrix
