// Model.setParam, resetParams and getParamInfo: forwarded to the model's own
// environment copy (_env), never to the Env the model was built with.
#include "model/reports/message.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model::params {

namespace {

// Sets, resets and describes the parameters of one model by calling Python-level methods of its
// environment object. Each method first gets that object from own_env, which refuses a disposed
// model, and passes names and values on unconverted, so judging them is left to the environment.
// Resetting may also set the log file again in an interactive session. A parameter query returns
// data only when exactly one name matches, and otherwise prints a message and returns None.
const char setparam_doc[] =
    "ROUTINE:\n"
    "  setParam(paramname, newval)\n\n"
    "PURPOSE:\n"
    "  Set a parameter to a new value.\n\n"
    "ARGUMENTS:\n"
    "  paramname (string): The name of the parameter.\n"
    "  newval: The new value of the parameter, of the parameter's type.  The\n"
    "    string \"default\" returns the parameter to its default value.\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  model.setParam(\"NodeLimit\", 100)\n"
    "  model.setParam(\"TimeLimit\", \"default\")\n\n"
    "NOTES:\n"
    "  Change the value of a parameter.\n"
    "  Call paramHelp() for a list of the parameters.\n";

const char resetparams_doc[] =
    "ROUTINE:\n"
    "  resetParams()\n\n"
    "PURPOSE:\n"
    "  Reset all parameters to their default values.\n\n"
    "ARGUMENTS:\n"
    "  None.\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  model.resetParams()\n";

const char getparaminfo_doc[] =
    "ROUTINE:\n"
    "  getParamInfo(paramname)\n\n"
    "PURPOSE:\n"
    "  Get information about a parameter.\n\n"
    "ARGUMENTS:\n"
    "  paramname (string): The name of the parameter.\n\n"
    "RETURN VALUE:\n"
    "  A tuple of the parameter name, the parameter type, the current value,\n"
    "  the minimum allowed value, the maximum allowed value and the default\n"
    "  value.\n\n"
    "EXAMPLE:\n"
    "  print(model.getParamInfo(\"NodeLimit\"))\n\n"
    "NOTES:\n"
    "  Call paramHelp() for a list of the parameters.\n";

// The model's own environment; a disposed model is refused, so no freed
// environment copy is ever reached.
Ref own_env(PyObject *self) {
  VRXmodel *m;
  // Only the refusal matters here; the pointer itself is not used.
  if (!live_ptr(self, &m)) return Ref();
  Ref env = detail::get(self, detail::fields().env);
  // The lookup can come back empty without an error. Raising here keeps the rule the callers rely
  // on: a null result has an exception set.
  if (!env && !PyErr_Occurred()) detail::raise_freed();
  return env;
}

PyObject *setparam_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("setParam", {"self", "paramname", "newval"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref env = own_env(a[0]);
  // A null env makes r null too, so the test below covers both a refused model and a failed call.
  Ref r(env ? PyObject_CallMethod(env.get(), "setParam", "OO", a[1], a[2]) : nullptr);
  return r ? none() : nullptr;
}

// The reset itself is done by the environment. The rest matters only when the interactive flag is
// set and the model was built on the default environment: LogFile is then set to velrix.log, after
// the reset so that the reset cannot undo it.
PyObject *resetparams_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("resetParams", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  Ref env = own_env(self);
  Ref r(env ? PyObject_CallMethod(env.get(), "resetParams", nullptr) : nullptr);
  if (!r) return nullptr;
  Ref velrix = global("velrix");
  Ref flag(velrix ? PyObject_GetAttrString(velrix.get(), "_velrix__interactive") : nullptr);
  // -1 stands for a failed global lookup, a missing flag or a failed truth test, each with its
  // exception set.
  int interactive = flag ? PyObject_IsTrue(flag.get()) : -1;
  if (interactive < 0) return nullptr;
  if (!interactive) return none();
  Ref dflt(PyObject_CallMethod(velrix.get(), "_getdefaultenv", "O", Py_False));
  Ref uenv = dflt ? detail::get(self, detail::fields().uenv) : Ref();
  // An empty uenv is allowed, so the error indicator, not a null uenv, decides whether the lookup
  // failed.
  if (!dflt || PyErr_Occurred()) return nullptr;
  PyObject *u = uenv ? uenv.get() : Py_None;
  // Compared by identity, so another environment with equal settings does not count as the default
  // one. The log file is set on the model's own environment, not on the default one.
  if (u == dflt.get()) {
    Ref s(PyObject_CallMethod(env.get(), "setParam", "ss", "LogFile", "velrix.log"));
    if (!s) return nullptr;
  }
  return none();
}

// The number of names that _paramlist finds picks the outcome: two or more print the matches, none
// prints a notice, and one gives the tuple. Callers must be ready for None in the first two cases.
PyObject *getparaminfo_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getParamInfo", {"self", "paramname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *name = a[1];
  Ref env = own_env(self);
  Ref list(env ? PyObject_CallMethod(env.get(), "_paramlist", "O", name) : nullptr);
  if (!list) return nullptr;
  const Py_ssize_t n = PyObject_Length(list.get());
  if (n < 0) return nullptr;
  if (n >= 2) {
    Ref text(PyObject_Str(list.get()));
    Ref head(text ? PyUnicode_FromString("Matching parameters:") : nullptr);
    // The list's text follows the colon directly, without a space.
    Ref line(head ? PyUnicode_Concat(head.get(), text.get()) : nullptr);
    if (!line || !print::split(self, line.get())) return nullptr;
    return none();
  }
  if (n == 0) {
    Ref head(PyUnicode_FromString("No parameters matching '"));
    Ref tail(head ? PyUnicode_FromString("' found") : nullptr);
    // PyNumber_Add works as Python's + does, so a name that is not a string normally raises
    // TypeError here. For "Foo" the line reads: No parameters matching 'Foo' found.
    Ref l1(tail ? PyNumber_Add(head.get(), name) : nullptr);
    Ref line(l1 ? PyNumber_Add(l1.get(), tail.get()) : nullptr);
    if (!line || !print::say(self, line.get())) return nullptr;
    return none();
  }
  Ref first(PySequence_GetItem(list.get(), 0));
  // Asks with the name as listed, not as the user typed it.
  Ref info(first ? PyObject_CallMethod(env.get(), "_getParamInfo", "O", first.get()) : nullptr);
  if (!info) return nullptr;
  // Keeps the first six items, the ones the docstring promises, and drops whatever follows them.
  return PySequence_GetSlice(info.get(), 0, 6);
}

PyMethodDef setparam_def = VZ_METHOD("setParam", setparam_m, setparam_doc);
PyMethodDef resetparams_def = VZ_METHOD("resetParams", resetparams_m, resetparams_doc);
PyMethodDef getparaminfo_def = VZ_METHOD("getParamInfo", getparaminfo_m, getparaminfo_doc);

}  // namespace

// The builder receives the addresses of the definitions above, so they must stay static and not
// become locals.
void add_param_members(ClassBuilder &cls) {
  cls.method(&setparam_def).method(&resetparams_def).method(&getparaminfo_def);
}

}  // namespace vz::model::params
