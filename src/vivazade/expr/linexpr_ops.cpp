// LinExpr operators that build a new object: +, -, *, /, **, unary -, and
// the reflected forms.  One entry point per operator serves both operand
// orders; `+` wraps a sum of 200 or more own terms in a new empty block.
#include <cmath>
#include <cstddef>

#include "expr/linexpr.hpp"
#include "expr/exprstate.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

// Borrowed from the shared numbers, so callers must not release it. It is an int, so
// linexpr_forward_mul() sends it through linexpr_mul() and not through the float shortcut.
PyObject *minus_one() {
  PyObject *m = numbers().minus_one_int;
  return m;
}

using Binary = PyObject *(*)(PyObject *, PyObject *);

// e * f for a flat e and a float f in one step, the same as copying e and
// scaling the copy.
PyObject *float_scaled(PyObject *e, double f) {
  // Scaling 2x + 3 by 2.0 gives 4x + 6. Only the own terms and constant of e are scaled, and a
  // chain would be lost, hence the need for a flat e. A factor of 1.0 needs no arithmetic and
  // becomes a plain copy.
  if (f == 1.0) return linexpr_copy(e);
  if (std::isnan(f) || std::isinf(f)) return invalid_argument("Multiplier is Nan or Inf");
  LinExprObject *s = L(e);
  Ref o(linexpr_new());
  if (!o || !L(o.get())->terms.extend(s->terms.data, s->terms.size, f)) return nullptr;
  L(o.get())->constant = f * s->constant;
  return o.release();
}

#define NB_OFFSET(slot) offsetof(PyNumberMethods, slot)

// Both `forward` and `reflected` take the expression first and the other operand second, whichever
// side it stood on. A null `reflected` means the operator has no form with the expression on the
// right.
PyObject *dispatch(PyObject *a, PyObject *b, size_t offset, void *entry, Binary forward,
                   Binary reflected) {
  return dispatch_binary(linexpr_type(), a, b, offset, entry, forward, reflected);
}

PyObject *reflected_sub(PyObject *e, PyObject *x);

PyObject *nb_add(PyObject *a, PyObject *b);
PyObject *nb_sub(PyObject *a, PyObject *b);
PyObject *nb_mul(PyObject *a, PyObject *b);

// Multiplies by the reciprocal, so e / 4 becomes e * 0.25; for divisors such as 3 the last bit may
// differ from a direct division. Zero is refused before the reciprocal is formed.
PyObject *forward_truediv(PyObject *e, PyObject *x) {
  double d;
  if (!as_double(x, &d)) {
    if (!absorb_exception()) return nullptr;
    return invalid_argument("Divisor must be a constant");
  }
  if (d == 0.0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "float division");
    return nullptr;
  }
  // For a tiny divisor such as 1e-310 the reciprocal overflows to infinity, which float_scaled()
  // then refuses when e has terms.
  Ref recip(PyFloat_FromDouble(1.0 / d));
  return recip ? linexpr_forward_mul(e, recip.get()) : nullptr;
}

// The same function serves both orders, so x + e is computed as e + x and the terms of e come
// first.
PyObject *nb_add(PyObject *a, PyObject *b) {
  return dispatch(a, b, NB_OFFSET(nb_add), reinterpret_cast<void *>(nb_add),
                  linexpr_forward_add, linexpr_forward_add);
}
PyObject *nb_sub(PyObject *a, PyObject *b) {
  return dispatch(a, b, NB_OFFSET(nb_subtract), reinterpret_cast<void *>(nb_sub),
                  linexpr_forward_sub, reflected_sub);
}
PyObject *nb_mul(PyObject *a, PyObject *b) {
  return dispatch(a, b, NB_OFFSET(nb_multiply), reinterpret_cast<void *>(nb_mul),
                  linexpr_forward_mul, linexpr_forward_mul);
}
PyObject *nb_truediv(PyObject *a, PyObject *b) {
  return dispatch(a, b, NB_OFFSET(nb_true_divide), reinterpret_cast<void *>(nb_truediv),
                  forward_truediv, nullptr);
}

PyObject *nb_power(PyObject *a, PyObject *b, PyObject *mod);

// Accepts whatever compares equal to 2, so 2.0 works as well. An expression without terms stays
// linear: the constant 3 squared gives a LinExpr of 9.
PyObject *forward_pow(PyObject *e, PyObject *x) {
  int eq = PyObject_RichCompareBool(x, numbers().two_int, Py_EQ);
  if (eq < 0) return nullptr;
  if (!eq) Py_RETURN_NOTIMPLEMENTED;
  return linexpr_forward_mul(e, e);
}

PyObject *nb_power(PyObject *a, PyObject *b, PyObject *mod) {
  // The three-argument pow() with a modulus is declined before any operand is examined.
  if (mod != Py_None) Py_RETURN_NOTIMPLEMENTED;
  return dispatch(a, b, NB_OFFSET(nb_power), reinterpret_cast<void *>(nb_power), forward_pow,
                  nullptr);
}

PyObject *nb_neg(PyObject *e) { return linexpr_forward_mul(e, minus_one()); }

PyObject *nb_iadd(PyObject *e, PyObject *x) { return linexpr_iadd(e, x); }
PyObject *nb_isub(PyObject *e, PyObject *x) { return linexpr_isub(e, x); }
PyObject *nb_imul(PyObject *e, PyObject *x) { return linexpr_imul(e, x); }

// -1 * x as the host computes it, with the usual operand kinds inline.
PyObject *negated(PyObject *x) {
  if (PyFloat_CheckExact(x)) return PyFloat_FromDouble(-PyFloat_AS_DOUBLE(x));
  if (is_linexpr(x)) return linexpr_forward_mul(x, minus_one());
  return PyNumber_Multiply(minus_one(), x);
}

// Computes x - e as x + (-e): 5 - (2x + 1) becomes 5 + (-2x - 1), that is -2x + 4. The operand is
// tested first so that an unsupported x yields NotImplemented without e being negated. The generic
// addition lets the type of x take part.
PyObject *reflected_sub(PyObject *e, PyObject *x) {
  int r = linear_operand(x);
  if (r < 0) return nullptr;
  if (!r) Py_RETURN_NOTIMPLEMENTED;
  Ref neg(linexpr_forward_mul(e, minus_one()));
  if (!neg) return nullptr;
  return PyNumber_Add(x, neg.get());
}

}  // namespace

// Works on a copy, so e keeps its value. Once the result has 200 own terms it becomes the older
// block of a new empty one; the next `+` then copies no terms and shares those 200, which keeps a
// long run of additions from copying an ever longer array.
PyObject *linexpr_forward_add(PyObject *e, PyObject *x) {
  int ok = linear_operand(x);
  if (ok < 0) return nullptr;
  if (!ok) Py_RETURN_NOTIMPLEMENTED;
  if (!linexpr_check(e)) return nullptr;
  Ref r(linexpr_copy(e));
  if (!r || linexpr_add(r.get(), x, nullptr) < 0) return nullptr;
  if (L(r.get())->terms.size < kChainLimit) return r.release();
  PyObject *w = linexpr_new();
  // The reference to the sum passes to the new block; if that block could not be made, the Ref
  // still releases the sum.
  if (w) L(w)->cont = r.release();
  return w;
}

// Subtraction is the addition of -x, so the wrapping of long sums applies here too.
PyObject *linexpr_forward_sub(PyObject *e, PyObject *x) {
  int ok = linear_operand(x);
  if (ok < 0) return nullptr;
  if (!ok) Py_RETURN_NOTIMPLEMENTED;
  Ref neg(negated(x));
  if (!neg) return nullptr;
  return linexpr_forward_add(e, neg.get());
}

// Flattens e in place, which changes how it is stored but not its value, then picks by operand: a
// constant-only expression on either side just scales the other, two expressions or a Var give a
// quadratic result, and plain numbers scale a copy.
PyObject *linexpr_forward_mul(PyObject *e, PyObject *x) {
  int ok = linear_operand(x);
  if (ok < 0) return nullptr;
  if (!ok) Py_RETURN_NOTIMPLEMENTED;
  if (!linexpr_check(e) || !linexpr_flatten(e)) return nullptr;
  // With e holding just the constant 3, e * y is built as LinExpr(y) scaled by 3.0, so the product
  // stays linear.
  if (L(e)->terms.size == 0) {
    Ref r(linexpr_construct(x, nullptr));
    Ref c = r ? Ref(PyFloat_FromDouble(L(e)->constant)) : Ref();
    if (!c || linexpr_mul(r.get(), c.get()) < 0) return nullptr;
    return r.release();
  }
  const bool x_lin = is_linexpr(x);
  if (x_lin) {
    if (!linexpr_check(x) || !linexpr_flatten(x)) return nullptr;
    if (L(x)->terms.size == 0) {
      Ref r(linexpr_copy(e));
      Ref c = r ? Ref(PyFloat_FromDouble(L(x)->constant)) : Ref();
      if (!c || linexpr_mul(r.get(), c.get()) < 0) return nullptr;
      return r.release();
    }
  }
  // Exact floats and ints, and LinExpr operands, skip the Var test, which keeps the common scaling
  // path short.
  int var = x_lin || PyFloat_CheckExact(x) || PyLong_CheckExact(x) ? 0 : is_var(x);
  if (var < 0) return nullptr;
  if (x_lin || var) {
    // The class is looked up by name, so a rebound QuadExpr is honoured. When the name still means
    // the native type, the product is built directly.
    PyObject *qcls = lookup(names().QuadExpr);
    if (!qcls) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'QuadExpr' is not defined");
      return nullptr;
    }
    if (qcls == reinterpret_cast<PyObject *>(quadexpr_type())) return quadexpr_product(e, x);
    // lookup() lends its reference, and the calls below can run Python code that rebinds the name,
    // so the class is held until they finish.
    Ref keep = Ref::borrow(qcls);
    Ref q(PyObject_CallOneArg(qcls, e));
    if (!q) return nullptr;
    // _mul changes q in place; its return value only tells success from failure, and q is what the
    // caller gets.
    Ref res(PyObject_CallMethodOneArg(q.get(), names()._mul, x));
    return res ? q.release() : nullptr;
  }
  // float_scaled() reads a single block, so it is used only while e has no chain. Other numbers,
  // ints included, go through a copy that linexpr_mul() scales in place.
  if (PyFloat_CheckExact(x) && !L(e)->cont) return float_scaled(e, PyFloat_AS_DOUBLE(x));
  Ref r(linexpr_copy(e));
  if (!r || linexpr_mul(r.get(), x) < 0) return nullptr;
  return r.release();
}

PyObject *linexpr_float_scaled(PyObject *e, double f) { return float_scaled(e, f); }

const ExprOperators linexpr_operators = {nb_add, nb_sub,   nb_mul,  nb_truediv, nb_power,
                                      nb_neg, nb_iadd, nb_isub, nb_imul};

PyMethodDef linexpr_ops_methods[] = {VZ_REFLECTED_METHODS(reflected_sub)};

}  // namespace vz::expr
