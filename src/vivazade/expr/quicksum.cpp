// quicksum: sums many operands into one accumulator updated in place, and
// _simpleexpr: an objective argument reduced to one LinExpr or QuadExpr.
#include "expr/exprstate.hpp"
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

// result += item, rebinding result to what the in-place addition returns.
bool accumulate(Ref &result, PyObject *item) {
  PyObject *acc = result.get();
  const ExprState &st = state();  // loaded once: the module outlives its own call
  // The shortcuts need the exact type. An accumulator of any other type, subclasses included,
  // falls through to the generic in-place addition at the end, which respects its own operators.
  if (Py_IS_TYPE(acc, st.types[kLinExprType])) {
    if (PyFloat_CheckExact(item)) {
      double d = PyFloat_AS_DOUBLE(item);
      // NaN is the one value unequal to itself, so this test catches it without a library call.
      // Infinities pass.
      if (d != d) return invalid_argument("Constant is Nan"), false;
      L(acc)->constant += d;
      return true;
    }
    // The Var test comes after the cheap float check. The result has three states: negative means
    // an exception is set, zero means no, positive means yes.
    int r = is_instance(item, st.names.Var);
    if (r < 0) return false;
    // A bare variable becomes a term with coefficient 1.0, using the shared float object so that
    // none is created per item.
    if (r) return linexpr_append(acc, st.numbers.one_float, item) == 0;
    if (is_linexpr(item)) return linexpr_add(acc, item, nullptr) == 0;
    if (Py_IS_TYPE(item, quadexpr_type())) {
      // The linear accumulator declines a quadratic item; the item's
      // reflected addition makes the new accumulator item + acc.
      PyObject *next = PyNumber_Add(item, acc);
      if (!next) return false;
      result.reset(next);
      return true;
    }
  } else if (Py_IS_TYPE(acc, quadexpr_type())) {
    // A Var or an int is not covered here and takes the generic addition below.
    if (is_linexpr(item) || Py_IS_TYPE(item, quadexpr_type()) || PyFloat_CheckExact(item))
      return quadexpr_add(acc, item, nullptr) == 0;
  }
  // The result may be acc itself or a new object of another type, so the next item is dispatched
  // afresh on whatever result then holds.
  PyObject *next = PyNumber_InPlaceAdd(acc, item);
  if (!next) return false;
  result.reset(next);
  return true;
}

PyObject *quicksum(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("quicksum", {"list"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *arg = a[0];
  int r = is_instance(arg, names().tupledict);
  if (r < 0) return nullptr;
  if (r) {
    // A negative return means the warning filters turned the warning into an exception, which must
    // then propagate.
    if (PyErr_WarnEx(PyExc_DeprecationWarning,
                     "Calling quicksum on a tupledict is deprecated, use .sum() instead.",
                     1) < 0)
      return nullptr;
    // The values are summed by a second call, made through the module's name for this function
    // instead of a direct C++ call.
    Ref values(PyObject_CallMethodNoArgs(arg, names().values));
    if (!values) return nullptr;
    Ref fn = global("quicksum");
    return fn ? PyObject_CallOneArg(fn.get(), values.get()) : nullptr;
  }
  for (PyObject *key : {names().MVar, names().MLinExpr, names().MQuadExpr}) {
    r = is_instance(arg, key);
    if (r < 0) return nullptr;
    if (r) {
      Ref fn(PyObject_GetAttr(arg, names().sum));
      Ref zero(PyLong_FromLong(0));
      Ref kwn = Ref(PyTuple_Pack(1, names().axis));
      if (!fn || !zero || !kwn) return nullptr;
      // No positional arguments are passed: the single value belongs to the one keyword name, so
      // the call is sum(axis=0).
      PyObject *callargs[] = {zero.get()};
      return PyObject_Vectorcall(fn.get(), callargs, 0, kwn.get());
    }
  }
  // The accumulator starts as a new LinExpr, which is also what an empty input returns. It turns
  // quadratic only when an item makes it so: for [x, y*y], x is appended in place and y*y then
  // replaces the accumulator with the sum of both.
  Ref result(linexpr_new());
  if (!result) return nullptr;
  if (PyList_CheckExact(arg) || PyTuple_CheckExact(arg)) {
    const bool is_list = PyList_CheckExact(arg);
    for (Py_ssize_t i = 0;; ++i) {
      // The size is read again on every round, because adding an item may run code that shrinks or
      // grows the list.
      const Py_ssize_t n = is_list ? PyList_GET_SIZE(arg) : PyTuple_GET_SIZE(arg);
      if (i >= n) break;
      // The item gets its own reference, since that same code could remove it from the list while
      // it is being added.
      Ref item = Ref::borrow(is_list ? PyList_GET_ITEM(arg, i) : PyTuple_GET_ITEM(arg, i));
      if (!accumulate(result, item.get())) return nullptr;
    }
    return result.release();
  }
  Ref it(PyObject_GetIter(arg));
  if (!it) return nullptr;
  // Calling the slot directly skips the wrapper's handling of the end of iteration, so a null
  // result may come with StopIteration set or with no exception at all. The check after the loop
  // sorts this out, and other exceptions end the call.
  iternextfunc next = Py_TYPE(it.get())->tp_iternext;
  while (PyObject *raw = next(it.get())) {
    Ref item(raw);
    if (!accumulate(result, item.get())) return nullptr;
  }
  if (PyErr_Occurred()) {
    if (!vz::clear_expected(PyExc_StopIteration)) return nullptr;
  }
  return result.release();
}

bool normalize(PyObject *e) {
  // Called by name so that a subclass's override is used. The returned object is dropped and only
  // failure matters.
  Ref r(PyObject_CallMethodNoArgs(e, names()._normalize));
  return bool(r);
}

PyObject *call_class(PyObject *key, PyObject *arg) {
  PyObject *cls = lookup(key);
  if (!cls) {
    // The lookup can come back empty without an exception, so the usual NameError is raised here.
    // An exception already set is kept.
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    return nullptr;
  }
  // Keeps the class alive through the call, even if code run by the constructor rebinds the name.
  Ref keep = Ref::borrow(cls);
  return PyObject_CallOneArg(cls, arg);
}

PyObject *simpleexpr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_simpleexpr", {"arg"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *arg = a[0];
  // Each test runs only while the earlier ones said no. A yes or an error stops the chain, and the
  // error is handled once at its end.
  int r = is_scalar(arg);
  if (r == 0) r = is_var(arg);
  if (r == 0) r = is_linexpr(arg);
  if (r < 0) return nullptr;
  if (r) {
    Ref e(linexpr_construct(arg, nullptr));
    if (!e || !normalize(e.get())) return nullptr;
    return e.release();
  }
  r = is_instance(arg, names().MVar);
  if (r == 0) r = is_instance(arg, names().MLinExpr);
  if (r < 0) return nullptr;
  if (r) {
    // A matrix object is reduced through its item() method, and the result is then turned into a
    // LinExpr.
    Ref item(PyObject_CallMethodNoArgs(arg, names().item));
    return item ? linexpr_construct(item.get(), nullptr) : nullptr;
  }
  r = is_instance(arg, names().MQuadExpr);
  if (r < 0) return nullptr;
  if (r) {
    // Always checked, whatever the interpreter's optimisation flag.
    Ref compact(PyObject_GetAttr(arg, names()._is_compact));
    if (!compact) return nullptr;
    int c = PyObject_IsTrue(compact.get());
    if (c < 0) return nullptr;
    if (c) {
      // Raised without a message when _is_compact is true, before item() is called.
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    Ref q(PyObject_CallMethodNoArgs(arg, names().item));
    Ref size = q ? Ref(PyObject_CallMethodNoArgs(q.get(), names().size)) : Ref();
    if (!size) return nullptr;
    int nz = PyObject_IsTrue(size.get());
    if (nz < 0) return nullptr;
    // Zero quadratic terms mean the expression is really linear, so its linear part is returned
    // instead. With a size of 3, q itself is normalized and returned.
    Ref out = nz ? q : Ref(PyObject_CallMethodNoArgs(q.get(), names().getLinExpr));
    if (!out || !normalize(out.get())) return nullptr;
    return out.release();
  }
  r = is_instance(arg, names().QuadExpr);
  if (r < 0) return nullptr;
  if (r) {
    Ref size(PyObject_CallMethodNoArgs(arg, names().size));
    if (!size) return nullptr;
    int nz = PyObject_IsTrue(size.get());
    if (nz < 0) return nullptr;
    Ref out;
    if (nz) {
      // Builds the result by calling the class on arg, so that _normalize runs on the constructed
      // expression. With a size of 0 the result is instead a LinExpr built from the linear part.
      out.reset(call_class(names().QuadExpr, arg));
    } else {
      Ref lin(PyObject_CallMethodNoArgs(arg, names().getLinExpr));
      if (lin) out.reset(linexpr_construct(lin.get(), nullptr));
    }
    if (!out || !normalize(out.get())) return nullptr;
    return out.release();
  }
  // Reached only when every type test above said no.
  return raise_velrix(-1, "Unable to convert argument to an expression");
}

PyMethodDef quicksum_def = VZ_METHOD(
    "quicksum", quicksum,
    "ROUTINE:\n  quicksum(list)\n\nPURPOSE:\n  A quicker version of the Python built-in 'sum' "
    "function for building optimization expressions.\n\nARGUMENTS:\n  list: A list of terms."
    "\n\nRETURN VALUE:\n  An expression that represents the sum of the input arguments.\n\n"
    "EXAMPLE:\n  expr = quicksum([x, y, z])\n  expr = quicksum([1.0, 2*y, 3*z*z])\n");
PyMethodDef simpleexpr_def = VZ_METHOD("_simpleexpr", simpleexpr, nullptr);

}  // namespace

}  // namespace vz::expr

namespace vz::body {

bool define_quicksum() {
  // The names come first because both functions read them when called. The chain stops at the
  // first step that fails and reports false.
  return vz::expr::init_names() && def_function(&vz::expr::quicksum_def) &&
         def_function(&vz::expr::simpleexpr_def);
}

}  // namespace vz::body
