// Module-level functions for scripts and interactive use: thin forwarders
// to velrix and to the default environment, looked up at every call.
#include "env/envutil.hpp"
#include "env/functions.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace {

using vz::Ref;

// Lays out only the first two sections; rest supplies the others, each line with its own
// indentation and newline. All arguments must be string literals, because the macro joins them at
// compile time.
#define VZ_FDOC(routine, purpose, rest) \
  "\n"                                  \
  "  ROUTINE:\n"                        \
  "    " routine "\n"                   \
  "\n"                                  \
  "  PURPOSE:\n"                        \
  "    " purpose "\n"                   \
  "\n" rest "  "

const char kSystemDoc[] = VZ_FDOC(
    "system(command)", "Issue a system shell command.",
    "  ARGUMENTS:\n"
    "    command: The command to pass to the system shell.\n"
    "\n"
    "  EXAMPLE:\n"
    "    system(\"ls\")\n"
    "    system(\"rm junk.mps\")\n");

const char kReadDoc[] = VZ_FDOC(
    "read(filename, env=None)", "Read an optimization model from a file.",
    "  ARGUMENTS:\n"
    "    filename: Path to an MPS or LP file.\n"
    "    env: Environment in which to create the model (optional).  The\n"
    "         default environment is used when it is None.\n"
    "\n"
    "  RETURN VALUE:\n"
    "    A Model object.\n"
    "\n"
    "  EXAMPLE:\n"
    "    m = read(\"afiro.mps\")\n"
    "    m.optimize()\n"
    "\n"
    "  NOTES:\n"
    "    The file type follows from the suffix: .lp, .mps, .rew or .rlp,\n"
    "    optionally followed by .gz or .bz2 for a compressed file.  The name\n"
    "    may contain the '*' and '?' wildcards; the first matching file is\n"
    "    read.\n");

const char kModelsDoc[] = VZ_FDOC("models()", "Provide a list of currently loaded models.",
                                  "  ARGUMENTS:\n"
                                  "    None.\n"
                                  "\n"
                                  "  EXAMPLE:\n"
                                  "    models()\n");

const char kDisposeDefaultEnvDoc[] = VZ_FDOC("disposeDefaultEnv()",
                                             "Release default Velrix environment.",
                                             "  ARGUMENTS:\n"
                                             "    None.\n"
                                             "\n"
                                             "  EXAMPLE:\n"
                                             "    disposeDefaultEnv()\n");

// The six values named here are the first six of the tuple that Env's _getParamInfo builds;
// get_param_info cuts off the flags that follow them.
const char kGetParamInfoDoc[] = VZ_FDOC(
    "getParamInfo(paramname)", "Get information about a parameter.",
    "  ARGUMENTS:\n"
    "    paramname: String containing the name of the parameter.\n"
    "\n"
    "  RETURN VALUE:\n"
    "    A tuple of the parameter's name, type, current value, minimum,\n"
    "    maximum and default value.\n"
    "\n"
    "  EXAMPLE:\n"
    "    (name, type, curr, min, max, default) = getParamInfo('TimeLimit')\n"
    "\n"
    "  NOTES:\n"
    "    The parameter name may contain '*' and '?' wildcards.  Use\n"
    "    Model.getParamInfo() for the settings of one model, and\n"
    "    paramHelp() for more information on the parameters.\n");

// The wildcards and the word "default" described here are handled by the environment's own
// setParam, not by the forwarder below.
const char kSetParamDoc[] = VZ_FDOC(
    "setParam(paramname, newvalue)", "Set a parameter to a new value.",
    "  ARGUMENTS:\n"
    "    paramname: String containing the name of the parameter.\n"
    "    newvalue: The new value; it must suit the type of the parameter.\n"
    "              The text \"default\" reverts the parameter to its default\n"
    "              value.\n"
    "\n"
    "  EXAMPLE:\n"
    "    setParam(\"NodeLimit\", 100)\n"
    "    setParam(\"TimeLimit\", \"default\")\n"
    "\n"
    "  NOTES:\n"
    "    The parameter name may contain '*' and '?' wildcards.  Use\n"
    "    Model.setParam() to change the parameters of one model, and\n"
    "    paramHelp() for more information on the parameters.\n");

const char kResetParamsDoc[] = VZ_FDOC("resetParams()",
                                       "Reset all parameters to their default values.",
                                       "  ARGUMENTS:\n"
                                       "    None.\n"
                                       "\n"
                                       "  EXAMPLE:\n"
                                       "    resetParams()\n");

const char kReadParamsDoc[] = VZ_FDOC(
    "readParams(filename)", "Read a set of parameter settings from a file.",
    "  ARGUMENTS:\n"
    "    filename: Name of the parameter file.\n"
    "\n"
    "  EXAMPLE:\n"
    "    readParams(\"velrix.prm\")\n"
    "\n"
    "  NOTES:\n"
    "    The file holds name-value pairs, one per line.  A line beginning\n"
    "    with a hash sign (#) is ignored.  For example:\n"
    "\n"
    "      # Velrix parameter settings\n"
    "      TimeLimit      100\n"
    "      IterationLimit 1000\n");

const char kWriteParamsDoc[] = VZ_FDOC(
    "writeParams(filename)", "Write non-default parameter settings to a file.",
    "  ARGUMENTS:\n"
    "    filename: Name of the parameter file.\n"
    "\n"
    "  EXAMPLE:\n"
    "    writeParams(\"changed.prm\")\n"
    "\n"
    "  NOTES:\n"
    "    The file then holds one name-value pair per line for each\n"
    "    parameter whose value is not its default.\n");

// The method name should be a string literal, because call_method caches its interned form by
// address. A reused buffer holding different names could be given the wrong one.
Ref velrix_call(const char *method, std::initializer_list<PyObject *> args) {
  Ref cls = vz::env::velrix_class();
  return cls ? vz::env::call_method(cls.get(), method, args) : Ref();
}

// Passes no create argument, unlike default_env_if_any, which passes False, so velrix's own
// default for that argument applies. An empty Ref means the call raised.
Ref default_env() { return velrix_call("_getdefaultenv", {}); }

PyObject *system(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("system", {"command"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // Comes before the command is run: if the user's warning filter turns deprecations into errors,
  // this returns below zero and nothing is executed. Level 1 places the warning at the Python line
  // that called system().
  if (PyErr_WarnEx(PyExc_DeprecationWarning,
                   "vivazade.system() is deprecated, use os.system() instead", 1) < 0)
    return nullptr;
  Ref os = vz::global("os");
  // The command's exit status is dropped, so the caller gets None even when the command itself
  // reports failure.
  if (!os || !Ref(PyObject_CallMethod(os.get(), "system", "O", a[0]))) return nullptr;
  return vz::none();
}

PyObject *read(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  // The final 1 is the number of required arguments, which leaves env optional.
  static const vz::Signature sig("read", {"filename", "env"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // An omitted env leaves its slot null, and a null must not enter an argument vector, so None
  // takes its place. Passing None explicitly therefore has the same effect as leaving the argument
  // out.
  return velrix_call("read", {a[0], a[1] ? a[1] : Py_None}).release();
}

PyObject *models(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  // With no parameters there are no slots to fill; bind only has to reject any arguments that are
  // given.
  static const vz::Signature sig("models", {});
  if (!sig.bind(args, nargs, kwnames)) return nullptr;
  return velrix_call("models", {}).release();
}

PyObject *dispose_default_env(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
  static const vz::Signature sig("disposeDefaultEnv", {});
  if (!sig.bind(args, nargs, kwnames)) return nullptr;
  return velrix_call("disposeDefaultEnv", {}).release();
}

// Works in two steps on one default environment: _paramlist resolves the name, then _getParamInfo
// describes it. If "TimeL*" gives the list ["TimeLimit"], the second call receives "TimeLimit",
// and the seven-field tuple it returns is cut to six, dropping the flags.
PyObject *get_param_info(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  static const vz::Signature sig("getParamInfo", {"paramname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // The name may be a pattern with one match, as the help text says; no
  // match or several are errors that name the cause.
  Ref env = default_env();
  Ref list = env ? vz::env::call_method(env.get(), "_paramlist", {a[0]}) : Ref();
  // -1 stands both for a missing environment or list and for a failed length, so a single test
  // returns the pending exception.
  const Py_ssize_t n = list ? PyObject_Length(list.get()) : -1;
  if (n < 0) return nullptr;
  if (n >= 2) {
    Ref text(PyUnicode_FromFormat("Multiple matching parameters: %S", list.get()));
    return text ? vz::raise_velrix(0, text.get()) : nullptr;
  }
  // With no match the caller's name is passed on unchanged, and _getParamInfo gives the final
  // answer on it.
  Ref name = n == 1 ? Ref(PySequence_GetItem(list.get(), 0)) : Ref::borrow(a[0]);
  Ref info = name ? vz::env::call_method(env.get(), "_getParamInfo", {name.get()}) : Ref();
  if (!info) return nullptr;
  // A name no parameter has gives None, whose slice is Python's TypeError.
  return PySequence_GetSlice(info.get(), 0, 6);
}

// The default environment's method `name` with the given arguments; None.
PyObject *on_default_env(const char *name, std::initializer_list<PyObject *> args) {
  Ref env = default_env();
  // The method's own result is released at once; only whether the call succeeded matters here.
  if (!env || !vz::env::call_method(env.get(), name, args)) return nullptr;
  return vz::none();
}

// Leaves name matching and conversion of the value to the environment's setParam. Since the call
// is made on the default environment, the new value is also carried to the models of the main
// script.
PyObject *set_param(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("setParam", {"paramname", "newvalue"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return on_default_env("setParam", {a[0], a[1]});
}

// Reaches the models as well, because resetParams on the default environment goes on to reset
// their environments.
PyObject *reset_params(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                       PyObject *kwnames) {
  static const vz::Signature sig("resetParams", {});
  if (!sig.bind(args, nargs, kwnames)) return nullptr;
  return on_default_env("resetParams", {});
}

// Changes the default environment only: readParams does not pass the settings it reads on to
// existing models.
PyObject *read_params(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("readParams", {"filename"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return on_default_env("readParams", {a[0]});
}

// Writes the settings of the default environment; values changed only on a single model's
// environment are not part of it.
PyObject *write_params(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                       PyObject *kwnames) {
  static const vz::Signature sig("writeParams", {"filename"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return on_default_env("writeParams", {a[0]});
}

// These tables must last as long as the functions made from them, since a Python function object
// refers to its PyMethodDef rather than copying it. Static storage takes care of that.
PyMethodDef system_def = VZ_METHOD("system", system, kSystemDoc);
PyMethodDef read_def = VZ_METHOD("read", read, kReadDoc);
PyMethodDef models_def = VZ_METHOD("models", models, kModelsDoc);
PyMethodDef dispose_default_env_def =
    VZ_METHOD("disposeDefaultEnv", dispose_default_env, kDisposeDefaultEnvDoc);
PyMethodDef get_param_info_def = VZ_METHOD("getParamInfo", get_param_info, kGetParamInfoDoc);
PyMethodDef set_param_def = VZ_METHOD("setParam", set_param, kSetParamDoc);
PyMethodDef reset_params_def = VZ_METHOD("resetParams", reset_params, kResetParamsDoc);
PyMethodDef read_params_def = VZ_METHOD("readParams", read_params, kReadParamsDoc);
PyMethodDef write_params_def = VZ_METHOD("writeParams", write_params, kWriteParamsDoc);

}  // namespace

namespace vz::env {

// The chain stops at the first definition that fails, so on false the functions before it are
// already defined and the later ones are not. Callers should treat false as a failed setup.
bool define_default_env_functions() {
  return def_function(&system_def) && def_function(&read_def) && def_function(&models_def) &&
         def_function(&dispose_default_env_def);
}

// Follows the same rule as the group above: definitions are made from left to right, and the first
// failure ends the chain.
bool define_param_functions() {
  return def_function(&get_param_info_def) && def_function(&set_param_def) &&
         def_function(&reset_params_def) && def_function(&read_params_def) &&
         def_function(&write_params_def);
}

}  // namespace vz::env
