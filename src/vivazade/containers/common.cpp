/*
 * Supplies the helpers the container types share: interned attribute names, access to instance
 * fields, calls to a base class's methods, reads of dict-like objects and small argument checks.
 * The names, the tupledict type and the look-ups cached for it live in one ContainersState.
 * init_names must succeed before names() is of use, and arm_plain_reads must run before
 * plain_reads can take its short way for tupledict. value_at takes an answer like that of
 * plain_reads as its `plain` flag.
 */
#include "containers/common.hpp"
#include "containers/state.hpp"

#include "toolkit/module.hpp"
#include "toolkit/state.hpp"
#include "toolkit/watch.hpp"

#include <memory>

namespace vz::containers {

bool init_names() {
  ContainersState &s = state();
  // The flag is set only once intern_names has succeeded, so a call after a failure tries again.
  if (s.names_ready) return true;
  Names &n = s.names;
  if (!intern_names({
      {&n.tl_wild, "_tuplelist__wild"},         {&n.tl_scalar, "_tuplelist__scalar"},
      {&n.tl_tuplelen, "_tuplelist__tuplelen"}, {&n.tl_index, "_tuplelist__index"},
      {&n.tl_contents, "_tuplelist__contents"}, {&n.tl_prev, "_tuplelist__prev"},
      {&n.tl_next, "_tuplelist__next"},         {&n.tl_prevc, "_tuplelist__prevc"},
      {&n.tl_nextc, "_tuplelist__nextc"},       {&n.td_wild, "wild"},
      {&n.td_pos, "_tupledict__pos"},           {&n.td_keys, "_tupledict__keys"},
      {&n.td_valuecache, "_tupledict__valuecache"},
      {&n.star, "*"},
      }))
    return false;
  s.names_ready = true;
  return true;
}

const Names &names() { return state().names; }

Ref instance_dict(PyObject *self) { return Ref(PyObject_GenericGetDict(self, nullptr)); }

// Returns a borrowed reference, which the dictionary keeps alive.
PyObject *field(PyObject *dict, PyObject *self, PyObject *name) {
  PyObject *v = PyDict_GetItemWithError(dict, name);
  // Null without an error means the key is absent; an error raised by the look-up itself is passed
  // on unchanged.
  if (!v && !PyErr_Occurred())
    PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '%U'",
                 Py_TYPE(self)->tp_name, name);
  return v;
}

// Looks only in the namespace of `base` itself, not in its bases. The result is borrowed from the
// class.
PyObject *base_method(PyTypeObject *base, const char *name) {
  Ref ns(watch::type_dict(base));
  PyObject *d = ns ? PyDict_GetItemString(ns.get(), name) : nullptr;  // the class keeps it
  if (!d)
    PyErr_Format(PyExc_AttributeError, "type object '%.100s' has no attribute '%s'",
                 base->tp_name, name);
  return d;
}

Ref call_base(PyTypeObject *base, const char *name, PyObject *self, PyObject *const *args,
              Py_ssize_t nargs, PyObject *kwnames) {
  PyObject *desc = base_method(base, name);
  if (!desc) return Ref();
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  PyObject *small[8];
  std::unique_ptr<PyObject *[]> big;
  PyObject **stack = small;
  // One slot goes to self: 5 positional and 2 keyword arguments fill the 8 slots exactly, and one
  // more moves the call to the heap array.
  if (nargs + nkw + 1 > 8) {
    big.reset(new PyObject *[nargs + nkw + 1]);
    stack = big.get();
  }
  stack[0] = self;
  // Vectorcall puts keyword values right after the positional ones, so one loop copies both and
  // kwnames stays valid; the count passed on includes self but not the keyword values.
  for (Py_ssize_t i = 0; i < nargs + nkw; ++i) stack[i + 1] = args[i];
  return Ref(PyObject_Vectorcall(desc, stack, nargs + 1, kwnames));
}

VZ_STATE_PART(ContainersState)

namespace {
// Whether a class derived from dict reads items as dict does: it finds
// dict's own __getitem__ and __contains__.
bool reads_as_dict(PyTypeObject *tp) {
  using vz::names::__contains__, vz::names::__getitem__;
  ContainersState &s = state();
  if (!s.dict_getitem) {
    s.dict_getitem = watch::type_lookup(&PyDict_Type, __getitem__);
    s.dict_contains = watch::type_lookup(&PyDict_Type, __contains__);
  }
  // A class that defines only __missing__ still passes, because value_at sends misses through
  // PyObject_GetItem.
  return s.dict_getitem && s.dict_contains && watch::type_lookup(tp, __getitem__) == s.dict_getitem &&
         watch::type_lookup(tp, __contains__) == s.dict_contains;
}
}  // namespace

// tupledict as built, and whether its namespace still defines neither
// __getitem__ nor __contains__ (it defines neither at start-up).
bool arm_plain_reads(PyTypeObject *tupledict) {
  ContainersState &s = state();
  s.tupledict = tupledict;
  return s.td_getitem.arm_member(tupledict, vz::names::__getitem__) &&
         s.td_contains.arm_member(tupledict, vz::names::__contains__);
}

bool plain_reads(PyObject *d) {
  if (!PyDict_Check(d)) return false;
  if (PyDict_CheckExact(d)) return true;
  PyTypeObject *tp = Py_TYPE(d);
  const ContainersState &s = state();
  // While both watches hold, no type look-up is needed; otherwise the methods found on the type
  // decide.
  if (tp == s.tupledict && s.td_getitem.holds() && s.td_contains.holds()) return true;
  return reads_as_dict(tp);
}

Ref value_at(PyObject *d, PyObject *key, bool plain) {
  if (plain) {
    PyObject *v = PyDict_GetItemWithError(d, key);
    if (v) return Ref::borrow(v);
    // A failed hash or comparison ends here with its error, while a plain miss goes on to the
    // general look-up.
    if (PyErr_Occurred()) return Ref();
  }
  return Ref(PyObject_GetItem(d, key));  // the host's KeyError, or __missing__
}

bool refuse_keywords(const char *fn, PyObject *kwnames) {
  if (!kwnames || PyTuple_GET_SIZE(kwnames) == 0) return true;
  PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fn,
               PyTuple_GET_ITEM(kwnames, 0));
  return false;
}

bool need_self(const char *fn, Py_ssize_t nargs) {
  if (nargs >= 1) return true;
  PyErr_Format(PyExc_TypeError, "%s() missing 1 required positional argument: 'self'", fn);
  return false;
}

Ref tuple_of(PyObject *const *items, Py_ssize_t n) {
  Ref t(PyTuple_New(n));
  if (!t) return Ref();
  // PyTuple_SET_ITEM steals a reference, so each item gets a new one first.
  for (Py_ssize_t i = 0; i < n; ++i) PyTuple_SET_ITEM(t.get(), i, Py_NewRef(items[i]));
  return t;
}

bool deprecation_warning(const char *text) {
  Ref warnings = global("warnings");
  Ref warn = warnings ? Ref(PyObject_GetAttrString(warnings.get(), "warn")) : Ref();
  Ref msg = warn ? Ref(PyUnicode_FromString(text)) : Ref();
  // Each step runs only if the one before it succeeded, so this one test covers them all.
  if (!msg) return false;
  PyObject *args[] = {msg.get(), PyExc_DeprecationWarning};
  Ref r(PyObject_Vectorcall(warn.get(), args, 2, nullptr));
  // False also when a warning filter turns the warning into an exception, which is then left set.
  return static_cast<bool>(r);
}

Ref new_tuplelist(PyObject *data, PyObject *wild) {
  Ref cls = global("tuplelist");
  if (!cls) return Ref();
  PyObject *args[] = {data, wild};
  // With `wild` null only `data` is passed, and the null slot is never read.
  return Ref(PyObject_Vectorcall(cls.get(), args, wild ? 2 : 1, nullptr));
}

}  // namespace vz::containers
