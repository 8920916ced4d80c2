// LinExpr term maintenance: _normalize, addTerms, remove, getValue.
#include <cmath>
#include <unordered_map>
#include <vector>

#include "expr/coeffsum.hpp"
#include "expr/flatmap.hpp"
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/termkey.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

bool flatten_by_lookup(PyObject *self) {
  if (!linexpr_check(self)) return false;
  if (Py_IS_TYPE(self, linexpr_type())) return linexpr_flatten(self);
  Ref r(PyObject_CallMethodNoArgs(self, names()._flatten));
  return r && linexpr_check(self);
}

PyObject *m_normalize(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_normalize", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  if (!flatten_by_lookup(self)) return nullptr;
  // The list objects are held and their sizes re-read at every step: user
  // code run while a key is read (a `_colno` property) may change them.
  Ref V = Ref::borrow(L(self)->vars), C = Ref::borrow(L(self)->coeffs);
  struct Term {
    Ref var;
    CoeffSum coef;
  };
  std::vector<Term> merged;  // one per key, in the order of first occurrence
  FlatMap<TermKey, size_t, TermKeyHash> first(
      static_cast<size_t>(std::min<Py_ssize_t>(PyList_GET_SIZE(V.get()), 1 << 16)));
  TermKeyCache keys;
  for (Py_ssize_t j = 0; j < std::min(PyList_GET_SIZE(V.get()), PyList_GET_SIZE(C.get())); ++j) {
    Ref v = Ref::borrow(PyList_GET_ITEM(V.get(), j));
    Ref c = Ref::borrow(PyList_GET_ITEM(C.get(), j));
    TermKey key;
    if (!keys.get(v.get(), &key)) return nullptr;
    bool fresh;
    const size_t at = first.find_or_insert(key, merged.size(), &fresh);
    if (fresh) {
      merged.push_back(Term{v, CoeffSum(c.get())});
    } else if (!merged[at].coef.add(c.get())) {
      return nullptr;
    }
  }
  Ref nv(PyList_New(0)), nc(PyList_New(0));
  if (!nv || !nc) return nullptr;
  for (const Term &t : merged) {
    int nz = t.coef.nonzero();
    if (nz < 0) return nullptr;
    if (!nz) continue;
    Ref c(t.coef.value());
    if (!c || PyList_Append(nv.get(), t.var.get()) < 0 || PyList_Append(nc.get(), c.get()) < 0)
      return nullptr;
  }
  Py_XSETREF(L(self)->vars, nv.release());
  Py_XSETREF(L(self)->coeffs, nc.release());
  return none();
}

PyObject *m_addTerms(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addTerms", {"newcoeffs", "newvars"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!linexpr_check(self)) return nullptr;
  int r = is_var(a[1]);
  if (r < 0) return nullptr;
  if (r) {
    Ref f(PyNumber_Float(a[0]));
    if (!f) return nullptr;
    const double d = PyFloat_AS_DOUBLE(f.get());
    if (std::isnan(d) || std::isinf(d)) return invalid_argument("Coefficient is Nan or Inf");
    return linexpr_append(self, f.get(), a[1]) < 0 ? nullptr : none();
  }
  PyObject *iterable = iterable_abc();
  if (!iterable) return nullptr;
  int i0 = PyObject_IsInstance(a[0], iterable);
  if (i0 < 0) return nullptr;
  int i1 = i0 ? PyObject_IsInstance(a[1], iterable) : 0;
  if (i1 < 0) return nullptr;
  if (!i0 || !i1) return invalid_argument("Unrecognized arguments");
  Ref vars(PySequence_List(a[1]));
  if (!vars) return nullptr;
  Ref coeffs(PySequence_List(a[0]));
  if (!coeffs) return nullptr;
  const Py_ssize_t n = PyList_GET_SIZE(vars.get());
  if (PyList_GET_SIZE(coeffs.get()) != n) return invalid_argument("Array lengths don't match");
  if (n == 0) return none();
  for (Py_ssize_t i = 0; i < n; ++i) {
    int v = is_var(PyList_GET_ITEM(vars.get(), i));
    if (v < 0) return nullptr;
    if (!v) return invalid_argument("Second argument should be a list of Var");
  }
  Ref conv(PyList_New(n));
  if (!conv) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *f = PyNumber_Float(PyList_GET_ITEM(coeffs.get(), i));
    if (!f) {
      if (!absorb_exception()) return nullptr;
      return invalid_argument("First argument should be a list of floats");
    }
    PyList_SET_ITEM(conv.get(), i, f);
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    const double d = PyFloat_AS_DOUBLE(PyList_GET_ITEM(conv.get(), i));
    if (std::isnan(d) || std::isinf(d)) return invalid_argument("Coefficient is Nan or Inf");
  }
  if (!linexpr_check(self)) return nullptr;
  PyObject *lc = L(self)->coeffs, *lv = L(self)->vars;
  const Py_ssize_t old = PyList_GET_SIZE(lc);
  if (PyList_SetSlice(lc, old, old, conv.get()) < 0) {
    if (!absorb_exception()) return nullptr;
    return invalid_argument("First argument should be a list of floats");
  }
  if (PyList_SetSlice(lv, PyList_GET_SIZE(lv), PyList_GET_SIZE(lv), vars.get()) < 0) {
    PyList_SetSlice(lc, old, PY_SSIZE_T_MAX, nullptr);
    return nullptr;
  }
  return none();
}

PyObject *m_remove(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("remove", {"which"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!flatten_by_lookup(self)) return nullptr;
  PyObject *which = a[0];
  if (PyLong_Check(which)) {
    Ref v = Ref::borrow(L(self)->vars), c = Ref::borrow(L(self)->coeffs);
    Py_ssize_t i = PyLong_AsSsize_t(which);
    if (i == -1 && PyErr_Occurred()) return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(v.get());
    if (i < 0) i += n;
    if (i < 0 || i >= n || i >= PyList_GET_SIZE(c.get())) {
      PyErr_SetString(PyExc_IndexError, "list assignment index out of range");
      return nullptr;
    }
    if (PyList_SetSlice(v.get(), i, i + 1, nullptr) < 0 ||
        PyList_SetSlice(c.get(), i, i + 1, nullptr) < 0)
      return nullptr;
    return none();
  }
  int r = is_var(which);
  if (r < 0) return nullptr;
  if (!r) return none();
  Ref V(PyList_GetSlice(L(self)->vars, 0, PY_SSIZE_T_MAX));
  Ref C = V ? Ref(PyList_GetSlice(L(self)->coeffs, 0, PY_SSIZE_T_MAX)) : Ref();
  Ref nv(PyList_New(0)), nc(PyList_New(0));
  if (!C || !nv || !nc) return nullptr;
  const Py_ssize_t n = std::min(PyList_GET_SIZE(V.get()), PyList_GET_SIZE(C.get()));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *v = PyList_GET_ITEM(V.get(), i);
    Ref same(PyObject_CallMethodOneArg(v, names().sameAs, which));
    if (!same) return nullptr;
    int t = PyObject_IsTrue(same.get());
    if (t < 0) return nullptr;
    if (t) continue;
    if (PyList_Append(nc.get(), PyList_GET_ITEM(C.get(), i)) < 0 ||
        PyList_Append(nv.get(), v) < 0)
      return nullptr;
  }
  Py_XSETREF(L(self)->coeffs, nc.release());
  Py_XSETREF(L(self)->vars, nv.release());
  return none();
}

PyObject *m_getValue(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getValue", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  if (!flatten_by_lookup(self)) return nullptr;
  Ref V(PyList_GetSlice(L(self)->vars, 0, PY_SSIZE_T_MAX));
  Ref C = V ? Ref(PyList_GetSlice(L(self)->coeffs, 0, PY_SSIZE_T_MAX)) : Ref();
  if (!C) return nullptr;
  Ref value(PyFloat_FromDouble(L(self)->constant));
  if (!value) return nullptr;
  const Py_ssize_t n = std::min(PyList_GET_SIZE(V.get()), PyList_GET_SIZE(C.get()));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref x(PyObject_GetAttr(PyList_GET_ITEM(V.get(), i), names().x));
    if (!x) return nullptr;
    Ref p(PyNumber_Multiply(PyList_GET_ITEM(C.get(), i), x.get()));
    if (!p) return nullptr;
    value.reset(PyNumber_Add(value.get(), p.get()));
    if (!value) return nullptr;
  }
  return value.release();
}

}  // namespace

bool linexpr_normalize(PyObject *e) {
  // a subclass may override _normalize: it is asked by name
  Ref r(Py_IS_TYPE(e, linexpr_type()) ? m_normalize(e, nullptr, 0, nullptr)
                                      : PyObject_CallMethod(e, "_normalize", nullptr));
  return bool(r);
}

PyMethodDef linexpr_terms_methods[] = {
    VZ_METHOD("_normalize", m_normalize, nullptr),
    VZ_METHOD("addTerms", m_addTerms,
              "ROUTINE:\n  addTerms(newcoeffs, newvars)\n\nPURPOSE:\n  Add one term or a list "
              "of terms to the linear expression.\n\nARGUMENTS:\n  newcoeffs: A coefficient or "
              "a list of coefficients.\n  newvars: A Var or a list of Vars.\n\nEXAMPLE:\n  "
              "expr.addTerms([1.0, 2.0], [x, y])\n"),
    VZ_METHOD("remove", m_remove,
              "ROUTINE:\n  remove(which)\n\nPURPOSE:\n  Remove a term by position, or every "
              "term of a variable.\n\nARGUMENTS:\n  which: An int position or a Var.\n\n"
              "EXAMPLE:\n  expr.remove(x)\n"),
    VZ_METHOD("getValue", m_getValue,
              "ROUTINE:\n  getValue()\n\nPURPOSE:\n  Compute the value of the expression in the "
              "current solution.\n\nRETURN VALUE:\n  A float.\n\nEXAMPLE:\n  v = "
              "expr.getValue()\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vz::expr
