// QuadExpr term maintenance: _normalize, addTerms, remove, getValue.
#include <cmath>
#include <unordered_map>
#include <vector>

#include <algorithm>

#include "expr/coeffsum.hpp"
#include "expr/flatmap.hpp"
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "expr/termkey.hpp"
#include "toolkit/args.hpp"

namespace vz::expr {

namespace {

bool flatten_by_lookup(PyObject *self) {
  if (!quadexpr_check(self)) return false;
  if (Py_IS_TYPE(self, quadexpr_type())) return quadexpr_flatten(self);
  Ref r(PyObject_CallMethodNoArgs(self, names()._flatten));
  return r && quadexpr_check(self);
}

struct PairKey {
  TermKey a, b;
  bool operator==(const PairKey &o) const { return a == o.a && b == o.b; }
};
struct PairKeyHash {
  size_t operator()(const PairKey &k) const noexcept {
    TermKeyHash h;
    return h(k.a) * 31u + h(k.b);
  }
};

PyObject *m_normalize(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_normalize", {});
  if (!sig.bind(args, nargs, kw, nullptr) || !flatten_by_lookup(self)) return nullptr;
  {
    Ref lin = Ref::borrow(Q(self)->lin);
    Ref r(PyObject_CallMethodNoArgs(lin.get(), names()._normalize));
    if (!r || !quadexpr_check(self)) return nullptr;
  }
  // The list objects are held and their sizes re-read at every step.
  QuadExprObject *q = Q(self);
  Ref C = Ref::borrow(q->coeffs), V1 = Ref::borrow(q->vars1), V2 = Ref::borrow(q->vars2);
  struct Term {
    Ref v1, v2;  // oriented: the smaller index state first
    CoeffSum coef;
  };
  std::vector<Term> merged;  // one per pair, in the order of first occurrence
  FlatMap<PairKey, size_t, PairKeyHash> first(
      static_cast<size_t>(std::min<Py_ssize_t>(PyList_GET_SIZE(C.get()), 1 << 16)));
  TermKeyCache keys;
  auto size = [&] {
    return std::min({PyList_GET_SIZE(C.get()), PyList_GET_SIZE(V1.get()),
                     PyList_GET_SIZE(V2.get())});
  };
  for (Py_ssize_t i = 0; i < size(); ++i) {
    Ref c = Ref::borrow(PyList_GET_ITEM(C.get(), i));
    Ref a = Ref::borrow(PyList_GET_ITEM(V1.get(), i));
    Ref b = Ref::borrow(PyList_GET_ITEM(V2.get(), i));
    PairKey key;
    if (!keys.get(a.get(), &key.a) || !keys.get(b.get(), &key.b)) return nullptr;
    if (key.a.colno > key.b.colno) {
      std::swap(key.a, key.b);
      a.swap(b);
    }
    bool fresh;
    const size_t at = first.find_or_insert(key, merged.size(), &fresh);
    if (fresh) {
      merged.push_back(Term{a, b, CoeffSum(c.get())});
    } else if (!merged[at].coef.add(c.get())) {
      return nullptr;
    }
  }
  Ref nc(PyList_New(0)), n1(PyList_New(0)), n2(PyList_New(0));
  if (!nc || !n1 || !n2) return nullptr;
  for (const Term &t : merged) {
    int nz = t.coef.nonzero();
    if (nz < 0) return nullptr;
    if (!nz) continue;
    Ref c(t.coef.value());
    if (!c || PyList_Append(nc.get(), c.get()) < 0 || PyList_Append(n1.get(), t.v1.get()) < 0 ||
        PyList_Append(n2.get(), t.v2.get()) < 0)
      return nullptr;
  }
  Py_XSETREF(q->coeffs, nc.release());
  Py_XSETREF(q->vars1, n1.release());
  Py_XSETREF(q->vars2, n2.release());
  return none();
}

int all_vars(PyObject *seq) {
  Ref fast(PySequence_Fast(seq, "expected a sequence"));
  if (!fast) return -1;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
    int r = is_var(PySequence_Fast_GET_ITEM(fast.get(), i));
    if (r <= 0) return r;
  }
  return 1;
}

PyObject *m_addTerms(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addTerms", {"coeffs", "vars", "vars2"}, 2);
  PyObject *a[3];
  if (!sig.bind(args, nargs, kw, a) || !quadexpr_check(self)) return nullptr;
  PyObject *coeffs = a[0], *vars = a[1], *vars2 = a[2];
  QuadExprObject *q = Q(self);
  if (!vars2 || vars2 == Py_None) {
    Ref lin = Ref::borrow(q->lin);
    PyObject *call[] = {lin.get(), coeffs, vars};
    static PyObject *name = PyUnicode_InternFromString("addTerms");
    Ref r(PyObject_VectorcallMethod(name, call, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    return r ? none() : nullptr;
  }
  int v1 = is_var(vars);
  int v2 = v1 > 0 ? is_var(vars2) : 0;
  if (v1 < 0 || v2 < 0) return nullptr;
  if (v1 && v2) {
    Ref f(PyNumber_Float(coeffs));
    if (!f) return nullptr;
    const double d = PyFloat_AS_DOUBLE(f.get());
    if (std::isnan(d) || std::isinf(d)) return invalid_argument("Coefficient is Nan or Inf");
    Py_ssize_t n = PyList_GET_SIZE(q->coeffs);
    if (PyList_Append(q->coeffs, f.get()) < 0) return nullptr;
    if (PyList_Append(q->vars1, vars) < 0 || PyList_Append(q->vars2, vars2) < 0) {
      PyList_SetSlice(q->coeffs, n, PY_SSIZE_T_MAX, nullptr);
      PyList_SetSlice(q->vars1, n, PY_SSIZE_T_MAX, nullptr);
      return nullptr;
    }
    return none();
  }
  const Py_ssize_t nc = PyObject_Length(coeffs);
  if (nc < 0) return nullptr;
  const Py_ssize_t n1 = PyObject_Length(vars);
  if (n1 < 0) return nullptr;
  const Py_ssize_t n2 = PyObject_Length(vars2);
  if (n2 < 0) return nullptr;
  if (nc != n1 || nc != n2) return invalid_argument("Array lengths don't match");
  if (nc == 0) return none();
  Ref l1(PySequence_List(vars));
  if (!l1) return nullptr;
  int r = all_vars(l1.get());
  if (r < 0) return nullptr;
  if (!r) return invalid_argument("Second argument should be a list of Var");
  Ref l2(PySequence_List(vars2));
  if (!l2) return nullptr;
  r = all_vars(l2.get());
  if (r < 0) return nullptr;
  if (!r) return invalid_argument("Third argument should be a list of Var");
  Ref lc(PySequence_List(coeffs));
  if (!lc) return nullptr;
  const Py_ssize_t n = PyList_GET_SIZE(lc.get());
  if (n != PyList_GET_SIZE(l1.get()) || n != PyList_GET_SIZE(l2.get()))
    return invalid_argument("Array lengths don't match");
  Ref conv(PyList_New(n));
  if (!conv) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *f = PyNumber_Float(PyList_GET_ITEM(lc.get(), i));
    if (!f) return nullptr;
    PyList_SET_ITEM(conv.get(), i, f);
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    const double d = PyFloat_AS_DOUBLE(PyList_GET_ITEM(conv.get(), i));
    if (std::isnan(d) || std::isinf(d)) return invalid_argument("Coefficient is Nan or Inf");
  }
  if (!quadexpr_check(self)) return nullptr;
  const Py_ssize_t old = PyList_GET_SIZE(q->coeffs);
  if (PyList_SetSlice(q->coeffs, old, old, conv.get()) < 0 ||
      PyList_SetSlice(q->vars1, old, old, l1.get()) < 0 ||
      PyList_SetSlice(q->vars2, old, old, l2.get()) < 0) {
    PyList_SetSlice(q->coeffs, old, PY_SSIZE_T_MAX, nullptr);
    PyList_SetSlice(q->vars1, old, PY_SSIZE_T_MAX, nullptr);
    PyList_SetSlice(q->vars2, old, PY_SSIZE_T_MAX, nullptr);
    return nullptr;
  }
  return none();
}

PyObject *m_remove(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("remove", {"which"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kw, a) || !flatten_by_lookup(self)) return nullptr;
  PyObject *which = a[0];
  QuadExprObject *q = Q(self);
  if (PyLong_Check(which)) {
    Py_ssize_t i = PyLong_AsSsize_t(which);
    if (i == -1 && PyErr_Occurred()) return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(q->coeffs);
    if (i < 0) i += n;
    if (i < 0 || i >= n) {
      PyErr_SetString(PyExc_IndexError, "list assignment index out of range");
      return nullptr;
    }
    if (PyList_SetSlice(q->coeffs, i, i + 1, nullptr) < 0 ||
        PyList_SetSlice(q->vars1, i, i + 1, nullptr) < 0 ||
        PyList_SetSlice(q->vars2, i, i + 1, nullptr) < 0)
      return nullptr;
    return none();
  }
  int r = is_var(which);
  if (r < 0) return nullptr;
  if (!r) return none();
  Ref C(PyList_GetSlice(q->coeffs, 0, PY_SSIZE_T_MAX));
  Ref V1 = C ? Ref(PyList_GetSlice(q->vars1, 0, PY_SSIZE_T_MAX)) : Ref();
  Ref V2 = V1 ? Ref(PyList_GetSlice(q->vars2, 0, PY_SSIZE_T_MAX)) : Ref();
  Ref nc(PyList_New(0)), n1(PyList_New(0)), n2(PyList_New(0));
  if (!V2 || !nc || !n1 || !n2) return nullptr;
  const Py_ssize_t n = std::min({PyList_GET_SIZE(C.get()), PyList_GET_SIZE(V1.get()),
                                 PyList_GET_SIZE(V2.get())});
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *v1 = PyList_GET_ITEM(V1.get(), i), *v2 = PyList_GET_ITEM(V2.get(), i);
    bool drop = false;
    for (PyObject *v : {v1, v2}) {
      Ref same(PyObject_CallMethodOneArg(v, names().sameAs, which));
      if (!same) return nullptr;
      int t = PyObject_IsTrue(same.get());
      if (t < 0) return nullptr;
      if (t) {
        drop = true;
        break;
      }
    }
    if (drop) continue;
    if (PyList_Append(nc.get(), PyList_GET_ITEM(C.get(), i)) < 0 ||
        PyList_Append(n1.get(), v1) < 0 || PyList_Append(n2.get(), v2) < 0)
      return nullptr;
  }
  Py_XSETREF(q->coeffs, nc.release());
  Py_XSETREF(q->vars1, n1.release());
  Py_XSETREF(q->vars2, n2.release());
  static PyObject *remove_name = PyUnicode_InternFromString("remove");
  Ref lin = Ref::borrow(q->lin);
  Ref res(PyObject_CallMethodOneArg(lin.get(), remove_name, which));
  return res ? none() : nullptr;
}

PyObject *m_getValue(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getValue", {});
  if (!sig.bind(args, nargs, kw, nullptr) || !flatten_by_lookup(self)) return nullptr;
  QuadExprObject *q = Q(self);
  Ref C(PyList_GetSlice(q->coeffs, 0, PY_SSIZE_T_MAX));
  Ref V1 = C ? Ref(PyList_GetSlice(q->vars1, 0, PY_SSIZE_T_MAX)) : Ref();
  Ref V2 = V1 ? Ref(PyList_GetSlice(q->vars2, 0, PY_SSIZE_T_MAX)) : Ref();
  if (!V2) return nullptr;
  static PyObject *getvalue = PyUnicode_InternFromString("getValue");
  Ref lin = Ref::borrow(q->lin);
  Ref value(PyObject_CallMethodNoArgs(lin.get(), getvalue));
  if (!value) return nullptr;
  const Py_ssize_t n = std::min({PyList_GET_SIZE(C.get()), PyList_GET_SIZE(V1.get()),
                                 PyList_GET_SIZE(V2.get())});
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref x1(PyObject_GetAttr(PyList_GET_ITEM(V1.get(), i), names().x));
    Ref x2 = x1 ? Ref(PyObject_GetAttr(PyList_GET_ITEM(V2.get(), i), names().x)) : Ref();
    if (!x2) return nullptr;
    Ref p1(PyNumber_Multiply(PyList_GET_ITEM(C.get(), i), x1.get()));
    Ref p2 = p1 ? Ref(PyNumber_Multiply(p1.get(), x2.get())) : Ref();
    if (!p2) return nullptr;
    value.reset(PyNumber_Add(value.get(), p2.get()));
    if (!value) return nullptr;
  }
  return value.release();
}

}  // namespace

PyMethodDef quadexpr_terms_methods[] = {
    VZ_METHOD("_normalize", m_normalize, nullptr),
    VZ_METHOD("addTerms", m_addTerms,
              "ROUTINE:\n  addTerms(coeffs, vars, vars2=None)\n\nPURPOSE:\n  Add linear terms "
              "(vars2 omitted) or quadratic terms to the expression.\n\nARGUMENTS:\n  coeffs: "
              "A coefficient or a list of coefficients.\n  vars: A Var or a list of Vars.\n"
              "  vars2: A Var or a list of Vars (quadratic terms), or None.\n\nEXAMPLE:\n"
              "  quadexpr.addTerms([1.0, 2.0], [x, y], [y, z])\n"),
    VZ_METHOD("remove", m_remove,
              "ROUTINE:\n  remove(which)\n\nPURPOSE:\n  Remove a quadratic term by position, or "
              "every term of a variable.\n\nARGUMENTS:\n  which: An int position or a Var.\n\n"
              "EXAMPLE:\n  quadexpr.remove(x)\n"),
    VZ_METHOD("getValue", m_getValue,
              "ROUTINE:\n  getValue()\n\nPURPOSE:\n  Compute the value of the expression in the "
              "current solution.\n\nRETURN VALUE:\n  A float.\n\nEXAMPLE:\n  v = "
              "quadexpr.getValue()\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vz::expr
