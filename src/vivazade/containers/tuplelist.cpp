// class tuplelist: a list of scalars or of tuples of one length, with its
// kind checks, the caches other than the pattern indexes (membership and the
// four neighbour maps), the overridden list mutators and the table-form
// printed text.  Selection lives in tuplelist_select.cpp.
#include "containers/common.hpp"
#include "containers/tuplelist.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/module.hpp"

#include <algorithm>
#include <vector>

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

const char kContainsDoc[] =
    "\n"
    "    ROUTINE:\n"
    "      __contains__(val)\n"
    "\n"
    "    PURPOSE:\n"
    "      Test whether a value is a member of this tuplelist, from a\n"
    "      membership dictionary built on first use.\n"
    "\n"
    "    ARGUMENTS:\n"
    "      val: The value to look for.\n"
    "\n"
    "    RETURN VALUE:\n"
    "      True or False.\n"
    "\n"
    "    EXAMPLE:\n"
    "      l = tuplelist([(1, 2), (3, 4)])\n"
    "      if (1, 2) in l:\n"
    "        print('found')\n"
    "    ";

const Names &N() { return names(); }

bool set(PyObject *dict, PyObject *name, PyObject *value) {
  return PyDict_SetItem(dict, name, value) == 0;
}

bool set_new(PyObject *dict, PyObject *name, PyObject *steal) {
  Ref v(steal);
  return v && set(dict, name, v.get());
}

// clean(): new empty caches; kind, length and wildcard untouched.
bool clean_caches(PyObject *dict) {
  return set_new(dict, N().tl_index, PyDict_New()) && set(dict, N().tl_contents, Py_None) &&
         set_new(dict, N().tl_prev, PyDict_New()) && set_new(dict, N().tl_next, PyDict_New()) &&
         set_new(dict, N().tl_prevc, PyDict_New()) && set_new(dict, N().tl_nextc, PyDict_New());
}

// Reset-if-empty: no recorded kind once the list holds no member.
bool del_check(PyObject *self, PyObject *dict) {
  if (PyList_GET_SIZE(self) != 0) return true;
  return set(dict, N().tl_scalar, Py_None) && set(dict, N().tl_tuplelen, Py_None);
}

Ref self_dict(PyObject *self) {
  if (!PyList_Check(self)) {
    PyErr_Format(PyExc_TypeError, "descriptor requires a 'tuplelist' object but received '%.100s'",
                 Py_TYPE(self)->tp_name);
    return Ref();
  }
  return instance_dict(self);
}

PyObject *tl_init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__init__", {"self", "data", "wild"}, 1);
  PyObject *a[3];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref dict = self_dict(self);
  if (!dict) return nullptr;
  Ref empty(PyTuple_New(0));
  if (!empty || PyList_Type.tp_init(self, empty.get(), nullptr) < 0) return nullptr;
  if (!set(dict.get(), N().tl_wild, a[2] ? a[2] : N().star) || !del_check(self, dict.get()))
    return nullptr;
  Ref data = a[1] ? Ref::borrow(a[1]) : Ref(PyList_New(0));
  if (!data || !extend_members(self, dict.get(), data.get())) return nullptr;
  return none();
}

PyObject *tl_scalaraddcheck(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                            PyObject *kwnames) {
  static const Signature sig("__scalaraddcheck", {"self", "x"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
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
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || !del_check(a[0], dict.get())) return nullptr;
  return none();
}

PyObject *tl_append(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("append", {"self", "x"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || !add_check(a[0], dict.get(), &a[1], 1) || !clean_caches(dict.get()) ||
      PyList_Append(a[0], a[1]) < 0)
    return nullptr;
  return none();
}

PyObject *tl_extend(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("extend", {"self", "L"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || !extend_members(a[0], dict.get(), a[1])) return nullptr;
  return none();
}

PyObject *tl_insert(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("insert", {"self", "i", "x"});
  PyObject *a[3];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || !add_check(a[0], dict.get(), &a[2], 1) || !clean_caches(dict.get()))
    return nullptr;
  return call_base(&PyList_Type, "insert", a[0], &a[1], 2).release();
}

// A removal through the base, then reset-if-empty and clean().
PyObject *after_removal(PyObject *self, PyObject *dict, Ref result) {
  if (!result || !del_check(self, dict) || !clean_caches(dict)) return nullptr;
  return result.release();
}

PyObject *tl_pop(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("pop", {"self", "i"}, 1);
  PyObject *a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict) return nullptr;
  return after_removal(a[0], dict.get(), call_base(&PyList_Type, "pop", a[0], &a[1], a[1] ? 1 : 0));
}

PyObject *tl_remove(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("remove", {"self", "x"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict) return nullptr;
  return after_removal(a[0], dict.get(), call_base(&PyList_Type, "remove", a[0], &a[1], 1));
}

PyObject *tl_delitem(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__delitem__", {"self", "i"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict) return nullptr;
  Ref r = PyList_Type.tp_as_mapping->mp_ass_subscript(a[0], a[1], nullptr) < 0
              ? Ref()
              : Ref::borrow(Py_None);
  return after_removal(a[0], dict.get(), r);
}

PyObject *tl_iadd(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__iadd__", {"self", "other"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || !extend_members(a[0], dict.get(), a[1])) return nullptr;
  return Py_NewRef(a[0]);
}

PyObject *tl_add(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__add__", {"self", "other"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  PyObject *wild = dict ? field(dict.get(), a[0], N().tl_wild) : nullptr;
  if (!wild) return nullptr;
  Ref keep_wild = Ref::borrow(wild);
  Ref left(PySequence_List(a[0]));
  Ref right = left ? Ref(PySequence_List(a[1])) : Ref();
  Ref both = right ? Ref(PySequence_Concat(left.get(), right.get())) : Ref();
  if (!both) return nullptr;
  return new_tuplelist(both.get(), keep_wild.get()).release();
}

// The old two-argument slice protocol: the base has no such methods, so a
// direct call ends in the host's AttributeError.
PyObject *tl_getslice(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__getslice__", {"self", "b", "c"});
  PyObject *a[3];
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
  PyObject *a[3];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict) return nullptr;
  return after_removal(a[0], dict.get(), call_base(&PyList_Type, "__delslice__", a[0], &a[1], 2));
}

// ---- neighbours -----------------------------------------------------------

enum class Side { Prev, Next, PrevC, NextC };

bool store_pair(PyObject *map, PyObject *self, Py_ssize_t key_at, Py_ssize_t value_at) {
  if (key_at >= PyList_GET_SIZE(self) || value_at >= PyList_GET_SIZE(self)) {
    PyErr_SetString(PyExc_RuntimeError, "tuplelist changed size while its map was built");
    return false;
  }
  Ref k = Ref::borrow(PyList_GET_ITEM(self, key_at));
  Ref v = Ref::borrow(PyList_GET_ITEM(self, value_at));
  return PyDict_SetItem(map, k.get(), v.get()) == 0;
}

PyObject *neighbour(Side side, const char *fn, PyObject *const *args, Py_ssize_t nargs,
                    PyObject *kwnames) {
  const Signature sig(fn, {"self", "v"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref dict = self_dict(self);
  if (!dict) return nullptr;
  PyObject *name = side == Side::Prev    ? N().tl_prev
                   : side == Side::Next  ? N().tl_next
                   : side == Side::PrevC ? N().tl_prevc
                                         : N().tl_nextc;
  PyObject *stored = field(dict.get(), self, name);
  if (!stored) return nullptr;
  Ref map = Ref::borrow(stored);
  const Py_ssize_t stored_size = PyObject_Size(map.get());
  if (stored_size < 0) return nullptr;
  if (stored_size == 0) {
    Ref built(PyDict_New());
    if (!built) return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(self);
    const bool circular = side == Side::PrevC || side == Side::NextC;
    for (Py_ssize_t i = 0; circular ? i < n : i + 1 < n; ++i) {
      bool ok = true;
      switch (side) {
        case Side::Prev: ok = store_pair(built.get(), self, i + 1, i); break;
        case Side::Next: ok = store_pair(built.get(), self, i, i + 1); break;
        case Side::PrevC: ok = store_pair(built.get(), self, i, i == 0 ? n - 1 : i - 1); break;
        case Side::NextC: ok = store_pair(built.get(), self, i, i + 1 == n ? 0 : i + 1); break;
      }
      if (!ok) return nullptr;
    }
    const Py_ssize_t required = circular ? n : n - 1;
    if (PyDict_GET_SIZE(built.get()) != required) {
      PyErr_SetString(PyExc_KeyError, "Duplicate values in tupledict");
      return nullptr;
    }
    if (!set(dict.get(), name, built.get())) return nullptr;
    map = built;
  }
  return PyObject_GetItem(map.get(), a[1]);
}

PyObject *tl_prev(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return neighbour(Side::Prev, "prev", args, nargs, kwnames);
}
PyObject *tl_next(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return neighbour(Side::Next, "next", args, nargs, kwnames);
}
PyObject *tl_prevc(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return neighbour(Side::PrevC, "prevc", args, nargs, kwnames);
}
PyObject *tl_nextc(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return neighbour(Side::NextC, "nextc", args, nargs, kwnames);
}

// ---- caches, membership, printed form, pickling ---------------------------

PyObject *tl_clean(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("clean", {"self"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || !clean_caches(dict.get())) return nullptr;
  return none();
}

PyObject *tl_contains(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__contains__", {"self", "val"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref dict = self_dict(self);
  PyObject *stored = dict ? field(dict.get(), self, N().tl_contents) : nullptr;
  if (!stored) return nullptr;
  Ref contents = Ref::borrow(stored);
  if (contents.get() == Py_None) {
    contents.reset(PyDict_New());
    if (!contents) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(self); ++i) {
      Ref m = Ref::borrow(PyList_GET_ITEM(self, i));
      if (PyDict_SetItem(contents.get(), m.get(), Py_True) < 0) return nullptr;
    }
    if (!set(dict.get(), N().tl_contents, contents.get())) return nullptr;
  }
  if (PyDict_Check(contents.get())) {
    PyObject *hit = PyDict_GetItemWithError(contents.get(), a[1]);
    if (hit) return Py_NewRef(hit);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_FALSE;
  }
  return PyObject_CallMethod(contents.get(), "get", "OO", a[1], Py_False);
}

PyObject *tl_repr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__repr__", {"self"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref dict = self_dict(self);
  PyObject *scalar = dict ? field(dict.get(), self, N().tl_scalar) : nullptr;
  if (!scalar) return nullptr;
  if (PyList_GET_SIZE(self) == 0 || scalar != Py_False) return PyList_Type.tp_repr(self);
  PyObject *tuplelen = field(dict.get(), self, N().tl_tuplelen);
  if (!tuplelen) return nullptr;
  Ref lenobj = Ref::borrow(tuplelen);
  const Py_ssize_t cols = PyLong_Check(tuplelen) ? PyLong_AsSsize_t(tuplelen) : 0;
  if (cols < 0) return nullptr;
  // The cells as text, row by row, and the width of each column.
  Ref members(PySequence_List(self));
  if (!members) return nullptr;
  const Py_ssize_t n = PyList_GET_SIZE(members.get());
  Ref cells(PyList_New(0));
  if (!cells) return nullptr;
  std::vector<Py_ssize_t> width(cols, 0);
  for (Py_ssize_t r = 0; r < n; ++r) {
    PyObject *m = PyList_GET_ITEM(members.get(), r);
    for (Py_ssize_t c = 0; c < cols; ++c) {
      Ref item(PySequence_GetItem(m, c));
      Ref text = item ? Ref(PyObject_Str(item.get())) : Ref();
      if (!text || PyList_Append(cells.get(), text.get()) < 0) return nullptr;
      width[c] = std::max(width[c], PyUnicode_GET_LENGTH(text.get()));
    }
  }
  Ref parts(PyList_New(0));
  Ref head(PyUnicode_FromFormat("<velrix.tuplelist (%zd tuples, %S values each):\n", n,
                                lenobj.get()));
  if (!parts || !head || PyList_Append(parts.get(), head.get()) < 0) return nullptr;
  auto add = [&](PyObject *steal) {
    Ref s(steal);
    return s && PyList_Append(parts.get(), s.get()) == 0;
  };
  Ref blank(PyUnicode_FromString(" "));
  if (!blank) return nullptr;
  for (Py_ssize_t r = 0; r < n; ++r) {
    if (!add(PyUnicode_FromString(" ( "))) return nullptr;
    for (Py_ssize_t c = 0; c < cols; ++c) {
      PyObject *text = PyList_GET_ITEM(cells.get(), r * cols + c);
      if (c > 0 && !add(PyUnicode_FromString(", "))) return nullptr;
      if (PyList_Append(parts.get(), text) < 0) return nullptr;
      const Py_ssize_t pad = width[c] + 1 - PyUnicode_GET_LENGTH(text);
      if (!add(PySequence_Repeat(blank.get(), pad))) return nullptr;
    }
    if (!add(PyUnicode_FromString(")\n"))) return nullptr;
  }
  if (!add(PyUnicode_FromString(">"))) return nullptr;
  Ref empty(PyUnicode_FromString(""));
  return empty ? PyUnicode_Join(empty.get(), parts.get()) : nullptr;
}

// Pickling and copying rebuild the members through the base list and then
// restore the fields (with empty caches), so no overridden mutator runs on
// an instance whose fields are not set yet.
PyObject *tl_reduce(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__reduce__", {"self"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref dict = self_dict(self);
  Ref state = dict ? Ref(PyDict_Copy(dict.get())) : Ref();
  if (!state || !clean_caches(state.get())) return nullptr;
  Ref copyreg(PyImport_ImportModule("copyreg"));
  Ref rebuild = copyreg ? Ref(PyObject_GetAttrString(copyreg.get(), "_reconstructor")) : Ref();
  Ref members = rebuild ? Ref(PyList_GetSlice(self, 0, PyList_GET_SIZE(self))) : Ref();
  if (!members) return nullptr;
  return Py_BuildValue("(O(OOO)O)", rebuild.get(), Py_TYPE(self), &PyList_Type, members.get(),
                       state.get());
}

PyObject *isstr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("_isstr", {"x"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return PyBool_FromLong(PyUnicode_Check(a[0]));
}

PyMethodDef kIsStr = VZ_METHOD("_isstr", isstr, nullptr);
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
    VZ_METHOD("prev", tl_prev, nullptr),
    VZ_METHOD("next", tl_next, nullptr),
    VZ_METHOD("prevc", tl_prevc, nullptr),
    VZ_METHOD("nextc", tl_nextc, nullptr),
    VZ_METHOD("clean", tl_clean, kCleanDoc),
    VZ_METHOD("__contains__", tl_contains, kContainsDoc),
    VZ_METHOD("__repr__", tl_repr, nullptr),
    VZ_METHOD("__reduce__", tl_reduce, nullptr),
};

}  // namespace

// The add check.  The kind and length are taken from the batch's first
// member when none is recorded, but recorded only once the whole batch has
// passed, so a refused batch leaves an empty list without a kind.
bool add_check(PyObject *self, PyObject *dict, PyObject *const *items, Py_ssize_t n) {
  if (n == 0) return true;
  PyObject *s = field(dict, self, N().tl_scalar);
  if (!s) return false;
  Ref scalar = Ref::borrow(s);
  const bool recorded = scalar.get() != Py_None;
  int is_scalar = recorded ? PyObject_IsTrue(scalar.get()) : !PyTuple_CheckExact(items[0]);
  if (is_scalar < 0) return false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (PyTuple_CheckExact(items[i]) == static_cast<bool>(is_scalar)) {
      PyErr_SetString(PyExc_ValueError, "Cannot mix scalar and tuple values in a tuplelist");
      return false;
    }
  }
  Py_ssize_t length = -1;
  bool length_recorded = true;
  if (!is_scalar) {
    PyObject *t = field(dict, self, N().tl_tuplelen);
    if (!t) return false;
    Ref tl = Ref::borrow(t);
    length_recorded = tl.get() != Py_None;
    length = length_recorded ? PyLong_AsSsize_t(tl.get()) : PyTuple_GET_SIZE(items[0]);
    if (length == -1 && PyErr_Occurred()) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (PyTuple_GET_SIZE(items[i]) != length) {
        PyErr_SetString(PyExc_ValueError, "All tuples in a tuplelist must be the same length");
        return false;
      }
    }
  }
  if (!recorded && !set(dict, N().tl_scalar, is_scalar ? Py_True : Py_False)) return false;
  if (!length_recorded && !set_new(dict, N().tl_tuplelen, PyLong_FromSsize_t(length)))
    return false;
  return true;
}

bool extend_members(PyObject *self, PyObject *dict, PyObject *data) {
  Ref members = PyList_Check(data) ? Ref::borrow(data) : Ref(PySequence_List(data));
  if (!members ||
      !add_check(self, dict, PySequence_Fast_ITEMS(members.get()),
                 PyList_GET_SIZE(members.get())) ||
      !clean_caches(dict))
    return false;
  PyObject *arg = members.get();
  return static_cast<bool>(call_base(&PyList_Type, "extend", self, &arg, 1));
}

}  // namespace vz::containers

namespace vz::body {

bool define_tuplelist() {
  using namespace vz::containers;
  if (!init_names()) return false;
  ClassBuilder cls("tuplelist", kClassDoc);
  for (PyMethodDef &def : kMethods) cls.method(&def);
  cls.method(&kSelectDef).method(&kMakeIndexDef).staticmethod(&kReplDef);
  return cls.build({reinterpret_cast<PyObject *>(&PyList_Type)}) && def_function(&kIsStr);
}

}  // namespace vz::body
