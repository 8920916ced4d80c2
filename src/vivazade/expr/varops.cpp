// The operators of the variable handle class Var.  Each is installed twice:
// as a slot of the class, so the interpreter reaches it without a Python
// frame, and as a same-named method taking the documented keyword.  Every
// operator wraps the variable in a fresh one-term LinExpr and hands the work
// to the LinExpr operations, or builds a TempConstr.
#include <cmath>
#include <cstddef>

#include "elements/var.hpp"
#include "expr/exprstate.hpp"
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "expr/tempconstr.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

PyObject *var_add(PyObject *x, PyObject *expr) {
  int r = is_linexpr(expr) ? 0 : is_var(expr);
  if (r < 0) return nullptr;
  if (r) return linexpr_two_terms(x, expr);
  Ref w(linexpr_wrap(x));
  if (w && PyFloat_CheckExact(expr)) {  // x + c, refusing NaN
    const double c = PyFloat_AS_DOUBLE(expr);
    if (std::isnan(c)) return invalid_argument("Constant is Nan");
    L(w.get())->constant = c;
    return w.release();
  }
  return w ? linexpr_iadd(w.get(), expr) : nullptr;
}

PyObject *var_sub(PyObject *x, PyObject *expr) {
  Ref w(linexpr_wrap(x));
  if (w && PyFloat_CheckExact(expr)) {  // x - c: the constant -c, refusing NaN
    const double c = PyFloat_AS_DOUBLE(expr);
    if (std::isnan(c)) return invalid_argument("Constant is Nan");
    L(w.get())->constant = -c;
    return w.release();
  }
  return w ? linexpr_isub(w.get(), expr) : nullptr;
}

PyObject *var_rsub(PyObject *x, PyObject *expr) {
  Ref w(linexpr_wrap(x));
  return w ? PyNumber_Subtract(expr, w.get()) : nullptr;
}

PyObject *var_imul(PyObject *x, PyObject *expr) {
  Ref w(linexpr_wrap(x));
  return w ? linexpr_imul(w.get(), expr) : nullptr;
}

PyObject *var_mul(PyObject *x, PyObject *expr) {
  if (PyFloat_CheckExact(expr)) return linexpr_term(expr, x);
  if (PyLong_CheckExact(expr)) {
    // c * x for an exact int: the term (float(c), x) at once, unless the
    // bound Var class could hold ints (int itself or one of its bases).
    PyObject *cls = lookup(names().Var);
    if (!cls && PyErr_Occurred()) return nullptr;
    if (!cls || (PyType_CheckExact(cls) &&
                 !PyType_IsSubtype(&PyLong_Type, reinterpret_cast<PyTypeObject *>(cls)))) {
      const double d = PyLong_AsDouble(expr);
      if (!(d == -1.0 && PyErr_Occurred())) {
        Ref f(PyFloat_FromDouble(d));
        return f ? linexpr_term(f.get(), x) : nullptr;
      }
      PyErr_Clear();  // too large: the general path below says so the usual way
    }
  }
  // x * y of two variables: LinExpr(x) * y is the product (1.0, x, y) of
  // the module's QuadExpr, built directly while that is the bound class.
  if (!is_linexpr(expr) && lookup(names().QuadExpr) ==
                               reinterpret_cast<PyObject *>(quadexpr_type())) {
    int r = is_var(expr);
    if (r < 0) return nullptr;
    if (r) return quadexpr_var_product(x, expr);
  }
  if (!surely_not_float(expr)) {
    Ref f(PyNumber_Float(expr));
    if (f) return linexpr_term(f.get(), x);
    if (!absorb_exception()) return nullptr;
  }
  return var_imul(x, expr);
}

PyObject *var_truediv(PyObject *x, PyObject *constant) {
  double d;
  if (!as_double(constant, &d)) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
    return invalid_argument_in_context("Divisor must be a constant");
  }
  if (d == 0.0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "float division by zero");
    return invalid_argument_in_context("Divisor must be a constant");
  }
  Ref recip(PyFloat_FromDouble(1.0 / d));
  return recip ? var_imul(x, recip.get()) : nullptr;
}

PyObject *var_neg(PyObject *x) {
  return linexpr_term(numbers().minus_one_float, x);
}

PyObject *var_pow(PyObject *x, PyObject *exponent) {
  int eq = PyObject_RichCompareBool(exponent, numbers().two_int, Py_EQ);
  if (eq < 0) return nullptr;
  if (!eq) Py_RETURN_NOTIMPLEMENTED;
  return var_mul(x, x);
}

PyObject *var_compare(PyObject *x, PyObject *rhs, int op) {
  switch (op) {
    case Py_LE:
    case Py_GE:
    case Py_EQ: {
      if (op == Py_EQ && rhs == Py_None) Py_RETURN_FALSE;
      Ref w(linexpr_wrap(x));
      if (!w) return nullptr;
      PyObject *sense = op == Py_LE ? sense_le() : op == Py_GE ? sense_ge() : sense_eq();
      return make_tempconstr(w.get(), sense, rhs);
    }
    case Py_NE:
      if (rhs == Py_None) Py_RETURN_TRUE;
      return raise_velrix(0, "Inequality constraints not supported");
    default:
      Py_RETURN_NOTIMPLEMENTED;
  }
}

// ---- slots: one entry per operator serves both operand orders ------------

using Binary = PyObject *(*)(PyObject *, PyObject *);

// The interpreter calls a slot of Var for `a op b` when either operand's
// type has it; an operand whose type carries `entry` itself is a Var (or a
// subclass that keeps it), any other goes through the instance test.
int side_is_var(PyObject *o, size_t offset, void *entry) {
  PyNumberMethods *nb = Py_TYPE(o)->tp_as_number;
  if (nb && *reinterpret_cast<void **>(reinterpret_cast<char *>(nb) + offset) == entry)
    return 1;
  if (PyFloat_CheckExact(o) || PyLong_CheckExact(o)) return 0;
  return is_var(o);
}

PyObject *binary(PyObject *a, PyObject *b, Binary forward, Binary reflected, size_t offset,
                 void *entry) {
  int r = side_is_var(a, offset, entry);
  if (r < 0) return nullptr;
  if (r) {
    PyObject *res = forward(a, b);
    if (res != Py_NotImplemented || !reflected) return res;
    Py_DECREF(res);
  }
  if (reflected) {
    r = side_is_var(b, offset, entry);
    if (r < 0) return nullptr;
    if (r) return reflected(b, a);
  }
  Py_RETURN_NOTIMPLEMENTED;
}

#define VAR_SLOT(slot) offsetof(PyNumberMethods, slot), reinterpret_cast<void *>

PyObject *slot_add(PyObject *a, PyObject *b);
PyObject *slot_sub(PyObject *a, PyObject *b);
PyObject *slot_mul(PyObject *a, PyObject *b);
PyObject *slot_truediv(PyObject *a, PyObject *b);
PyObject *slot_pow(PyObject *a, PyObject *b, PyObject *mod);

PyObject *slot_add(PyObject *a, PyObject *b) {
  return binary(a, b, var_add, var_add, VAR_SLOT(nb_add)(slot_add));
}
PyObject *slot_sub(PyObject *a, PyObject *b) {
  return binary(a, b, var_sub, var_rsub, VAR_SLOT(nb_subtract)(slot_sub));
}
PyObject *slot_mul(PyObject *a, PyObject *b) {
  return binary(a, b, var_mul, var_mul, VAR_SLOT(nb_multiply)(slot_mul));
}
PyObject *slot_truediv(PyObject *a, PyObject *b) {
  return binary(a, b, var_truediv, nullptr, VAR_SLOT(nb_true_divide)(slot_truediv));
}
PyObject *slot_pow(PyObject *a, PyObject *b, PyObject *mod) {
  if (mod != Py_None) {
    PyErr_SetString(PyExc_TypeError,
                    "__pow__() takes exactly 1 positional argument (2 given)");
    return nullptr;
  }
  return binary(a, b, var_pow, nullptr, VAR_SLOT(nb_power)(slot_pow));
}
PyObject *slot_iadd(PyObject *a, PyObject *b) { return var_add(a, b); }
PyObject *slot_isub(PyObject *a, PyObject *b) { return var_sub(a, b); }
PyObject *slot_imul(PyObject *a, PyObject *b) { return var_imul(a, b); }

// ---- methods ---------------------------------------------------------------

#define VAR_METHOD1(fn, pyname, argname, impl)                                    \
  PyObject *fn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) { \
    static const Signature sig(pyname, {"self", argname});                        \
    auto a = sig.slots();                                                          \
    if (!sig.bind(args, nargs, kw, a)) return nullptr;                             \
    return impl(a[0], a[1]);                                                       \
  }

PyObject *le_impl(PyObject *x, PyObject *r) { return var_compare(x, r, Py_LE); }
PyObject *ge_impl(PyObject *x, PyObject *r) { return var_compare(x, r, Py_GE); }
PyObject *eq_impl(PyObject *x, PyObject *r) { return var_compare(x, r, Py_EQ); }
PyObject *ne_impl(PyObject *x, PyObject *r) { return var_compare(x, r, Py_NE); }

VAR_METHOD1(m_le, "__le__", "rhs", le_impl)
VAR_METHOD1(m_ge, "__ge__", "rhs", ge_impl)
VAR_METHOD1(m_eq, "__eq__", "rhs", eq_impl)
VAR_METHOD1(m_ne, "__ne__", "rhs", ne_impl)
VAR_METHOD1(m_add, "__add__", "expr", var_add)
VAR_METHOD1(m_radd, "__radd__", "expr", var_add)
VAR_METHOD1(m_iadd, "__iadd__", "expr", var_add)
VAR_METHOD1(m_sub, "__sub__", "expr", var_sub)
VAR_METHOD1(m_rsub, "__rsub__", "expr", var_rsub)
VAR_METHOD1(m_isub, "__isub__", "expr", var_sub)
VAR_METHOD1(m_mul, "__mul__", "expr", var_mul)
VAR_METHOD1(m_rmul, "__rmul__", "expr", var_mul)
VAR_METHOD1(m_imul, "__imul__", "expr", var_imul)
VAR_METHOD1(m_truediv, "__truediv__", "constant", var_truediv)
VAR_METHOD1(m_div, "__div__", "constant", var_truediv)
VAR_METHOD1(m_pow, "__pow__", "exponent", var_pow)

PyObject *m_neg(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__neg__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return var_neg(a[0]);
}

PyMethodDef var_methods[] = {
    VZ_METHOD("__le__", m_le, nullptr),     VZ_METHOD("__ge__", m_ge, nullptr),
    VZ_METHOD("__eq__", m_eq, nullptr),     VZ_METHOD("__ne__", m_ne, nullptr),
    VZ_METHOD("__add__", m_add, nullptr),   VZ_METHOD("__radd__", m_radd, nullptr),
    VZ_METHOD("__iadd__", m_iadd, nullptr), VZ_METHOD("__sub__", m_sub, nullptr),
    VZ_METHOD("__rsub__", m_rsub, nullptr), VZ_METHOD("__isub__", m_isub, nullptr),
    VZ_METHOD("__mul__", m_mul, nullptr),   VZ_METHOD("__rmul__", m_rmul, nullptr),
    VZ_METHOD("__imul__", m_imul, nullptr), VZ_METHOD("__truediv__", m_truediv, nullptr),
    VZ_METHOD("__div__", m_div, nullptr),   VZ_METHOD("__neg__", m_neg, nullptr),
    VZ_METHOD("__pow__", m_pow, nullptr),   {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool install_var_operators(PyObject *cls) {
  if (!PyType_Check(cls) ||
      !PyType_HasFeature(reinterpret_cast<PyTypeObject *>(cls), Py_TPFLAGS_HEAPTYPE)) {
    PyErr_SetString(PyExc_TypeError, "Var operators go on a class");
    return false;
  }
  PyTypeObject *tp = reinterpret_cast<PyTypeObject *>(cls);
  // The class keeps its own hash although it defines ==.
  const hashfunc hash = tp->tp_hash;
  for (PyMethodDef *d = var_methods; d->ml_name; ++d) {
    Ref fn = make_function(d);
    Ref m = fn ? Ref(PyInstanceMethod_New(fn.get())) : Ref();
    if (!m || PyObject_SetAttrString(cls, d->ml_name, m.get()) < 0) return false;
  }
  PyNumberMethods *nb = tp->tp_as_number;
  nb->nb_add = slot_add;
  nb->nb_subtract = slot_sub;
  nb->nb_multiply = slot_mul;
  nb->nb_true_divide = slot_truediv;
  nb->nb_power = slot_pow;
  nb->nb_negative = var_neg;
  nb->nb_inplace_add = slot_iadd;
  nb->nb_inplace_subtract = slot_isub;
  nb->nb_inplace_multiply = slot_imul;
  tp->tp_richcompare = var_compare;
  tp->tp_hash = hash;
  PyType_Modified(tp);
  return true;
}

}  // namespace vz::expr

namespace vz::body {

namespace {

// _install_var_operators(cls): the same installation on a given class, for
// start-up paths that bind Var later.
PyObject *install_fn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_install_var_operators", {"cls"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return vz::expr::install_var_operators(a[0]) ? none() : nullptr;
}

PyMethodDef install_def = VZ_METHOD("_install_var_operators", install_fn, nullptr);

}  // namespace

// Installs the operators on Var when the class is bound.
bool define_varops() {
  if (!vz::expr::init_names() || !def_function(&install_def)) return false;
  PyObject *cls = reinterpret_cast<PyObject *>(vz::elements::var_type());
  if (!cls) return true;  // no Var class built
  return vz::expr::install_var_operators(cls);
}

}  // namespace vz::body
