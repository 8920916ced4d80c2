// LinExpr in-place updates: add, addConstant, _mul and +=, -=, *=.
// Every update checks its argument completely before the first change.
#include <cmath>

#include "expr/linexpr.hpp"
#include "expr/exprstate.hpp"
#include "expr/operand.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

// Adds `arg` times `mult` (1.0 when null) to the own block of `self`. With self 2x + 1, arg 3y + 4
// and mult -1, the terms become 2x, -3y and the constant 1 - 4 = -3.
int add_linexpr(PyObject *self, PyObject *arg, PyObject *mult) {
  Ref s = Ref::borrow(arg);
  if (!linexpr_check(arg)) return -1;
  // An operand with a chain is copied and the copy flattened, so all its terms lie in one block
  // and the caller's operand keeps its form. `s` holds whichever object is read until the end.
  if (L(arg)->cont) {
    s.reset(linexpr_copy(arg));
    if (!s || !linexpr_flatten(s.get())) return -1;
  }
  double m = 1.0;
  if (mult && !as_double(mult, &m)) return -1;
  // The operand may be `self`: extend reads a size taken first.
  LinExprObject *src = L(s.get());
  const double sconst = src->constant;
  LinExprObject *e = L(self);
  // The terms go first because this step can fail; the constant is then still unchanged.
  if (!e->terms.extend(src->terms.data, src->terms.size, m)) return -1;
  e->constant = e->constant + m * sconst;
  return 0;
}

// Raises the error and returns null on every path. For a list the text holds "<class 'list'>"; if
// building the text fails, that exception stays set instead.
PyObject *unsupported_type(PyObject *arg) {
  Ref t(PyObject_Str(reinterpret_cast<PyObject *>(Py_TYPE(arg))));
  if (!t) return nullptr;
  Ref msg(PyUnicode_FromFormat("Unsupported type (%U) for LinExpr addition argument", t.get()));
  return msg ? invalid_argument(msg.get()) : nullptr;
}

}  // namespace

// Accepts what float() accepts. Nan is refused, but an infinite constant is let through, unlike
// the coefficients in `linexpr_add`.
int linexpr_add_constant(PyObject *self, PyObject *c) {
  double d;
  if (!as_double(c, &d)) return -1;
  if (std::isnan(d)) {
    invalid_argument("Constant is Nan");
    return -1;
  }
  L(self)->constant += d;
  return 0;
}

// Returns 0, or -1 with an exception set. The tests run from cheap to costly: LinExpr, plain
// float, Var, then the general scalar test, which may call float() on the argument.
int linexpr_add(PyObject *self, PyObject *arg, PyObject *mult) {
  if (!linexpr_check(self)) return -1;
  if (is_linexpr(arg)) return add_linexpr(self, arg, mult);
  // The shortcut is limited to an exact LinExpr, since a subclass must get its constant through
  // `addConstant`, as at the end of this function.
  if (PyFloat_CheckExact(arg) && (!mult || PyFloat_CheckExact(mult)) &&
      Py_IS_TYPE(self, linexpr_type())) {
    const double v = PyFloat_AS_DOUBLE(arg) * (mult ? PyFloat_AS_DOUBLE(mult) : 1.0);
    // The product is tested, not the factors: infinity times 0.0 gives Nan and is refused.
    if (std::isnan(v)) {
      invalid_argument("Constant is Nan");
      return -1;
    }
    L(self)->constant += v;
    return 0;
  }
  int r = is_var(arg);
  if (r < 0) return -1;
  if (r) {
    double d = 1.0;
    if (mult) {
      Ref coef(PyNumber_Float(mult));
      if (!coef) return -1;
      d = PyFloat_AS_DOUBLE(coef.get());
      if (std::isnan(d) || std::isinf(d)) {
        invalid_argument("Coefficient is Nan or Inf");
        return -1;
      }
    }
    return linexpr_push(self, d, arg);
  }
  if (is_linexpr(arg)) return add_linexpr(self, arg, mult);
  r = is_scalar(arg);
  if (r < 0) return -1;
  if (r) {
    // The multiplication is done on objects with `mult` on the left, so their own operators apply
    // before the conversion to double.
    Ref product = Ref::borrow(arg);
    if (mult) product.reset(PyNumber_Multiply(mult, arg));
    if (!product) return -1;
    if (Py_IS_TYPE(self, linexpr_type())) return linexpr_add_constant(self, product.get());
    Ref res(PyObject_CallMethodOneArg(self, names().addConstant, product.get()));
    return res ? 0 : -1;
  }
  unsupported_type(arg);
  return -1;
}

// Scales every term and the constant in place: 2x + 3 times 2 gives 4x + 6. A factor of 0 keeps
// the terms with zero coefficients until `_normalize` drops them.
int linexpr_mul(PyObject *self, PyObject *factor) {
  if (!linexpr_check(self)) return -1;
  int r = is_scalar(factor);
  if (r < 0) return -1;
  if (!r) {
    invalid_argument("Invalid argument to LinExpr multiplication");
    return -1;
  }
  int eq = PyFloat_CheckExact(factor) ? PyFloat_AS_DOUBLE(factor) == 1.0
                                      : PyObject_RichCompareBool(factor, one(), Py_EQ);
  if (eq < 0) return -1;
  // A factor equal to 1 ends here, so the chain is not even flattened.
  if (eq) return 0;
  double f;
  if (!as_double(factor, &f)) return -1;
  if (std::isnan(f) || std::isinf(f)) {
    invalid_argument("Multiplier is Nan or Inf");
    return -1;
  }
  // Comes after all checks on the factor, so a refused factor leaves the chain as it was. It is
  // needed because the loop reaches the own block alone.
  if (!linexpr_flatten(self)) return -1;
  LinExprObject *e = L(self);
  for (Py_ssize_t i = 0; i < e->terms.size; ++i) e->terms.data[i].coef *= f;
  e->constant = f * e->constant;
  return 0;
}

// Answers 1, 0, or -1 with an exception, for operands that are a LinExpr, a Var or a scalar. Exact
// numbers come first to avoid the class lookup.
int linear_operand(PyObject *x) {
  if (PyFloat_CheckExact(x) || PyLong_CheckExact(x) || is_linexpr(x)) return 1;
  int r = is_var(x);
  if (r) return r;
  return is_scalar(x);
}

// A Var is pushed directly with coefficient 1.0, even for a subclass; other operands reach a
// subclass through its `add`.
PyObject *linexpr_iadd(PyObject *self, PyObject *x) {
  if (!linexpr_check(self)) return nullptr;
  int r = is_linexpr(x) ? 0 : is_var(x);
  if (r < 0) return nullptr;
  if (r) {
    if (linexpr_push(self, 1.0, x) < 0) return nullptr;
    return Py_NewRef(self);
  }
  r = is_linexpr(x) ? 1 : is_scalar(x);
  if (r < 0) return nullptr;
  // NotImplemented lets Python try the other operand methods before it raises TypeError.
  if (!r) Py_RETURN_NOTIMPLEMENTED;
  if (Py_IS_TYPE(self, linexpr_type())) {
    if (linexpr_add(self, x, nullptr) < 0) return nullptr;
  } else {
    Ref res(PyObject_CallMethodOneArg(self, names().add, x));
    if (!res) return nullptr;
  }
  // Python binds the target of += to the returned object, so `self` is returned with a new
  // reference.
  return Py_NewRef(self);
}

// Subtraction is addition with multiplier -1.0, so a plain float operand takes the shortcut in
// `linexpr_add`.
PyObject *linexpr_isub(PyObject *self, PyObject *x) {
  if (!linexpr_check(self)) return nullptr;
  int r = linear_operand(x);
  if (r < 0) return nullptr;
  if (!r) Py_RETURN_NOTIMPLEMENTED;
  Ref minus = Ref::borrow(numbers().minus_one_float);
  if (Py_IS_TYPE(self, linexpr_type())) {
    if (linexpr_add(self, x, minus.get()) < 0) return nullptr;
  } else {
    PyObject *args[] = {self, x, minus.get()};
    // The count of 3 includes `self`; the flag tells the callee that it may overwrite the first
    // array slot for a while.
    Ref res(PyObject_VectorcallMethod(names().add, args,
                                      3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    if (!res) return nullptr;
  }
  return Py_NewRef(self);
}

// Multiplies in place when `x` converts to float. Otherwise, as for an operand with no float
// conversion, it returns the result of an ordinary `self * x`, which the target is then bound to.
PyObject *linexpr_imul(PyObject *self, PyObject *x) {
  if (!linexpr_check(self)) return nullptr;
  int r = linear_operand(x);
  if (r < 0) return nullptr;
  if (!r) Py_RETURN_NOTIMPLEMENTED;
  if (!surely_not_float(x)) {
    Ref f(PyNumber_Float(x));
    bool ok = bool(f);
    if (ok) {
      if (Py_IS_TYPE(self, linexpr_type())) {
        ok = linexpr_mul(self, f.get()) == 0;
      } else {
        ok = bool(Ref(PyObject_CallMethodOneArg(self, names()._mul, f.get())));
      }
    }
    if (ok) return Py_NewRef(self);
    // An ordinary error from the conversion or the in-place step leads to the plain product below.
    // `linexpr_mul` rejects a factor before changing anything, so that product starts from the
    // same value.
    if (!absorb_exception()) return nullptr;
  }
  return PyNumber_Multiply(self, x);
}

namespace {

// The unused third parameter gives the function the same shape as `linexpr_add`. The check is made
// here because `linexpr_add_constant` does not make it.
int add_constant(PyObject *self, PyObject *constant, PyObject *) {
  return linexpr_check(self) ? linexpr_add_constant(self, constant) : -1;
}

int mul(PyObject *self, PyObject *factor, PyObject *) { return linexpr_mul(self, factor); }

// A named array is needed because a string literal cannot be a template argument.
constexpr char kArg[] = "arg1";
using Methods = UpdateMethods<linexpr_add, add_constant, mul, kArg>;

}  // namespace

PyMethodDef linexpr_update_methods[] = {
    VZ_METHOD("add", Methods::add,
              "ROUTINE:\n  add(arg1, mult=1.0)\n\nPURPOSE:\n  Add a linear expression, a "
              "variable or a constant, times a multiplier, into this expression.\n\n"
              "ARGUMENTS:\n  arg1: A Var, a LinExpr or a constant.\n  mult (float): The "
              "multiplier.\n\nEXAMPLE:\n  expr.add(x, 2.0)\n"),
    VZ_METHOD("addConstant", Methods::add_constant,
              "ROUTINE:\n  addConstant(constant)\n\nPURPOSE:\n  Add a constant to the linear "
              "expression.\n\nARGUMENTS:\n  constant (float): The constant to add.\n\n"
              "EXAMPLE:\n  expr.addConstant(2.0)\n"),
    VZ_METHOD("_mul", Methods::mul, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vz::expr
