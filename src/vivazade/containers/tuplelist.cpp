// class tuplelist: a list of scalars or of tuples of one length, with its
// kind checks, the overridden list mutators (each dropping every cache) and
// pickling.  Membership, neighbours and the printed form live in
// tuplelist_queries.cpp, selection in tuplelist_select.cpp.
#include "containers/common.hpp"
#include "containers/tuplelist.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/module.hpp"

namespace vz::containers {

namespace {

const char kClassDoc[] =
    "\n"
    "    Custom Python class that is a list of scalars or tuples.  A\n"
    "    tuplelist allows you to select the members that match a pattern\n"
    "    efficiently.\n"
    "\n"
    "    For example:\n"
    "\n"
    "      l = tuplelist([(1, 2), (1, 3), (2, 3), (2, 4)])\n"
    "      print(l.select(1, '*'))  # [(1, 2), (1, 3)]\n"
    "      print(l.select('*', 3))  # [(1, 3), (2, 3)]\n"
    "\n"
    "    A list of values in a position matches any of them:\n"
    "\n"
    "      print(l.select([1, 2], 3))  # [(1, 3), (2, 3)]\n"
    "\n"
    "    Members should hold scalar values (numbers, strings), not nested\n"
    "    tuples.\n"
    "    ";

const char kCleanDoc[] =
    "\n"
    "    ROUTINE:\n"
    "      clean()\n"
    "\n"
    "    PURPOSE:\n"
    "      Discard the cached indexes of this tuplelist (pattern indexes,\n"
    "      membership and neighbour maps).  They are rebuilt when next needed.\n"
    "      Call it after changing members through operations that do not\n"
    "      keep the caches current (item or slice assignment, sort, reverse).\n"
    "\n"
    "    ARGUMENTS:\n"
    "      None.\n"
    "\n"
    "    RETURN VALUE:\n"
    "      None.\n"
    "\n"
    "    EXAMPLE:\n"
    "      l = tuplelist([(1, 2), (3, 4)])\n"
    "      l[0] = (5, 6)\n"
    "      l.clean()\n"
    "    ";

const Names &N() { return names(); }

bool set(PyObject *dict, PyObject *name, PyObject *value) {
  return PyDict_SetItem(dict, name, value) == 0;
}

bool set_new(PyObject *dict, PyObject *name, PyObject *steal) {
  // `steal` is a new reference that `v` takes over, so it is released on success and on failure
  // alike. A null from a failed PyDict_New or PyLong_FromSsize_t may be passed straight in: the
  // result is then false, with the creator's error still set.
  Ref v(steal);
  return v && set(dict, name, v.get());
}

// clean(): new empty caches; kind, length and wildcard untouched.
bool clean_caches(PyObject *dict) {
  // Each cache field gets a fresh object; the old dicts are not cleared in place. tl_reduce
  // depends on this: it runs the function on a shallow copy of the fields, and clearing in place
  // would empty the live list's caches too. The chain stops at the first failure with the Python
  // error set.
  return set_new(dict, N().tl_index, PyDict_New()) && set(dict, N().tl_contents, Py_None) &&
         set_new(dict, N().tl_prev, PyDict_New()) && set_new(dict, N().tl_next, PyDict_New()) &&
         set_new(dict, N().tl_prevc, PyDict_New()) && set_new(dict, N().tl_nextc, PyDict_New());
}

// Reset-if-empty: no recorded kind once the list holds no member.
bool del_check(PyObject *self, PyObject *dict) {
  // The size is read as it is now, so a removal must be done before the call. With one member left
  // the recorded kind stays; at zero both fields go back to None and the next batch may be of the
  // other kind.
  if (PyList_GET_SIZE(self) != 0) return true;
  return set(dict, N().tl_scalar, Py_None) && set(dict, N().tl_tuplelen, Py_None);
}

// Null with an error set when `self` is not a list; each method tests this before it touches the
// members.
Ref self_dict(PyObject *self) { return tuplelist_dict(self); }

PyObject *tl_init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  // Only `self` is required. Slots of arguments not given stay null, which is why a[1] and a[2]
  // are tested below.
  static const Signature sig("__init__", {"self", "data", "wild"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref dict = self_dict(self);
  if (!dict) return nullptr;
  Ref empty(PyTuple_New(0));
  // The base initialiser with no arguments empties the list, so calling __init__ again on a filled
  // instance starts over and does not add to the old members.
  if (!empty || PyList_Type.tp_init(self, empty.get(), nullptr) < 0) return nullptr;
  // This has to follow the emptying above, since del_check resets kind and length only at size 0.
  // It also has to precede extend_members, whose add_check reads those two fields and fails if
  // they are missing.
  if (!set(dict.get(), N().tl_wild, a[2] ? a[2] : N().star) || !del_check(self, dict.get()))
    return nullptr;
  Ref data = a[1] ? Ref::borrow(a[1]) : Ref(PyList_New(0));
  // Run even for empty data: add_check then passes at once, but clean_caches still creates the
  // cache fields that a new instance needs.
  if (!data || !extend_members(self, dict.get(), data.get())) return nullptr;
  return none();
}

PyObject *tl_scalaraddcheck(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                            PyObject *kwnames) {
  // Checks `x` as one batch without adding it. A batch that passes on a list with no recorded kind
  // does record its kind and length, just as a real addition would.
  static const Signature sig("__scalaraddcheck", {"self", "x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  // A list or tuple is used as it is and another iterable is read into a new list; something not
  // iterable ends in the TypeError given here.
  Ref x = dict ? Ref(PySequence_Fast(a[1], "argument must be a list")) : Ref();
  if (!x) return nullptr;
  if (!add_check(a[0], dict.get(), PySequence_Fast_ITEMS(x.get()),
                 PySequence_Fast_GET_SIZE(x.get())))
    return nullptr;
  return none();
}

PyObject *tl_scalardelcheck(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                            PyObject *kwnames) {
  static const Signature sig("__scalardelcheck", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || !del_check(a[0], dict.get())) return nullptr;
  return none();
}

PyObject *tl_append(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("append", {"self", "x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  // The check comes first, so a refused member leaves both list and caches as they were.
  // PyList_Append works on the base storage directly and does not come back through this method.
  if (!dict || !add_check(a[0], dict.get(), &a[1], 1) || !clean_caches(dict.get()) ||
      PyList_Append(a[0], a[1]) < 0)
    return nullptr;
  return none();
}

PyObject *tl_extend(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("extend", {"self", "L"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || !extend_members(a[0], dict.get(), a[1])) return nullptr;
  return none();
}

PyObject *tl_insert(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("insert", {"self", "i", "x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  // Only the member, a[2], is checked; the index is left to the base method, which receives a[1]
  // and a[2] as its two arguments.
  if (!dict || !add_check(a[0], dict.get(), &a[2], 1) || !clean_caches(dict.get()))
    return nullptr;
  return call_base(&PyList_Type, "insert", a[0], &a[1], 2).release();
}

// A removal through the base, then reset-if-empty and clean().
PyObject *after_removal(PyObject *self, PyObject *dict, Ref result) {
  // A null result means the base refused the removal, for example pop on an empty list, and then
  // kind and caches stay untouched. Otherwise the member is already gone: popping the only member
  // of [(1, 2)] leaves size 0, so kind and length are reset and a scalar can be appended next.
  if (!result || !del_check(self, dict) || !clean_caches(dict)) return nullptr;
  return result.release();
}

PyObject *tl_pop(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("pop", {"self", "i"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict) return nullptr;
  // Without an index the argument count is 0, so the null slot is never read and the base applies
  // its own default, the last member.
  return after_removal(a[0], dict.get(), call_base(&PyList_Type, "pop", a[0], &a[1], a[1] ? 1 : 0));
}

PyObject *tl_remove(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("remove", {"self", "x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict) return nullptr;
  return after_removal(a[0], dict.get(), call_base(&PyList_Type, "remove", a[0], &a[1], 1));
}

PyObject *tl_delitem(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__delitem__", {"self", "i"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict) return nullptr;
  // A null value asks the subscript slot to delete, and the slot takes an integer or a slice. It
  // returns an int, not an object, so None stands for success in after_removal.
  Ref r = PyList_Type.tp_as_mapping->mp_ass_subscript(a[0], a[1], nullptr) < 0
              ? Ref()
              : Ref::borrow(Py_None);
  return after_removal(a[0], dict.get(), r);
}

PyObject *tl_iadd(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__iadd__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || !extend_members(a[0], dict.get(), a[1])) return nullptr;
  // Python binds the left-hand name of `+=` to whatever is returned here, so it must be the list
  // itself, as a new reference.
  return Py_NewRef(a[0]);
}

PyObject *tl_add(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__add__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  PyObject *wild = dict ? field(dict.get(), a[0], N().tl_wild) : nullptr;
  if (!wild) return nullptr;
  // field() gives a borrowed reference. Reading the right operand below may run an iterator
  // written in Python that replaces the field, so the wildcard is held until the new list is
  // built.
  Ref keep_wild = Ref::borrow(wild);
  Ref left(PySequence_List(a[0]));
  // The right operand may be any iterable, not just a list. The sum is a new tuplelist with the
  // left operand's wildcard, and neither operand changes.
  Ref right = left ? Ref(PySequence_List(a[1])) : Ref();
  Ref both = right ? Ref(PySequence_Concat(left.get(), right.get())) : Ref();
  if (!both) return nullptr;
  return new_tuplelist(both.get(), keep_wild.get()).release();
}

// The old two-argument slice protocol: the base has no such methods, so a
// direct call ends in the host's AttributeError.
PyObject *tl_getslice(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__getslice__", {"self", "b", "c"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  PyObject *wild = dict ? field(dict.get(), a[0], N().tl_wild) : nullptr;
  if (!wild) return nullptr;
  Ref keep_wild = Ref::borrow(wild);
  Ref part = call_base(&PyList_Type, "__getslice__", a[0], &a[1], 2);
  if (!part) return nullptr;
  return new_tuplelist(part.get(), keep_wild.get()).release();
}

PyObject *tl_delslice(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__delslice__", {"self", "i", "j"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict) return nullptr;
  // The base lookup fails here as in __getslice__, so after_removal gets a null result and changes
  // nothing.
  return after_removal(a[0], dict.get(), call_base(&PyList_Type, "__delslice__", a[0], &a[1], 2));
}

// ---- caches and pickling ----------------------------------------------------

PyObject *tl_clean(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("clean", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || !clean_caches(dict.get())) return nullptr;
  return none();
}

// Pickling and copying rebuild the members through the base list and then
// restore the fields (with empty caches), so no overridden mutator runs on
// an instance whose fields are not set yet.
PyObject *tl_reduce(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__reduce__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref dict = self_dict(self);
  // A copy, so that emptying the caches for the pickle leaves those of the live instance in use.
  Ref state = dict ? Ref(PyDict_Copy(dict.get())) : Ref();
  if (!state || !clean_caches(state.get())) return nullptr;
  Ref copyreg(PyImport_ImportModule("copyreg"));
  Ref rebuild = copyreg ? Ref(PyObject_GetAttrString(copyreg.get(), "_reconstructor")) : Ref();
  // The slice is a plain list even when `self` is of a derived class, so pickling the members does
  // not lead back into this method.
  Ref members = rebuild ? Ref(PyList_GetSlice(self, 0, PyList_GET_SIZE(self))) : Ref();
  if (!members) return nullptr;
  // Gives (_reconstructor, (type, list, members), state). Rebuilding creates an object of the
  // instance's own type, fills it through list's initialiser and then restores the fields from the
  // state. Py_BuildValue takes its own references, so the local ones may be dropped on return.
  return Py_BuildValue("(O(OOO)O)", rebuild.get(), Py_TYPE(self), &PyList_Type, members.get(),
                       state.get());
}

PyObject *isstr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("_isstr", {"x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // Instances of classes derived from str count as well.
  return PyBool_FromLong(PyUnicode_Check(a[0]));
}

PyMethodDef kIsStr = VZ_METHOD("_isstr", isstr, nullptr);
// No null entry ends this table, because define_tuplelist walks it with a range loop.
PyMethodDef kMethods[] = {
    VZ_METHOD("__init__", tl_init, nullptr),
    VZ_METHOD("__scalaraddcheck", tl_scalaraddcheck, nullptr),
    VZ_METHOD("__scalardelcheck", tl_scalardelcheck, nullptr),
    VZ_METHOD("append", tl_append, nullptr),
    VZ_METHOD("extend", tl_extend, nullptr),
    VZ_METHOD("insert", tl_insert, nullptr),
    VZ_METHOD("pop", tl_pop, nullptr),
    VZ_METHOD("remove", tl_remove, nullptr),
    VZ_METHOD("__delitem__", tl_delitem, nullptr),
    VZ_METHOD("__iadd__", tl_iadd, nullptr),
    VZ_METHOD("__add__", tl_add, nullptr),
    VZ_METHOD("__getslice__", tl_getslice, nullptr),
    VZ_METHOD("__delslice__", tl_delslice, nullptr),
    VZ_METHOD("clean", tl_clean, kCleanDoc),
    VZ_METHOD("__reduce__", tl_reduce, nullptr),
};

}  // namespace

Ref tuplelist_dict(PyObject *self) {
  // The methods are callable with any object as `self`, and the PyList_ macros used on it later do
  // no type check of their own. Lists of derived classes pass.
  if (!PyList_Check(self)) {
    PyErr_Format(PyExc_TypeError, "descriptor requires a 'tuplelist' object but received '%.100s'",
                 Py_TYPE(self)->tp_name);
    return Ref();
  }
  return instance_dict(self);
}

// The add check.  The kind and length are taken from the batch's first
// member when none is recorded, but recorded only once the whole batch has
// passed, so a refused batch leaves an empty list without a kind.
bool add_check(PyObject *self, PyObject *dict, PyObject *const *items, Py_ssize_t n) {
  // An empty batch has no first member to take a kind from, and items[0] below must not be read.
  if (n == 0) return true;
  PyObject *s = field(dict, self, N().tl_scalar);
  if (!s) return false;
  // Held because the truth test below can run Python code, which might replace the field.
  Ref scalar = Ref::borrow(s);
  const bool recorded = scalar.get() != Py_None;
  // Only exact tuples count as tuples; an instance of a derived class, such as a named tuple, is a
  // scalar here.
  int is_scalar = recorded ? PyObject_IsTrue(scalar.get()) : !PyTuple_CheckExact(items[0]);
  if (is_scalar < 0) return false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Equality means a mismatch: a tuple among scalars (1 == 1) or a scalar among tuples (0 == 0).
    // For [(1, 2), 3] on an empty list is_scalar is 0; the first member gives 1 against 0 and
    // passes, the second gives 0 against 0 and is refused.
    if (PyTuple_CheckExact(items[i]) == static_cast<bool>(is_scalar)) {
      PyErr_SetString(PyExc_ValueError, "Cannot mix scalar and tuple values in a tuplelist");
      return false;
    }
  }
  // These values stand for a scalar batch: no length is compared, and the final step leaves the
  // length field alone.
  Py_ssize_t length = -1;
  bool length_recorded = true;
  if (!is_scalar) {
    PyObject *t = field(dict, self, N().tl_tuplelen);
    if (!t) return false;
    Ref tl = Ref::borrow(t);
    length_recorded = tl.get() != Py_None;
    length = length_recorded ? PyLong_AsSsize_t(tl.get()) : PyTuple_GET_SIZE(items[0]);
    // -1 is also how PyLong_AsSsize_t reports failure, so the pending error decides.
    if (length == -1 && PyErr_Occurred()) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
      // The macro needs real tuples, which the loop above has established for the whole batch.
      // With a recorded length of 2, adding (1, 2, 3) compares 3 with 2 and is refused.
      if (PyTuple_GET_SIZE(items[i]) != length) {
        PyErr_SetString(PyExc_ValueError, "All tuples in a tuplelist must be the same length");
        return false;
      }
    }
  }
  // Both fields are written only when they were None, so a recorded kind or length is never
  // changed by an addition.
  if (!recorded && !set(dict, N().tl_scalar, is_scalar ? Py_True : Py_False)) return false;
  if (!length_recorded && !set_new(dict, N().tl_tuplelen, PyLong_FromSsize_t(length)))
    return false;
  return true;
}

bool extend_members(PyObject *self, PyObject *dict, PyObject *data) {
  // Anything but a list is read into one first, so a generator is consumed once and the check and
  // the base extend see the same members.
  Ref members = PyList_Check(data) ? Ref::borrow(data) : Ref(PySequence_List(data));
  if (!members ||
      !add_check(self, dict, PySequence_Fast_ITEMS(members.get()),
                 PyList_GET_SIZE(members.get())) ||
      !clean_caches(dict))
    return false;
  PyObject *arg = members.get();
  // Calling extend on the base type avoids re-entering tl_extend, which itself calls this
  // function. The returned None is dropped and only success or failure is passed on.
  return static_cast<bool>(call_base(&PyList_Type, "extend", self, &arg, 1));
}

}  // namespace vz::containers

namespace vz::body {

bool define_tuplelist() {
  using namespace vz::containers;
  // Comes first because the methods reach the instance fields through these names.
  if (!init_names()) return false;
  ClassBuilder cls("tuplelist", kClassDoc);
  for (PyMethodDef &def : kMethods) cls.method(&def);
  // This table comes from another source as a bare pointer, so its end is found by the entry with
  // a null name.
  for (PyMethodDef *def = tuplelist_query_methods(); def->ml_name; ++def) cls.method(def);
  cls.method(&kSelectDef).method(&kMakeIndexDef).staticmethod(&kReplDef);
  // The class derives from list, which gives instances the storage the PyList_ calls work on.
  // _isstr becomes a separate function, defined only once the class has been built.
  return cls.build({reinterpret_cast<PyObject *>(&PyList_Type)}) && def_function(&kIsStr);
}

}  // namespace vz::body
