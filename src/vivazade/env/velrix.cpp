// The module-state class `velrix` (never instantiated): the default
// environment, interactive mode, the exit hook and the library queries.
#include "env/envutil.hpp"
#include "env/functions.hpp"
#include "module/body.hpp"
#include "module/errormsg.hpp"
#include "solverapi/velrix_c.h"
#include "module/text.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/module.hpp"

namespace {

using vz::Ref;

// Sets a class flag that _getdefaultenv reads only when it creates the default environment. An
// environment that already exists is not changed; the flag takes effect at the next creation, for
// example after disposeDefaultEnv.
PyObject *interactive(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  // The signature is static, so it is built once, on the first call; the argument slots are made
  // anew for each call.
  static const vz::Signature sig("interactive", {"cls"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // The C API does no private-name mangling, so the mangled form of __interactive has to be
  // spelled out here, exactly as _getdefaultenv reads it.
  if (PyObject_SetAttrString(a[0], "_velrix__interactive", Py_True) < 0) return nullptr;
  return vz::none();
}

// Whether VIVAZADE_ALLOW_DEFAULTENV permits the default environment: unset
// permits it; otherwise its text, stripped, must read as 0 or 1.
PyObject *allow_defaultenv(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames) {
  static const vz::Signature sig("_allow_defaultenv", {});
  if (!sig.bind(args, nargs, kwnames)) return nullptr;
  // Each step runs only if the one before gave an object, so a failure anywhere leaves environ
  // null and the single test below catches it with the Python exception still set.
  Ref var = vz::global("ALLOW_DEFAULTENV_VAR");
  Ref os = var ? vz::global("os") : Ref();
  Ref environ = os ? Ref(PyObject_GetAttrString(os.get(), "environ")) : Ref();
  if (!environ) return nullptr;
  const int present = PySequence_Contains(environ.get(), var.get());
  if (present < 0) return nullptr;
  if (!present) Py_RETURN_TRUE;
  Ref raw(PyObject_GetItem(environ.get(), var.get()));
  Ref stripped = raw ? Ref(PyObject_CallMethod(raw.get(), "strip", nullptr)) : Ref();
  if (!stripped) return nullptr;
  // Uses Python's own int(): " 1 " is stripped to "1" and gives 1, "2" gives a number that matches
  // neither case below, and "yes" raises ValueError. The last two both leave value at -1.
  Ref number(PyObject_CallOneArg(reinterpret_cast<PyObject *>(&PyLong_Type), stripped.get()));
  int value = -1;
  if (number) {
    Ref zero(PyLong_FromLong(0)), one(PyLong_FromLong(1));
    if (!zero || !one) return nullptr;
    // Compared as Python objects, not converted to a C long, so a number with very many digits is
    // simply unequal to 0 and 1 and ends in the invalid-value message instead of an overflow
    // error.
    const int is0 = PyObject_RichCompareBool(number.get(), zero.get(), Py_EQ);
    if (is0 < 0) return nullptr;
    const int is1 = is0 ? 0 : PyObject_RichCompareBool(number.get(), one.get(), Py_EQ);
    if (is1 < 0) return nullptr;
    value = is0 ? 0 : (is1 ? 1 : -1);
  } else if (!vz::clear_expected(PyExc_ValueError)) {
    // Only a ValueError means bad text; another exception from int() is passed on to the caller.
    return nullptr;
  }
  if (value < 0) {
    // The message quotes the variable as it was set, before stripping.
    Ref text(PyUnicode_FromFormat(
        "Tried to start the default environment, but VIVAZADE_ALLOW_DEFAULTENV is set to an "
        "invalid value '%U'. It must be either 0 or 1.",
        raw.get()));
    return text ? vz::raise_velrix(0, text.get()) : nullptr;
  }
  return PyBool_FromLong(value);
}

// Returns the environment kept in cls._defaultenv, or creates and stores it on first need. The
// stored one is returned before the permission check, so VIVAZADE_ALLOW_DEFAULTENV matters only
// for creation.
PyObject *getdefaultenv(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("_getdefaultenv", {"cls", "create"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *cls = a[0];
  Ref current(PyObject_GetAttrString(cls, "_defaultenv"));
  if (!current) return nullptr;
  if (current.get() != Py_None) return current.release();
  // A left-out create counts as true. With a false create the caller gets None instead of a new
  // environment, and neither the permission nor the interactive flag is looked at.
  const int create = a[1] ? PyObject_IsTrue(a[1]) : 1;
  if (create < 0) return nullptr;
  if (!create) return vz::none();
  // A malformed setting raises inside this call and arrives here as a null result, hence ok is -1;
  // a plain 0 returns False and gets the error below.
  Ref allowed(PyObject_CallMethod(cls, "_allow_defaultenv", nullptr));
  const int ok = allowed ? PyObject_IsTrue(allowed.get()) : -1;
  if (ok < 0) return nullptr;
  if (!ok)
    return vz::raise_velrix(
        0, "Tried to start the default environment, but VIVAZADE_ALLOW_DEFAULTENV=0 is set");
  Ref flag(PyObject_GetAttrString(cls, "_velrix__interactive"));
  const int inter = flag ? PyObject_IsTrue(flag.get()) : -1;
  if (inter < 0) return nullptr;
  Ref logname(PyUnicode_FromString(inter ? "velrix.log" : ""));
  Ref envcls = logname ? vz::global("Env") : Ref();
  Ref env = envcls ? vz::env::call(envcls.get(), {}, {"logfilename", "isDefault"},
                                   {logname.get(), Py_True})
                   : Ref();
  // Stored only once Env has been constructed. If construction fails, _defaultenv is still None
  // and a later call tries again.
  if (!env || PyObject_SetAttrString(cls, "_defaultenv", env.get()) < 0) return nullptr;
  return PyObject_GetAttrString(cls, "_defaultenv");
}

// The (name, model) pairs of the main script's globals bound to a model
// that still has its solver model, in name order.  While no Model class is
// bound there are none.
PyObject *getmodels(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                    PyObject *kwnames) {
  static const vz::Signature sig("_getmodels", {"cls"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref result(PyList_New(0));
  if (!result) return nullptr;
  // Owning: the calls below run Python code, which may rebind Model.
  Ref model_cls = Ref::borrow(PyDict_GetItemString(PyModule_GetDict(vz::module()), "Model"));
  if (!model_cls) return PyErr_Occurred() ? nullptr : result.release();
  Ref sys = vz::global("sys");
  Ref modules = sys ? Ref(PyObject_GetAttrString(sys.get(), "modules")) : Ref();
  // Only names at the top level of the main script are searched: a model held in a list or in a
  // function's local variable is not found, and one bound to two names is listed twice.
  Ref main = modules ? Ref(PyMapping_GetItemString(modules.get(), "__main__")) : Ref();
  Ref inspect = main ? vz::global("inspect") : Ref();
  // getmembers returns (name, value) tuples sorted by name, which gives the result its order; the
  // tuples themselves go into the list.
  Ref members = inspect ? Ref(PyObject_CallMethod(inspect.get(), "getmembers", "O", main.get()))
                        : Ref();
  Ref it = members ? Ref(PyObject_GetIter(members.get())) : Ref();
  if (!it) return nullptr;
  while (Ref pair{PyIter_Next(it.get())}) {
    Ref value(PySequence_GetItem(pair.get(), 1));
    if (!value) return nullptr;
    const int is_model = PyObject_IsInstance(value.get(), model_cls.get());
    if (is_model < 0) return nullptr;
    if (!is_model) continue;
    Ref cmodel(PyObject_GetAttrString(value.get(), "_cmodel"));
    if (!cmodel) return nullptr;
    if (cmodel.get() != Py_None && PyList_Append(result.get(), pair.get()) < 0) return nullptr;
  }
  // PyIter_Next returns null both at the end and on an error, so only the pending exception tells
  // a complete list from a broken one.
  if (PyErr_Occurred()) return nullptr;
  return result.release();
}

// False can also mean that find failed, with the exception left set. Callers must test
// PyErr_Occurred before they rely on a false result.
bool has_wildcard(PyObject *name, const char *ch) {
  Ref pos(PyObject_CallMethod(name, "find", "s", ch));
  return pos && PyLong_AsLong(pos.get()) != -1;
}

// Resolves a wildcard name to one file, settles which environment to use, has the solver read the
// file, and hands the resulting model to the Python Model class.
PyObject *read(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("read", {"cls", "modelname", "env"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref name = Ref::borrow(a[1]);
  const bool star = has_wildcard(name.get(), "*");
  if (PyErr_Occurred()) return nullptr;
  // Only * and ? trigger the file search. "data[1].lp" goes to the solver unchanged, while in
  // "data[1]*.lp" glob also treats [1] as a pattern, matching the character 1.
  const bool wild = star || has_wildcard(name.get(), "?");
  if (PyErr_Occurred()) return nullptr;
  if (wild) {
    Ref glob = vz::global("glob");
    Ref found = glob ? Ref(PyObject_CallMethod(glob.get(), "glob", "O", name.get())) : Ref();
    if (!found) return nullptr;
    if (PyObject_Length(found.get()) > 0) {
      // One file is read even if several match. glob.glob promises no order, so callers who need a
      // particular file must give a pattern that matches it alone.
      name.reset(PySequence_GetItem(found.get(), 0));
      if (!name) return nullptr;
    } else {
      // A failed length call returns -1 and lands in this branch too, so it must be told apart
      // from an empty result.
      if (PyErr_Occurred()) return nullptr;
      // Prints the pattern through Python's print, so it follows a redirected sys.stdout; the
      // exception raised afterwards carries only the general message.
      Ref line(PyUnicode_FromFormat("No file matching '%S' found", a[1]));
      Ref builtins = line ? Ref(PyImport_ImportModule("builtins")) : Ref();
      if (!builtins || !Ref(PyObject_CallMethod(builtins.get(), "print", "O", line.get())))
        return nullptr;
      return vz::raise_velrix(0, "Unable to read model");
    }
  }
  // An explicit None is treated like a missing env. This comes after the file search, so a pattern
  // without matches fails before a default environment would be created.
  Ref env = Ref::borrow(a[2] ? a[2] : Py_None);
  if (env.get() == Py_None) {
    Ref cls = vz::global("velrix");
    env = cls ? Ref(PyObject_CallMethod(cls.get(), "_getdefaultenv", nullptr)) : Ref();
    if (!env) return nullptr;
  }
  VRXenv *cenv;
  // Declared outside the test below so that whatever solver_text stores in it lives until read
  // returns, past the VRXreadmodel call that uses fname.
  Ref holder;
  const char *fname;
  if (!vz::env::get_cenv(env.get(), &cenv) ||
      !vz::env::solver_text(name.get(), "file name", holder, &fname))
    return nullptr;
  VRXmodel *model = nullptr;
  // A nonzero return is a failure, and its message is fetched from the same environment. A zero
  // return with model still null is no error and gives None.
  if (VRXreadmodel(cenv, fname, &model)) {
    Ref text(vz::_get_env_errormsg_string(cenv));
    return text ? vz::raise_velrix(0, text.get()) : nullptr;
  }
  if (!model) return vz::none();
  // The raw pointer has to become a Python object before it can be passed as the cmodel keyword.
  Ref capsule(vz::wrap_ptr(model));
  Ref model_cls = capsule ? vz::global("Model") : Ref();
  if (!model_cls) return nullptr;
  return vz::env::call(model_cls.get(), {}, {"cmodel", "env"}, {capsule.get(), env.get()})
      .release();
}

// Prints what _getmodels finds, one line for each pair, and returns None; the list itself is not
// handed back.
PyObject *models(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("models", {"cls"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // When the warning filters turn DeprecationWarning into an exception, this returns -1 and
  // nothing is printed.
  if (PyErr_WarnEx(PyExc_DeprecationWarning, "The models() function is deprecated", 1) < 0)
    return nullptr;
  Ref cls = vz::global("velrix");
  Ref list = cls ? Ref(PyObject_CallMethod(cls.get(), "_getmodels", nullptr)) : Ref();
  Ref builtins = list ? Ref(PyImport_ImportModule("builtins")) : Ref();
  Ref print = builtins ? Ref(PyObject_GetAttrString(builtins.get(), "print")) : Ref();
  if (!print) return nullptr;
  // Prints one object and drops print's result; false means print raised and the exception is
  // pending.
  auto say = [&](PyObject *text) { return bool(Ref(PyObject_CallOneArg(print.get(), text))); };
  if (PyObject_Length(list.get()) == 0) {
    Ref text(PyUnicode_FromString("No models currently loaded"));
    return text && say(text.get()) ? vz::none() : nullptr;
  }
  Ref head(PyUnicode_FromString("Currently loaded models:"));
  if (!head || !say(head.get())) return nullptr;
  Ref it(PyObject_GetIter(list.get()));
  if (!it) return nullptr;
  while (Ref pair{PyIter_Next(it.get())}) {
    // PyTuple_GetItem lends its references, which stay valid because pair is held for the whole
    // pass. A model bound to m prints as "m : " followed by its str().
    Ref text(PyUnicode_FromFormat("%S : %S", PyTuple_GetItem(pair.get(), 0),
                                  PyTuple_GetItem(pair.get(), 1)));
    if (!text || !say(text.get())) return nullptr;
  }
  return PyErr_Occurred() ? nullptr : vz::none();
}

// disposeDefaultEnv(cls): closes the default environment, if any, and forgets it.
PyObject *dispose_default_env(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
  static const vz::Signature sig("disposeDefaultEnv", {"cls"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  vz::Ref env(PyObject_GetAttrString(a[0], "_defaultenv"));
  if (!env) return nullptr;
  // Makes repeated calls harmless: after a first disposal, the exit hook finds None here and does
  // nothing.
  if (env.get() == Py_None) return vz::none();
  // Closing comes before forgetting. If close raises, _defaultenv still refers to the environment
  // and the exception reaches the caller.
  vz::Ref r(PyObject_CallMethod(env.get(), "close", nullptr));
  if (!r) return nullptr;
  // From here on _getdefaultenv sees no environment and creates a new one when asked.
  if (PyObject_SetAttrString(a[0], "_defaultenv", Py_None) < 0) return nullptr;
  return vz::none();
}

// The exit hook: marks the exit and releases the default environment.
PyObject *cleanup(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                  PyObject *kwnames) {
  static const vz::Signature sig("_cleanup", {});
  if (!sig.bind(args, nargs, kwnames)) return nullptr;
  vz::Ref cls = vz::global("velrix");
  // Set before the disposal, so code that runs while the environment closes already finds _exiting
  // true. The class is looked up by its global name because the hook receives no arguments.
  if (!cls || PyObject_SetAttrString(cls.get(), "_exiting", Py_True) < 0) return nullptr;
  return PyObject_CallMethod(cls.get(), "disposeDefaultEnv", nullptr);
}

// Returns the solver library's version as a tuple of three integers, in the order major, minor,
// technical. No environment is needed.
PyObject *version(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                  PyObject *kwnames) {
  static const vz::Signature sig("version", {"cls"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  int major = 0, minor = 0, technical = 0;
  VRXversion(&major, &minor, &technical);
  return Py_BuildValue("(iii)", major, minor, technical);
}

// Takes the library's C string through a bytes object and converts that to str.
PyObject *platform(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                   PyObject *kwnames) {
  static const vz::Signature sig("platform", {"cls"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  vz::Ref text(vz::bytes_from_cstr(VRXplatform()));
  if (!text) return nullptr;
  return vz::text::to_str(text.get()).release();
}

// Passes the library's answer on as a Python int, not as a bool.
PyObject *iscontainer(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("_iscontainer", {"cls"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return PyLong_FromLong(VRXisContainer());
}

// These definitions live at namespace scope because CPython function objects keep a pointer to
// their PyMethodDef; a local one would dangle once the class is in use.
PyMethodDef interactive_def = VZ_METHOD("interactive", interactive, nullptr);
PyMethodDef allow_defaultenv_def = VZ_METHOD("_allow_defaultenv", allow_defaultenv, nullptr);
PyMethodDef getdefaultenv_def = VZ_METHOD("_getdefaultenv", getdefaultenv, nullptr);
PyMethodDef getmodels_def = VZ_METHOD("_getmodels", getmodels, nullptr);
PyMethodDef read_def = VZ_METHOD("read", read, nullptr);
PyMethodDef models_def = VZ_METHOD("models", models, nullptr);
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
  // Registered without extra arguments, so atexit calls the function with none, as the empty
  // signature of _cleanup requires.
  return PyObject_CallOneArg(reg.get(), fn.get());
}

// Makes collections.abc.Iterable available as a module global; false means the import, the lookup
// or the binding failed.
bool bind_iterable() {
  vz::Ref abc(PyImport_ImportModule("collections.abc"));
  vz::Ref it = abc ? vz::Ref(PyObject_GetAttrString(abc.get(), "Iterable")) : vz::Ref();
  return it && vz::set_global("Iterable", it.get());
}

}  // namespace

namespace vz::body {

// Builds the class and the module globals its methods look up by name when they are called, then
// adds the help, default environment and parameter functions. It stops at the first step that
// fails and returns false.
bool define_velrix() {
  if (!bind_iterable()) return false;
  Ref var(PyUnicode_FromString("VIVAZADE_ALLOW_DEFAULTENV"));
  if (!var || !set_global("ALLOW_DEFAULTENV_VAR", var.get())) return false;

  ClassBuilder cls("velrix");
  // None in _defaultenv means that no default environment exists; _getdefaultenv and
  // disposeDefaultEnv test for exactly that object. The methods reach __interactive as
  // _velrix__interactive, the name Python's mangling gives it in this class.
  cls.attr("__interactive", Py_NewRef(Py_False))
      .attr("_defaultenv", Py_NewRef(Py_None))
      .attr("_exiting", Py_NewRef(Py_False));
  // _allow_defaultenv is static because its signature takes no arguments; as a class method it
  // would be passed cls and fail to bind. Its neighbours name cls as their first parameter.
  cls.classmethod(&interactive_def)
      .staticmethod(&allow_defaultenv_def)
      .classmethod(&getdefaultenv_def)
      .classmethod(&getmodels_def);
  // This also registers the exit hook, before the class is built. That works because _cleanup
  // looks up velrix only when it runs.
  cls.attr("_cleanup", registered_cleanup());
  cls.classmethod(&version_def)
      .classmethod(&platform_def)
      .classmethod(&iscontainer_def)
      .classmethod(&read_def)
      .classmethod(&models_def)
      .classmethod(&dispose_default_env_def);
  // The function groups below are defined only after the class has been built, and && keeps their
  // order and stops at the first failure.
  if (!cls.build()) return false;
  return vz::env::define_help_functions() && vz::env::define_default_env_functions() &&
         // quicksum is bound here, between disposeDefaultEnv and getParamInfo.
         vz::env::define_param_functions();
}

}  // namespace vz::body
