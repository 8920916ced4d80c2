#include "expr/termkey.hpp"

#include "expr/operand.hpp"

namespace vz::expr {

bool term_key(PyObject *var, TermKey *out) {
  Ref colno(PyObject_GetAttr(var, names()._colno));
  if (!colno) return false;
  int overflow = 0;
  out->colno = PyLong_AsLongLongAndOverflow(colno.get(), &overflow);
  if (out->colno == -1 && PyErr_Occurred()) return false;
  if (overflow) {
    PyErr_SetString(PyExc_OverflowError, "variable index state out of range");
    return false;
  }
  Ref model(PyObject_GetAttr(var, names()._cmodel));
  if (!model) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
  }
  out->model = model.get();
  return true;
}

}  // namespace vz::expr
