/*
 * Connects the environment code to Python objects: it fetches the solver pointer behind an object,
 * calls Python methods from C++, and reads constants. Failures are reported as false or an empty
 * Ref with a Python exception set, so callers can chain steps and test once. The velrix class and
 * VRX are looked up anew on each use, then reached through call_method or an attribute read.
 */
#include "env/envutil.hpp"

#include <cstring>
#include <vector>

#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"
#include "module/text.hpp"

namespace vz::env {

// The pointer is borrowed: it outlives the local reference only because obj still holds the
// capsule, so it must not be kept beyond a change of _cenv.
bool get_cenv(PyObject *obj, VRXenv **out) {
  Ref cenv(PyObject_GetAttr(obj, names::_cenv));
  return cenv && get_ptr(cenv.get(), out);
}

bool live_cenv(PyObject *obj, VRXenv **out) {
  if (!get_cenv(obj, out)) return false;
  if (*out) return true;
  raise_velrix(-1, "Invalid Environment");
  return false;
}

bool solver_text(PyObject *text, const char *what, Ref &holder, const char **out) {
  return text::solver_text(text, what, holder, out);
}

Ref call_method(PyObject *obj, const char *name, std::initializer_list<PyObject *> args,
                std::initializer_list<const char *> kwnames,
                std::initializer_list<PyObject *> kwvalues) {
  PyObject *key = interned(name);
  if (!key) return Ref();
  // Keywords need the names tuple that call builds, so this path fetches the bound method first.
  if (kwnames.size()) {
    Ref fn(PyObject_GetAttr(obj, key));
    return fn ? call(fn.get(), args, kwnames, kwvalues) : Ref();
  }
  // No bound method made: the instance goes first in the argument vector.
  std::vector<PyObject *> v;
  v.reserve(args.size() + 1);
  v.push_back(obj);
  v.insert(v.end(), args);
  // The flag lets the callee overwrite v[0] temporarily, which is harmless in a local vector.
  // Arguments x and y give {obj, x, y} and a count of 3.
  return Ref(PyObject_VectorcallMethod(key, v.data(), v.size() | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                       nullptr));
}

// Keyword values follow the positional ones, but the count covers only the latter. For
// create=False alone, v holds False, the count is 0 and names is ("create",). Both keyword lists
// must have equal length.
Ref call(PyObject *fn, std::initializer_list<PyObject *> args,
         std::initializer_list<const char *> kwnames,
         std::initializer_list<PyObject *> kwvalues) {
  std::vector<PyObject *> v(args);
  v.insert(v.end(), kwvalues);
  Ref names;
  if (kwnames.size()) {
    names.reset(PyTuple_New(static_cast<Py_ssize_t>(kwnames.size())));
    if (!names) return Ref();
    Py_ssize_t i = 0;
    for (const char *k : kwnames) {
      PyObject *s = PyUnicode_FromString(k);
      if (!s) return Ref();
      // Hands the new string over to the tuple, which frees it on any later failure.
      PyTuple_SET_ITEM(names.get(), i++, s);
    }
  }
  return Ref(PyObject_Vectorcall(fn, v.data(), args.size(), names.get()));
}

Ref velrix_class() { return global("velrix"); }

Ref default_env_if_any() {
  Ref cls = velrix_class();
  if (!cls) return Ref();
  return call_method(cls.get(), "_getdefaultenv", {}, {"create"}, {Py_False});
}

Ref main_models() {
  Ref cls = velrix_class();
  if (!cls) return Ref();
  return call_method(cls.get(), "_getmodels", {});
}

namespace {

Ref vrx_attr(const char *name) {
  Ref vrx = global("VRX");
  return vrx ? Ref(PyObject_GetAttrString(vrx.get(), name)) : Ref();
}

}  // namespace

bool vrx_int(const char *name, int *out) {
  Ref v = vrx_attr(name);
  return v && to_int32(v.get(), out);
}

bool vrx_double(const char *name, double *out) {
  Ref v = vrx_attr(name);
  return v && to_double(v.get(), out);
}

namespace {

PyObject *context_enter(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const Signature sig("__enter__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return Py_NewRef(a[0]);
}

// Accepts the exception details but ignores them. Returning False lets an exception from the with
// block continue.
PyObject *context_exit(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                       PyObject *kwnames) {
  static const Signature sig("__exit__", {"self", "exc_type", "exc_value", "traceback"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  if (!call_method(a[0], "close", {})) return nullptr;
  Py_RETURN_FALSE;
}

}  // namespace

PyMethodDef enter_def = VZ_METHOD("__enter__", context_enter, nullptr);
PyMethodDef exit_def = VZ_METHOD("__exit__", context_exit, nullptr);

}  // namespace vz::env
