// The quadratic term readers and writers other layers use.
#include "expr/terms.hpp"

#include "expr/chain.hpp"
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

PyObject *quad_lin(PyObject *q) { return Q(q)->lin; }
Py_ssize_t quad_size(PyObject *q) { return PyList_GET_SIZE(Q(q)->coeffs); }
PyObject *quad_var1(PyObject *q, Py_ssize_t i) { return PyList_GET_ITEM(Q(q)->vars1, i); }
PyObject *quad_var2(PyObject *q, Py_ssize_t i) { return PyList_GET_ITEM(Q(q)->vars2, i); }
double quad_coef(PyObject *q, Py_ssize_t i) { return as_coef(PyList_GET_ITEM(Q(q)->coeffs, i)); }

bool quad_reserve(PyObject *, Py_ssize_t) { return true; }

bool quad_append(PyObject *q, double coef, PyObject *var1, PyObject *var2) {
  Ref c(PyFloat_FromDouble(coef));
  Ref l1(c ? PyList_New(1) : nullptr), l2(l1 ? PyList_New(1) : nullptr), lc(l2 ? PyList_New(1) : nullptr);
  if (!lc) return false;
  PyList_SET_ITEM(lc.get(), 0, c.release());
  PyList_SET_ITEM(l1.get(), 0, Py_NewRef(var1));
  PyList_SET_ITEM(l2.get(), 0, Py_NewRef(var2));
  return extend_terms({Q(q)->coeffs, Q(q)->vars1, Q(q)->vars2}, {lc.get(), l1.get(), l2.get()}) == 0;
}

bool quad_extend(PyObject *dst, PyObject *src, double mult) {
  Ref c(mult == 1.0 ? copy_list(Q(src)->coeffs) : scaled(Q(src)->coeffs, mult));
  Ref v1(c ? copy_list(Q(src)->vars1) : nullptr), v2(v1 ? copy_list(Q(src)->vars2) : nullptr);
  return v2 && extend_terms({Q(dst)->coeffs, Q(dst)->vars1, Q(dst)->vars2},
                            {c.get(), v1.get(), v2.get()}) == 0;
}

bool quad_set_terms(PyObject *q, const double *coef, PyObject *const *vars1,
                    PyObject *const *vars2, Py_ssize_t n) {
  Ref c(float_list(coef, n)), v1(c ? object_list(vars1, n) : nullptr),
      v2(v1 ? object_list(vars2, n) : nullptr);
  if (!v2) return false;
  Py_XSETREF(Q(q)->coeffs, c.release());
  Py_XSETREF(Q(q)->vars1, v1.release());
  Py_XSETREF(Q(q)->vars2, v2.release());
  QuadChain::own_lists(q);
  return true;
}

bool quad_reset_terms(PyObject *q) { return quad_set_terms(q, nullptr, nullptr, nullptr, 0); }

PyObject *quad_coeffs_list(PyObject *q) { return scaled(Q(q)->coeffs, 1.0); }
PyObject *quad_vars1_list(PyObject *q) { return copy_list(Q(q)->vars1); }
PyObject *quad_vars2_list(PyObject *q) { return copy_list(Q(q)->vars2); }

}  // namespace vz::expr
