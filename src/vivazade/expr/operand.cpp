/*
 * Decides what an operand is and turns it into a double, and raises the argument errors of the
 * expression code. `init_names` must succeed first, because the tests use the interned names as
 * keys. `is_instance` and `is_scalar` go through `lookup`, which remembers global bindings in the
 * module state and notices when one is changed. The tests answer 1, 0, or -1 with an exception
 * set, so callers must handle the negative case before using the answer as true or false.
 */
#include "expr/operand.hpp"

#include <utility>

#include "elements/state.hpp"
#include "expr/exprstate.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"
#include "toolkit/watch.hpp"

namespace vz::expr {

VZ_STATE_PART(ExprState)

bool init_names() {
  // The ready flag is set last, so a failure partway makes the next call go through the tables
  // again.
  ExprState &s = state();
  if (s.names_ready) return true;
  Names &n = s.names;
  if (!intern_names({
      {&n.Var, "Var"},           {&n.QuadExpr, "QuadExpr"},
      {&n.GenExpr, "GenExpr"},   {&n.MVar, "MVar"},
      {&n.MLinExpr, "MLinExpr"}, {&n.MQuadExpr, "MQuadExpr"},
      {&n.TempConstr, "TempConstr"}, {&n._isscalar, "_isscalar"},
      {&n._colno, "_colno"},     {&n._cmodel, "_cmodel"},
      {&n._safename, "_safename"}, {&n.x, "x"},
      {&n.add, "add"},           {&n.addConstant, "addConstant"},
      {&n._mul, "_mul"},         {&n._flatten, "_flatten"},
      {&n._asprettystring, "_asprettystring"}, {&n.item, "item"},
      {&n.sum, "sum"},           {&n.axis, "axis"},
      {&n.size, "size"},         {&n.getLinExpr, "getLinExpr"},
      {&n.getConstant, "getConstant"}, {&n._normalize, "_normalize"},
      {&n._is_compact, "_is_compact"}, {&n.tupledict, "tupledict"},
      {&n.values, "values"},     {&n.sameAs, "sameAs"},
      {&n._lhs, "_lhs"},         {&n._sense, "_sense"},
      {&n._rhs, "_rhs"},         {&n.Constr, "Constr"},
      {&n._constrs, "_constrs"}, {&n._coeffs, "_coeffs"},
      {&n.getAttr, "getAttr"},
      }))  // a retry after a failure makes only what is missing
    return false;
  ExprState::Numbers &k = s.numbers;
  const std::pair<PyObject **, PyObject *(*)()> numbers[] = {
      {&k.one_float, [] { return PyFloat_FromDouble(1.0); }},
      {&k.minus_one_float, [] { return PyFloat_FromDouble(-1.0); }},
      {&k.minus_one_int, [] { return PyLong_FromLong(-1); }},
      {&k.zero_int, [] { return PyLong_FromLong(0); }},
      {&k.one_int, [] { return PyLong_FromLong(1); }},
      {&k.two_int, [] { return PyLong_FromLong(2); }},
  };
  // Slots that are already filled are skipped, so a retry neither leaks nor replaces a number made
  // earlier.
  for (const auto &[slot, make] : numbers)
    if (!*slot && !(*slot = make())) return false;
  s.names_ready = true;
  return true;
}


PyObject *iterable_abc() {
  ExprState &s = state();
  // The class is imported once and kept in the state. A failed import leaves the slot null, so the
  // next call tries again.
  if (!s.iterable) {
    Ref abc(PyImport_ImportModule("collections.abc"));
    s.iterable = abc ? PyObject_GetAttrString(abc.get(), "Iterable") : nullptr;
  }
  return s.iterable;
}

// One binding per key, armed at the key's first lookup with what the
// global holds then: while the global is unchanged the binding answers,
// otherwise the module dictionary does.  The keys are the few interned
// class and function names of names().
PyObject *lookup(PyObject *key) {
  PyObject *m = module();
  if (!m) return nullptr;
  // Slots fill from the front, so reaching one without a key proves that this key is not in the
  // table yet.
  for (ExprState::Slot &s : state().slots) {
    if (s.key == key) return s.held.holds() ? s.held.original() : s.held.now();
    if (s.key) continue;
    // The key is stored after arming succeeds; if it fails, the slot stays free for another
    // attempt.
    if (!s.held.arm(PyModule_GetDict(m), key)) return nullptr;
    s.key = key;
    return s.held.original();
  }
  PyObject *v = PyDict_GetItemWithError(PyModule_GetDict(m), key);  // table full
  return v;
}

// An unbound class gives 0, but a null from `lookup` may also mean an error, so the exception
// state decides between 0 and -1.
int is_instance(PyObject *o, PyObject *key) {
  PyObject *cls = lookup(key);
  if (!cls) return PyErr_Occurred() ? -1 : 0;
  if (Py_IS_TYPE(o, reinterpret_cast<PyTypeObject *>(cls))) return 1;
  Ref keep = Ref::borrow(cls);  // __instancecheck__ may rebind the global
  // A class whose metaclass is plain `type` answers by the type alone for
  // exact numbers (whose __class__ is fixed), as isinstance would.
  if (PyType_CheckExact(cls) && (PyFloat_CheckExact(o) || PyLong_CheckExact(o)))
    return PyType_IsSubtype(Py_TYPE(o), reinterpret_cast<PyTypeObject *>(cls));
  return PyObject_IsInstance(o, cls);
}

bool absorb_exception() {
  return vz::clear_expected(PyExc_Exception);
}

// False just means that float() has to be tried: the text "abc" gives false here although its
// conversion fails. True lets `is_scalar` and `linexpr_imul` skip a call that would raise.
bool surely_not_float(PyObject *o) {
  PyNumberMethods *nb = Py_TYPE(o)->tp_as_number;
  if (nb && (nb->nb_float || nb->nb_index)) return false;
  if (PyFloat_Check(o) || PyUnicode_Check(o) || PyBytes_Check(o) ||
      PyByteArray_Check(o) || PyObject_CheckBuffer(o))
    return false;
  return true;
}

int is_scalar(PyObject *o) {
  if (PyFloat_CheckExact(o) || PyLong_CheckExact(o)) return 1;
  PyObject *fn = lookup(names()._isscalar);
  // A replaced `_isscalar` decides by the truth of its result. While the original is bound, the
  // same test is done below without a Python call.
  if (fn && !elements::is_original(elements::names().isscalar)) {
    Ref keep = Ref::borrow(fn);
    Ref r(PyObject_CallOneArg(fn, o));
    if (!r) return -1;
    return PyObject_IsTrue(r.get());
  }
  // `lookup` may have returned null because of an error, which must go out before float() is
  // tried.
  if (PyErr_Occurred()) return -1;
  if (surely_not_float(o)) return 0;
  Ref f(PyNumber_Float(o));
  // Any successful conversion counts, so the text "3.5" is a scalar, while "abc" raises ValueError
  // and gives 0.
  if (f) return 1;
  return absorb_exception() ? 0 : -1;
}

// Float subclasses take the slower path because they may define their own `__float__`. On failure
// `out` is not written.
bool as_double(PyObject *o, double *out) {
  if (PyFloat_CheckExact(o)) {
    *out = PyFloat_AS_DOUBLE(o);
    return true;
  }
  Ref f(PyNumber_Float(o));
  if (!f) return false;
  *out = PyFloat_AS_DOUBLE(f.get());
  return true;
}

// Returns null on every path, so callers can return its result directly. If a lookup or the
// construction of the error fails, that exception is the one left set.
PyObject *invalid_argument(PyObject *text) {
  Ref vrx = global("VRX");
  Ref code = vrx ? Ref(PyObject_GetAttrString(vrx.get(), "ERROR_INVALID_ARGUMENT")) : Ref();
  if (!code) return nullptr;
  Ref err = call_global("VelrixError", {code.get(), text});
  // The type is taken from the object that was built, so the raised type matches it even if the
  // global is bound to something else.
  if (err) PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(err.get())), err.get());
  return nullptr;
}

PyObject *invalid_argument_in_context(const char *text) {
  PyObject *type, *value, *tb;
  // Fetching clears the current exception, so the calls that build the new error start with none
  // set. Normalizing turns the value into a real exception object, which a context must be.
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  invalid_argument(text);
  // With no earlier exception `value` is null and the new error stands alone.
  if (value) {
    PyObject *t2, *v2, *tb2;
    PyErr_Fetch(&t2, &v2, &tb2);
    PyErr_NormalizeException(&t2, &v2, &tb2);
    if (v2) PyException_SetContext(v2, value);  // steals value
    else Py_DECREF(value);
    PyErr_Restore(t2, v2, tb2);
  }
  return nullptr;
}

// The text must be UTF-8. If it cannot be made into a string, that failure is raised in place of
// the intended error.
PyObject *invalid_argument(const char *text) {
  Ref t(PyUnicode_FromString(text));
  return t ? invalid_argument(t.get()) : nullptr;
}

}  // namespace vz::expr
