// Model.__addConstr: the one row builder.  A linear expression becomes a
// plain row (lower bound at or below -1e100 after the constant is moved into
// the bounds) or a range row, a quadratic expression a quadratic row.  The
// expression's own terms are read directly; one library call per row.
#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "expr/linexpr.hpp"
#include "expr/quadexpr.hpp"
#include "expr/terms.hpp"
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"

namespace vz::model::construct {

namespace {

constexpr double kInfinity = 1e100;

// Lays the first `n` terms of a flattened LinExpr into ind/val, each
// coefficient times `sign`.  A handle's __cindex__ may run user code: the
// size is read again each round and the variable held while in use.
bool lay_terms(PyObject *cmodel, PyObject *linexpr, Py_ssize_t n, double sign, int *ind,
               double *val) {
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref var;
    double c;
    if (!expr::lin_term_at(linexpr, i, var, &c) || !var_position(cmodel, var.get(), &ind[i]))
      return false;
    val[i] = sign == 1.0 ? c : -c;
  }
  return true;
}

// Fills ind/val from a flattened LinExpr's terms.
bool linear_terms(PyObject *cmodel, PyObject *linexpr, int *lnz, Buf<int> &ind,
                  Buf<double> &val) {
  const Py_ssize_t n = expr::lin_size(linexpr);
  if (n > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return false;
  }
  *lnz = static_cast<int>(n);
  return ind.alloc(n) && val.alloc(n) && lay_terms(cmodel, linexpr, n, 1.0, ind.get(), val.get());
}

// One side of a linear comparison: a flattened LinExpr, one variable, or a
// number.
struct Side {
  PyObject *expr = nullptr;
  PyObject *var = nullptr;
  double constant = 0.0;
  Py_ssize_t size() const { return expr ? expr::lin_size(expr) : var ? 1 : 0; }
};

// 1 taken, 0 not a linear side (nothing set), -1 error.
int read_side(PyObject *o, Side &s) {
  if (PyFloat_CheckExact(o)) {
    s.constant = PyFloat_AS_DOUBLE(o);
    return 1;
  }
  if (PyLong_CheckExact(o)) {
    s.constant = PyLong_AsDouble(o);
    return s.constant == -1.0 && PyErr_Occurred() ? -1 : 1;
  }
  if (Py_IS_TYPE(o, expr::linexpr_type())) {
    if (!expr::linexpr_check(o) || !expr::linexpr_flatten(o)) return -1;
    s.expr = o;
    s.constant = expr::lin_constant(o);
    return 1;
  }
  if (elements::exact_kind(o) == elements::kVar) {
    s.var = o;
    return 1;
  }
  return 0;
}

// Lays the `n` terms a side had when the arrays were sized.
bool lay_side(PyObject *cmodel, const Side &s, Py_ssize_t n, double sign, int *ind, double *val) {
  if (s.var) {
    val[0] = sign;
    return var_position(cmodel, s.var, &ind[0]);
  }
  return !s.expr || lay_terms(cmodel, s.expr, n, sign, ind, val);
}

// The row left - right compared by the sense with 0 (lower -1e100, upper
// 0), or between the bounds: the terms of both sides laid side by side.
PyObject *sides_row(PyObject *self, const Side &left, const Side &right, PyObject *sense,
                    double lower, double upper, PyObject *name, RangeSent *sent = nullptr) {
  char sense_c;
  if (!first_char(sense, &sense_c)) return nullptr;
  const double constant = left.constant - right.constant;
  upper -= constant;
  if (lower > -kInfinity) lower -= constant;
  Live lv;
  if (!live(self, lv)) return nullptr;
  const Py_ssize_t nl = left.size(), nr = right.size(), n = nl + nr;
  if (n > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return nullptr;
  }
  int lnz = static_cast<int>(n);
  Buf<int> ind;
  Buf<double> val;
  if (!ind.alloc(n) || !val.alloc(n) ||
      !lay_side(lv.cmodel.get(), left, nl, 1.0, ind.get(), val.get()) ||
      !lay_side(lv.cmodel.get(), right, nr, -1.0, ind.get() + nl, val.get() + nl))
    return nullptr;
  VRXclean2(&lnz, ind.get(), val.get());
  Ref holder;
  const char *uname;
  if (!text::solver_text(name, "constraint name", holder, &uname)) return nullptr;
  // Made before the library call: the collector it may start (and any
  // finalizer's add) then runs before this element is added.
  Ref made(elements::bare_handle(elements::kConstr));
  if (!made) return nullptr;
  // The conversions above may have run user code that disposed of the model.
  if (!live(self, lv)) return nullptr;
  const int rc = lower <= -kInfinity
                     ? VRXaddconstr(lv.m, lnz, ind.get(), val.get(), sense_c, upper, uname)
                     : VRXaddrangeconstr(lv.m, lnz, ind.get(), val.get(), lower, upper, uname);
  ind.reset();
  val.reset();
  if (rc) return raise_velrix(rc, self);
  if (sent && lower > -kInfinity) *sent = RangeSent{true, lower, upper};
  return append_made<elements::kConstr>(self, made.release());
}

PyObject *linear_row(PyObject *self, PyObject *linexpr, PyObject *sense, PyObject *lower_o,
                     PyObject *upper_o, PyObject *name, RangeSent *sent) {
  if (!expr::linexpr_flatten(linexpr)) return nullptr;
  Side left, right;
  left.expr = linexpr;
  left.constant = expr::lin_constant(linexpr);
  double lower, upper;
  if (!to_double(upper_o, &upper) || !to_double(lower_o, &lower)) return nullptr;
  return sides_row(self, left, right, sense, lower, upper, name, sent);
}

PyObject *quadratic_row(PyObject *self, PyObject *quadexpr, PyObject *sense, PyObject *lower_o,
                        PyObject *upper_o, PyObject *name) {
  if (!expr::quadexpr_flatten(quadexpr)) return nullptr;
  // Held: user code run while the terms are read may replace the linear part.
  Ref lin = Ref::borrow(expr::quad_lin(quadexpr));
  PyObject *linexpr = lin.get();
  if (!expr::linexpr_flatten(linexpr)) return nullptr;
  Live lv;
  if (!live(self, lv)) return nullptr;
  int lnz;
  Buf<int> lind;
  Buf<double> lval;
  if (!linear_terms(lv.cmodel.get(), linexpr, &lnz, lind, lval)) return nullptr;
  VRXclean2(&lnz, lind.get(), lval.get());
  const Py_ssize_t n = expr::quad_size(quadexpr);
  if (n > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return nullptr;
  }
  int qnz = static_cast<int>(n);
  Buf<int> qrow, qcol;
  Buf<double> qval;
  if (!qrow.alloc(n) || !qcol.alloc(n) || !qval.alloc(n)) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A handle's __cindex__ may run user code that changes the expression:
    // its size is read again each round and the variables held while in use.
    Ref v1, v2;
    if (!expr::quad_term_at(quadexpr, i, v1, v2, &qval[i]) ||
        !var_position(lv.cmodel.get(), v1.get(), &qrow[i]) ||
        !var_position(lv.cmodel.get(), v2.get(), &qcol[i]))
      return nullptr;
  }
  VRXclean3(&qnz, qrow.get(), qcol.get(), qval.get());
  const double constant = expr::lin_constant(linexpr);
  double lower, upper;
  if (!to_double(upper_o, &upper) || !to_double(lower_o, &lower)) return nullptr;
  char sense_c;
  if (!first_char(sense, &sense_c)) return nullptr;
  if (lower > -kInfinity && lower > -1e25) {
    // A quadratic row has one side: a range of two finite sides has no
    // faithful form, a finite lower side alone becomes a '>' row.
    if (upper < 1e25)
      return raise_velrix(VRX_ERROR_INVALID_ARGUMENT,
                          "Quadratic range constraints are not supported");
    sense_c = '>';
    upper = lower;
  }
  upper -= constant;
  Ref holder;
  const char *uname;
  if (!text::solver_text(name, "constraint name", holder, &uname)) return nullptr;
  // Made before the library call: the collector it may start (and any
  // finalizer's add) then runs before this element is added.
  Ref made(elements::bare_handle(elements::kQConstr));
  if (!made) return nullptr;
  // The conversions above may have run user code that disposed of the model.
  if (!live(self, lv)) return nullptr;
  const int rc = VRXaddqconstr(lv.m, lnz, lind.get(), lval.get(), qnz, qrow.get(), qcol.get(),
                               qval.get(), sense_c, upper, uname);
  lind.reset();
  lval.reset();
  qrow.reset();
  qcol.reset();
  qval.reset();
  if (rc) return raise_velrix(rc, self);
  return append_made<elements::kQConstr>(self, made.release());
}

PyObject *addconstr_row_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__addConstr", {"self", "expr", "sense", "lower", "upper", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return add_row(a[0], a[1], a[2], a[3], a[4], a[5]);
}

PyMethodDef addconstr_row_def = VZ_METHOD("__addConstr", addconstr_row_m, nullptr);

}  // namespace

PyObject *add_row(PyObject *self, PyObject *e, PyObject *sense, PyObject *lower, PyObject *upper,
                  PyObject *name, RangeSent *sent) {
  if (!setup(self)) return nullptr;
  Ref wrapped;
  if (!expr::is_linexpr(e) && !expr::is_quadexpr(e)) {
    const int scalar = is_scalar(e);
    if (scalar < 0) return nullptr;
    if (scalar || PyObject_TypeCheck(e, elements::handle_type(elements::kVar))) {
      wrapped.reset(expr::linexpr_construct(e, nullptr));
      if (!wrapped) return nullptr;
      e = wrapped.get();
    }
  }
  if (expr::is_linexpr(e)) {
    if (!expr::linexpr_check(e)) return nullptr;
    return linear_row(self, e, sense, lower, upper, name, sent);
  }
  if (expr::is_quadexpr(e)) {
    if (!expr::quadexpr_check(e)) return nullptr;
    return quadratic_row(self, e, sense, lower, upper, name);
  }
  return raise_velrix(0, "Invalid argument to Model.addConstr");
}

PyObject *add_sides_row(PyObject *self, PyObject *lhs, PyObject *rhs, PyObject *sense,
                        PyObject *name) {
  Side left, right;
  int l = read_side(lhs, left);
  if (l <= 0) return l < 0 ? nullptr : Py_NewRef(Py_NotImplemented);
  int r = read_side(rhs, right);
  if (r <= 0) return r < 0 ? nullptr : Py_NewRef(Py_NotImplemented);
  if (!setup(self)) return nullptr;
  return sides_row(self, left, right, sense, -kInfinity, 0.0, name);
}

void add_row_members(ClassBuilder &cls) { cls.method(&addconstr_row_def); }

}  // namespace vz::model::construct
