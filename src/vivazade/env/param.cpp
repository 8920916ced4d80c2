// ParamClass: the parameters of one environment shown as attributes.
// Reading takes exact names only; writing goes through Env.setParam, so a
// pattern with one match and the text "default" work there too.
#include "env/changelist.hpp"
#include "env/envutil.hpp"
#include "env/paramdoc.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"

namespace {

using vz::Ref;

// Presents an environment's parameters as attributes of a Python object that stores nothing but a
// reference to that environment and any underscore names set on it. Reads and writes are turned
// into calls of the environment's own Python methods, so each read reflects its present state. The
// key below is what Python's name mangling makes of __env inside ParamClass. Its leading
// underscore is essential: the class's own __setattr__ puts such names into the instance
// dictionary and sends other names to setParam, which needs the environment to be stored already.
constexpr const char kEnvKey[] = "_ParamClass__env";

// The viewed Env, from the instance dictionary.  A view made without its
// constructor has none: that is an AttributeError, never a lookup through
// __getattr__ again.
Ref viewed_env(PyObject *self) {
  // The dictionary is fetched directly rather than by attribute access, which on a missing key
  // would enter __getattr__, come back here and recurse without end.
  Ref dict(PyObject_GenericGetDict(self, nullptr));
  if (!dict) return Ref();
  PyObject *env = PyDict_GetItemString(dict.get(), kEnvKey);
  if (!env) {
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_AttributeError, "ParamClass object has no environment");
    return Ref();
  }
  // The dictionary only lends its value, so the reference is wrapped with borrow rather than taken
  // over as a new one.
  return Ref::borrow(env);
}

PyObject *init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__init__", {"self", "env"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // This assignment runs through __setattr__ below, which takes its underscore branch and writes
  // to the instance dictionary. No environment is needed yet, which is what makes it possible to
  // store the first one.
  if (PyObject_SetAttrString(a[0], kEnvKey, a[1]) < 0) return nullptr;
  return vz::none();
}

// Asks the environment for the names matching "*", fetches the info of each and lets add_change
// collect what belongs in the list, from which change_list_text makes the text. Each step in the
// chain runs only if the one before it succeeded, so one test of pairs covers them together.
Ref change_list(PyObject *self) {
  Ref env = viewed_env(self);
  Ref star = env ? Ref(PyUnicode_FromString("*")) : Ref();
  Ref names = star ? vz::env::call_method(env.get(), "_paramlist", {star.get()}) : Ref();
  Ref it = names ? Ref(PyObject_GetIter(names.get())) : Ref();
  Ref pairs = it ? Ref(PyList_New(0)) : Ref();
  if (!pairs) return Ref();
  while (Ref name{PyIter_Next(it.get())}) {
    Ref info = vz::env::call_method(env.get(), "_getParamInfo", {name.get()});
    if (!info) return Ref();
    // A name for which the environment returns None is skipped and does not end the walk.
    if (info.get() != Py_None && !vz::env::add_change(pairs.get(), name.get(), info.get()))
      return Ref();
  }
  // PyIter_Next returns null both at the end and on an error, so only this check keeps a failed
  // iteration from passing as a shorter list.
  if (PyErr_Occurred()) return Ref();
  return vz::env::change_list_text(pairs.get());
}

PyObject *repr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // The text is obtained by calling the Python method on the object rather than change_list
  // directly, so a subclass that overrides _getChangeList also changes its repr.
  Ref text = vz::env::call_method(a[0], "_getChangeList", {});
  return text ? PyUnicode_FromFormat("<vivazade.ParamClass: %S>", text.get()) : nullptr;
}

// Merges three sources: the names of the class, the keys of the instance dictionary and the
// parameter names of the environment. Parameters are not real attributes, so without the last
// source completion in a console would not offer them.
PyObject *dir(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__dir__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref env = viewed_env(self);
  Ref star = env ? Ref(PyUnicode_FromString("*")) : Ref();
  Ref names = star ? vz::env::call_method(env.get(), "_paramlist", {star.get()}) : Ref();
  // The type is listed, not the object itself: PyObject_Dir on self would call this method again
  // and never finish.
  Ref all = names ? Ref(PyObject_Dir(reinterpret_cast<PyObject *>(Py_TYPE(self)))) : Ref();
  Ref dict = all ? Ref(PyObject_GenericGetDict(self, nullptr)) : Ref();
  Ref keys = dict ? Ref(PyDict_Keys(dict.get())) : Ref();
  // Slice bounds beyond the end are clipped to the list's length, so assigning to this empty slice
  // appends the keys in one call.
  if (!keys || PyList_SetSlice(all.get(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, keys.get()) < 0)
    return nullptr;
  Ref it(PyObject_GetIter(names.get()));
  if (!it) return nullptr;
  while (Ref name{PyIter_Next(it.get())}) {
    // Names are converted to str before they are added, so that sorting does not meet values that
    // cannot be compared with the other names.
    Ref s(PyObject_Str(name.get()));
    if (!s || PyList_Append(all.get(), s.get()) < 0) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  // Passing through a set removes names that occur in more than one source. A set has no useful
  // order, hence the sort afterwards.
  Ref unique(PySet_New(all.get()));
  Ref result = unique ? Ref(PySequence_List(unique.get())) : Ref();
  if (!result || PyList_Sort(result.get()) < 0) return nullptr;
  return result.release();
}

// Python calls this only after ordinary lookup has failed, so methods and underscore names kept in
// the instance dictionary do not reach it. A name such as params.TimeLimit does, and is answered
// from the environment on each access.
PyObject *getattr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__getattr__", {"self", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref env = viewed_env(a[0]);
  Ref info = env ? vz::env::call_method(env.get(), "_getParamInfo", {a[1]}) : Ref();
  if (!info) return nullptr;
  if (info.get() == Py_None) {
    // The exception type matters: hasattr and getattr with a default treat only AttributeError as
    // a missing attribute, and other exceptions would escape from them.
    PyErr_Format(PyExc_AttributeError, "No parameter named '%S'", a[1]);
    return nullptr;
  }
  // The info is a sequence whose item at index 2 becomes the attribute's value. A change to the
  // layout returned by _getParamInfo has to be matched here.
  return PySequence_GetItem(info.get(), 2);
}

// Splits assignments by the first character of the name. For example, params._note = 1 is stored
// on the object, while params.TimeLimit = 10 becomes env.setParam("TimeLimit", 10).
PyObject *setattr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__setattr__", {"self", "name", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref first(PySequence_GetItem(a[1], 0));  // IndexError for an empty name
  if (!first) return nullptr;
  // A direct call of __setattr__ may pass a sequence that is not a str, so the type of the first
  // item is checked before the character comparison, which accepts only str objects. Zero means
  // equal.
  if (PyUnicode_Check(first.get()) && PyUnicode_CompareWithASCIIString(first.get(), "_") == 0) {
    Ref dict(PyObject_GenericGetDict(a[0], nullptr));
    // Writing to the dictionary bypasses attribute assignment; setting the attribute in the usual
    // way would call this method again.
    if (!dict || PyObject_SetItem(dict.get(), a[1], a[2]) < 0) return nullptr;
    return vz::none();
  }
  Ref env = viewed_env(a[0]);
  // Errors raised by setParam, for instance for an unknown name or a bad value, are passed on
  // unchanged, and its return value is dropped.
  if (!env || !vz::env::call_method(env.get(), "setParam", {a[1], a[2]})) return nullptr;
  return vz::none();
}

PyObject *getchangelist(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("_getChangeList", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // release hands the reference over to the interpreter. An empty Ref yields null, which reports
  // the pending exception.
  return change_list(a[0]).release();
}

PyMethodDef init_def = VZ_METHOD("__init__", init, nullptr);
PyMethodDef repr_def = VZ_METHOD("__repr__", repr, nullptr);
PyMethodDef dir_def = VZ_METHOD("__dir__", dir, nullptr);
PyMethodDef getattr_def = VZ_METHOD("__getattr__", getattr, nullptr);
PyMethodDef setattr_def = VZ_METHOD("__setattr__", setattr, nullptr);
PyMethodDef getchangelist_def = VZ_METHOD("_getChangeList", getchangelist, nullptr);

}  // namespace

namespace vz::body {

bool define_param() {
  // The builder receives a pointer into this string, so the string is a named local declared
  // before the builder and therefore outlives it; a temporary would be gone before build runs.
  const std::string doc = vz::env::param_class_doc();
  ClassBuilder cls("ParamClass", doc.c_str());
  cls.method(&init_def)
      .method(&repr_def)
      .method(&dir_def)
      .method(&getattr_def)
      .method(&setattr_def)
      .method(&getchangelist_def);
  // The built class is reduced to success or failure here, with false standing for an empty result
  // from build.
  return static_cast<bool>(cls.build());
}

}  // namespace vz::body
