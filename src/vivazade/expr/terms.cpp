// The term readers and writers other layers use, over the blocks' lists.
#include "expr/terms.hpp"

#include "expr/chain.hpp"
#include "expr/linexpr.hpp"
#include "expr/quadexpr.hpp"

namespace vz::expr {

namespace {

double as_coef(PyObject *c) {
  if (PyFloat_CheckExact(c)) return PyFloat_AS_DOUBLE(c);
  const double d = PyFloat_AsDouble(c);
  if (d == -1.0 && PyErr_Occurred()) PyErr_Clear();
  return d;
}

PyObject *float_list(const double *c, Py_ssize_t n) {
  Ref out(PyList_New(n));
  for (Py_ssize_t i = 0; out && i < n; ++i) {
    PyObject *f = PyFloat_FromDouble(c[i]);
    if (!f) return nullptr;
    PyList_SET_ITEM(out.get(), i, f);
  }
  return out.release();
}

PyObject *object_list(PyObject *const *v, Py_ssize_t n) {
  Ref out(PyList_New(n));
  for (Py_ssize_t i = 0; out && i < n; ++i) PyList_SET_ITEM(out.get(), i, Py_NewRef(v[i]));
  return out.release();
}

PyObject *copy_list(PyObject *l) { return PyList_GetSlice(l, 0, PY_SSIZE_T_MAX); }

PyObject *scaled(PyObject *coeffs, double mult) {
  const Py_ssize_t n = PyList_GET_SIZE(coeffs);
  Ref out(PyList_New(n));
  for (Py_ssize_t i = 0; out && i < n; ++i) {
    PyObject *f = PyFloat_FromDouble(as_coef(PyList_GET_ITEM(coeffs, i)) * mult);
    if (!f) return nullptr;
    PyList_SET_ITEM(out.get(), i, f);
  }
  return out.release();
}

}  // namespace

Py_ssize_t lin_size(PyObject *e) { return PyList_GET_SIZE(L(e)->vars); }
PyObject *lin_var(PyObject *e, Py_ssize_t i) { return PyList_GET_ITEM(L(e)->vars, i); }
double lin_coef(PyObject *e, Py_ssize_t i) { return as_coef(PyList_GET_ITEM(L(e)->coeffs, i)); }
double &lin_constant(PyObject *e) { return L(e)->constant; }

bool lin_reserve(PyObject *, Py_ssize_t) { return true; }

bool lin_append(PyObject *e, double coef, PyObject *var) {
  Ref c(PyFloat_FromDouble(coef));
  if (!c || PyList_Append(L(e)->coeffs, c.get()) < 0) return false;
  if (PyList_Append(L(e)->vars, var) == 0) return true;
  const Py_ssize_t n = PyList_GET_SIZE(L(e)->coeffs);
  PyList_SetSlice(L(e)->coeffs, n - 1, n, nullptr);
  return false;
}

bool lin_extend(PyObject *dst, PyObject *src, double mult) {
  Ref c(mult == 1.0 ? copy_list(L(src)->coeffs) : scaled(L(src)->coeffs, mult));
  Ref v(c ? copy_list(L(src)->vars) : nullptr);
  return v && extend_terms({L(dst)->coeffs, L(dst)->vars}, {c.get(), v.get()}) == 0;
}

bool lin_set_terms(PyObject *e, const double *coef, PyObject *const *vars, Py_ssize_t n) {
  Ref c(float_list(coef, n)), v(c ? object_list(vars, n) : nullptr);
  if (!v) return false;
  Py_XSETREF(L(e)->coeffs, c.release());
  Py_XSETREF(L(e)->vars, v.release());
  LinChain::own_lists(e);
  return true;
}

bool lin_reset(PyObject *e, double constant) {
  if (!linexpr_clear(e)) return false;
  L(e)->constant = constant;
  return true;
}

bool lin_assign(PyObject *dst, PyObject *src) {
  if (dst == src) return true;
  Ref c(copy_list(L(src)->coeffs)), v(c ? copy_list(L(src)->vars) : nullptr);
  if (!v) return false;
  LinExprObject *t = L(dst);
  t->constant = L(src)->constant;
  Py_XSETREF(t->coeffs, c.release());
  Py_XSETREF(t->vars, v.release());
  LinChain::set_cont(dst, nullptr);
  LinChain::own_lists(dst);
  return true;
}

PyObject *lin_coeffs_list(PyObject *e) { return scaled(L(e)->coeffs, 1.0); }
PyObject *lin_vars_list(PyObject *e) { return copy_list(L(e)->vars); }

}  // namespace vz::expr
