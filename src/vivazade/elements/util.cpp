// The scalar test and the extraction of an element argument's solver
// index, used by the model methods that hand element indices to the solver.
#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace {

using vz::Ref;
using namespace vz::elements;

// The test is the conversion itself: whatever float() accepts is a scalar, so 3 and the string
// "2.5" give True, while a list gives False.
PyObject *isscalar(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const vz::Signature sig("_isscalar", {"value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref f(PyNumber_Float(a[0]));
  // Only an Exception means "not a scalar"; a KeyboardInterrupt raised during the conversion is
  // passed on.
  if (!f && !vz::clear_expected(PyExc_Exception)) return nullptr;
  return PyBool_FromLong(f ? 1 : 0);
}

// 1 when obj is an instance of the module global `name` (an unbound class
// has no instances), 0 when not, -1 on error.
int instance_of(PyObject *obj, PyObject *name) {
  // Looked up at each call, so rebinding the global changes the answer. The reference is borrowed.
  PyObject *cls = global_now(name);
  if (!cls) return PyErr_Occurred() ? -1 : 0;
  return PyObject_IsInstance(obj, cls);
}

// The element `source` stands for, or null with the TypeError set.
PyObject *element_of(PyObject *source, std::initializer_list<int> kinds,
                     std::initializer_list<PyObject *> matrix, const char *what) {
  for (int k : kinds) {
    // A nonzero r is either a match (1) or an error (-1), so both end the search here. Instances
    // of subclasses match too.
    int r = PyObject_IsInstance(source, reinterpret_cast<PyObject *>(handle_type(k)));
    if (r) return r < 0 ? nullptr : Py_NewRef(source);
  }
  for (PyObject *name : matrix) {
    int r = instance_of(source, name);
    // A matrix object stands for the element its item() returns; an error raised by item() is
    // passed on.
    if (r) return r < 0 ? nullptr : PyObject_CallMethodNoArgs(source, names().item);
  }
  Ref empty(PyUnicode_FromString(""));
  // Formats like an f-string would. If that fails, its own exception stands in place of the
  // TypeError.
  Ref text(empty ? PyObject_Format(source, empty.get()) : nullptr);
  if (text) PyErr_Format(PyExc_TypeError, "%U is not a %s", text.get(), what);
  return nullptr;
}

// 1 when model is None or owns element, 0 when not, -1 on error.
int owned(PyObject *model, PyObject *element) {
  // A null model is an optional argument the caller left out.
  if (!model || model == Py_None) return 1;
  Ref r(PyObject_CallMethodOneArg(model, names().owns, element));
  return r ? PyObject_IsTrue(r.get()) : -1;
}

PyObject *extract_var(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const vz::Signature sig("_extract_varlike_cindex", {"source", "model"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref var(element_of(a[0], {kVar}, {names().MVar}, "variable"));
  if (!var) return nullptr;
  Ref ci(PyObject_CallMethodNoArgs(var.get(), names().cindex));
  if (!ci) return nullptr;
  // Ownership is asked before the sign of the index is looked at, so an error from _owns wins over
  // "not in model". extract_constr asks in the other order.
  int o = owned(a[1], var.get());
  if (o < 0) return nullptr;
  Ref zero(PyLong_FromLong(0));
  // Compared as Python objects, so the index needs no conversion to a C integer. Index 0 passes,
  // -1 does not.
  int nonneg = zero ? PyObject_RichCompareBool(ci.get(), zero.get(), Py_GE) : -1;
  if (nonneg < 0) return nullptr;
  if (o && nonneg) return ci.release();
  return vz::raise_velrix(VRX_ERROR_NOT_IN_MODEL, "Variable not in model");
}

PyObject *extract_constr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const vz::Signature sig("_extract_constrlike_cindex", {"source", "model"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref con(element_of(a[0], {kConstr, kQConstr}, {names().MConstr, names().MQConstr},
                     "constraint"));
  if (!con) return nullptr;
  Ref ci(PyObject_CallMethodNoArgs(con.get(), names().cindex));
  if (!ci) return nullptr;
  Ref zero(PyLong_FromLong(0));
  int nonneg = zero ? PyObject_RichCompareBool(ci.get(), zero.get(), Py_GE) : -1;
  if (nonneg < 0) return nullptr;
  // A negative index skips the _owns call and goes straight to the error below.
  if (nonneg) {
    int o = owned(a[1], con.get());
    if (o < 0) return nullptr;
    if (o) return ci.release();
  }
  return vz::raise_velrix(VRX_ERROR_NOT_IN_MODEL, "Constraint not in model");
}

// The function objects keep pointers to these entries, so the table has to be static.
PyMethodDef defs[] = {
    VZ_METHOD("_isscalar", isscalar, nullptr),
    VZ_METHOD("_extract_varlike_cindex", extract_var, nullptr),
    VZ_METHOD("_extract_constrlike_cindex", extract_constr, nullptr),
};

}  // namespace

namespace vz::body {

bool define_util() {
  // Each function is also held as its name's original, so is_original() can tell later whether the
  // global was rebound.
  for (PyMethodDef &def : defs)
    if (!elements::define_held(&def)) return false;
  return true;
}

}  // namespace vz::body
