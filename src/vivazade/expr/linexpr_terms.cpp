// LinExpr term maintenance: _normalize, addTerms, remove, getValue.
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "expr/flatmap.hpp"
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/termkey.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

// An exact LinExpr is flattened directly, while a subclass is asked by name so that an overriding
// `_flatten` runs. The callers below read just the own block of `self`, so they need this to
// succeed first.
bool flatten_by_lookup(PyObject *self) {
  if (!linexpr_check(self)) return false;
  if (Py_IS_TYPE(self, linexpr_type())) return linexpr_flatten(self);
  Ref r(PyObject_CallMethodNoArgs(self, names()._flatten));
  // `_flatten` may have run Python code, so `self` is checked again before its fields are read.
  // The value it returned is dropped.
  return r && linexpr_check(self);
}

// A copy of the own terms of `self` into `snap` (references held): code run
// while the terms are read (a `_colno` property, a handle's sameAs or X)
// may change the expression itself.
bool snapshot(PyObject *self, OwnedTerms<LinTerm> &snap) {
  return snap.t.extend(L(self)->terms.data, L(self)->terms.size);
}

// The block's own terms become `t` (references given).
void install(PyObject *self, TermArray<LinTerm> &t) { L(self)->terms.replace(std::move(t)); }

// Adds up the coefficients of terms that share a key, then drops sums that are exactly zero: 2x,
// 3y, -2x merge to x: 0 and y: 3, which leaves 3y. The result is built aside and installed at the
// end, so an error while a key is read leaves the merge unapplied. The constant is not touched.
PyObject *m_normalize(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_normalize", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  if (!flatten_by_lookup(self)) return nullptr;
  // The merge reads a copy of the terms as they are now: user code run
  // while a key is read (a `_colno` property) may change the expression,
  // and the normalised form is that of the terms the merge began with.
  OwnedTerms<LinTerm> snap;
  if (!snapshot(self, snap)) return nullptr;
  struct Term {
    PyObject *var;  // held by the snapshot
    double coef;
  };
  std::vector<Term> merged;  // one per key, in the order of first occurrence
  FlatMap<TermKey, size_t, TermKeyHash> first(
      static_cast<size_t>(std::min<Py_ssize_t>(snap.t.size, 1 << 16)));
  TermKeyCache keys;
  for (Py_ssize_t j = 0; j < snap.t.size; ++j) {
    const LinTerm &t = snap.t.data[j];
    TermKey key;
    if (!keys.get(t.var, &key)) return nullptr;
    bool fresh;
    // The value offered is the index a new entry will get, so the push_back must follow before
    // anything else grows `merged`. For a known key the stored index comes back: in 2x, 3y, -2x
    // the third lookup gives 0.
    const size_t at = first.find_or_insert(key, merged.size(), &fresh);
    if (fresh) {
      merged.push_back(Term{t.var, t.coef});
    } else {
      merged[at].coef += t.coef;
    }
  }
  TermArray<LinTerm> out{};
  // Room for every merged entry is made first, so the pushes below need no check.
  if (!out.reserve(static_cast<Py_ssize_t>(merged.size()))) return nullptr;
  for (const Term &t : merged)
    if (t.coef != 0.0) out.push(LinTerm{t.var, t.coef});
  install(self, out);
  return none();
}

// Takes either one coefficient with one Var, or two iterables of equal length. Terms are appended
// to the own block without flattening or merging, so a variable given twice stays as two terms
// until `_normalize`.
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
    return linexpr_push(self, d, a[1]) < 0 ? nullptr : none();
  }
  PyObject *iterable = iterable_abc();
  if (!iterable) return nullptr;
  int i0 = PyObject_IsInstance(a[0], iterable);
  if (i0 < 0) return nullptr;
  int i1 = i0 ? PyObject_IsInstance(a[1], iterable) : 0;
  if (i1 < 0) return nullptr;
  if (!i0 || !i1) return invalid_argument("Unrecognized arguments");
  // Both arguments become fresh lists, so iterators are read once and later user code cannot
  // change the lengths compared here.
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
  std::vector<double> conv(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref f(PyNumber_Float(PyList_GET_ITEM(coeffs.get(), i)));
    if (!f) {
      // An ordinary conversion error is replaced by the message below, whereas a MemoryError or a
      // non-Exception such as KeyboardInterrupt goes on to the caller.
      if (!absorb_exception()) return nullptr;
      return invalid_argument("First argument should be a list of floats");
    }
    conv[static_cast<size_t>(i)] = PyFloat_AS_DOUBLE(f.get());
  }
  // Runs after all conversions, so for [nan, None] the error is about floats, not about Nan.
  for (double d : conv)
    if (std::isnan(d) || std::isinf(d)) return invalid_argument("Coefficient is Nan or Inf");
  // The conversions may have run user code, so `self` is checked again, and `t` is bound after
  // that.
  if (!linexpr_check(self)) return nullptr;
  TermArray<LinTerm> &t = L(self)->terms;
  if (!t.reserve(n)) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i)
    t.push(LinTerm{PyList_GET_ITEM(vars.get(), i), conv[static_cast<size_t>(i)]});
  return none();
}

// An int removes the term at that position of the flattened expression; a Var removes every term
// whose `sameAs` answers true. Anything else is ignored without an error.
PyObject *m_remove(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("remove", {"which"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!flatten_by_lookup(self)) return nullptr;
  PyObject *which = a[0];
  // A bool is an int here too, so True means position 1.
  if (PyLong_Check(which)) {
    Py_ssize_t i = PyLong_AsSsize_t(which);
    if (i == -1 && PyErr_Occurred()) return nullptr;
    TermArray<LinTerm> &t = L(self)->terms;
    const Py_ssize_t n = t.size;
    // Negative positions count from the end: with 3 terms, -1 becomes 2, while -4 becomes -1 and
    // raises IndexError.
    if (i < 0) i += n;
    if (i < 0 || i >= n) {
      PyErr_SetString(PyExc_IndexError, "list assignment index out of range");
      return nullptr;
    }
    PyObject *gone = t.data[i].var;
    std::memmove(static_cast<void *>(t.data + i), t.data + i + 1,
                 static_cast<size_t>(n - i - 1) * sizeof(LinTerm));
    // The array is already closed up and shortened when the reference is dropped, because the drop
    // may run code that looks at this expression.
    --t.size;
    Py_DECREF(gone);
    return none();
  }
  int r = is_var(which);
  if (r < 0) return nullptr;
  if (!r) return none();
  OwnedTerms<LinTerm> snap;
  if (!snapshot(self, snap)) return nullptr;
  OwnedTerms<LinTerm> kept;
  for (Py_ssize_t i = 0; i < snap.t.size; ++i) {
    const LinTerm &term = snap.t.data[i];
    // `sameAs` may run user code and its result can be any object, hence the truth test. Survivors
    // gather in `kept`, so an error midway removes nothing.
    Ref same(PyObject_CallMethodOneArg(term.var, names().sameAs, which));
    if (!same) return nullptr;
    int t = PyObject_IsTrue(same.get());
    if (t < 0) return nullptr;
    if (t) continue;
    if (!kept.t.push(term)) return nullptr;
  }
  install(self, kept.t);
  return none();
}

// Starts from the constant and adds coefficient times `x` for each term, so an expression without
// terms gives its constant. With constant 1, term 2x and x at 3, the result is 7.
PyObject *m_getValue(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getValue", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  if (!flatten_by_lookup(self)) return nullptr;
  OwnedTerms<LinTerm> snap;
  if (!snapshot(self, snap)) return nullptr;
  Ref value(PyFloat_FromDouble(L(self)->constant));
  if (!value) return nullptr;
  for (Py_ssize_t i = 0; i < snap.t.size; ++i) {
    Ref x(PyObject_GetAttr(snap.t.data[i].var, names().x));
    Ref c = x ? Ref(PyFloat_FromDouble(snap.t.data[i].coef)) : Ref();
    if (!c) return nullptr;
    // Object arithmetic is used instead of doubles, so the result follows whatever type the `x`
    // attribute has.
    Ref p(PyNumber_Multiply(c.get(), x.get()));
    if (!p) return nullptr;
    value.reset(PyNumber_Add(value.get(), p.get()));
    if (!value) return nullptr;
  }
  return value.release();
}

}  // namespace

// The direct call passes no argument array, which fits a count of zero. On false the exception is
// left set for the caller.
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
