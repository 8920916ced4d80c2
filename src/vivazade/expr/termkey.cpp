#include "expr/termkey.hpp"

#include "elements/state.hpp"
#include "expr/operand.hpp"
#include "toolkit/errors.hpp"

namespace vz::expr {

namespace {

// The field as the instance holds it (class descriptors such as a property
// included, no __getattr__ detour); anything else through plain getattr.
PyObject *field(PyObject *var, PyObject *name) {
  PyObject *v = elements::read_field(var, name);
  if (v || PyErr_Occurred()) return v;
  return PyObject_GetAttr(var, name);
}

}  // namespace

bool term_key(PyObject *var, TermKey *out) {
  Ref colno(field(var, names()._colno));
  if (!colno) return false;
  int overflow = 0;
  out->colno = PyLong_AsLongLongAndOverflow(colno.get(), &overflow);
  if (out->colno == -1 && PyErr_Occurred()) return false;
  if (overflow) {
    PyErr_SetString(PyExc_OverflowError, "variable index state out of range");
    return false;
  }
  Ref model(field(var, names()._cmodel));
  if (!model) {
    if (!vz::clear_expected(PyExc_AttributeError)) return false;
  }
  out->model = model.get();
  return true;
}

bool TermKeyCache::get(PyObject *var, TermKey *out) {
  if (TermKey *k = seen_.find(var)) {
    *out = *k;
    return true;
  }
  Ref hold = Ref::borrow(var);  // reading a field may run code
  if (!term_key(var, out)) return false;
  bool inserted;
  seen_.find_or_insert(var, *out, &inserted);
  held_.push_back(std::move(hold));
  return true;
}

}  // namespace vz::expr
