// QuadExpr._mul: scaling, and the product of two linear operands expanded
// term by term (receiver's terms outer, factor's terms inner).  A refused
// factor leaves the expression as it was: every test runs before a change.
#include <cmath>
#include <vector>

#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "expr/terms.hpp"

namespace vz::expr {

namespace {

// The own terms and the constant of a flat LinExpr, copied out with their
// variables held: reading a term may run code that changes the expression,
// and the operand may be the receiver's own linear part.  A few terms stay
// in the object itself (most factors have one or two).
class LinSnapshot {
 public:
  LinSnapshot() = default;
  LinSnapshot(const LinSnapshot &) = delete;
  LinSnapshot &operator=(const LinSnapshot &) = delete;
  ~LinSnapshot() {
    for (Py_ssize_t i = 0; i < n_; ++i) Py_DECREF(var_[i]);
  }

  Py_ssize_t size() const { return n_; }
  double coef(Py_ssize_t i) const { return coef_[i]; }
  PyObject *var(Py_ssize_t i) const { return var_[i]; }
  const double *coefs() const { return coef_; }
  PyObject *const *vars() const { return var_; }
  double constant = 0.0;

  // False with MemoryError.
  bool read(PyObject *e) {
    Ref keep = Ref::borrow(e);
    for (Py_ssize_t i = 0; i < lin_size(e); ++i) {
      if (!room()) return false;
      var_[n_] = Py_NewRef(lin_var(e, i));
      ++n_;  // held from here on
      coef_[n_ - 1] = lin_coef(e, i);
    }
    constant = lin_constant(e);
    return true;
  }

 private:
  static constexpr Py_ssize_t kInline = 4;
  bool room() {
    if (n_ < kInline) return true;
    if (n_ == kInline) {
      heap_coef_.assign(coef_, coef_ + n_);
      heap_var_.assign(var_, var_ + n_);
    }
    heap_coef_.push_back(0.0);
    heap_var_.push_back(nullptr);
    coef_ = heap_coef_.data();
    var_ = heap_var_.data();
    return true;
  }
  double inline_coef_[kInline];
  PyObject *inline_var_[kInline];
  double *coef_ = inline_coef_;
  PyObject **var_ = inline_var_;
  Py_ssize_t n_ = 0;
  std::vector<double> heap_coef_;
  std::vector<PyObject *> heap_var_;
};

// The quadratic terms a_i b_j x_i y_j of the product of a and b, appended.
bool cross_terms(const LinSnapshot &a, const LinSnapshot &b, TermArray<QuadTerm> &out) {
  const Py_ssize_t n = a.size(), m = b.size();
  if (m && n > PY_SSIZE_T_MAX / m) {
    PyErr_NoMemory();
    return false;
  }
  if (!out.reserve(n * m)) return false;
  for (Py_ssize_t i = 0; i < n; ++i)
    for (Py_ssize_t j = 0; j < m; ++j)
      out.push(QuadTerm{a.var(i), b.var(j), a.coef(i) * b.coef(j)});
  return true;
}

// Into the empty flat LinExpr `lin`: the linear terms d a_i x_i and c b_j y_j
// of the product of a = c + ... and b = d + ..., each side left out when its
// factor is zero, and the constant c d.
bool linear_terms(const LinSnapshot &a, const LinSnapshot &b, PyObject *lin) {
  const double c = a.constant, d = b.constant;
  lin_constant(lin) = c * d;
  const bool with_a = !(d == 0.0), with_b = !(c == 0.0);
  if (with_a && !with_b && d == 1.0)  // the common factor (x + e) * y: a's terms as they are
    return lin_set_terms(lin, a.coefs(), a.vars(), a.size());
  const Py_ssize_t n = (with_a ? a.size() : 0) + (with_b ? b.size() : 0);
  if (n == 0) return true;
  std::vector<double> coef;
  std::vector<PyObject *> var;
  coef.reserve(static_cast<size_t>(n));
  var.reserve(static_cast<size_t>(n));
  if (with_a)
    for (Py_ssize_t i = 0; i < a.size(); ++i) {
      coef.push_back(d * a.coef(i));
      var.push_back(a.var(i));
    }
  if (with_b)
    for (Py_ssize_t j = 0; j < b.size(); ++j) {
      coef.push_back(c * b.coef(j));
      var.push_back(b.var(j));
    }
  return lin_set_terms(lin, coef.data(), var.data(), n);
}

// The flat LinExpr `e` (held), or a flat copy of it when it has older blocks.
Ref flat_linexpr(PyObject *e) {
  if (!linexpr_check(e)) return Ref();
  if (!L(e)->cont) return Ref::borrow(e);
  Ref f(linexpr_copy(e));
  if (!f || !linexpr_flatten(f.get())) return Ref();
  return f;
}

int scale(PyObject *self, PyObject *factor) {
  // The factor is converted once, so the linear part and the quadratic
  // coefficients are scaled by the same float.
  double f;
  if (!as_double(factor, &f)) return -1;
  if (std::isnan(f)) {
    invalid_argument("Constant is Nan");
    return -1;
  }
  if (std::isinf(f)) {
    invalid_argument("Multiplier is Nan or Inf");
    return -1;
  }
  Ref fobj(PyFloat_FromDouble(f));
  if (!fobj) return -1;
  Ref keep = Ref::borrow(self), lin = Ref::borrow(Q(self)->lin);
  if (linexpr_mul(lin.get(), fobj.get()) < 0) return -1;
  // The terms as they are now: the part's scaling may have run code.
  TermArray<QuadTerm> &t = Q(self)->terms;
  for (Py_ssize_t i = 0; i < t.size; ++i) t.data[i].coef = f * t.data[i].coef;
  return 0;
}

int times_var(PyObject *self, PyObject *v) {
  Ref keep = Ref::borrow(self), lin = Ref::borrow(Q(self)->lin);
  LinSnapshot a;
  if (!a.read(lin.get())) return -1;
  OwnedTerms<QuadTerm> terms;
  if (!terms.t.reserve(a.size())) return -1;
  for (Py_ssize_t i = 0; i < a.size(); ++i) terms.t.push(QuadTerm{a.var(i), v, a.coef(i)});
  const double constant = a.constant;
  if (!lin_reset(lin.get(), 0.0)) return -1;
  if (!(constant == 0.0) && !lin_append(lin.get(), constant, v)) return -1;
  Q(self)->terms.replace(terms.t.detach());
  return 0;
}

int times_linexpr(PyObject *self, PyObject *expr) {
  Ref f = flat_linexpr(expr);
  if (!f) return -1;
  Ref keep = Ref::borrow(self), lin = Ref::borrow(Q(self)->lin);
  // Both read before either changes: `expr` may be the receiver's own part.
  LinSnapshot a, b;
  if (!a.read(lin.get()) || !b.read(f.get())) return -1;
  OwnedTerms<QuadTerm> terms;
  if (!cross_terms(a, b, terms.t) || !lin_reset(lin.get()) || !linear_terms(a, b, lin.get()))
    return -1;
  Q(self)->terms.replace(terms.t.detach());
  return 0;
}

// The expansion of (c + sum a_i x_i)(d + sum b_j y_j) as a new QuadExpr,
// the same as QuadExpr(e)._mul(f) for a flat e and a flat f.
PyObject *expand(PyObject *e, PyObject *f) {
  LinSnapshot a, b;
  if (!a.read(e) || !b.read(f)) return nullptr;
  OwnedTerms<QuadTerm> terms;
  Ref lin(linexpr_new());
  if (!lin || !cross_terms(a, b, terms.t) || !linear_terms(a, b, lin.get())) return nullptr;
  return quadexpr_assemble(lin.release(), terms.t);
}

}  // namespace

int quadexpr_mul(PyObject *self, PyObject *factor) {
  if (!quadexpr_check(self) || !quadexpr_flatten(self)) return -1;
  int r = is_scalar(factor);
  if (r < 0) return -1;
  if (r) return scale(self, factor);
  if (Q(self)->terms.size > 0) {
    invalid_argument("Invalid argument to QuadExpr multiplication");
    return -1;
  }
  r = is_var(factor);
  if (r < 0) return -1;
  if (r) return times_var(self, factor);
  if (is_linexpr(factor)) return times_linexpr(self, factor);
  invalid_argument("Invalid argument to QuadExpr multiplication");
  return -1;
}

PyObject *quadexpr_var_product(PyObject *x, PyObject *y) {
  OwnedTerms<QuadTerm> terms;
  if (!terms.t.push(QuadTerm{x, y, 1.0})) return nullptr;
  return quadexpr_assemble(nullptr, terms.t);
}

PyObject *quadexpr_scaled(PyObject *q, PyObject *factor) {
  QuadExprObject *s = Q(q);
  if (!quadexpr_check(q) || s->cont || L(s->lin)->cont || !PyFloat_CheckExact(factor)) {
    Ref r(quadexpr_construct(q));
    if (!r || quadexpr_mul(r.get(), factor) < 0) return nullptr;
    return r.release();
  }
  const double f = PyFloat_AS_DOUBLE(factor);
  if (std::isnan(f)) return invalid_argument("Constant is Nan");
  if (std::isinf(f)) return invalid_argument("Multiplier is Nan or Inf");
  Ref keep_q = Ref::borrow(q), keep_lin = Ref::borrow(s->lin);
  const double constant = lin_constant(keep_lin.get());
  Ref lin(linexpr_new());
  if (!lin || !lin_extend(lin.get(), keep_lin.get(), f)) return nullptr;
  lin_constant(lin.get()) = f == 1.0 ? constant : f * constant;
  // The terms as they are now: reading the part may have run code.
  OwnedTerms<QuadTerm> terms;
  if (!terms.t.extend(Q(q)->terms.data, Q(q)->terms.size, f)) return nullptr;
  return quadexpr_assemble(lin.release(), terms.t);
}

PyObject *quadexpr_product(PyObject *e, PyObject *x) {
  // QuadExpr(e)._mul(x) for a flat e, built in one step.
  if (is_linexpr(e) && linexpr_check(e) && !L(e)->cont && quadexpr_type()) {
    if (is_linexpr(x)) {
      Ref f = flat_linexpr(x);
      return f ? expand(e, f.get()) : nullptr;
    }
    int r = is_var(x);
    if (r < 0) return nullptr;
    if (r) {
      LinSnapshot a;
      if (!a.read(e)) return nullptr;
      OwnedTerms<QuadTerm> terms;
      if (!terms.t.reserve(a.size())) return nullptr;
      for (Py_ssize_t i = 0; i < a.size(); ++i) terms.t.push(QuadTerm{a.var(i), x, a.coef(i)});
      // No constant: the empty part is made at first use, as for x * y.
      if (a.constant == 0.0) return quadexpr_assemble(nullptr, terms.t);
      Ref lin(linexpr_new());
      if (!lin || !lin_append(lin.get(), a.constant, x)) return nullptr;
      return quadexpr_assemble(lin.release(), terms.t);
    }
  }
  Ref q(quadexpr_construct(e));
  if (!q || quadexpr_mul(q.get(), x) < 0) return nullptr;
  return q.release();
}

}  // namespace vz::expr
