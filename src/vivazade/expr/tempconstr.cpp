// TempConstr (an ordinary class) and the comparisons of the expression types.
#include "expr/tempconstr.hpp"

#include "expr/exprstate.hpp"
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::expr {

namespace {

// Stops at the first nonzero answer, so a match (1) and a failed instance test (negative,
// exception set) leave the same way. Callers must check for a negative result before using it as a
// yes.
int is_matrix(PyObject *o) {
  for (PyObject *key : {names().MVar, names().MLinExpr, names().MQuadExpr}) {
    int r = is_instance(o, key);
    if (r) return r;
  }
  return 0;
}

bool plain_number(PyObject *o) { return PyFloat_CheckExact(o) || PyLong_CheckExact(o); }

// The matrix rule; the values in lhs/rhs are replaced as the rule says.
bool matrix_rule(Ref &lhs, Ref &rhs) {
  // Settles the common case, such as a linear expression against 5, without an instance test. Only
  // exact floats and ints count as plain, so a subclass of either takes the longer path.
  if (plain_number(rhs.get()) &&
      (is_linexpr(lhs.get()) || is_quadexpr(lhs.get()) || plain_number(lhs.get())))
    return true;
  int r = is_instance(lhs.get(), names().MVar);
  if (r < 0) return false;
  if (r) {
    int g = is_instance(rhs.get(), names().GenExpr);
    if (g < 0) return false;
    if (g) {
      // An MVar compared with a GenExpr is reduced to a linear expression made from its item()
      // result. Returning here skips the subtraction below, so the GenExpr stays whole on the
      // right.
      Ref item(PyObject_CallMethodNoArgs(lhs.get(), names().item));
      if (!item) return false;
      lhs.reset(linexpr_construct(item.get(), nullptr));
      return bool(lhs);
    }
  }
  r = is_matrix(lhs.get());
  // The right side is tested only when the left gave 0, which keeps a negative result from the
  // first test for the check that follows.
  if (r == 0) r = is_matrix(rhs.get());
  if (r < 0) return false;
  if (r) {
    // Moves both sides to the left: M <= 3 is stored as M - 3 with right side 0.0, the sense
    // unchanged. The subtraction must come before the next line, which overwrites the rhs it
    // reads.
    lhs.reset(PyNumber_Subtract(lhs.get(), rhs.get()));
    rhs.reset(PyFloat_FromDouble(0.0));
    return lhs && rhs;
  }
  return true;
}

// Uses the generic setter, so a __setattr__ defined on the class is not consulted, unlike in
// m_init. The chain stops at the first failure with its exception set.
bool fill(PyObject *obj, PyObject *lhs, PyObject *sense, PyObject *rhs) {
  return PyObject_GenericSetAttr(obj, names()._lhs, lhs) == 0 &&
         PyObject_GenericSetAttr(obj, names()._sense, sense) == 0 &&
         PyObject_GenericSetAttr(obj, names()._rhs, rhs) == 0;
}

PyObject *m_init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__init__", {"self", "lhs", "sense", "rhs"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Held in Refs of their own because matrix_rule may replace either side, while the argument
  // array must stay as the caller passed it.
  Ref lhs = Ref::borrow(a[1]), rhs = Ref::borrow(a[3]);
  if (!matrix_rule(lhs, rhs)) return nullptr;
  if (PyObject_SetAttr(a[0], names()._lhs, lhs.get()) < 0 ||
      PyObject_SetAttr(a[0], names()._sense, a[2]) < 0 ||
      PyObject_SetAttr(a[0], names()._rhs, rhs.get()) < 0)
    return nullptr;
  return none();
}

PyObject *m_repr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref lhs(PyObject_GetAttr(a[0], names()._lhs));
  // Each read happens only if the one before succeeded, so the single test of rhs covers all three
  // and leaves the first exception in place.
  Ref sense = lhs ? Ref(PyObject_GetAttr(a[0], names()._sense)) : Ref();
  Ref rhs = sense ? Ref(PyObject_GetAttr(a[0], names()._rhs)) : Ref();
  if (!rhs) return nullptr;
  Ref vrx = global("VRX");
  if (!vrx) return nullptr;
  // Stays in use for a sense that equals neither LESS_EQUAL nor GREATER_EQUAL.
  const char *op = " == ";
  Ref le(PyObject_GetAttrString(vrx.get(), "LESS_EQUAL"));
  if (!le) return nullptr;
  int r = PyObject_RichCompareBool(sense.get(), le.get(), Py_EQ);
  if (r < 0) return nullptr;
  if (r) {
    op = " <= ";
  } else {
    Ref ge(PyObject_GetAttrString(vrx.get(), "GREATER_EQUAL"));
    if (!ge) return nullptr;
    r = PyObject_RichCompareBool(sense.get(), ge.get(), Py_EQ);
    if (r < 0) return nullptr;
    if (r) op = " >= ";
  }
  Ref ls(PyObject_Str(lhs.get()));
  Ref rs = ls ? Ref(PyObject_Str(rhs.get())) : Ref();
  if (!rs) return nullptr;
  return PyUnicode_FromFormat("<velrix.TempConstr: %U%s%U>", ls.get(), op, rs.get());
}

PyObject *m_rshift(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__rshift__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // The sense "I" marks the record made by >>, with the left operand as lhs and the other as rhs.
  // It is built by make_tempconstr, so the matrix rule applies here too.
  PyObject *indicator = interned("I");
  return indicator ? make_tempconstr(a[0], indicator, a[1]) : nullptr;
}

// Serves both __le__ and __ge__. Arguments are bound first, so a malformed call reports its
// argument error instead.
PyObject *m_compare(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__le__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return raise_velrix(0, "Constraint comparison not implemented");
}

// Python reads lb <= expr <= ub as (lb <= expr) and (expr <= ub), which asks the first record for
// its truth value. Raising here stops the chain from silently keeping only the second half.
PyObject *m_bool(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__bool__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return raise_velrix(0, "Constraint has no bool value (are you trying \"lb <= expr <= ub\"?)");
}

PyMethodDef init_def = VZ_METHOD("__init__", m_init, nullptr);
PyMethodDef repr_def = VZ_METHOD("__repr__", m_repr, nullptr);
PyMethodDef rshift_def = VZ_METHOD("__rshift__", m_rshift, nullptr);
PyMethodDef le_def = VZ_METHOD("__le__", m_compare, nullptr);
PyMethodDef ge_def = VZ_METHOD("__ge__", m_compare, nullptr);
PyMethodDef bool_def = VZ_METHOD("__bool__", m_bool, nullptr);

}  // namespace

// The three senses are filled in by define_tempconstr, which must have run before a comparison is
// built.
PyObject *sense_le() { return state().senses.le; }
PyObject *sense_ge() { return state().senses.ge; }
PyObject *sense_eq() { return state().senses.eq; }

PyObject *make_tempconstr(PyObject *lhs_in, PyObject *sense, PyObject *rhs_in) {
  // The class is looked up by name on each call, so a rebound TempConstr takes effect for later
  // comparisons.
  PyObject *cls = lookup(names().TempConstr);
  if (!cls) {
    // A null without an exception means the name is unbound, so the NameError is raised here; an
    // error from the lookup itself is passed on.
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_NameError, "name 'TempConstr' is not defined");
    return nullptr;
  }
  // matrix_rule can run Python code that rebinds the name, so the class is held until the instance
  // exists.
  Ref keep = Ref::borrow(cls);
  Ref lhs = Ref::borrow(lhs_in), rhs = Ref::borrow(rhs_in);
  if (!matrix_rule(lhs, rhs)) return nullptr;
  // Made as object() makes an instance, so its three fields sit in the
  // instance itself and no dictionary is made for them (the collector then
  // has one object per record to walk, not two).
  PyTypeObject *tp = reinterpret_cast<PyTypeObject *>(cls);
  ExprState &s = state();
  // The empty argument tuple is made once and kept in the state for later calls.
  if (!s.no_args && !(s.no_args = PyTuple_New(0))) return nullptr;
  // Calling object's tp_new directly runs neither __new__ nor __init__ of the class, which is why
  // the matrix rule and the three fields are handled here.
  Ref obj(PyBaseObject_Type.tp_new(tp, s.no_args, nullptr));
  if (!obj || !fill(obj.get(), lhs.get(), sense, rhs.get())) return nullptr;
  return obj.release();
}

PyObject *expr_richcompare(PyObject *self, PyObject *other, int op) {
  switch (op) {
    case Py_LE:
      return make_tempconstr(self, sense_le(), other);
    case Py_GE:
      return make_tempconstr(self, sense_ge(), other);
    case Py_EQ:
      // Lets expr == None work as an ordinary test instead of building a constraint.
      if (other == Py_None) Py_RETURN_FALSE;
      return make_tempconstr(self, sense_eq(), other);
    case Py_NE:
      return raise_velrix(0, "Inequality constraints not supported");
    default:
      // Strict < and > end up here.
      PyErr_SetNone(PyExc_NotImplementedError);
      return nullptr;
  }
}

PyObject *linexpr_richcompare(PyObject *self, PyObject *other, int op) {
  return expr_richcompare(self, other, op);
}

}  // namespace vz::expr

namespace vz::body {

bool define_tempconstr() {
  using namespace vz::expr;
  if (!expr::init_names()) return false;
  ExprState::Senses &senses = expr::state().senses;
  if (!senses.le) {
    // The state keeps these references, which lets sense_le and its siblings hand them out
    // borrowed.
    if (!(senses.le = PyUnicode_InternFromString("<")) ||
        !(senses.ge = PyUnicode_InternFromString(">")) ||
        !(senses.eq = PyUnicode_InternFromString("=")))
      return false;
  }
  ClassBuilder cls("TempConstr",
                   "Intermediate result of building a constraint with the overloaded "
                   "comparison operators (<=, >=, ==); pass it to Model.addConstr.");
  cls.method(&init_def)
      .method(&repr_def)
      .method(&rshift_def)
      .method(&le_def)
      .method(&ge_def)
      .method(&bool_def);
  return bool(cls.build());
}

}  // namespace vz::body
