// QuadExpr._mul: scaling, and the product of two linear operands expanded
// term by term (receiver's terms outer, factor's terms inner).  A refused
// factor leaves the expression as it was: every test runs before a change.
#include <cmath>
#include <cstring>

#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"

namespace vz::expr {

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The float p, a product with the float `a` as one factor, as an object:
// `a` itself when p has exactly its value (the other factor exactly 1.0, say),
// else a new float.  Equal coefficients then share one object, which spares
// an allocation per term.
PyObject *float_like(double p, PyObject *a) {
  return same_bits(p, PyFloat_AS_DOUBLE(a)) ? Py_NewRef(a) : PyFloat_FromDouble(p);
}

PyObject *product(PyObject *a, PyObject *b) {
  if (PyFloat_CheckExact(a) && PyFloat_CheckExact(b)) {
    const double p = PyFloat_AS_DOUBLE(a) * PyFloat_AS_DOUBLE(b);
    if (same_bits(p, PyFloat_AS_DOUBLE(b))) return Py_NewRef(b);
    return float_like(p, a);
  }
  return PyNumber_Multiply(a, b);
}

// s * a for the float `s` and a coefficient `a`; `sf` is `s` as an object,
// made at first need.
PyObject *scaled_by(double s, Ref &sf, PyObject *a) {
  if (PyFloat_CheckExact(a)) return float_like(s * PyFloat_AS_DOUBLE(a), a);
  if (!sf) {
    sf.reset(PyFloat_FromDouble(s));
    if (!sf) return nullptr;
  }
  return PyNumber_Multiply(sf.get(), a);
}

// The list itself (held) when every item is an exact float, else a copy:
// a coefficient of another kind may run code of its own when multiplied,
// and that code must not change the lists being read.
Ref stable(PyObject *list) {
  const Py_ssize_t n = PyList_GET_SIZE(list);
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!PyFloat_CheckExact(PyList_GET_ITEM(list, i)))
      return Ref(PyList_GetSlice(list, 0, PY_SSIZE_T_MAX));
  return Ref::borrow(list);
}

PyObject *repeated(PyObject *item, Py_ssize_t n) {
  PyObject *l = PyList_New(n);
  if (l)
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(l, i, Py_NewRef(item));
  return l;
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
  QuadExprObject *q = Q(self);
  Ref fobj(PyFloat_FromDouble(f));
  if (!fobj) return -1;
  Ref old = stable(q->coeffs);
  Ref v1 = old ? Ref(PyList_GetSlice(q->vars1, 0, PY_SSIZE_T_MAX)) : Ref();
  Ref v2 = v1 ? Ref(PyList_GetSlice(q->vars2, 0, PY_SSIZE_T_MAX)) : Ref();
  if (!v2) return -1;
  const Py_ssize_t n = PyList_GET_SIZE(old.get());
  Ref scaled(PyList_New(n));
  if (!scaled) return -1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *p = product(fobj.get(), PyList_GET_ITEM(old.get(), i));
    if (!p) return -1;
    PyList_SET_ITEM(scaled.get(), i, p);
  }
  if (linexpr_mul(q->lin, fobj.get()) < 0) return -1;
  // The three lists installed together: a coefficient's own * may have run
  // code that changed the expression meanwhile.
  Py_XSETREF(q->coeffs, scaled.release());
  Py_XSETREF(q->vars1, v1.release());
  Py_XSETREF(q->vars2, v2.release());
  QuadChain::own_lists(self);
  return 0;
}

int times_var(PyObject *self, PyObject *v) {
  QuadExprObject *q = Q(self);
  LinExprObject *lin = L(q->lin);
  const Py_ssize_t n = PyList_GET_SIZE(lin->coeffs);
  Ref c(PyList_GetSlice(lin->coeffs, 0, PY_SSIZE_T_MAX));
  Ref v1 = c ? Ref(PyList_GetSlice(lin->vars, 0, PY_SSIZE_T_MAX)) : Ref();
  Ref v2 = v1 ? Ref(repeated(v, n)) : Ref();
  if (!v2) return -1;
  const double constant = lin->constant;
  if (!(constant == 0.0)) {
    Ref cf(PyFloat_FromDouble(constant));
    Ref lc = cf ? Ref(PyList_New(1)) : Ref();
    Ref lv = lc ? Ref(PyList_New(1)) : Ref();
    if (!lv) return -1;
    PyList_SET_ITEM(lc.get(), 0, cf.release());
    PyList_SET_ITEM(lv.get(), 0, Py_NewRef(v));
    Py_XSETREF(lin->coeffs, lc.release());
    Py_XSETREF(lin->vars, lv.release());
    LinChain::own_lists(q->lin);
    lin->constant = 0.0;
  } else if (!linexpr_clear(q->lin)) {
    return -1;
  }
  Py_SETREF(q->coeffs, c.release());
  Py_SETREF(q->vars1, v1.release());
  Py_SETREF(q->vars2, v2.release());
  QuadChain::own_lists(self);
  return 0;
}

int times_linexpr(PyObject *self, PyObject *expr) {
  Ref f = Ref::borrow(expr);
  if (!linexpr_check(expr)) return -1;
  if (L(expr)->cont) {
    f.reset(linexpr_copy(expr));
    if (!f || !linexpr_flatten(f.get())) return -1;
  }
  QuadExprObject *q = Q(self);
  Ref lin = Ref::borrow(q->lin);
  LinExprObject *a = L(lin.get()), *b = L(f.get());
  // Local references: `expr` may be the receiver's own linear part.
  Ref ac = stable(a->coeffs), bc = ac ? stable(b->coeffs) : Ref();
  if (!bc) return -1;
  Ref av = Ref::borrow(a->vars), bv = Ref::borrow(b->vars);
  if (ac.get() != a->coeffs || bc.get() != b->coeffs) {
    av.reset(PyList_GetSlice(av.get(), 0, PY_SSIZE_T_MAX));
    bv.reset(av ? PyList_GetSlice(bv.get(), 0, PY_SSIZE_T_MAX) : nullptr);
    if (!bv) return -1;
  }
  const Py_ssize_t n = PyList_GET_SIZE(ac.get()), m = PyList_GET_SIZE(bc.get());
  const double c = a->constant, d = b->constant;
  Ref qc(PyList_New(n * m)), q1(PyList_New(n * m)), q2(PyList_New(n * m));
  if (!qc || !q1 || !q2) return -1;
  Py_ssize_t k = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *ai = PyList_GET_ITEM(ac.get(), i), *xi = PyList_GET_ITEM(av.get(), i);
    for (Py_ssize_t j = 0; j < m; ++j, ++k) {
      PyObject *p = product(ai, PyList_GET_ITEM(bc.get(), j));
      if (!p) return -1;
      PyList_SET_ITEM(qc.get(), k, p);
      PyList_SET_ITEM(q1.get(), k, Py_NewRef(xi));
      PyList_SET_ITEM(q2.get(), k, Py_NewRef(PyList_GET_ITEM(bv.get(), j)));
    }
  }
  Ref lc(PyList_New(0)), lv(PyList_New(0));
  if (!lc || !lv) return -1;
  if (!(d == 0.0)) {
    Ref df;
    for (Py_ssize_t i = 0; i < n; ++i) {
      Ref p(scaled_by(d, df, PyList_GET_ITEM(ac.get(), i)));
      if (!p || PyList_Append(lc.get(), p.get()) < 0 ||
          PyList_Append(lv.get(), PyList_GET_ITEM(av.get(), i)) < 0)
        return -1;
    }
  }
  if (!(c == 0.0)) {
    Ref cf;
    for (Py_ssize_t j = 0; j < m; ++j) {
      Ref p(scaled_by(c, cf, PyList_GET_ITEM(bc.get(), j)));
      if (!p || PyList_Append(lc.get(), p.get()) < 0 ||
          PyList_Append(lv.get(), PyList_GET_ITEM(bv.get(), j)) < 0)
        return -1;
    }
  }
  Py_XSETREF(a->coeffs, lc.release());
  Py_XSETREF(a->vars, lv.release());
  a->constant = c * d;
  PyObject *old = a->cont;
  a->cont = nullptr;
  Py_XDECREF(old);
  Py_SETREF(q->coeffs, qc.release());
  Py_SETREF(q->vars1, q1.release());
  Py_SETREF(q->vars2, q2.release());
  LinChain::own_lists(lin.get());
  QuadChain::own_lists(self);
  return 0;
}

}  // namespace

int quadexpr_mul(PyObject *self, PyObject *factor) {
  if (!quadexpr_check(self) || !quadexpr_flatten(self)) return -1;
  int r = is_scalar(factor);
  if (r < 0) return -1;
  if (r) return scale(self, factor);
  if (PyList_GET_SIZE(Q(self)->coeffs) > 0) {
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

namespace {

// A new flat QuadExpr owning the given parts (references stolen).
PyObject *assemble(PyObject *lin, PyObject *c, PyObject *v1, PyObject *v2) {
  Ref parts[] = {Ref(lin), Ref(c), Ref(v1), Ref(v2)};
  for (Ref &p : parts)
    if (!p) return nullptr;
  PyObject *q = quadexpr_alloc();
  if (!q) return nullptr;
  QuadExprObject *o = Q(q);
  o->lin = parts[0].release();
  o->coeffs = parts[1].release();
  o->vars1 = parts[2].release();
  o->vars2 = parts[3].release();
  o->cont = nullptr;
  QuadChain::own_lists(q);
  return q;
}

// A new flat QuadExpr of the given terms alone (references stolen); its
// empty linear part is made at first use (see quadexpr_check).
PyObject *assemble_terms(PyObject *c, PyObject *v1, PyObject *v2) {
  Ref parts[] = {Ref(c), Ref(v1), Ref(v2)};
  for (Ref &p : parts)
    if (!p) return nullptr;
  PyObject *q = quadexpr_alloc();
  if (!q) return nullptr;
  QuadExprObject *o = Q(q);
  o->coeffs = parts[0].release();
  o->vars1 = parts[1].release();
  o->vars2 = parts[2].release();
  QuadChain::own_lists(q);
  return q;
}

PyObject *list_of(PyObject *item) {
  PyObject *l = PyList_New(1);
  if (l) PyList_SET_ITEM(l, 0, Py_NewRef(item));
  return l;
}

// A new LinExpr holding the given lists (stolen) and constant.
PyObject *linexpr_of(PyObject *coeffs, PyObject *vars, double constant) {
  return linexpr_from_lists(coeffs, vars, constant);
}

// The expansion of (c + sum a_i x_i)(d + sum b_j y_j) as a new QuadExpr,
// the same as QuadExpr(e)._mul(f) for a flat e and a flat f.
PyObject *expand(PyObject *e, PyObject *f) {
  LinExprObject *a = L(e), *b = L(f);
  Ref ac = stable(a->coeffs), bc = ac ? stable(b->coeffs) : Ref();
  if (!bc) return nullptr;
  Ref av = Ref::borrow(a->vars), bv = Ref::borrow(b->vars);
  if (ac.get() != a->coeffs || bc.get() != b->coeffs) {
    av.reset(PyList_GetSlice(av.get(), 0, PY_SSIZE_T_MAX));
    bv.reset(av ? PyList_GetSlice(bv.get(), 0, PY_SSIZE_T_MAX) : nullptr);
    if (!bv) return nullptr;
  }
  const Py_ssize_t n = PyList_GET_SIZE(ac.get()), m = PyList_GET_SIZE(bc.get());
  const double c = a->constant, d = b->constant;
  Ref qc(PyList_New(n * m)), q1(PyList_New(n * m)), q2(PyList_New(n * m));
  if (!qc || !q1 || !q2) return nullptr;
  Py_ssize_t k = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *ai = PyList_GET_ITEM(ac.get(), i), *xi = PyList_GET_ITEM(av.get(), i);
    for (Py_ssize_t j = 0; j < m; ++j, ++k) {
      PyObject *p = product(ai, PyList_GET_ITEM(bc.get(), j));
      if (!p) return nullptr;
      PyList_SET_ITEM(qc.get(), k, p);
      PyList_SET_ITEM(q1.get(), k, Py_NewRef(xi));
      PyList_SET_ITEM(q2.get(), k, Py_NewRef(PyList_GET_ITEM(bv.get(), j)));
    }
  }
  const Py_ssize_t nl = (d != 0.0 ? n : 0) + (c != 0.0 ? m : 0);
  Ref lc(PyList_New(nl)), lv(PyList_New(nl));
  if (!lc || !lv) return nullptr;
  k = 0;
  for (int side = 0; side < 2; ++side) {
    const double s = side == 0 ? d : c;
    if (s == 0.0) continue;
    Ref sf;
    PyObject *cs = side == 0 ? ac.get() : bc.get();
    PyObject *vs = side == 0 ? av.get() : bv.get();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(cs); ++i, ++k) {
      PyObject *p = scaled_by(s, sf, PyList_GET_ITEM(cs, i));
      if (!p) return nullptr;
      PyList_SET_ITEM(lc.get(), k, p);
      PyList_SET_ITEM(lv.get(), k, Py_NewRef(PyList_GET_ITEM(vs, i)));
    }
  }
  return assemble(linexpr_of(lc.release(), lv.release(), c * d), qc.release(), q1.release(),
                  q2.release());
}

}  // namespace

PyObject *quadexpr_var_product(PyObject *x, PyObject *y) {
  return assemble_terms(list_of(one()), list_of(x), list_of(y));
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
  auto scaled = [&](PyObject *borrowed) -> PyObject * {
    Ref list = Ref::borrow(borrowed);  // held while coefficients are multiplied
    const Py_ssize_t n = PyList_GET_SIZE(list.get());
    PyObject *out = PyList_New(n);
    for (Py_ssize_t i = 0; out && i < n; ++i) {
      PyObject *p = product(factor, PyList_GET_ITEM(list.get(), i));
      if (!p) Py_CLEAR(out);
      else PyList_SET_ITEM(out, i, p);
    }
    return out;
  };
  Ref keep_q = Ref::borrow(q), keep_lin = Ref::borrow(s->lin);
  LinExprObject *lin = L(keep_lin.get());
  const double constant = lin->constant;
  // Snapshots first; the linear part's scaling leaves it as it is for 1.
  PyObject *lv = PyList_GetSlice(lin->vars, 0, PY_SSIZE_T_MAX);
  PyObject *v1 = PyList_GetSlice(s->vars1, 0, PY_SSIZE_T_MAX);
  PyObject *v2 = PyList_GetSlice(s->vars2, 0, PY_SSIZE_T_MAX);
  PyObject *lc = f == 1.0 ? PyList_GetSlice(lin->coeffs, 0, PY_SSIZE_T_MAX) : scaled(lin->coeffs);
  PyObject *qc = scaled(s->coeffs);
  return assemble(linexpr_of(lc, lv, f == 1.0 ? constant : f * constant), qc, v1, v2);
}

PyObject *quadexpr_product(PyObject *e, PyObject *x) {
  // QuadExpr(e)._mul(x) for a flat e, built in one step.
  if (is_linexpr(e) && linexpr_check(e) && !L(e)->cont && quadexpr_type()) {
    if (is_linexpr(x)) {
      Ref f = Ref::borrow(x);
      if (!linexpr_check(x)) return nullptr;
      if (L(x)->cont) {
        f.reset(linexpr_copy(x));
        if (!f || !linexpr_flatten(f.get())) return nullptr;
      }
      return expand(e, f.get());
    }
    int r = is_var(x);
    if (r < 0) return nullptr;
    if (r) {
      LinExprObject *a = L(e);
      const Py_ssize_t n = PyList_GET_SIZE(a->coeffs);
      if (a->constant == 0.0) {
        // No linear terms: the empty part is made at first use, as for x * y.
        Ref c(PyList_GetSlice(a->coeffs, 0, n));
        Ref v1 = c ? Ref(PyList_GetSlice(a->vars, 0, n)) : Ref();
        Ref v2 = v1 ? Ref(repeated(x, n)) : Ref();
        return assemble_terms(c.release(), v1.release(), v2.release());
      }
      Ref cf(PyFloat_FromDouble(a->constant));
      return assemble(cf ? linexpr_term(cf.get(), x) : nullptr, PyList_GetSlice(a->coeffs, 0, n),
                      PyList_GetSlice(a->vars, 0, n), repeated(x, n));
    }
  }
  Ref q(quadexpr_construct(e));
  if (!q || quadexpr_mul(q.get(), x) < 0) return nullptr;
  return q.release();
}

}  // namespace vz::expr
