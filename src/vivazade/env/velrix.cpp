// The module-state class `velrix` (never instantiated): the default
// environment, interactive mode, the exit hook and the library queries.
#include "module/body.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/module.hpp"

namespace {

// disposeDefaultEnv(cls): closes the default environment, if any, and forgets it.
PyObject *dispose_default_env(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
  static const vz::Signature sig("disposeDefaultEnv", {"cls"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  vz::Ref env(PyObject_GetAttrString(a[0], "_defaultenv"));
  if (!env) return nullptr;
  if (env.get() == Py_None) return vz::none();
  vz::Ref r(PyObject_CallMethod(env.get(), "close", nullptr));
  if (!r) return nullptr;
  if (PyObject_SetAttrString(a[0], "_defaultenv", Py_None) < 0) return nullptr;
  return vz::none();
}

// The exit hook: marks the exit and releases the default environment.
PyObject *cleanup(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                  PyObject *kwnames) {
  static const vz::Signature sig("_cleanup", {});
  if (!sig.bind(args, nargs, kwnames, nullptr)) return nullptr;
  vz::Ref cls = vz::global("velrix");
  if (!cls || PyObject_SetAttrString(cls.get(), "_exiting", Py_True) < 0) return nullptr;
  return PyObject_CallMethod(cls.get(), "disposeDefaultEnv", nullptr);
}

PyObject *version(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                  PyObject *kwnames) {
  static const vz::Signature sig("version", {"cls"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  int major = 0, minor = 0, technical = 0;
  VRXversion(&major, &minor, &technical);
  return Py_BuildValue("(iii)", major, minor, technical);
}

PyObject *platform(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                   PyObject *kwnames) {
  static const vz::Signature sig("platform", {"cls"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  vz::Ref text(vz::bytes_from_cstr(VRXplatform()));
  if (!text) return nullptr;
  return vz::call_global("_bytestostring", {text.get()}).release();
}

PyObject *iscontainer(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("_iscontainer", {"cls"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return PyLong_FromLong(VRXisContainer());
}

PyMethodDef cleanup_def = VZ_METHOD("_cleanup", cleanup, nullptr);
PyMethodDef version_def = VZ_METHOD("version", version, nullptr);
PyMethodDef platform_def = VZ_METHOD("platform", platform, nullptr);
PyMethodDef iscontainer_def = VZ_METHOD("_iscontainer", iscontainer, nullptr);
PyMethodDef dispose_default_env_def =
    VZ_METHOD("disposeDefaultEnv", dispose_default_env, nullptr);

// Registers `_cleanup` with atexit; the class attribute is what register
// returns (the function itself).
PyObject *registered_cleanup() {
  vz::Ref atexit = vz::global("atexit");
  if (!atexit) return nullptr;
  vz::Ref reg(PyObject_GetAttrString(atexit.get(), "register"));
  vz::Ref fn = reg ? vz::make_function(&cleanup_def) : vz::Ref();
  if (!fn) return nullptr;
  return PyObject_CallOneArg(reg.get(), fn.get());
}

bool bind_iterable() {
  vz::Ref abc(PyImport_ImportModule("collections.abc"));
  vz::Ref it = abc ? vz::Ref(PyObject_GetAttrString(abc.get(), "Iterable")) : vz::Ref();
  return it && vz::set_global("Iterable", it.get());
}

}  // namespace

namespace vz::body {

bool define_velrix() {
  if (!bind_iterable()) return false;
  Ref var(PyUnicode_FromString("VIVAZADE_ALLOW_DEFAULTENV"));
  if (!var || !set_global("ALLOW_DEFAULTENV_VAR", var.get())) return false;

  ClassBuilder cls("velrix");
  cls.attr("__interactive", Py_NewRef(Py_False))
      .attr("_defaultenv", Py_NewRef(Py_None))
      .attr("_exiting", Py_NewRef(Py_False));
  cls.attr("_cleanup", registered_cleanup());
  cls.classmethod(&version_def)
      .classmethod(&platform_def)
      .classmethod(&iscontainer_def)
      .classmethod(&dispose_default_env_def);
  return static_cast<bool>(cls.build());
}

}  // namespace vz::body
