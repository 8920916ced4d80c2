// The parameter methods of Env: name resolution, parameter information,
// setting, resetting, parameter files and the printed form.  Every read
// asks the solver; nothing is cached.
#include "env/envparams.hpp"

#include <cstring>
#include <new>
#include <vector>

#include "env/changelist.hpp"
#include "env/envutil.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/convert.hpp"
#include "module/errormsg.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace {

using vz::Ref;

// Size of the fixed buffers for string parameters, terminating NUL included, so a value of at most
// 511 bytes fits.
constexpr int kMaxStrLen = 512;

// The type query answers minus an error code when the environment itself
// is refused (freed while an object still wraps it).
PyObject *raise_refused(VRXenv *env, int code) {
  Ref text(vz::_get_env_errormsg_string(env));
  return text ? vz::raise_velrix(code, text.get()) : nullptr;
}

// Formats the name first because %U accepts only a str, while the caller may have passed some
// other object; format() with no spec gives a str for it. If formatting itself fails, that
// exception stands and no Velrix error is raised over it.
PyObject *unknown_parameter(PyObject *name) {
  Ref shown(PyObject_Format(name, nullptr));
  Ref text = shown ? Ref(PyUnicode_FromFormat("Unknown parameter '%U'", shown.get())) : Ref();
  return text ? vz::raise_velrix(0, text.get()) : nullptr;
}

// Maps solver values at or beyond the module's infinity to float infinities.
PyObject *param_double(double v, double infinity) {
  // The comparisons include the bound itself. If the constant were 1e100, a limit of 1e100 would
  // come out as inf and one of 1e99 would stay as it is.
  if (v >= infinity) return PyFloat_FromDouble(Py_HUGE_VAL);
  if (v <= -infinity) return PyFloat_FromDouble(-Py_HUGE_VAL);
  return PyFloat_FromDouble(v);
}

// The current value of a string parameter: one read into a 512-byte buffer,
// and a second into a buffer of the exact size when the value is longer.
Ref long_string_value(VRXenv *env, const char *name) {
  char buf[kMaxStrLen] = {0};
  int length = 0;
  VRXgetlongstrparam(env, name, buf, kMaxStrLen, &length);
  // The length excludes the NUL, so the test is strict: 511 bytes plus the NUL just fill the
  // buffer, while a length of 512 needs the second read with 513 bytes.
  if (length < kMaxStrLen) {
    Ref raw(vz::bytes_from_cstr(buf));
    return raw ? vz::text::to_str(raw.get()) : Ref();
  }
  std::vector<char> big;
  // The allocation failure is turned into a Python MemoryError here, since a C++ exception must
  // not unwind through the interpreter's C frames that called the method.
  try {
    big.assign(static_cast<size_t>(length) + 1, '\0');
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
    return Ref();
  }
  int again = 0;
  VRXgetlongstrparam(env, name, big.data(), length + 1, &again);
  Ref raw(vz::bytes_from_cstr(big.data()));
  return raw ? vz::text::to_str(raw.get()) : Ref();
}

// Returns a tuple whose positions other methods rely on: 0 name, 1 Python type, 2 current value, 3
// minimum, 4 maximum, 5 default, 6 flags. getParam reads 2, setParam reads 5, and __setone reads
// 0, 1 and 5, so a new field belongs at the end. The result is None for a name the solver gives
// none of the types 1, 2 or 3, and callers must test for it. The name must be exact here;
// wildcards are resolved earlier by _paramlist.
PyObject *getparaminfo(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                       PyObject *kwnames) {
  // Built on the first call and reused by later ones. The number of names listed also fixes the
  // number of slots that bind fills.
  static const vz::Signature sig("_getParamInfo", {"self", "paramname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *name = a[1];
  // Owns whatever backs cname, so it has to stay in scope until the last solver call that takes
  // the name.
  Ref holder;
  const char *cname;
  if (!vz::env::solver_text(name, "parameter name", holder, &cname)) return nullptr;
  VRXenv *env;
  if (!vz::env::live_cenv(a[0], &env)) return nullptr;

  int flags = 0;
  VRXgetparamflags(env, cname, &flags);
  const int type = VRXgetparamtype(env, cname);
  // -1 is left to fall through to None as an unknown name; anything lower is a negated error code.
  // A type of -7, for instance, raises error 7.
  if (type < -1) return raise_refused(env, -type);
  // Going through unsigned keeps the number non-negative when the top bit is set: an int of -1 is
  // reported as 4294967295.
  Ref pyflags(PyLong_FromUnsignedLong(static_cast<unsigned int>(flags)));
  if (!pyflags) return nullptr;
  if (type == 1) {
    int cur = 0, lo = 0, hi = 0, def = 0;
    VRXgetintparaminfo(env, cname, &cur, &lo, &hi, &def);
    return Py_BuildValue("(OOiiiiO)", name, &PyLong_Type, cur, lo, hi, def, pyflags.get());
  }
  if (type == 2) {
    double infinity;
    // Fetched before the parameter is queried, so a failed lookup returns with its own exception
    // and nothing to release.
    if (!vz::env::vrx_double("INFINITY", &infinity)) return nullptr;
    double cur = 0, lo = 0, hi = 0, def = 0;
    VRXgetdblparaminfo(env, cname, &cur, &lo, &hi, &def);
    // The N codes hand over the new references made by param_double, whereas O takes its own. If
    // one of the floats could not be made, Py_BuildValue fails as a whole and releases the others.
    return Py_BuildValue("(OONNNNO)", name, &PyFloat_Type, param_double(cur, infinity),
                         param_double(lo, infinity), param_double(hi, infinity),
                         param_double(def, infinity), pyflags.get());
  }
  if (type == 3) {
    char defbuf[kMaxStrLen] = {0};
    // Only the default is asked for here. The current value can be longer than this buffer, so
    // long_string_value reads it separately.
    VRXgetstrparaminfo(env, cname, nullptr, defbuf);
    Ref defraw(vz::bytes_from_cstr(defbuf));
    Ref def = defraw ? vz::text::to_str(defraw.get()) : Ref();
    Ref cur = def ? long_string_value(env, cname) : Ref();
    // Each step above runs only if the one before it succeeded, so an empty cur stands for a
    // failure anywhere in the chain, with the exception already set.
    if (!cur) return nullptr;
    // Strings have no range; two empty texts hold the minimum and maximum positions so that the
    // default stays at index 5.
    return Py_BuildValue("(OOOssOO)", name, &PyUnicode_Type, cur.get(), "", "", def.get(),
                         pyflags.get());
  }
  return vz::none();
}

// Turns a name or wildcard pattern into the list of matching parameter names. An exact name is
// tried first and answered without a scan; otherwise all names are matched regardless of case. For
// example "time*" becomes "TIME*" and matches a parameter "TimeLimit" through "TIMELIMIT", and the
// list receives "TimeLimit". An empty list is a normal result, not an error: callers then go on
// with the name as given and let _getParamInfo decide.
PyObject *paramlist(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("_paramlist", {"self", "paramname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *name = a[1];
  Ref result(PyList_New(0));
  // A name that is not a str cannot be a pattern, so the list stays empty. This happens before the
  // environment is looked at, so a closed environment goes unnoticed on this path.
  if (!result || !PyUnicode_Check(name)) return result.release();
  VRXenv *env;
  if (!vz::env::live_cenv(a[0], &env)) return nullptr;
  Ref holder;
  const char *cname;
  if (vz::env::solver_text(name, "parameter name", holder, &cname)) {
    const int type = VRXgetparamtype(env, cname);
    if (type < -1) return raise_refused(env, -type);
    if (type >= 0) {
      // The list gets the caller's own object, in the caller's spelling, not the solver's form of
      // the name.
      if (PyList_Append(result.get(), name) < 0) return nullptr;
      return result.release();
    }
  } else if (!vz::clear_expected(PyExc_ValueError)) {  // a NUL inside: no parameter has that name;
                                                       // any other error is raised
    return nullptr;
  }
  // Both sides are upper-cased because fnmatch itself ignores case only on some platforms.
  Ref pattern(PyObject_CallMethod(name, "upper", nullptr));
  Ref fnmatch = pattern ? vz::global("fnmatch") : Ref();
  Ref match = fnmatch ? Ref(PyObject_GetAttrString(fnmatch.get(), "fnmatch")) : Ref();
  if (!match) return nullptr;
  const int n = VRXgetnumparams(env);
  for (int i = 0; i < n; ++i) {
    char *pname = nullptr;
    VRXgetparamname(env, i, &pname);
    if (!pname) continue;
    Ref raw(vz::bytes_from_cstr(pname));
    Ref text = raw ? vz::text::to_str(raw.get()) : Ref();
    Ref upper = text ? Ref(PyObject_CallMethod(text.get(), "upper", nullptr)) : Ref();
    Ref hit = upper ? vz::env::call(match.get(), {upper.get(), pattern.get()}) : Ref();
    // -1 covers both a failed step in the chain above and a match result whose truth value could
    // not be taken, so one test handles all errors of the iteration.
    const int yes = hit ? PyObject_IsTrue(hit.get()) : -1;
    if (yes < 0) return nullptr;
    if (yes && PyList_Append(result.get(), text.get()) < 0) return nullptr;
  }
  return result.release();
}

// Sets one parameter on one environment from a tuple made by _getParamInfo. The tuple, not the
// solver, decides which typed setter runs, so it may come from a different environment: setParam
// passes the default environment's tuple on to the environments of the models. Returns True once
// the value is set and False if the type in the tuple is none of the three known ones.
PyObject *setone(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__setone", {"self", "paraminfo", "newval"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0], *info = a[1];
  Ref value = Ref::borrow(a[2]);
  // Only a str is tested for the word, in any letter case. As a result a string parameter cannot
  // be given the literal text "default"; it gets its default value instead.
  if (PyUnicode_Check(value.get())) {
    Ref upper(PyObject_CallMethod(value.get(), "upper", nullptr));
    if (!upper) return nullptr;
    if (PyUnicode_CompareWithASCIIString(upper.get(), "DEFAULT") == 0) {
      value.reset(PySequence_GetItem(info, 5));
      if (!value) return nullptr;
    }
  }
  Ref pname(PySequence_GetItem(info, 0));
  Ref ptype = pname ? Ref(PySequence_GetItem(info, 1)) : Ref();
  Ref nameholder;
  const char *cname;
  if (!ptype || !vz::env::solver_text(pname.get(), "parameter name", nameholder, &cname))
    return nullptr;
  VRXenv *env;
  if (!vz::env::live_cenv(self, &env)) return nullptr;
  int rc;
  PyObject *t = ptype.get();
  // The types are compared by identity, which works because _getParamInfo stores these very type
  // objects in the tuple.
  if (t == reinterpret_cast<PyObject *>(&PyLong_Type)) {
    int v;
    if (!vz::to_int32(value.get(), &v)) return nullptr;
    rc = VRXsetintparam(env, cname, v);
  } else if (t == reinterpret_cast<PyObject *>(&PyFloat_Type)) {
    double v;
    // A float, or an instance of a subclass, is read directly; other objects go through the
    // general conversion, which may refuse them with an exception.
    if (PyFloat_Check(value.get())) {
      v = PyFloat_AS_DOUBLE(value.get());
    } else if (!vz::to_double(value.get(), &v)) {
      return nullptr;
    }
    rc = VRXsetdblparam(env, cname, v);
  } else if (t == reinterpret_cast<PyObject *>(&PyUnicode_Type)) {
    Ref holder;
    const char *v;
    if (!vz::env::solver_text(value.get(), "parameter value", holder, &v)) return nullptr;
    rc = VRXsetstrparam(env, cname, v);
  } else {
    Py_RETURN_FALSE;
  }
  if (rc) return vz::raise_velrix(rc, self);
  Py_RETURN_TRUE;
}

// Goes through the object's own _getParamInfo and picks the current value at index 2. Unlike
// setParam it does not consult _paramlist, so a pattern such as "Time*" is reported as an unknown
// parameter.
PyObject *getparam(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("getParam", {"self", "paramname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref info = vz::env::call_method(a[0], "_getParamInfo", {a[1]});
  if (!info) return nullptr;
  if (info.get() == Py_None) return unknown_parameter(a[1]);
  return PySequence_GetItem(info.get(), 2);
}

// For each model of the main script: model._env.<method>(*args).
bool for_main_models(const char *method, std::initializer_list<PyObject *> args) {
  // Each item is a pair with the model at index 1. The walk stops at the first failure, and models
  // visited before it keep their change.
  Ref models = vz::env::main_models();
  Ref it = models ? Ref(PyObject_GetIter(models.get())) : Ref();
  if (!it) return false;
  while (Ref pair{PyIter_Next(it.get())}) {
    Ref model(PySequence_GetItem(pair.get(), 1));
    Ref menv = model ? Ref(PyObject_GetAttrString(model.get(), "_env")) : Ref();
    if (!menv || !vz::env::call_method(menv.get(), method, args)) return false;
  }
  // PyIter_Next returns null both at the end and on an error, so the pending exception is what
  // tells the two apart.
  return !PyErr_Occurred();
}

// Resolves the name, reads the parameter's tuple, sets the value on this environment, and then
// repeats the setting on the main script's models if this is the default environment. With
// "TimeL*" and 100, a list holding just "TimeLimit" leads to the tuple for that name, and __setone
// is called with the tuple and 100. Two or more matches are an error and change nothing.
PyObject *setparam(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("setParam", {"self", "paramname", "newval"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  VRXenv *env;
  if (!vz::env::live_cenv(self, &env)) return nullptr;
  Ref list = vz::env::call_method(self, "_paramlist", {a[1]});
  if (!list) return nullptr;
  const Py_ssize_t n = PyObject_Length(list.get());
  if (n < 0) return nullptr;
  if (n >= 2) {
    Ref text(PyUnicode_FromFormat("Multiple matching parameters: %S", list.get()));
    return text ? vz::raise_velrix(0, text.get()) : nullptr;
  }
  // With no match the name is used as given, so the error for an unknown parameter quotes what the
  // caller typed. The same path serves names that are not str, for which _paramlist gives an empty
  // list.
  Ref name = n == 1 ? Ref(PySequence_GetItem(list.get(), 0)) : Ref::borrow(a[1]);
  if (!name) return nullptr;
  Ref info = vz::env::call_method(self, "_getParamInfo", {name.get()});
  if (!info) return nullptr;
  if (info.get() == Py_None) return unknown_parameter(name.get());
  Ref value = Ref::borrow(a[2]);
  // Resolved here as well as in __setone, so that the environment and all the models receive the
  // same concrete value, taken from this environment's tuple.
  if (PyUnicode_Check(value.get())) {
    Ref upper(PyObject_CallMethod(value.get(), "upper", nullptr));
    if (!upper) return nullptr;
    if (PyUnicode_CompareWithASCIIString(upper.get(), "DEFAULT") == 0) {
      value.reset(PySequence_GetItem(info.get(), 5));
      if (!value) return nullptr;
    }
  }
  // Python mangles a name with two leading underscores inside class Env, so __setone is reached as
  // _Env__setone from outside the class body.
  Ref ok = vz::env::call_method(self, "_Env__setone", {info.get(), value.get()});
  const int success = ok ? PyObject_IsTrue(ok.get()) : -1;
  if (success < 0) return nullptr;
  if (success) {
    // Asks without creating: if there is no default environment the result is None, which never
    // equals self, and the models are left alone. An empty Ref is different and means the lookup
    // raised.
    Ref dflt = vz::env::default_env_if_any();
    if (!dflt) return nullptr;
    if (dflt.get() == self && !for_main_models("_Env__setone", {info.get(), value.get()}))
      return nullptr;
  }
  return vz::none();
}

// Resets this environment. If it is the default one, the environments of the main script's models
// are reset too and a second message is sent. For any other environment the method ends after the
// first message and the reset.
PyObject *resetparams(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("resetParams", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  VRXenv *env;
  if (!vz::env::live_cenv(self, &env)) return nullptr;
  Ref msg(PyUnicode_FromString("Reset all parameters"));
  if (!msg || !vz::env::call_method(self, "_message", {msg.get()})) return nullptr;
  if (int rc = VRXresetparams(env)) return vz::raise_velrix(rc, self);
  Ref cls = vz::env::velrix_class();
  Ref interactive = cls ? Ref(PyObject_GetAttrString(cls.get(), "_velrix__interactive")) : Ref();
  const int on = interactive ? PyObject_IsTrue(interactive.get()) : -1;
  if (on < 0) return nullptr;
  Ref dflt = vz::env::default_env_if_any();
  if (!dflt) return nullptr;
  if (dflt.get() != self) return vz::none();
  // In an interactive session the log file has to be set again, because the reset above has just
  // cleared it. setParam on the default environment also writes the value to the models, so this
  // must come before the loop, which resets them; in the other order they would keep the log file
  // name.
  if (on) {
    Ref name(PyUnicode_FromString("LogFile"));
    Ref file(PyUnicode_FromString("velrix.log"));
    if (!name || !file || !vz::env::call_method(self, "setParam", {name.get(), file.get()}))
      return nullptr;
  }
  Ref models = vz::env::main_models();
  Ref it = models ? Ref(PyObject_GetIter(models.get())) : Ref();
  if (!it) return nullptr;
  while (Ref pair{PyIter_Next(it.get())}) {
    Ref model(PySequence_GetItem(pair.get(), 1));
    Ref menv = model ? Ref(PyObject_GetAttrString(model.get(), "_env")) : Ref();
    VRXenv *m;
    if (!menv || !vz::env::get_cenv(menv.get(), &m)) return nullptr;
    VRXresetparams(m);
  }
  // Separates a failed iteration from the normal end of the loop.
  if (PyErr_Occurred()) return nullptr;
  msg.reset(PyUnicode_FromString("Reset all parameters to their default values"));
  if (!msg || !vz::env::call_method(self, "_message", {msg.get()})) return nullptr;
  return vz::none();
}

// Binds (self, filename) and yields the live environment and the file name
// as solver text (kept alive by holder).
bool env_and_file(const vz::Signature<2> &sig, PyObject *const *args, Py_ssize_t nargs,
                  PyObject *kwnames, vz::Signature<2>::Slots &a, VRXenv **env, Ref &holder,
                  const char **fname) {
  // The order decides which error is reported: wrong arguments first, then a closed environment,
  // then an unusable file name. Nothing after the first failure is evaluated, so the outputs may
  // be used only when the result is true.
  return sig.bind(args, nargs, kwnames, a) && vz::env::live_cenv(a[0], env) &&
         vz::env::solver_text(a[1], "file name", holder, fname);
}

// The settings go to this environment alone. Unlike setParam and resetParams, this method does not
// visit the models, even when called on the default environment.
PyObject *readparams(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames) {
  static const vz::Signature sig("readParams", {"self", "filename"});
  auto a = sig.slots();
  VRXenv *env;
  Ref holder;
  const char *fname;
  if (!env_and_file(sig, args, nargs, kwnames, a, &env, holder, &fname)) return nullptr;
  if (int rc = VRXreadparams(env, fname)) return vz::raise_velrix(rc, a[0]);
  return vz::none();
}

// Sends its notice only after the solver has reported success, so a failed write raises without
// any message.
PyObject *writeparams(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("writeParams", {"self", "filename"});
  auto a = sig.slots();
  VRXenv *env;
  Ref holder;
  const char *fname;
  if (!env_and_file(sig, args, nargs, kwnames, a, &env, holder, &fname)) return nullptr;
  if (int rc = VRXwriteparams(env, fname)) return vz::raise_velrix(rc, a[0]);
  // A file name given as bytes is shown decoded, so that the notice cannot
  // fail after the file has been written.
  Ref shown = PyBytes_Check(a[1]) ? Ref(vz::str_from_cstr_replace(fname)) : Ref::borrow(a[1]);
  Ref msg = shown ? Ref(PyUnicode_FromFormat("Wrote non-default parameter settings to file %S",
                                             shown.get()))
                  : Ref();
  if (!msg || !vz::env::call_method(a[0], "_message", {msg.get()})) return nullptr;
  return vz::none();
}

// Uses get_cenv rather than live_cenv because printing a closed environment should give a text,
// not raise. A negative parameter count is treated the same way. Otherwise each parameter is
// looked up through _getParamInfo, its tuple is passed to add_change, and the collected list is
// turned into text at the end.
PyObject *repr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  VRXenv *env;
  if (!vz::env::get_cenv(a[0], &env)) return nullptr;
  if (!env) return PyUnicode_FromString("<vivazade.Env, invalid or closed state>");
  const int n = VRXgetnumparams(env);
  if (n < 0) return PyUnicode_FromString("<vivazade.Env, invalid or closed state>");
  Ref pairs(PyList_New(0));
  if (!pairs) return nullptr;
  for (int i = 0; i < n; ++i) {
    char *pname = nullptr;
    VRXgetparamname(env, i, &pname);
    if (!pname) continue;
    Ref raw(vz::bytes_from_cstr(pname));
    Ref name = raw ? vz::text::to_str(raw.get()) : Ref();
    Ref info = name ? vz::env::call_method(a[0], "_getParamInfo", {name.get()}) : Ref();
    if (!info) return nullptr;
    // None means the parameter has no tuple to examine, so it is skipped rather than treated as an
    // error.
    if (info.get() != Py_None && !vz::env::add_change(pairs.get(), name.get(), info.get()))
      return nullptr;
  }
  Ref text = vz::env::change_list_text(pairs.get());
  return text ? PyUnicode_FromFormat("<vivazade.Env, %U>", text.get()) : nullptr;
}

// Joins adjacent string literals at compile time, so every argument must itself be a literal. The
// routine and purpose get their indentation and newline from the macro; the other arguments must
// bring six spaces and a final newline on each line.
#define VZ_DOC(routine, purpose, arguments, retval, example, notes) \
  "\n"                                                                \
  "    ROUTINE:\n"                                                    \
  "      " routine "\n"                                               \
  "\n"                                                                \
  "    PURPOSE:\n"                                                    \
  "      " purpose "\n"                                               \
  "\n"                                                                \
  "    ARGUMENTS:\n" arguments                                        \
  "\n"                                                                \
  "    RETURN VALUE:\n" retval                                        \
  "\n"                                                                \
  "    EXAMPLE:\n" example                                            \
  "\n"                                                                \
  "    NOTES:\n" notes "    "

// Carries no trailing comma, so that text written after it joins the same NOTES argument.
#define VZ_NORMALLY                                                            \
  "      This method should normally be called on the default environment\n" \
  "      or on a model (Model.Params).\n"

const char kGetParamDoc[] = VZ_DOC(
    "getParam(paramname)", "Get the current value of a given parameter.",
    "      paramname: String containing the name of the parameter.\n",
    "      The current value of the parameter in this environment.\n",
    "      limit = env.getParam(\"TimeLimit\")\n",
    "      This method queries the parameter values of an environment.  Use\n"
    "      paramHelp() for a description of the parameters.\n");

const char kSetParamDoc[] = VZ_DOC(
    "setParam(paramname, newval)", "Set a parameter to a new value.",
    "      paramname: String containing the name of the parameter.\n"
    "      newval: Desired new value for the parameter.\n",
    "      None.\n",
    "      env.setParam(\"NodeLimit\", 100)\n"
    "      env.setParam(\"TimeLimit\", \"default\")\n",
    "      The type of the new value should suit the parameter.  The text\n"
    "      \"default\" restores the parameter's default value.\n"
    "\n"
    "      The changed values initialise the parameters of models created\n"
    "      from this environment later on.  To change an existing model, use\n"
    "      Model.setParam().  Use paramHelp() for a description of the\n"
    "      parameters.\n");

const char kResetParamsDoc[] = VZ_DOC("resetParams()",
                                      "Reset all parameters to their default values.",
                                      "      None.\n", "      None.\n",
                                      "      env.resetParams()\n", VZ_NORMALLY);

const char kReadParamsDoc[] = VZ_DOC(
    "readParams(filename)", "Read a set of parameter settings from a file.",
    "      filename: String containing the name of the parameter file.\n",
    "      None.\n", "      env.readParams(\"velrix.prm\")\n",
    VZ_NORMALLY
    "\n"
    "      The file holds \"name value\" pairs, one per line.  A line that\n"
    "      begins with \"#\" is ignored.  For example:\n"
    "\n"
    "        # Velrix parameter settings\n"
    "        TimeLimit      100\n"
    "        IterationLimit 1000\n");

const char kWriteParamsDoc[] = VZ_DOC(
    "writeParams(filename)", "Write non-default parameter settings to a file.",
    "      filename: String containing the name of the parameter file.\n",
    "      None.\n", "      env.writeParams(\"changed.prm\")\n",
    VZ_NORMALLY
    "\n"
    "      The file receives one \"name value\" pair per line for every\n"
    "      parameter whose value is not its default.\n");

}  // namespace

namespace vz::env::params {

// A Python function object keeps a pointer to its PyMethodDef instead of copying it, so these
// definitions need static storage and must outlive the class.
PyMethodDef repr_def = VZ_METHOD("__repr__", repr, nullptr);
PyMethodDef paramlist_def = VZ_METHOD("_paramlist", paramlist, nullptr);
PyMethodDef getparaminfo_def = VZ_METHOD("_getParamInfo", getparaminfo, nullptr);
// Named as in the class body, without the mangled prefix that callers use.
PyMethodDef setone_def = VZ_METHOD("__setone", setone, nullptr);
PyMethodDef getparam_def = VZ_METHOD("getParam", getparam, kGetParamDoc);
PyMethodDef setparam_def = VZ_METHOD("setParam", setparam, kSetParamDoc);
PyMethodDef resetparams_def = VZ_METHOD("resetParams", resetparams, kResetParamsDoc);
PyMethodDef readparams_def = VZ_METHOD("readParams", readparams, kReadParamsDoc);
PyMethodDef writeparams_def = VZ_METHOD("writeParams", writeparams, kWriteParamsDoc);

}  // namespace vz::env::params
