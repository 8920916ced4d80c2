// Model.addConstr (the dispatch over every kind of temporary constraint),
// addQConstr and addRange.
#include "elements/state.hpp"
#include "expr/linexpr.hpp"
#include "expr/quadexpr.hpp"
#include "expr/tempconstr.hpp"
#include "expr/terms.hpp"
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "model/life/modelstate.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

#include <cmath>

namespace vz::model::construct {

namespace {

// Bounds past this size are pulled back to it in add_range: a lower of -1e30 is sent as -1e25 and
// an upper of 3e25 as 1e25. It must stay larger than kLibraryLimit there, so that a clamped side
// still counts as unbounded in the slack test.
constexpr double kRangeLimit = 1e25;

const char addconstr_doc[] =
    "ROUTINE:\n"
    "  addConstr(tc, name)\n\n"
    "PURPOSE:\n"
    "  Add a constraint to the model.\n\n"
    "ARGUMENTS:\n"
    "  tc (TempConstr): The constraint to add, built with a comparison operator\n"
    "    (<=, >=, ==); a range (expr == [lb, ub]), an indicator ((b == 1) >> (...)),\n"
    "    a general expression (z == max_(x, y)) or a matrix comparison.\n"
    "  name (string): Constraint name (default is no name)\n\n"
    "RETURN VALUE:\n"
    "  The created constraint object (Constr, QConstr, GenConstr, or their\n"
    "  matrix forms).\n\n"
    "EXAMPLE:\n"
    "  constr = model.addConstr(x + y <= 1, name=\"c0\")\n";

const char addqconstr_doc[] =
    "ROUTINE:\n"
    "  addQConstr(lhs, sense, rhs, name)\n\n"
    "PURPOSE:\n"
    "  Add a quadratic constraint to the model.\n\n"
    "ARGUMENTS:\n"
    "  lhs (TempConstr): The constraint, or its left-hand side (a QuadExpr)\n"
    "  sense (string): Sense (VRX.LESS_EQUAL, VRX.EQUAL or VRX.GREATER_EQUAL) when\n"
    "    the sides are given apart; otherwise the constraint name\n"
    "  rhs (float or expression): Right-hand side when the sides are given apart\n"
    "  name (string): Constraint name (default is no name)\n\n"
    "RETURN VALUE:\n"
    "  The created QConstr object (a Constr for a linear constraint).\n\n"
    "EXAMPLE:\n"
    "  qconstr = model.addQConstr(x*x + y*y <= 1.0, \"qc0\")\n";

const char addrange_doc[] =
    "ROUTINE:\n"
    "  addRange(expr, lower, upper, name)\n\n"
    "PURPOSE:\n"
    "  Add a range constraint to the model.\n\n"
    "ARGUMENTS:\n"
    "  expr (LinExpr): Linear expression of the constraint\n"
    "  lower (float): Lower bound\n"
    "  upper (float): Upper bound\n"
    "  name (string): Constraint name (default is no name)\n\n"
    "RETURN VALUE:\n"
    "  The created Constr object.\n\n"
    "NOTES:\n"
    "  The next update adds a slack variable for the range.\n\n"
    "EXAMPLE:\n"
    "  constr = model.addRange(x + y, 1.0, 2.0, \"range0\")\n";


PyObject *empty_text() { return interned(""); }

// Both sides plain: the left side handed on as is, the right side as the
// upper bound (the same row as left minus right compared with 0).
bool plain_sides(PyObject *lhs, PyObject *rhs) {
  // Only the exact types qualify, so a bool, a float subclass or a subclass of LinExpr takes the
  // slower route through add_sides_row or subtraction. quadexpr_type() may be null, and then only
  // a LinExpr passes.
  return (PyFloat_CheckExact(rhs) || PyLong_CheckExact(rhs)) &&
         (Py_IS_TYPE(lhs, expr::linexpr_type()) ||
          (expr::quadexpr_type() && Py_IS_TYPE(lhs, expr::quadexpr_type())));
}

// |coef - 1| < 1e-06 of a LinExpr's term 0 with one term and a Var in it;
// 1 holds, 0 not, -1 error.  `var` receives the variable.
int single_var(PyObject *e, Ref &var) {
  // Everything here is asked through Python methods, so an object that merely behaves like a
  // LinExpr can answer. The constant is not looked at: each caller has to handle it.
  Ref size(PyObject_CallMethod(e, "size", nullptr));
  if (!size) return -1;
  Ref one(PyLong_FromLong(1));
  int eq = one ? PyObject_RichCompareBool(size.get(), one.get(), Py_EQ) : -1;
  // Both early answers leave as they are: 0 for another number of terms, -1 with the error already
  // set.
  if (eq <= 0) return eq;
  var.reset(PyObject_CallMethod(e, "getVar", "i", 0));
  if (!var) return -1;
  int isvar = PyObject_IsInstance(var.get(), reinterpret_cast<PyObject *>(
                                                 elements::handle_type(elements::kVar)));
  // `var` is already filled when this or the coefficient test answers 0, so a caller may use it
  // only after a 1.
  if (isvar <= 0) return isvar;
  Ref coef(PyObject_CallMethod(e, "getCoeff", "i", 0));
  double c;
  if (!coef || !py_float(coef.get(), &c)) return -1;
  // A coefficient of 1.0000005 passes and 1.00001 does not; a NaN compares false and gives 0.
  return std::fabs(c - 1.0) < 1e-06 ? 1 : 0;
}

// The left side of `z == max_(...)` read in place: 1 when it is a LinExpr
// of exactly one Var term with coefficient 1 (within 1e-06) and no constant,
// 0 when it is another LinExpr, -1 when it must be asked (another type, not
// set up, a handle of another class), -2 on error.
int flat_single_var(PyObject *e, Ref &var) {
  // A subclass may override size, getVar or getCoeff, so it is left to single_var, which calls
  // them.
  if (!Py_IS_TYPE(e, expr::linexpr_type())) return -1;
  if (!expr::linexpr_check(e)) {
    PyErr_Clear();  // asked: its methods give the error
    return -1;
  }
  // Done before the term is read by index. A failure here keeps its error and returns -2, unlike
  // the -1 above, whose error was cleared so that the caller can go on.
  if (!expr::linexpr_flatten(e)) return -2;
  // The constant is compared exactly, with no tolerance: only the coefficient gets 1e-06.
  if (expr::lin_size(e) != 1 || expr::lin_constant(e) != 0.0) return 0;
  PyObject *v = expr::lin_var(e, 0);
  if (!Py_IS_TYPE(v, elements::handle_type(elements::kVar))) return -1;
  // Written as a negated "less than" so that a NaN coefficient is turned away; a plain ">=" test
  // would let it through.
  if (!(std::fabs(expr::lin_coef(e, 0) - 1.0) < 1e-06)) return 0;
  var = Ref::borrow(v);
  return 1;
}

// Hands `z == max_(x, y)` to the right side's own _addAsConstr, with the model and z, once the
// left side is shown to be one bare variable. The left side is read in place where possible and
// asked through its methods otherwise.
PyObject *genexpr_branch(PyObject *self, PyObject *tc, PyObject *lhs, PyObject *sense,
                         PyObject *rhs, PyObject *name) {
  const char *text = "General expressions can only be equal to a single var";
  int ok = PyObject_RichCompareBool(sense, expr::sense_eq(), Py_EQ);
  if (ok < 0) return nullptr;
  Ref var;
  // With any sense but == the left side is not examined: 0 leads straight to the same error
  // message.
  const int flat = ok ? flat_single_var(lhs, var) : 0;
  if (flat == -2) return nullptr;
  // Both 0 and 1 are final answers; only -1 sends the question on to the methods.
  if (flat >= 0) {
    ok = flat;
  } else {
    if ((ok = single_var(lhs, var)) < 0) return nullptr;
    if (ok) {
      // single_var ignores the constant, so it is checked here: `z + 1 == max_(x, y)` is refused
      // just as flat_single_var refuses it.
      Ref c(PyObject_CallMethod(lhs, "getConstant", nullptr));
      Ref zero(c ? PyLong_FromLong(0) : nullptr);
      if (!zero || (ok = PyObject_RichCompareBool(c.get(), zero.get(), Py_EQ)) < 0) return nullptr;
    }
  }
  if (!ok) return raise_velrix(VRX_ERROR_INVALID_ARGUMENT, text);
  (void)tc;
  Ref fn(attr_of(rhs, "_addAsConstr"));
  if (!fn) return nullptr;
  PyObject *args[] = {self, var.get(), name};
  // A reference into the model state, so the tuple is built once and reused by later calls. If
  // building fails the slot stays null and the next call tries again.
  PyObject *&kwnames = model_state().name_kwnames;
  if (!kwnames) kwnames = Py_BuildValue("(s)", "name");
  // The count of 2 covers the positional arguments only; the third entry of args is the value of
  // the keyword `name`.
  return kwnames ? PyObject_Vectorcall(fn.get(), args, 2, kwnames) : nullptr;
}

// `cond` is the comparison on the left of `(b == 1) >> (...)` and `implied` is what follows.
// pred_var stays null whenever the condition is not about one variable, which brings every such
// case to the single error below.
PyObject *indicator_branch(PyObject *self, PyObject *cond, PyObject *implied, PyObject *name) {
  Ref cl(attr_of(cond, "_lhs"));
  if (!cl) return nullptr;
  Ref pred_var, pred_val;
  int matrix = is_instance_of_bound_global(cl.get(), "MLinExpr");
  if (matrix < 0) return nullptr;
  if (matrix) {
    Ref pair(call_global("_convert_mle_to_predvar_predval", {cl.get()}));
    if (!pair) return nullptr;
    // The result may be any iterable; as a tuple its length can be checked and its items read by
    // index.
    Ref seq(PySequence_Tuple(pair.get()));
    if (!seq) return nullptr;
    if (PyTuple_GET_SIZE(seq.get()) != 2) {
      PyErr_SetString(PyExc_ValueError, "expected two values");
      return nullptr;
    }
    pred_var = Ref::borrow(PyTuple_GET_ITEM(seq.get(), 0));
    pred_val = Ref::borrow(PyTuple_GET_ITEM(seq.get(), 1));
    // None for the variable is turned into null, so it meets the same error as a scalar condition
    // that does not fit.
    if (pred_var.get() == Py_None) pred_var.reset();
  } else {
    Ref var;
    int ok = single_var(cl.get(), var);
    if (ok < 0) return nullptr;
    if (ok) {
      pred_var = std::move(var);
      Ref crhs(attr_of(cond, "_rhs"));
      // Each step runs only if the one before gave an object, so the one test of z below catches a
      // failure in any of them.
      Ref constant(crhs ? PyObject_CallMethod(cl.get(), "getConstant", nullptr) : nullptr);
      Ref zero(constant ? PyLong_FromLong(0) : nullptr);
      int z = zero ? PyObject_RichCompareBool(constant.get(), zero.get(), Py_EQ) : -1;
      if (z < 0) return nullptr;
      // A constant on the left moves to the right: `b + 2 == 3` gives the value 3 - 2 = 1. With no
      // constant the right side is passed on as the same object. Whether the value is 0 or 1 is
      // not checked here.
      pred_val.reset(z ? Py_NewRef(crhs.get())
                       : PyNumber_Subtract(crhs.get(), constant.get()));
      if (!pred_val) return nullptr;
    }
  }
  int eq = 0;
  if (pred_var) {
    Ref csense(attr_of(cond, "_sense"));
    if (!csense) return nullptr;
    // The variable alone is not enough: `b <= 1` leaves eq at 0 and is refused.
    eq = PyObject_RichCompareBool(csense.get(), expr::sense_eq(), Py_EQ);
    if (eq < 0) return nullptr;
  }
  if (!eq)
    return raise_velrix(VRX_ERROR_INVALID_ARGUMENT,
                        "Indicator constraints can only be triggered by a single binary "
                        "variable at a given value");
  Ref fn(attr_of(self, "addGenConstrIndicator"));
  if (!fn) return nullptr;
  PyObject *args[] = {pred_var.get(), pred_val.get(), implied, name};
  Ref kw(Py_BuildValue("(s)", "name"));
  return kw ? PyObject_Vectorcall(fn.get(), args, 3, kw.get()) : nullptr;
}

// The caller sends a list or a tuple. The tuple is let in only to get its own message, and turning
// it away first is what makes the unchecked list macros below valid.
PyObject *range_branch(PyObject *self, PyObject *lhs, PyObject *rhs, PyObject *name) {
  if (PyTuple_Check(rhs))
    return raise_velrix(VRX_ERROR_INVALID_ARGUMENT, "Range constraint requires a list [lb,ub]");
  if (PyList_GET_SIZE(rhs) != 2)
    return raise_velrix(VRX_ERROR_INVALID_ARGUMENT, "Range constraint requires two values");
  Ref numbers(global("numbers"));
  Ref real(numbers ? attr_of(numbers.get(), "Real") : Ref());
  if (!real) return nullptr;
  // Own references are held because the instance test can run Python code that changes the list.
  // The order of the two values is not checked here.
  Ref lo = Ref::borrow(PyList_GET_ITEM(rhs, 0)), hi = Ref::borrow(PyList_GET_ITEM(rhs, 1));
  for (PyObject *b : {lo.get(), hi.get()}) {
    int r = PyObject_IsInstance(b, real.get());
    if (r < 0) return nullptr;
    if (!r)
      return raise_velrix(VRX_ERROR_INVALID_ARGUMENT, "Range constraint requires numeric values");
  }
  return add_range(self, lhs, lo.get(), hi.get(), name);
}

// The order of the tests decides the meaning: matrix left sides, then a general expression on the
// right, then the "I" sense, then a list or tuple with ==, and last the ordinary row.
PyObject *tempconstr_form(PyObject *self, PyObject *tc, PyObject *sense, PyObject *name) {
  Ref lhs(attr_of(tc, "_lhs"));
  Ref tsense(lhs ? attr_of(tc, "_sense") : Ref());
  Ref rhs(tsense ? attr_of(tc, "_rhs") : Ref());
  if (!rhs) return nullptr;
  // An ordinary expression on the left skips the three class lookups. An indicator's left side is
  // itself a comparison, so it goes through them and reaches the "I" test below.
  const bool scalar_lhs = expr::is_linexpr(lhs.get()) || expr::is_quadexpr(lhs.get());
  if (!scalar_lhs) {
    int r = is_instance_of_bound_global(lhs.get(), "MLinExpr");
    if (r < 0) return nullptr;
    if (r) return PyObject_CallMethod(self, "_addNDConstr", "OOO", lhs.get(), tsense.get(), name);
    if ((r = is_instance_of_bound_global(lhs.get(), "MQuadExpr")) < 0) return nullptr;
    if (r)
      return PyObject_CallMethod(self, "_addNDQConstr", "OOO", lhs.get(), tsense.get(), name);
    if ((r = is_instance_of_bound_global(lhs.get(), "GenExpr")) < 0) return nullptr;
    if (r)
      return raise_velrix(VRX_ERROR_INVALID_ARGUMENT,
                          "General expressions can only appear on the right hand side of a "
                          "constraint");
  }
  PyObject *r_ = rhs.get();
  const bool plain_rhs = PyFloat_CheckExact(r_) || PyLong_CheckExact(r_) ||
                         expr::is_linexpr(r_) || expr::is_quadexpr(r_);
  if (!plain_rhs) {
    int g = is_instance_of_bound_global(r_, "GenExpr");
    if (g < 0) return nullptr;
    if (g) return genexpr_branch(self, tc, lhs.get(), tsense.get(), r_, name);
  }
  int ind = PyObject_RichCompareBool(tsense.get(), interned("I"), Py_EQ);
  if (ind < 0) return nullptr;
  if (ind) return indicator_branch(self, lhs.get(), r_, name);
  // A list with <= or >= is not a range and falls through to the row code.
  if (PyList_Check(r_) || PyTuple_Check(r_)) {
    int eq = PyObject_RichCompareBool(tsense.get(), expr::sense_eq(), Py_EQ);
    if (eq < 0) return nullptr;
    if (eq) return range_branch(self, lhs.get(), r_, name);
  }
  // In `addConstr(tc, "c0")` the second positional argument lands in `sense`, so for a ready-made
  // comparison it is the row's name and wins over `name`.
  PyObject *use_name = sense ? sense : name;
  // The right-hand side goes in add_row's upper slot whatever the sense, with -1e100 in the lower
  // one; only add_range supplies a real lower side.
  Ref lower(PyFloat_FromDouble(-1e100));
  if (!lower) return nullptr;
  if (plain_sides(lhs.get(), r_)) return add_row(self, lhs.get(), tsense.get(), lower.get(), r_, use_name);
  {
    PyObject *row = add_sides_row(self, lhs.get(), r_, tsense.get(), use_name);
    // NotImplemented means the pair was not handled and the subtraction below takes over. A null
    // differs from it too, so an error is returned here at once.
    if (row != Py_NotImplemented) return row;
    Py_DECREF(row);
  }
  // The general case brings everything to the left: `x <= y + 2` becomes x - y - 2 <= 0.
  Ref e(PyNumber_Subtract(lhs.get(), r_));
  Ref zero(e ? PyFloat_FromDouble(0.0) : nullptr);
  if (!zero) return nullptr;
  return add_row(self, e.get(), tsense.get(), lower.get(), zero.get(), use_name);
}

PyObject *addconstr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  // Only self and lhs are required; the other slots may be null, which add_constr accepts.
  static const Signature sig("addConstr", {"self", "lhs", "sense", "rhs", "name"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return add_constr(a[0], a[1], a[2], a[3], a[4]);
}

PyObject *addqconstr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addQConstr", {"self", "lhs", "sense", "rhs", "name"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *lhs = a[1];
  PyObject *sense = a[2] && a[2] != Py_None ? a[2] : nullptr;
  PyObject *rhs = a[3] ? a[3] : Py_None;
  PyObject *name = a[4] ? a[4] : empty_text();
  Ref e, use_sense;
  int tc = is_instance_of_global(lhs, "TempConstr");
  if (tc < 0) return nullptr;
  if (tc) {
    Ref l(attr_of(lhs, "_lhs"));
    use_sense = l ? attr_of(lhs, "_sense") : Ref();
    Ref r(use_sense ? attr_of(lhs, "_rhs") : Ref());
    if (!r) return nullptr;
    // Always compared with zero: `x*x <= 4` is sent as x*x - 4 <= 0.
    e.reset(PyNumber_Subtract(l.get(), r.get()));
    // As in addConstr, the argument after a ready-made comparison is its name.
    if (sense) name = sense;
  } else if (PyBool_Check(lhs)) {
    // A comparison of plain values has already become a bool. True gives the row 0 <= 0, which
    // always holds, and False gives 1 <= 0, which makes the model infeasible.
    Ref c(PyLong_FromLong(lhs == Py_True ? 0 : 1));
    e.reset(c ? expr::linexpr_construct(c.get(), nullptr) : nullptr);
    use_sense = Ref::borrow(expr::sense_le());
  } else if (lhs == Py_None) {
    return raise_velrix(VRX_ERROR_INVALID_ARGUMENT,
                        "Invalid None value for lhs when calling Model.addQConstr");
  } else {
    e.reset(PyNumber_Subtract(lhs, rhs));
    use_sense = Ref::borrow(sense ? sense : Py_None);
  }
  // One check for all the branches above, each of which leaves `e` null on failure.
  if (!e) return nullptr;
  Ref lower(PyFloat_FromDouble(-1e100)), zero(PyFloat_FromDouble(0.0));
  if (!lower || !zero) return nullptr;
  return add_row(self, e.get(), use_sense.get(), lower.get(), zero.get(), name);
}

PyObject *addrange_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addRange", {"self", "expr", "lower", "upper", "name"}, 4);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return add_range(a[0], a[1], a[2], a[3], a[4] ? a[4] : empty_text());
}

PyMethodDef addconstr_def = VZ_METHOD("addConstr", addconstr_m, addconstr_doc);
PyMethodDef addqconstr_def = VZ_METHOD("addQConstr", addqconstr_m, addqconstr_doc);
PyMethodDef addrange_def = VZ_METHOD("addRange", addrange_m, addrange_doc);

}  // namespace

// Sorts the argument: a TempConstr goes to tempconstr_form, a bool becomes a constant row, and
// anything else is taken as the old form with separate left side, sense and right side. None and a
// missing argument mean the same for sense and rhs.
PyObject *add_constr(PyObject *self, PyObject *lhs, PyObject *sense, PyObject *rhs,
                     PyObject *name) {
  if (sense == Py_None) sense = nullptr;
  if (rhs == Py_None) rhs = nullptr;
  if (!name) name = empty_text();
  int tc = is_instance_of_global(lhs, "TempConstr");
  if (tc < 0) return nullptr;
  if (tc) return tempconstr_form(self, lhs, sense, name);
  if (PyBool_Check(lhs)) {
    // With a bool, `sense` can only be a name, so giving `name` as well is refused:
    // `addConstr(True, "c0")` works, `addConstr(True, "c0", name="c1")` does not. A right-hand
    // side is refused in any case.
    int nonempty = 0;
    if (sense && (nonempty = PyObject_RichCompareBool(name, empty_text(), Py_NE)) < 0)
      return nullptr;
    if (rhs || nonempty) return raise_velrix(0, "Invalid argument to Model.addConstr");
    Ref c(PyLong_FromLong(lhs == Py_True ? 0 : 1));
    Ref e(c ? expr::linexpr_construct(c.get(), nullptr) : nullptr);
    Ref lower(PyFloat_FromDouble(-1e100)), zero(PyFloat_FromDouble(0.0));
    if (!e || !lower || !zero) return nullptr;
    return add_row(self, e.get(), expr::sense_le(), lower.get(), zero.get(),
                   sense ? sense : name);
  }
  if (lhs == Py_None)
    return raise_velrix(VRX_ERROR_INVALID_ARGUMENT,
                        "Invalid None value for lhs when calling Model.addConstr");
  // A missing right side is subtracted as None; the note below is for the TypeError this can
  // raise.
  Ref e(PyNumber_Subtract(lhs, rhs ? rhs : Py_None));
  if (!e) {
    // Most often a comparison was left out: addConstr(x + 1).
    if (!sense && !rhs && PyErr_ExceptionMatches(PyExc_TypeError))
      add_note_to_error(
          "Model.addConstr takes a constraint such as x + y <= 1: the argument is "
          "an expression with no comparison (<=, >=, ==) and no right-hand side");
    return nullptr;
  }
  // Comes after the subtraction, so bad operands give their own error, and before add_row, so a
  // warning filter that raises leaves no row behind.
  if (PyErr_WarnEx(PyExc_DeprecationWarning,
                   "Deprecated, pass a TempConstr or use Model.addLConstr", 1) < 0)
    return nullptr;
  Ref lower(PyFloat_FromDouble(-1e100)), zero(PyFloat_FromDouble(0.0));
  if (!lower || !zero) return nullptr;
  return add_row(self, e.get(), sense ? sense : Py_None, lower.get(), zero.get(), name);
}

// Clamps both bounds, adds one row carrying the two of them, and then records the slack column the
// library will create for it. Both addRange and `expr == [lb, ub]` end here.
PyObject *add_range(PyObject *self, PyObject *e, PyObject *lower, PyObject *upper,
                    PyObject *name) {
  if (!setup(self)) return nullptr;
  Ref lo_limit(PyFloat_FromDouble(-kRangeLimit)), hi_limit(PyFloat_FromDouble(kRangeLimit));
  if (!lo_limit || !hi_limit) return nullptr;
  // Bounds that cannot be compared with a float fail here, before any row.
  int lo_out = PyObject_RichCompareBool(lower, lo_limit.get(), Py_LE);
  if (lo_out < 0) return nullptr;
  int hi_out = PyObject_RichCompareBool(upper, hi_limit.get(), Py_GE);
  if (hi_out < 0) return nullptr;
  int gt = PyObject_RichCompareBool(lo_limit.get(), lower, Py_GT);
  if (gt < 0) return nullptr;
  // A bound within the limit is passed on as the caller's own object, not converted. A NaN
  // compares false and is passed on unchanged too.
  PyObject *lo = gt ? lo_limit.get() : lower;
  int lt = PyObject_RichCompareBool(hi_limit.get(), upper, Py_LT);
  if (lt < 0) return nullptr;
  PyObject *hi = lt ? hi_limit.get() : upper;
  // Filled in by add_row with whether a row was made and the sides it was given; the slack test
  // relies on these, not on `lo` and `hi`.
  RangeSent sent;
  Ref row(add_row(self, e, expr::sense_le(), lo, hi, name, &sent));
  if (!row) return nullptr;
  // The library adds a slack column exactly for a range row it was given
  // whose sides, as given, are both bounded or both unbounded by its own
  // limit; counted by that same test, so the count always matches.
  constexpr double kLibraryLimit = 9.999e24;
  // Sides 1 and 2 are both bounded, so false == false and a slack is counted. With -1e25 and 5
  // only the lower is unbounded, so none is. With -1e25 and 1e25 both are, and one is counted
  // again.
  if (sent.made && (sent.lower <= -kLibraryLimit) == (sent.upper >= kLibraryLimit) &&
      !count_range_slack(self))
    return nullptr;
  return row.release();
}

void add_constr_members(ClassBuilder &cls) {
  cls.method(&addconstr_def).method(&addqconstr_def).method(&addrange_def);
}

}  // namespace vz::model::construct
