// LinExpr pickling.  A chain of any depth is pickled as one flat list of
// block states, newest first, each (constant, coefficients, variables), and
// rebuilt block by block, so neither side recurses along the chain.
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/terms.hpp"
#include "toolkit/args.hpp"

namespace vz::expr {

namespace {

PyObject *state_of(PyObject *b) {
  Ref c(lin_coeffs_list(b));
  Ref v(c ? lin_vars_list(b) : nullptr);
  return v ? Py_BuildValue("(dOO)", L(b)->constant, c.get(), v.get()) : nullptr;
}

PyObject *m_reduce(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__reduce__", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  if (!linexpr_check(self)) return nullptr;
  return LinChain::reduce(self, linexpr_check, state_of);
}

// Fills `block` from a state (constant, coefficients, variables).
bool fill(PyObject *block, PyObject *st) {
  if (!PyTuple_Check(st) || PyTuple_GET_SIZE(st) != 3 ||
      !PyList_CheckExact(PyTuple_GET_ITEM(st, 1)) ||
      !PyList_CheckExact(PyTuple_GET_ITEM(st, 2)) ||
      PyList_GET_SIZE(PyTuple_GET_ITEM(st, 1)) != PyList_GET_SIZE(PyTuple_GET_ITEM(st, 2))) {
    PyErr_SetString(PyExc_TypeError, "invalid LinExpr state");
    return false;
  }
  double constant;
  if (!as_double(PyTuple_GET_ITEM(st, 0), &constant)) return false;
  // Copies of the lists: a coefficient's conversion may run code.
  Ref coeffs(PyList_GetSlice(PyTuple_GET_ITEM(st, 1), 0, PY_SSIZE_T_MAX));
  Ref vars(coeffs ? PyList_GetSlice(PyTuple_GET_ITEM(st, 2), 0, PY_SSIZE_T_MAX) : nullptr);
  if (!vars) return false;
  const Py_ssize_t n = PyList_GET_SIZE(coeffs.get());
  OwnedTerms<LinTerm> t;
  if (!t.t.reserve(n)) return false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    double c;
    if (!as_double(PyList_GET_ITEM(coeffs.get(), i), &c)) return false;
    t.t.push(LinTerm{PyList_GET_ITEM(vars.get(), i), c});
  }
  LinExprObject *e = L(block);
  e->constant = constant;
  e->ready = 1;
  e->terms.replace(t.t.detach());
  return true;
}

PyObject *m_setstate(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__setstate__", {"state"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return LinChain::set_states(self, a[0], fill, "invalid LinExpr state") ? none() : nullptr;
}

}  // namespace

PyMethodDef linexpr_pickle_methods[] = {
    VZ_METHOD("__reduce__", m_reduce, nullptr),
    VZ_METHOD("__setstate__", m_setstate, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vz::expr
