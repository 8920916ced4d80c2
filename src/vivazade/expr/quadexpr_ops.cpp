// QuadExpr arithmetic: add, addConstant, the operators with their two-sided
// dispatch, and the in-place forms.  Products go through _mul.
#include <cmath>
#include <cstddef>

#include "expr/linexpr.hpp"
#include "expr/exprstate.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "expr/terms.hpp"
#include "toolkit/args.hpp"

namespace vz::expr {

namespace {

// Implements addition, multiplication, subtraction and division for quadratic expressions, as
// operators and as named methods. The binary operators work on a copy of the expression and leave
// their operands unchanged, while the in-place forms and the methods change the receiver.
// `quadexpr_add` routes the operand: a quadratic one contributes both linear part and terms
// through `add_quad`, while the others go to the linear part alone. Subtraction is addition of the
// operand times -1, and division is multiplication by the reciprocal. Where a receiver or linear
// part belongs to a subclass, the in-place operators and `lin_add` call its method by name so that
// overrides take effect.
PyObject *minus_one_int() {
  PyObject *m = numbers().minus_one_int;
  return m;
}
PyObject *minus_one_float() {
  PyObject *m = numbers().minus_one_float;
  return m;
}

// The linear part's add, natively for the module's own type.
int lin_add(PyObject *lin, PyObject *expr, PyObject *mult) {
  if (Py_IS_TYPE(lin, linexpr_type())) return linexpr_add(lin, expr, mult);
  // The called method may run code that replaces the expression's linear part, so the part is held
  // for the duration of the call.
  Ref keep = Ref::borrow(lin);
  PyObject *call[] = {lin, expr, mult ? mult : one()};
  // The count of 3 includes the receiver. The flag lets the callee overwrite call[0] temporarily,
  // which is fine for a local array.
  Ref r(PyObject_VectorcallMethod(names().add, call, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                  nullptr));
  return r ? 0 : -1;
}

// A flat quadratic operand other than `self`, added with the multiplier 1.
// A product still without its (empty) linear part adds its terms alone.
int add_quad_flat_unscaled(PyObject *self, PyObject *expr) {
  Ref keep = Ref::borrow(expr);
  // The linear part goes first: if its addition fails, no quadratic term has been appended.
  if (Q(expr)->lin && lin_add(Q(self)->lin, Q(expr)->lin, nullptr) < 0) return -1;
  // The terms as they are now: the part's add may have run code.
  const TermArray<QuadTerm> &s = Q(expr)->terms;
  return Q(self)->terms.extend(s.data, s.size) ? 0 : -1;
}

// A product made without its linear part (see quadexpr_check).
bool bare_product(PyObject *e) {
  QuadExprObject *s = Q(e);
  return s->ready && !s->lin && !s->cont;
}

// The coefficients of `terms` times `mult`: a float or an int multiplies
// them as a double; another multiplier goes through its own multiplication
// with each coefficient, whose result is converted back.
bool scale_terms(TermArray<QuadTerm> &terms, PyObject *mult) {
  if (!mult || terms.size == 0) return true;
  // Exact types only: a subclass of float or int may define its own multiplication and takes the
  // slower path.
  if (PyFloat_CheckExact(mult) || PyLong_CheckExact(mult)) {
    double m;
    if (!as_double(mult, &m)) return false;
    for (Py_ssize_t i = 0; i < terms.size; ++i) terms.data[i].coef = m * terms.data[i].coef;
    return true;
  }
  for (Py_ssize_t i = 0; i < terms.size; ++i) {
    Ref c(PyFloat_FromDouble(terms.data[i].coef));
    Ref p = c ? Ref(PyNumber_Multiply(mult, c.get())) : Ref();
    // A failure here leaves the earlier coefficients already scaled, so the function must be given
    // private storage, as `add_quad` does.
    if (!p || !as_double(p.get(), &terms.data[i].coef)) return false;
  }
  return true;
}

int add_quad(PyObject *self, PyObject *expr, PyObject *mult) {
  // Tested before `quadexpr_check`, which would create an empty linear part for the operand just
  // to add nothing.
  if (!mult && expr != self && bare_product(expr)) return add_quad_flat_unscaled(self, expr);
  if (!quadexpr_check(expr)) return -1;
  // The short path needs an operand that is flat and has a linear part distinct from the
  // receiver's; otherwise it would read what it is changing.
  if (!mult && expr != self && !Q(expr)->cont && Q(expr)->lin != Q(self)->lin)
    return add_quad_flat_unscaled(self, expr);
  Ref s = Ref::borrow(expr);
  // An operand with older blocks is flattened in a copy, so adding it does not alter its own
  // chain.
  if (Q(expr)->cont) {
    s.reset(quadexpr_construct(expr));
    if (!s || !quadexpr_flatten(s.get())) return -1;
  }
  // The operand's terms scaled into storage of our own first: `expr` may be
  // `self`, and a multiplier of another type may run code.
  OwnedTerms<QuadTerm> scaled;
  const TermArray<QuadTerm> &st = Q(s.get())->terms;
  if (!scaled.t.extend(st.data, st.size) || !scale_terms(scaled.t, mult)) return -1;
  Ref slin = Ref::borrow(Q(s.get())->lin);
  // Adding a part to itself would read terms while appending them, so a copy serves as the source.
  if (slin.get() == Q(self)->lin) {
    slin.reset(linexpr_copy(slin.get()));
    if (!slin) return -1;
  }
  Ref lin = Ref::borrow(Q(self)->lin);
  if (lin_add(lin.get(), slin.get(), mult) < 0) return -1;
  // Taken after the linear addition, which may have run code that changed the receiver's terms.
  // For q = x * x, q.add(q, 2.0) appends the scaled 2 x x after the existing 1 x x; the two are
  // not merged.
  TermArray<QuadTerm> &t = Q(self)->terms;
  if (!t.reserve(scaled.t.size)) return -1;
  for (Py_ssize_t i = 0; i < scaled.t.size; ++i) t.push_stolen(scaled.t.data[i]);
  // Without this, the destructor of `scaled` would release references that now belong to the
  // receiver.
  scaled.t.size = 0;  // the references moved
  return 0;
}

int add_by_lookup(PyObject *q, PyObject *x, PyObject *mult) {
  if (Py_IS_TYPE(q, quadexpr_type())) return quadexpr_add(q, x, mult);
  PyObject *call[] = {q, x, mult ? mult : one()};
  Ref r(PyObject_VectorcallMethod(names().add, call, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                  nullptr));
  return r ? 0 : -1;
}

PyObject *forward_add(PyObject *q, PyObject *x) {
  int ok = quadratic_operand(x);
  // NotImplemented, rather than an exception, lets Python try the other operand's method.
  if (ok <= 0) return ok < 0 ? nullptr : Py_NewRef(Py_NotImplemented);
  Ref r(quadexpr_construct(q));
  if (!r || quadexpr_add(r.get(), x, nullptr) < 0) return nullptr;
  // Each + copies the newest block, so a long sum would copy more and more terms. Once either
  // count reaches `kChainLimit`, the result becomes the older block of a new empty one; the next +
  // copies that small block and shares the rest.
  if (Q(r.get())->terms.size < kChainLimit && lin_size(Q(r.get())->lin) < kChainLimit)
    return r.release();
  Ref w(quadexpr_construct(nullptr));
  if (!w) return nullptr;
  // The new block has no older one yet, so the pointer is set directly and takes over the
  // reference held by `r`.
  Q(w.get())->cont = r.release();
  return w.release();
}

PyObject *forward_mul(PyObject *q, PyObject *x) {
  int ok = quadratic_operand(x);
  if (ok <= 0) return ok < 0 ? nullptr : Py_NewRef(Py_NotImplemented);
  // An exact float is scaled while copying, which avoids copying the coefficients first and then
  // multiplying them in a second pass.
  if (PyFloat_CheckExact(x)) return quadexpr_scaled(q, x);
  Ref r(quadexpr_construct(q));
  if (!r || quadexpr_mul(r.get(), x) < 0) return nullptr;
  return r.release();
}

PyObject *negated(PyObject *x) {
  if (PyFloat_CheckExact(x)) return PyFloat_FromDouble(-PyFloat_AS_DOUBLE(x));
  if (is_quadexpr(x)) return forward_mul(x, minus_one_int());
  if (is_linexpr(x)) return linexpr_forward_mul(x, minus_one_int());
  // Ints and variables end up here: 3 becomes -3, and a variable uses its own multiplication.
  return PyNumber_Multiply(minus_one_int(), x);
}

PyObject *forward_sub(PyObject *q, PyObject *x) {
  int ok = quadratic_operand(x);
  if (ok <= 0) return ok < 0 ? nullptr : Py_NewRef(Py_NotImplemented);
  Ref neg(negated(x));
  return neg ? forward_add(q, neg.get()) : nullptr;
}

PyObject *reflected_sub(PyObject *q, PyObject *x) {
  int ok = quadratic_operand(x);
  if (ok <= 0) return ok < 0 ? nullptr : Py_NewRef(Py_NotImplemented);
  Ref n(forward_mul(q, minus_one_int()));
  // x - q is computed as x + (-q), using the general addition so that x's type has its say.
  return n ? PyNumber_Add(x, n.get()) : nullptr;
}

PyObject *forward_truediv(PyObject *q, PyObject *x) {
  double d;
  if (!as_double(x, &d)) {
    // Exceptions outside Exception, such as KeyboardInterrupt, pass through unchanged; ordinary
    // conversion errors become the divisor message.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
    return invalid_argument_in_context("Divisor must be a constant");
  }
  if (d == 0.0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "float division");
    return invalid_argument_in_context("Divisor must be a constant");
  }
  // q / 4 scales by 0.25. For q / 3 the rounded reciprocal is multiplied in, so the last digit may
  // differ from a direct division. A divisor so tiny that the reciprocal overflows to infinity is
  // refused by the multiplication.
  Ref recip(PyFloat_FromDouble(1.0 / d));
  return recip ? forward_mul(q, recip.get()) : nullptr;
}

PyObject *dispatch(PyObject *a, PyObject *b, size_t offset, void *entry, BinaryFn forward,
                   BinaryFn reflected) {
  return dispatch_binary(quadexpr_type(), a, b, offset, entry, forward, reflected);
}

// Expands to two arguments, the slot's offset and the start of a cast that the following
// parentheses complete: QE_SLOT(nb_add)(nb_add) names the slot first and the function second.
#define QE_SLOT(slot) offsetof(PyNumberMethods, slot), reinterpret_cast<void *>

PyObject *nb_add(PyObject *a, PyObject *b);
PyObject *nb_sub(PyObject *a, PyObject *b);
PyObject *nb_mul(PyObject *a, PyObject *b);
PyObject *nb_truediv(PyObject *a, PyObject *b);

PyObject *nb_add(PyObject *a, PyObject *b) {
  return dispatch(a, b, QE_SLOT(nb_add)(nb_add), forward_add, forward_add);
}
PyObject *nb_sub(PyObject *a, PyObject *b) {
  return dispatch(a, b, QE_SLOT(nb_subtract)(nb_sub), forward_sub, reflected_sub);
}
PyObject *nb_mul(PyObject *a, PyObject *b) {
  return dispatch(a, b, QE_SLOT(nb_multiply)(nb_mul), forward_mul, forward_mul);
}
PyObject *nb_truediv(PyObject *a, PyObject *b) {
  // No reflected form is given: a quadratic expression cannot be a divisor.
  return dispatch(a, b, QE_SLOT(nb_true_divide)(nb_truediv), forward_truediv, nullptr);
}
PyObject *nb_neg(PyObject *q) { return forward_mul(q, minus_one_int()); }

PyObject *nb_iadd(PyObject *q, PyObject *x) {
  int ok = quadratic_operand(x);
  if (ok <= 0) return ok < 0 ? nullptr : Py_NewRef(Py_NotImplemented);
  // An in-place operator must return the object to bind to the left-hand name, hence a new
  // reference to `q` itself.
  return add_by_lookup(q, x, nullptr) < 0 ? nullptr : Py_NewRef(q);
}

PyObject *nb_isub(PyObject *q, PyObject *x) {
  int ok = quadratic_operand(x);
  if (ok <= 0) return ok < 0 ? nullptr : Py_NewRef(Py_NotImplemented);
  return add_by_lookup(q, x, minus_one_float()) < 0 ? nullptr : Py_NewRef(q);
}

PyObject *nb_imul(PyObject *q, PyObject *x) {
  int ok = quadratic_operand(x);
  if (ok <= 0) return ok < 0 ? nullptr : Py_NewRef(Py_NotImplemented);
  if (Py_IS_TYPE(q, quadexpr_type())) {
    if (quadexpr_mul(q, x) < 0) return nullptr;
  } else {
    // A subclass may override `_mul`; its return value is ignored, since the receiver is what gets
    // changed.
    Ref r(PyObject_CallMethodOneArg(q, names()._mul, x));
    if (!r) return nullptr;
  }
  return Py_NewRef(q);
}

// addConstant: on the linear part, natively for the module's own type.
int add_constant(PyObject *self, PyObject *constant, PyObject *) {
  if (!quadexpr_check(self)) return -1;
  PyObject *lin = Q(self)->lin;
  if (Py_IS_TYPE(lin, linexpr_type())) return linexpr_add_constant(lin, constant);
  Ref keep = Ref::borrow(lin);
  Ref r(PyObject_CallMethodOneArg(lin, names().addConstant, constant));
  return r ? 0 : -1;
}

// The unused third parameter gives it the same signature as the other two updates passed to
// `UpdateMethods`.
int mul(PyObject *self, PyObject *factor, PyObject *) { return quadexpr_mul(self, factor); }

constexpr char kArg[] = "expr";
using Methods = UpdateMethods<quadexpr_add, add_constant, mul, kArg>;

}  // namespace

int quadratic_operand(PyObject *x) {
  if (PyFloat_CheckExact(x) || PyLong_CheckExact(x)) return 1;
  if (is_linexpr(x) || is_quadexpr(x)) return 1;  // never handles
  // Both 1 (a variable) and -1 (an error) are final; only 0 goes on to the scalar test.
  int r = is_var(x);
  if (r) return r;
  return is_scalar(x);
}

int quadexpr_add(PyObject *self, PyObject *expr, PyObject *mult) {
  if (!quadexpr_check(self)) return -1;
  if (is_quadexpr(expr)) return add_quad(self, expr, mult);
  int r = is_linexpr(expr) ? 1 : is_var(expr);
  if (r == 0) r = is_scalar(expr);
  if (r < 0) return -1;
  // Linear expressions, variables and constants change only the linear part, so the quadratic
  // terms keep their indices.
  if (r) return lin_add(Q(self)->lin, expr, mult);
  if (is_quadexpr(expr)) return add_quad(self, expr, mult);
  invalid_argument("Invalid argument to QuadExpr addition");
  return -1;
}

// Filled by position, so the order has to follow the fields of `ExprOperators`.
const ExprOperators quadexpr_operators = {nb_add, nb_sub,   nb_mul,  nb_truediv, nullptr,
                                      nb_neg, nb_iadd, nb_isub, nb_imul};

PyMethodDef quadexpr_ops_methods[] = {
    VZ_METHOD("add", Methods::add,
              "ROUTINE:\n  add(expr, mult=1.0)\n\nPURPOSE:\n  Add an expression, a variable or "
              "a constant, times a multiplier, into this quadratic expression.\n\nARGUMENTS:\n"
              "  expr: A QuadExpr, LinExpr, Var or constant.\n  mult (float): The multiplier."
              "\n\nEXAMPLE:\n  quadexpr.add(x * x, 2.0)\n"),
    VZ_METHOD("addConstant", Methods::add_constant,
              "ROUTINE:\n  addConstant(constant)\n\nPURPOSE:\n  Add a constant to the quadratic "
              "expression.\n\nARGUMENTS:\n  constant (float): The constant to add.\n\n"
              "EXAMPLE:\n  quadexpr.addConstant(2.0)\n"),
    VZ_METHOD("_mul", Methods::mul, nullptr),
    VZ_REFLECTED_METHODS(reflected_sub),
};

}  // namespace vz::expr
