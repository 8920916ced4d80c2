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

// mult * c as the host computes it, with the common float cases inline.
PyObject *times(PyObject *mult, PyObject *c) {
  if (!mult) return Py_NewRef(c);
  if (PyFloat_CheckExact(mult) && PyFloat_CheckExact(c)) {
    const double m = PyFloat_AS_DOUBLE(mult);
    if (m == 1.0) return Py_NewRef(c);
    return PyFloat_FromDouble(m * PyFloat_AS_DOUBLE(c));
  }
  return PyNumber_Multiply(mult, c);
}

// Truncates both lists back to `n` entries after a failed append.
void truncate(PyObject *self, Py_ssize_t nc, Py_ssize_t nv) {
  PyList_SetSlice(L(self)->coeffs, nc, PY_SSIZE_T_MAX, nullptr);
  PyList_SetSlice(L(self)->vars, nv, PY_SSIZE_T_MAX, nullptr);
}

// A flat operand added with the multiplier 1: its coefficient objects are
// appended as they are (1.0 * c is c for a float).  Reads by index from a
// size taken first, so the operand may be `self`.
int add_flat_unscaled(PyObject *self, PyObject *arg) {
  Ref keep = Ref::borrow(arg);
  PyObject *sc = L(arg)->coeffs, *sv = L(arg)->vars;
  const Py_ssize_t n = PyList_GET_SIZE(sc);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *c = PyList_GET_ITEM(sc, i);
    if (!PyFloat_CheckExact(c)) return 1;  // the general path computes 1.0 * c
  }
  LinExprObject *e = L(self);
  const Py_ssize_t nc = PyList_GET_SIZE(e->coeffs), nv = PyList_GET_SIZE(e->vars);
  const double sconst = L(arg)->constant;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (PyList_Append(e->coeffs, PyList_GET_ITEM(sc, i)) < 0 ||
        PyList_Append(e->vars, PyList_GET_ITEM(sv, i)) < 0) {
      truncate(self, nc, nv);
      return -1;
    }
  }
  e->constant = e->constant + sconst;
  return 0;
}

int add_linexpr(PyObject *self, PyObject *arg, PyObject *mult) {
  Ref s = Ref::borrow(arg);
  if (!linexpr_check(arg)) return -1;
  if (!mult && !L(arg)->cont) {
    int r = add_flat_unscaled(self, arg);
    if (r <= 0) return r;
  }
  if (L(arg)->cont) {
    s.reset(linexpr_copy(arg));
    if (!s || !linexpr_flatten(s.get())) return -1;
  }
  // Snapshot the operand's lists: `arg` may be `self`.
  Ref sc(PyList_GetSlice(L(s.get())->coeffs, 0, PY_SSIZE_T_MAX));
  Ref sv = sc ? Ref(PyList_GetSlice(L(s.get())->vars, 0, PY_SSIZE_T_MAX)) : Ref();
  if (!sv) return -1;
  double m = 1.0;
  if (mult && !as_double(mult, &m)) return -1;
  Ref scaled(scaled_list(sc.get(), mult, times));
  if (!scaled) return -1;
  const double sconst = L(s.get())->constant;
  LinExprObject *e = L(self);
  if (extend_terms({e->coeffs, e->vars}, {scaled.get(), sv.get()}) < 0) return -1;
  e->constant = e->constant + m * sconst;
  return 0;
}

PyObject *unsupported_type(PyObject *arg) {
  Ref t(PyObject_Str(reinterpret_cast<PyObject *>(Py_TYPE(arg))));
  if (!t) return nullptr;
  Ref msg(PyUnicode_FromFormat("Unsupported type (%U) for LinExpr addition argument", t.get()));
  return msg ? invalid_argument(msg.get()) : nullptr;
}

}  // namespace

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

int linexpr_add(PyObject *self, PyObject *arg, PyObject *mult) {
  if (!linexpr_check(self)) return -1;
  if (is_linexpr(arg)) return add_linexpr(self, arg, mult);
  if (PyFloat_CheckExact(arg) && (!mult || PyFloat_CheckExact(mult)) &&
      Py_IS_TYPE(self, linexpr_type())) {
    const double v = PyFloat_AS_DOUBLE(arg) * (mult ? PyFloat_AS_DOUBLE(mult) : 1.0);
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
    Ref coef = Ref::borrow(one());
    if (mult) {
      coef.reset(PyNumber_Float(mult));
      if (!coef) return -1;
      const double d = PyFloat_AS_DOUBLE(coef.get());
      if (std::isnan(d) || std::isinf(d)) {
        invalid_argument("Coefficient is Nan or Inf");
        return -1;
      }
    }
    return linexpr_append(self, coef.get(), arg);
  }
  if (is_linexpr(arg)) return add_linexpr(self, arg, mult);
  r = is_scalar(arg);
  if (r < 0) return -1;
  if (r) {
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
  if (eq) return 0;
  double f;
  if (!as_double(factor, &f)) return -1;
  if (std::isnan(f) || std::isinf(f)) {
    invalid_argument("Multiplier is Nan or Inf");
    return -1;
  }
  if (!linexpr_flatten(self)) return -1;
  LinExprObject *e = L(self);
  Ref fobj(PyFloat_FromDouble(f));
  if (!fobj) return -1;
  Ref old = Ref::borrow(e->coeffs);
  Ref vars(PyList_GetSlice(e->vars, 0, PY_SSIZE_T_MAX));
  if (!vars) return -1;
  const Py_ssize_t n = PyList_GET_SIZE(old.get());
  Ref scaled(PyList_New(n));
  if (!scaled) return -1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *c = PyList_GET_ITEM(old.get(), i);
    PyObject *p = PyFloat_CheckExact(c) ? PyFloat_FromDouble(f * PyFloat_AS_DOUBLE(c))
                                        : PyNumber_Multiply(fobj.get(), c);
    if (!p) return -1;
    PyList_SET_ITEM(scaled.get(), i, p);
  }
  // Both lists installed together: a coefficient's own * may have run code
  // that changed the expression meanwhile.
  e->constant = f * e->constant;
  Py_XSETREF(e->coeffs, scaled.release());
  if (PyList_GET_SIZE(e->vars) != n) Py_XSETREF(e->vars, vars.release());
  return 0;
}

int linear_operand(PyObject *x) {
  if (PyFloat_CheckExact(x) || PyLong_CheckExact(x) || is_linexpr(x)) return 1;
  int r = is_var(x);
  if (r) return r;
  return is_scalar(x);
}

PyObject *linexpr_iadd(PyObject *self, PyObject *x) {
  if (!linexpr_check(self)) return nullptr;
  int r = is_linexpr(x) ? 0 : is_var(x);
  if (r < 0) return nullptr;
  if (r) {
    if (linexpr_append(self, one(), x) < 0) return nullptr;
    return Py_NewRef(self);
  }
  r = is_linexpr(x) ? 1 : is_scalar(x);
  if (r < 0) return nullptr;
  if (!r) Py_RETURN_NOTIMPLEMENTED;
  if (Py_IS_TYPE(self, linexpr_type())) {
    if (linexpr_add(self, x, nullptr) < 0) return nullptr;
  } else {
    Ref res(PyObject_CallMethodOneArg(self, names().add, x));
    if (!res) return nullptr;
  }
  return Py_NewRef(self);
}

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
    Ref res(PyObject_VectorcallMethod(names().add, args,
                                      3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    if (!res) return nullptr;
  }
  return Py_NewRef(self);
}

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
    if (!absorb_exception()) return nullptr;
  }
  return PyNumber_Multiply(self, x);
}

namespace {

int add_constant(PyObject *self, PyObject *constant, PyObject *) {
  return linexpr_check(self) ? linexpr_add_constant(self, constant) : -1;
}

int mul(PyObject *self, PyObject *factor, PyObject *) { return linexpr_mul(self, factor); }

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
