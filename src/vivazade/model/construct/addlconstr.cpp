// Model.addLConstr: one linear row from a temporary constraint, explicit
// sides or a truth value, laid straight into the library's arrays.  Every
// failure after the registry build is reported as one fixed error, the
// original kept as its context.
#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "expr/linexpr.hpp"
#include "expr/terms.hpp"
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

#include <cstdlib>

namespace vz::model::construct {

namespace {

// Turns one linear comparison into parallel arrays of column indices and coefficients and adds it
// as a row. Both sides are read into Side records; terms are gathered on the left and constants on
// the right, so the right side's coefficients change sign. body tells a TempConstr, explicit sides
// and a bare truth value apart, and each of them ends in add, which makes the library call and
// hands the new handle to the model. The Python entry point wraps body and replaces the errors it
// leaves.
const char addlconstr_doc[] =
    "ROUTINE:\n"
    "  addLConstr(lhs, sense, rhs, name)\n\n"
    "PURPOSE:\n"
    "  Add a linear constraint to the model.\n\n"
    "ARGUMENTS:\n"
    "  lhs (TempConstr, LinExpr, Var or float): The constraint, or its left-hand side\n"
    "  sense (string): Sense (VRX.LESS_EQUAL, VRX.EQUAL or VRX.GREATER_EQUAL); the\n"
    "    constraint name when lhs is a TempConstr\n"
    "  rhs (LinExpr, Var or float): Right-hand side\n"
    "  name (string): Constraint name (default is no name)\n\n"
    "RETURN VALUE:\n"
    "  The created Constr object.\n\n"
    "EXAMPLE:\n"
    "  constr = model.addLConstr(x + y, VRX.LESS_EQUAL, 1.0, \"c0\")\n";

// kExpr has any number of terms and a constant, kSingle is one term with coefficient 1 and no
// constant, and kNumber is a constant without terms.
enum SideKind { kExpr, kSingle, kNumber };

// One side: the kind, its term count and its constant.
struct Side {
  // A default Side is the number zero, which body relies on when no right side is given.
  SideKind kind = kNumber;
  // Borrowed: whoever fills the record must keep the object alive until lay has read its terms.
  PyObject *obj = nullptr;
  Py_ssize_t n = 0;
  double constant = 0.0;
};

// The side table: exactly a LinExpr, a Var, or what float() converts.
bool read_side(PyObject *o, Side &s) {
  s.obj = o;
  // The type must match exactly; an instance of a LinExpr subclass goes on to the Var test and
  // then to the float conversion.
  if (Py_IS_TYPE(o, expr::linexpr_type())) {
    if (!expr::linexpr_check(o) || !expr::linexpr_flatten(o)) return false;
    s.kind = kExpr;
    s.n = expr::lin_size(o);
    s.constant = expr::lin_constant(o);
    return true;
  }
  int v = PyObject_IsInstance(o, reinterpret_cast<PyObject *>(elements::handle_type(elements::kVar)));
  if (v < 0) return false;
  if (v) {
    s.kind = kSingle;
    s.n = 1;
    return true;
  }
  s.kind = kNumber;
  return py_float(o, &s.constant);
}

// Writes the side's terms to ind and val, which need room for s.n entries; a number writes
// nothing. For x + 2y <= 3z + 4 the left call writes coefficients 1 and 2, the right call writes
// -3, and the constant 4 is left to the caller.
bool lay(const Side &s, double sign, int *ind, double *val) {
  if (s.kind == kSingle) {
    val[0] = sign;
    return attr::cindex(s.obj, &ind[0]);
  }
  if (s.kind == kExpr) {
    // A handle's __cindex__ may run user code that changes the expression:
    // its size is read again each round and the variable held while in use.
    for (Py_ssize_t i = 0; i < s.n; ++i) {
      // The loop bound stays the count taken by read_side, which also sized the arrays, so an
      // expression that grows meanwhile cannot push writes past their end.
      Ref var;
      double c;
      if (!expr::lin_term_at(s.obj, i, var, &c) || !attr::cindex(var.get(), &ind[i]))
        return false;
      val[i] = sign * c;
    }
  }
  return true;
}

PyObject *add(PyObject *self, int tnz, int *ind, double *val, char sense_c, double rhs,
              PyObject *name) {
  Ref holder;
  const char *uname;
  if (!text::solver_text(name, "constraint name", holder, &uname)) return nullptr;
  // The count is passed by address and may change here, so the null tests in the library call look
  // at the count as it stands afterwards.
  if (tnz > 0) VRXclean2(&tnz, ind, val);
  // Made before the library call: the collector it may start (and any
  // finalizer's add) then runs before this element is added.
  Ref made(elements::bare_handle(elements::kConstr));
  if (!made) return nullptr;
  // The registry is read only after the name is converted and the handle made, since both may run
  // code that changes the model.
  Live lv;
  if (!live(self, lv)) return nullptr;
  const int rc = VRXaddconstr(lv.m, tnz, tnz ? ind : nullptr, tnz ? val : nullptr, sense_c, rhs,
                              uname);
  if (rc) return raise_velrix(rc, self);
  return append_made<elements::kConstr>(self, made.release());
}

PyObject *fail() {
  raise_velrix(0, "Invalid sense or name to Model.addLConstr");
  return nullptr;
}

// Expects None already turned into null for sense and rhs. Returns the new handle, or null with an
// error that addlconstr_m then rewrites.
PyObject *body(PyObject *self, PyObject *lhs, PyObject *sense, PyObject *rhs, PyObject *name) {
  int tc = is_instance_of_global(lhs, "TempConstr");
  if (tc < 0) return nullptr;
  Side left, right;
  char sense_c = '<';
  PyObject *use_name = name;
  // With a TempConstr the arguments shift: in addLConstr(x <= 1, "c0") the text "c0" arrives as
  // sense. The row's real sense comes from the TempConstr itself.
  if (tc) {
    if (rhs) {
      PyErr_SetString(PyExc_ValueError, "a right-hand side given beside a TempConstr");
      return nullptr;
    }
    Ref l(PyObject_GetAttr(lhs, interned("_lhs")));
    Ref ts(l ? PyObject_GetAttr(lhs, interned("_sense")) : nullptr);
    Ref r(ts ? PyObject_GetAttr(lhs, interned("_rhs")) : nullptr);
    if (!r || !one_char(ts.get(), &sense_c) || !read_side(l.get(), left)) return nullptr;
    double v;
    // The number is tried first. If that fails, an exact LinExpr is read as an expression and
    // anything else is taken for a single variable, so an unsuitable object is only refused when
    // lay asks for its index.
    if (py_float(r.get(), &v)) {
      right.kind = kNumber;
      right.constant = v;
    } else {
      // Only Exception subclasses are swallowed; a KeyboardInterrupt, for example, ends the call.
      if (!vz::clear_expected(PyExc_Exception)) return nullptr;
      if (Py_IS_TYPE(r.get(), expr::linexpr_type())) {
        if (!read_side(r.get(), right)) return nullptr;
      } else {
        right.kind = kSingle;
        right.obj = r.get();
        right.n = 1;
      }
    }
    const Py_ssize_t tnz = left.n + right.n;
    Buf<int> ind;
    Buf<double> val;
    // The library takes the count as an int, so the range is checked before the casts below.
    if (tnz > INT_MAX) {
      PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
      return nullptr;
    }
    // The right side's terms go directly behind the left's: with two terms on the left, the right
    // starts at entry 2.
    if (!ind.alloc(tnz) || !val.alloc(tnz) || !lay(left, 1.0, ind.get(), val.get()) ||
        !lay(right, -1.0, ind.get() + left.n, val.get() + left.n))
      return nullptr;
    // A text in the sense position is the name, so a non-empty name argument beside it would name
    // the row twice and is refused.
    if (sense) {
      int nonempty = PyObject_RichCompareBool(name, interned(""), Py_NE);
      if (nonempty < 0) return nullptr;
      if (nonempty) return fail();
      use_name = sense;
    }
    return add(self, static_cast<int>(tnz), ind.get(), val.get(), sense_c,
               right.constant - left.constant, use_name);
  }
  if (!read_side(lhs, left)) return nullptr;
  bool right_ok = true;
  if (rhs) {
    if (!read_side(rhs, right)) {
      // With a sense, an unreadable right side ends the call. Without one the error is dropped,
      // and the checks for a missing sense below raise instead, as rhs is still set.
      if (sense || !vz::clear_expected(PyExc_Exception)) return nullptr;
      // read_side may have filled some fields before failing, so the record goes back to the
      // number zero.
      right = Side();
      right_ok = false;
    }
  } else {
    // float(None) fails: with a sense that is the call's failure.
    if (sense) {
      PyErr_SetString(PyExc_TypeError, "a right-hand side is required");
      return nullptr;
    }
    right_ok = false;
  }
  (void)right_ok;
  const Py_ssize_t tnz = left.n + right.n;
  // Left constant 1 and right constant 5 give a right-hand side of 4.
  const double rhs_c = right.constant - left.constant;
  if (tnz > 0) {
    if (!sense) {
      PyErr_SetString(PyExc_TypeError, "a sense is required");
      return nullptr;
    }
    if (!first_char(sense, &sense_c)) return nullptr;
    if (tnz > INT_MAX) {
      PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
      return nullptr;
    }
    Buf<int> ind;
    Buf<double> val;
    if (!ind.alloc(tnz) || !val.alloc(tnz) || !lay(left, 1.0, ind.get(), val.get()) ||
        !lay(right, -1.0, ind.get() + left.n, val.get() + left.n))
      return nullptr;
    return add(self, static_cast<int>(tnz), ind.get(), val.get(), sense_c, rhs_c, name);
  }
  if (!sense) {
    // Without a sense and without terms, only a lone bool is accepted, as when a comparison of
    // plain numbers was evaluated by Python before the call.
    if (rhs || !PyBool_Check(lhs)) {
      PyErr_SetString(PyExc_TypeError, "a sense is required");
      return nullptr;
    }
    // True becomes the empty row 0 <= 0, which always holds; False becomes 0 <= -1, which no
    // solution can meet.
    return add(self, 0, nullptr, nullptr, '<', lhs == Py_True ? 0.0 : -1.0, name);
  }
  // Two constants with a sense still make a row: 3 and 5 with '<' give 0 <= 2.
  if (!first_char(sense, &sense_c)) return nullptr;
  return add(self, 0, nullptr, nullptr, sense_c, rhs_c, name);
}

PyObject *addlconstr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addLConstr", {"self", "lhs", "sense", "rhs", "name"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  // A failure here returns before body runs, so it keeps its own message.
  if (!setup(self)) return nullptr;
  PyObject *sense = a[2] && a[2] != Py_None ? a[2] : nullptr;
  PyObject *rhs = a[3] && a[3] != Py_None ? a[3] : nullptr;
  PyObject *name = a[4] ? a[4] : interned("");
  PyObject *r = body(self, a[1], sense, rhs, name);
  if (r) return r;
  // Only exceptions (Exception subclasses) are replaced; the replaced one
  // stays attached as the context.
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // A fetched error may still be a class with loose arguments; setting a traceback or using it as
  // a context needs a real exception instance.
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  raise_velrix(0, "Invalid argument to Model.addLConstr");
  PyObject *t2, *v2, *tb2;
  PyErr_Fetch(&t2, &v2, &tb2);
  PyErr_NormalizeException(&t2, &v2, &tb2);
  if (v2 && value) PyException_SetContext(v2, value);  // steals value
  else Py_XDECREF(value);
  PyErr_Restore(t2, v2, tb2);
  return nullptr;
}

PyMethodDef addlconstr_def = VZ_METHOD("addLConstr", addlconstr_m, addlconstr_doc);

}  // namespace

void add_lconstr_members(ClassBuilder &cls) { cls.method(&addlconstr_def); }

}  // namespace vz::model::construct
