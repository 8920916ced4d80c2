// Env: one solver environment.  Its life cycle (creation, start, disposal),
// notices, communication statistics and tuning environments live here; the
// parameter methods are in envparams.cpp.
#include "env/envparams.hpp"
#include "env/envutil.hpp"
#include "env/logcallback.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

#include <vector>

namespace {

using vz::Ref;

const char kEnvDoc[] =
    "\n"
    "  Velrix environment object.  Methods on this object are:\n"
    "    readParams(filename): Read a set of parameter settings from a file.\n"
    "    resetParams(): Reset all parameters to their default values.\n"
    "    setParam(paramname, newval): Set a parameter to a new value.\n"
    "    writeParams(filename): Write the current parameter settings to a file.\n"
    "\n"
    "  Additional help can be obtained on any of these methods (e.g.,\n"
    "  help(Env.setParam)).  A list of all available parameters can be\n"
    "  obtained by typing 'help(VRX.param)'.\n"
    "  ";

const char kDisposeDoc[] =
    "\n"
    "    ROUTINE:\n"
    "      dispose()\n"
    "\n"
    "    PURPOSE:\n"
    "      Free all resources associated with this Env object.\n"
    "\n"
    "    ARGUMENTS:\n"
    "      None.\n"
    "\n"
    "    RETURN VALUE:\n"
    "      None.\n"
    "\n"
    "    EXAMPLE:\n"
    "      env.dispose()\n"
    "\n"
    "    NOTES:\n"
    "      Dispose of all models created in this environment before disposing\n"
    "      of this Env object.\n"
    "\n"
    "      After this method is called, this Env object must no longer be used.\n"
    "    ";

const char kCloseDoc[] =
    "\n"
    "    ROUTINE:\n"
    "      close()\n"
    "\n"
    "    PURPOSE:\n"
    "      Synonymous to Env.dispose().\n"
    "    ";

// Shared by the two tuning help texts. It stops after the last example line without a closing
// indent, so discardTuneEnvs can add one more line to the example.
#define VZ_TUNE_EXAMPLE                      \
  "    EXAMPLE:\n"                           \
  "      env0 = env.getTuneEnv(0)\n"         \
  "      env1 = env.getTuneEnv(1)\n"         \
  "\n"                                       \
  "      env0.setParam('Method', 0)\n"       \
  "      env1.setParam('Method', 1)\n"       \
  "\n"                                       \
  "      env.tuneModels(models)\n"

const char kGetTuneEnvDoc[] =
    "\n"
    "    ROUTINE:\n"
    "      getTuneEnv(num)\n"
    "\n"
    "    PURPOSE:\n"
    "      Retrieve a tune environment. ....\n"
    "\n"
    "    ARGUMENTS:\n"
    "      Tune environment number.\n"
    "\n"
    "    RETURN VALUE:\n"
    "      An Env object.\n"
    "\n" VZ_TUNE_EXAMPLE "    ";

const char kDiscardTuneEnvsDoc[] =
    "\n"
    "    ROUTINE:\n"
    "      discardTuneEnvs()\n"
    "\n"
    "    PURPOSE:\n"
    "\n"
    "      Discard tune environments previously created through\n"
    "      getTuneEnv(), thus restoring the optimizer\n"
    "      to its default behavior.\n"
    "\n"
    "    ARGUMENTS:\n"
    "      None.\n"
    "\n"
    "    RETURN VALUE:\n"
    "      None.\n"
    "\n" VZ_TUNE_EXAMPLE
    "\n"
    "      env.discardTuneEnvs()\n"
    "    ";

// Stores a real Python bool as an ordinary attribute of the object. On failure it returns false
// with the exception set, so callers chain these calls with ||.
bool set_flag(PyObject *self, const char *name, bool value) {
  PyObject *key = vz::interned(name);
  return key && PyObject_SetAttr(self, key, value ? Py_True : Py_False) == 0;
}

// Whether a parameter name given to the constructor names a switch of the
// log's output (OutputFlag, LogToConsole, in any case).  -1 on error.
int is_output_switch(PyObject *name) {
  // A name that is not a string counts as no switch, so it is handed to setParam in the second
  // pass like other entries.
  if (!PyUnicode_Check(name)) return 0;
  Ref folded(PyObject_CallMethod(name, "casefold", nullptr));
  if (!folded) return -1;
  return PyUnicode_CompareWithASCIIString(folded.get(), "outputflag") == 0 ||
         PyUnicode_CompareWithASCIIString(folded.get(), "logtoconsole") == 0;
}

// __new__(cls, *args, **kwargs): the instance has _cenv before __init__
// runs, so a failed construction is finalised without a solver call.
PyObject *env_new(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *) {
  // Registered as a static method, so the class arrives as args[0] and the first C parameter goes
  // unused. The constructor's other arguments are ignored here, since __init__ binds them.
  if (nargs < 1) {
    PyErr_SetString(PyExc_TypeError, "__new__() missing required argument 'cls'");
    return nullptr;
  }
  // Only the class is passed on: object.__new__ raises TypeError for extra arguments when a class
  // overrides __new__.
  Ref obj(PyObject_CallMethod(reinterpret_cast<PyObject *>(&PyBaseObject_Type), "__new__",
                              "O", args[0]));
  if (!obj || PyObject_SetAttr(obj.get(), vz::names::_cenv, Py_None) < 0) return nullptr;
  return obj.release();
}

// __init__ run again on an Env that still holds an environment it owns frees
// that environment first, as dispose() does; the new one would otherwise
// replace the only handle to it.  A wrapping Env keeps what it wraps.
bool dispose_previous(PyObject *self) {
  Ref cenv(PyObject_GetAttr(self, vz::names::_cenv));
  // A missing _cenv means there is nothing to free, so the AttributeError is cleared; other errors
  // stop the construction.
  if (!cenv) {
    if (!vz::clear_expected(PyExc_AttributeError)) return false;
    return true;
  }
  if (cenv.get() == Py_None) return true;
  return static_cast<bool>(vz::env::call_method(self, "dispose", {}));
}

// Either wraps the environment given as cenv, or creates one, sets its log file and log callback,
// applies params and starts it unless empty is true. Once the handle is in _cenv, a failing step
// just returns and leaves the freeing to dispose().
PyObject *env_init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig(
      "__init__", {"self", "logfilename", "empty", "params", "cenv", "isDefault"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  // Must come before the flags are reset, because dispose() reads _user and _default as the
  // previous construction left them. With _user already set to true, an Env that only wraps an
  // environment would free it.
  if (!dispose_previous(self)) return nullptr;
  if (!set_flag(self, "_default", false) ||
      PyObject_SetAttr(self, vz::names::_cenv, Py_None) < 0 || !set_flag(self, "_user", true) ||
      !set_flag(self, "_empty", false))
    return nullptr;
  // Wrapping ignores the other constructor arguments. _user false makes dispose() leave the
  // environment alone, and _empty stays false, so _message writes to its solver log.
  if (a[4] && a[4] != Py_None) {
    if (PyObject_SetAttr(self, vz::names::_cenv, a[4]) < 0 || !set_flag(self, "_user", false))
      return nullptr;
    return vz::none();
  }
  // Stays true while the environment is being set up, so that _message prints notices itself until
  // the start.
  if (!set_flag(self, "_empty", true)) return nullptr;

  int major, minor, technical;
  if (!vz::env::vrx_int("VERSION_MAJOR", &major) ||
      !vz::env::vrx_int("VERSION_MINOR", &minor) ||
      !vz::env::vrx_int("VERSION_TECHNICAL", &technical))
    return nullptr;
  VRXenv *env = nullptr;
  int rc = VRXemptyenvadvinternal(&env, 0, major, minor, technical, nullptr, nullptr,
                                  nullptr, nullptr, 0, 0, nullptr);
  Ref cenv(vz::wrap_ptr(env));
  // Until the capsule is stored in _cenv, dispose() cannot find the environment, so this failure
  // path and the next free it directly.
  if (!cenv) {
    VRXfreeenv(env);
    return nullptr;
  }
  // Stored before the code is looked at: the error message then comes from
  // this environment, and finalisation frees it.
  if (PyObject_SetAttr(self, vz::names::_cenv, cenv.get()) < 0) {
    VRXfreeenv(env);
    return nullptr;
  }
  if (rc) return vz::raise_velrix(rc, self);

  Ref logholder;
  const char *logfile;
  Ref empty_text;
  PyObject *logname = a[1];
  // Only an omitted name is replaced by empty text; an explicit None goes to solver_text like any
  // other value. logholder and empty_text live until the function returns, so they outlast the use
  // of logfile.
  if (!logname) {
    empty_text.reset(PyUnicode_FromString(""));
    if (!empty_text) return nullptr;
    logname = empty_text.get();
  }
  if (!vz::env::solver_text(logname, "log file name", logholder, &logfile)) return nullptr;
  if ((rc = VRXsetstrparam(env, "LogFile", logfile))) return vz::raise_velrix(rc, self);
  // Registered before the parameters are applied and the environment starts, so the callback is
  // already in place for log output from those steps.
  if ((rc = VRXsetlogcallbackfuncenv(env, vz::env::logcallbackstub, nullptr)))
    return vz::raise_velrix(rc, self);

  if (a[3] && a[3] != Py_None) {
    // The dictionary is applied in its own order, except that the switches
    // of the log's output come first: a "Set parameter" line of an entry
    // written before OutputFlag 0 would otherwise still be printed.
    Ref items(PyObject_CallMethod(a[3], "items", nullptr));
    // The items are copied into a list because they are walked twice, and so that later changes to
    // the dictionary do not affect the loop.
    Ref list = items ? Ref(PySequence_List(items.get())) : Ref();
    if (!list) return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(list.get());
    // With {"Method": 1, "OutputFlag": 0, "Threads": 2}, the first pass applies OutputFlag and the
    // second applies Method and then Threads.
    for (int pass = 0; pass < 2; ++pass) {
      for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = PyList_GET_ITEM(list.get(), i);
        Ref name(PySequence_GetItem(item, 0));
        Ref value = name ? Ref(PySequence_GetItem(item, 1)) : Ref();
        if (!value) return nullptr;
        const int output = is_output_switch(name.get());
        if (output < 0) return nullptr;
        // output is 0 or 1 here and pass == 0 compares as 1 or 0, so each entry is applied in
        // exactly one of the two passes.
        if (output != (pass == 0)) continue;
        // Called through the object, so a subclass that overrides setParam sees these settings
        // too. The first failing entry ends the construction.
        if (!vz::env::call_method(self, "setParam", {name.get(), value.get()})) return nullptr;
      }
    }
  }
  const int empty = a[2] ? PyObject_IsTrue(a[2]) : 0;
  if (empty < 0) return nullptr;
  // An empty environment has its log file, callback and parameters set but is not started; _empty
  // remains true until start() is called.
  if (empty) return vz::none();

  if (!set_flag(self, "_empty", false)) return nullptr;
  if ((rc = VRXstartenv(env))) {
    // Not started: the object says so, as after a failed start().
    if (!set_flag(self, "_empty", true)) return nullptr;
    return vz::raise_velrix(rc, self);
  }
  // Set only after a successful start, so a default environment that failed to start is disposed
  // of without the notice and without closing models.
  const int is_default = a[5] ? PyObject_IsTrue(a[5]) : 0;
  if (is_default < 0) return nullptr;
  if (is_default && !set_flag(self, "_default", true)) return nullptr;
  return vz::none();
}

PyObject *env_del(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__del__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // Finalisation runs close(), which runs dispose(), each looked up on the object so that
  // overrides take part. After an explicit dispose() this does nothing more, because _cenv is
  // None.
  return vz::env::call_method(a[0], "close", {}).release();
}

PyObject *env_message(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("_message", {"self", "msg"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  VRXenv *env;
  if (!vz::env::get_cenv(self, &env)) return nullptr;
  if (!env) return vz::none();  // a disposed environment has no log
  Ref empty(PyObject_GetAttr(self, vz::names::_empty));
  const int is_empty = empty ? PyObject_IsTrue(empty.get()) : -1;
  if (is_empty < 0) return nullptr;
  if (!is_empty) {
    Ref nl(PyUnicode_FromString("\n"));
    // The solver log gets its line end from here, so "abc" is sent as "abc\n". The print branch
    // below passes the bare message, as print adds its own newline.
    Ref line = nl ? Ref(PyNumber_Add(a[1], nl.get())) : Ref();
    Ref holder;
    const char *text;
    if (!line || !vz::env::solver_text(line.get(), "message", holder, &text)) return nullptr;
    VRXmsg(env, text);
    return vz::none();
  }
  // Not started yet: the solver log is not running, so the notice is
  // printed here, unless output is switched off.
  Ref name(PyUnicode_FromString("outputflag"));
  Ref info = name ? vz::env::call_method(self, "_getParamInfo", {name.get()}) : Ref();
  // Item 2 of the parameter information is the current value, the same item that add_change
  // compares with the default. It is tested against 0 as a Python object.
  Ref value = info ? Ref(PySequence_GetItem(info.get(), 2)) : Ref();
  if (!value) return nullptr;
  Ref zero(PyLong_FromLong(0));
  const int on = zero ? PyObject_RichCompareBool(value.get(), zero.get(), Py_NE) : -1;
  if (on < 0) return nullptr;
  if (on) {
    // Using Python's print sends the notice to the current sys.stdout, so redirected output
    // catches it.
    Ref builtins(PyImport_ImportModule("builtins"));
    Ref print = builtins ? Ref(PyObject_GetAttrString(builtins.get(), "print")) : Ref();
    if (!print || !Ref(PyObject_CallOneArg(print.get(), a[1]))) return nullptr;
  }
  return vz::none();
}

PyObject *env_commstats(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("_getCommStats", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  VRXenv *env;
  if (!vz::env::get_cenv(a[0], &env)) return nullptr;
  // A figure that the call does not fill in is reported as -1.0.
  double v[6] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
  VRXgetcommstats(env, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  return Py_BuildValue("{sdsdsdsdsdsd}", "recvtime", v[0], "recvbytes", v[1], "recvmsgs",
                       v[2], "sendtime", v[3], "sendbytes", v[4], "sendmsgs", v[5]);
}

PyObject *env_start(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("start", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  VRXenv *env;
  // The flag is touched only once live_cenv has succeeded. It is cleared before the start, so a
  // notice sent meanwhile goes to the solver log, and is set back to true if the start fails.
  if (!vz::env::live_cenv(self, &env) || !set_flag(self, "_empty", false)) return nullptr;
  if (int rc = VRXstartenv(env)) {
    if (!set_flag(self, "_empty", true)) return nullptr;
    return vz::raise_velrix(rc, self);
  }
  // Returning a new reference to the object itself allows env = Env(empty=True).start().
  return Py_NewRef(self);
}

// Reads an attribute's truth value into out, as 1 or 0, or -1 when the lookup or the test raises.
// Also used on a class, for _exiting.
bool truth_attr(PyObject *obj, const char *name, int *out) {
  PyObject *key = vz::interned(name);
  Ref v(key ? PyObject_GetAttr(obj, key) : nullptr);
  *out = v ? PyObject_IsTrue(v.get()) : -1;
  return *out >= 0;
}

// Frees the environment only if this object owns it. An Env already disposed of, or one wrapping a
// given environment, returns None without an error, so repeated calls and the call from __del__
// are harmless.
PyObject *env_dispose(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("dispose", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  VRXenv *env;
  int user, is_default;
  if (!vz::env::get_cenv(self, &env)) return nullptr;
  if (!env) return vz::none();
  // Read after the null check, so an object whose construction ended before its flags were set can
  // still be finalised.
  if (!truth_attr(self, "_user", &user)) return nullptr;
  if (!user) return vz::none();
  if (!truth_attr(self, "_default", &is_default)) return nullptr;
  if (is_default) {
    Ref cls = vz::env::velrix_class();
    int exiting;
    if (!cls || !truth_attr(cls.get(), "_exiting", &exiting)) return nullptr;
    if (!exiting) {
      // The notice has to go out before VRXfreeenv, since it is written to this environment's own
      // log.
      Ref text(PyUnicode_FromString("Freeing default Velrix environment\n"));
      Ref holder;
      const char *msg;
      if (!text || !vz::env::solver_text(text.get(), "message", holder, &msg)) return nullptr;
      VRXmsg(env, msg);
    } else {
      // At exit the main script's models go first, while their
      // environment still exists.
      Ref models = vz::env::main_models();
      Ref it = models ? Ref(PyObject_GetIter(models.get())) : Ref();
      if (!it) return nullptr;
      while (Ref pair{PyIter_Next(it.get())}) {
        // Each entry is a pair whose second item is the model. If closing one fails, the function
        // returns before the free, so the environment stays usable and _cenv keeps its handle.
        Ref model(PySequence_GetItem(pair.get(), 1));
        if (!model || !vz::env::call_method(model.get(), "close", {})) return nullptr;
      }
      // PyIter_Next returns null both at the end and on an error, so only this check tells the two
      // apart.
      if (PyErr_Occurred()) return nullptr;
    }
  }
  VRXfreeenv(env);
  // Clearing the handle makes the next dispose() return early and not free the same environment
  // twice.
  if (PyObject_SetAttr(self, vz::names::_cenv, Py_None) < 0) return nullptr;
  return vz::none();
}

PyObject *env_close(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("close", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // Goes through the method lookup, so a subclass that overrides dispose() has its version run by
  // close(), __del__ and a with block that ends in close().
  return vz::env::call_method(a[0], "dispose", {}).release();
}

PyObject *env_tunemodels(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  static const vz::Signature sig("tuneModels", {"self", "models"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  VRXenv *env;
  if (!vz::env::live_cenv(a[0], &env)) return nullptr;
  // Taking the length first means that models must be a sized collection; a generator raises
  // TypeError here. The limit below exists because the solver takes the count as an int.
  const Py_ssize_t n = PyObject_Length(a[1]);
  if (n < 0) return nullptr;
  if (n > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return nullptr;
  }
  std::vector<VRXmodel *> ptrs;
  ptrs.reserve(static_cast<size_t>(n));
  Ref it(PyObject_GetIter(a[1]));
  if (!it) return nullptr;
  while (Ref model{PyIter_Next(it.get())}) {
    // The solver needs the raw model pointers, taken from each object's _cmodel. One element
    // without a valid handle ends the call before any tuning begins.
    Ref cmodel(PyObject_GetAttr(model.get(), vz::names::_cmodel));
    VRXmodel *m;
    if (!cmodel || !vz::get_ptr(cmodel.get(), &m)) return nullptr;
    ptrs.push_back(m);
  }
  if (PyErr_Occurred()) return nullptr;
  // The count comes from the pointers collected, not from the length asked for earlier, so it
  // matches the array even if the two differ.
  if (int rc = VRXtunemodels(env, static_cast<int>(ptrs.size()), ptrs.data()))
    return vz::raise_velrix(rc, a[0]);
  return vz::none();
}

PyObject *env_gettuneenv(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  static const vz::Signature sig("getTuneEnv", {"self", "num"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref zero(PyLong_FromLong(0));
  // Compared as a Python integer before the conversion, so a value such as -2**40 gives this
  // message and not a conversion error.
  const int negative = zero ? PyObject_RichCompareBool(a[1], zero.get(), Py_LT) : -1;
  if (negative < 0) return nullptr;
  if (negative) return vz::raise_velrix(-1, "Environment number must be non-negative");
  int num;
  VRXenv *env;
  if (!vz::to_int32(a[1], &num) || !vz::env::live_cenv(a[0], &env)) return nullptr;
  VRXenv *tune = VRXgettuneenv(env, num);
  // A null result is reported to Python as None, without an exception.
  if (!tune) return vz::none();
  Ref capsule(vz::wrap_ptr(tune));
  Ref cls = capsule ? vz::global("Env") : Ref();
  if (!cls) return nullptr;
  // Passing cenv selects the wrapping branch of __init__, which sets _user to false. Disposing of
  // the returned Env therefore does not free the tune environment.
  return vz::env::call(cls.get(), {}, {"cenv"}, {capsule.get()}).release();
}

PyObject *env_discardtuneenvs(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
  static const vz::Signature sig("discardTuneEnvs", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  VRXenv *env;
  if (!vz::env::live_cenv(a[0], &env)) return nullptr;
  VRXdiscardtuneenvs(env);
  return vz::none();
}

// These definitions need static storage, because a Python function object keeps a pointer to its
// PyMethodDef for as long as it lives. A null text leaves the method without a docstring.
PyMethodDef new_def = VZ_METHOD("__new__", env_new, nullptr);
PyMethodDef init_def = VZ_METHOD("__init__", env_init, nullptr);
PyMethodDef del_def = VZ_METHOD("__del__", env_del, nullptr);
PyMethodDef message_def = VZ_METHOD("_message", env_message, nullptr);
PyMethodDef commstats_def = VZ_METHOD("_getCommStats", env_commstats, nullptr);
PyMethodDef start_def = VZ_METHOD("start", env_start, nullptr);
PyMethodDef dispose_def = VZ_METHOD("dispose", env_dispose, kDisposeDoc);
PyMethodDef close_def = VZ_METHOD("close", env_close, kCloseDoc);
PyMethodDef tunemodels_def = VZ_METHOD("tuneModels", env_tunemodels, nullptr);
PyMethodDef gettuneenv_def = VZ_METHOD("getTuneEnv", env_gettuneenv, kGetTuneEnvDoc);
PyMethodDef discardtuneenvs_def =
    VZ_METHOD("discardTuneEnvs", env_discardtuneenvs, kDiscardTuneEnvsDoc);

}  // namespace

namespace vz::body {

// Puts the life cycle methods defined here and the parameter methods from vz::env::params into one
// Python class. __new__ is added as a static method because env_new expects the class as its first
// argument; the others receive the instance there. Returns false if the class cannot be built.
bool define_env() {
  namespace p = vz::env::params;
  ClassBuilder cls("Env", kEnvDoc);
  cls.staticmethod(&new_def)
      .method(&init_def)
      .method(&del_def)
      .method(&p::repr_def)
      .method(&vz::env::enter_def)
      .method(&vz::env::exit_def)
      .method(&p::paramlist_def)
      .method(&message_def)
      .method(&p::getparaminfo_def)
      .method(&commstats_def)
      .method(&p::setone_def)
      .method(&p::getparam_def)
      .method(&p::setparam_def)
      .method(&p::resetparams_def)
      .method(&p::readparams_def)
      .method(&p::writeparams_def)
      .method(&start_def)
      .method(&dispose_def)
      .method(&close_def)
      .method(&tunemodels_def)
      .method(&gettuneenv_def)
      .method(&discardtuneenvs_def);
  return static_cast<bool>(cls.build());
}

}  // namespace vz::body
