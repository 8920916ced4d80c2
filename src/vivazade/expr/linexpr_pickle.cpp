// LinExpr pickling.  A chain of any depth is pickled as one flat list of
// block states, newest first, each (constant, coefficients, variables), and
// rebuilt block by block, so neither side recurses along the chain.
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "toolkit/args.hpp"

namespace vz::expr {

namespace {

PyObject *m_reduce(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__reduce__", {});
  if (!sig.bind(args, nargs, kw, nullptr)) return nullptr;
  if (!linexpr_check(self)) return nullptr;
  Ref states(PyList_New(0));
  if (!states) return nullptr;
  for (PyObject *b = self; b; b = L(b)->cont) {
    if (!linexpr_check(b)) return nullptr;
    Ref st(Py_BuildValue("(dOO)", L(b)->constant, L(b)->coeffs, L(b)->vars));
    if (!st || PyList_Append(states.get(), st.get()) < 0) return nullptr;
  }
  return Py_BuildValue("(O()O)", reinterpret_cast<PyObject *>(Py_TYPE(self)), states.get());
}

bool read_state(PyObject *st, double *constant, PyObject **coeffs, PyObject **vars) {
  if (!PyTuple_Check(st) || PyTuple_GET_SIZE(st) != 3 ||
      !PyList_CheckExact(PyTuple_GET_ITEM(st, 1)) ||
      !PyList_CheckExact(PyTuple_GET_ITEM(st, 2)) ||
      PyList_GET_SIZE(PyTuple_GET_ITEM(st, 1)) != PyList_GET_SIZE(PyTuple_GET_ITEM(st, 2))) {
    PyErr_SetString(PyExc_TypeError, "invalid LinExpr state");
    return false;
  }
  if (!as_double(PyTuple_GET_ITEM(st, 0), constant)) return false;
  *coeffs = PyList_GetSlice(PyTuple_GET_ITEM(st, 1), 0, PY_SSIZE_T_MAX);
  *vars = *coeffs ? PyList_GetSlice(PyTuple_GET_ITEM(st, 2), 0, PY_SSIZE_T_MAX) : nullptr;
  if (!*vars) {
    Py_CLEAR(*coeffs);
    return false;
  }
  return true;
}

PyObject *m_setstate(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__setstate__", {"state"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *states = a[0];
  if (!PyList_Check(states) || PyList_GET_SIZE(states) == 0) {
    PyErr_SetString(PyExc_TypeError, "invalid LinExpr state");
    return nullptr;
  }
  // Older blocks first, each becoming the `cont` of the next newer one.
  Ref older;
  for (Py_ssize_t i = PyList_GET_SIZE(states) - 1; i >= 1; --i) {
    double c;
    PyObject *cs, *vs;
    if (!read_state(PyList_GET_ITEM(states, i), &c, &cs, &vs)) return nullptr;
    Ref b(linexpr_new());
    if (!b) {
      Py_DECREF(cs);
      Py_DECREF(vs);
      return nullptr;
    }
    L(b.get())->constant = c;
    Py_SETREF(L(b.get())->coeffs, cs);
    Py_SETREF(L(b.get())->vars, vs);
    L(b.get())->cont = older.release();
    older = b;
  }
  double c;
  PyObject *cs, *vs;
  if (!read_state(PyList_GET_ITEM(states, 0), &c, &cs, &vs)) return nullptr;
  LinExprObject *e = L(self);
  e->constant = c;
  Py_XSETREF(e->coeffs, cs);
  Py_XSETREF(e->vars, vs);
  PyObject *prev = e->cont;
  e->cont = older.release();
  Py_XDECREF(prev);
  return none();
}

}  // namespace

PyMethodDef linexpr_pickle_methods[] = {
    VZ_METHOD("__reduce__", m_reduce, nullptr),
    VZ_METHOD("__setstate__", m_setstate, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vz::expr
