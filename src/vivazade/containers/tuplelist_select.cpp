// tuplelist.select: wildcard patterns answered from pattern indexes cached
// per set of fixed positions (the field __index), with the expansion of
// iterable pattern values.
//
// A cached pattern index maps a key to the members that carry it.  While an
// entry has not been handed out it is held compactly: the one member itself,
// or a plain list of the members.  The first select that returns the entry
// replaces it by a tuplelist, which is then the very object every equal
// select returns until the caches are dropped.
#include "containers/common.hpp"
#include "containers/tuplelist.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"
#include "toolkit/errors.hpp"

#include <vector>

namespace vz::containers {

namespace {

const char kSelectDoc[] =
    "\n"
    "    ROUTINE:\n"
    "      select(pattern)\n"
    "\n"
    "    PURPOSE:\n"
    "      Return all members of this tuplelist that match a pattern.  The\n"
    "      pattern gives one value per tuple position; the wildcard ('*'\n"
    "      unless the list was made with another) matches any value, and a\n"
    "      list of values matches any of them.\n"
    "\n"
    "    ARGUMENTS:\n"
    "      pattern: The values of the pattern, one per tuple position.\n"
    "\n"
    "    RETURN VALUE:\n"
    "      A tuplelist of the matching members, in list order.\n"
    "\n"
    "    EXAMPLE:\n"
    "      l = tuplelist([(1, 2), (1, 3), (2, 3), (2, 4)])\n"
    "      print(l.select(1, '*'))\n"
    "      print(l.select('*', [3, 4]))\n"
    "    ";

// Whether iter(v) can succeed: the test PyObject_GetIter makes, without
// raising for the values that are plainly not iterable.
bool maybe_iterable(PyObject *v) {
  return Py_TYPE(v)->tp_iter != nullptr || PySequence_Check(v);
}

// `v != wild`, with shortcuts for the common exact built-in types.
int differs_from(PyObject *v, PyObject *wild) {
  if (v == wild && (PyUnicode_CheckExact(v) || PyLong_CheckExact(v))) return 0;
  if (PyUnicode_CheckExact(wild)) {
    if (PyUnicode_CheckExact(v)) return PyUnicode_Compare(v, wild) != 0;
    if (PyLong_CheckExact(v) || PyFloat_CheckExact(v)) return 1;
  }
  Ref r(PyObject_RichCompare(v, wild, Py_NE));
  return r ? PyObject_IsTrue(r.get()) : -1;
}

// The key of member `x` for the fixed positions: the bare value for one
// position, the tuple of the values for several.  Null with IndexError set
// for a member too short for the key.
Ref member_key(PyObject *x, const std::vector<Py_ssize_t> &pos) {
  const size_t m = pos.size();
  if (PyTuple_CheckExact(x)) {
    const Py_ssize_t size = PyTuple_GET_SIZE(x);
    for (Py_ssize_t p : pos) {
      if (p >= size) {
        PyErr_SetString(PyExc_IndexError, "tuple index out of range");
        return Ref();
      }
    }
    if (m == 1) return Ref::borrow(PyTuple_GET_ITEM(x, pos[0]));
    // Every position fixed: the member is its own key (no new tuple).
    bool whole = static_cast<Py_ssize_t>(m) == size;
    for (size_t i = 0; whole && i < m; ++i) whole = pos[i] == static_cast<Py_ssize_t>(i);
    if (whole) return Ref::borrow(x);
    Ref key(PyTuple_New(static_cast<Py_ssize_t>(m)));
    if (!key) return Ref();
    for (size_t i = 0; i < m; ++i)
      PyTuple_SET_ITEM(key.get(), i, Py_NewRef(PyTuple_GET_ITEM(x, pos[i])));
    return key;
  }
  Ref key = m == 1 ? Ref() : Ref(PyTuple_New(static_cast<Py_ssize_t>(m)));
  if (m != 1 && !key) return Ref();
  for (size_t i = 0; i < m; ++i) {
    Ref index(PyLong_FromSsize_t(pos[i]));
    Ref item = index ? Ref(PyObject_GetItem(x, index.get())) : Ref();
    if (!item) return Ref();
    if (m == 1) return item;
    PyTuple_SET_ITEM(key.get(), i, item.release());
  }
  return key;
}

// Adds member `x` under `key` to a compact pattern index.
bool add_compact(PyObject *index, PyObject *key, PyObject *x) {
  const Py_ssize_t before = PyDict_GET_SIZE(index);
  Ref fresh = PyList_Check(x) ? Ref(PyList_New(1)) : Ref::borrow(x);
  if (!fresh) return false;
  if (fresh.get() != x) PyList_SET_ITEM(fresh.get(), 0, Py_NewRef(x));
  PyObject *entry = PyDict_SetDefault(index, key, fresh.get());
  if (!entry) return false;
  if (PyDict_GET_SIZE(index) != before) return true;  // a new key
  if (PyList_CheckExact(entry)) return PyList_Append(entry, x) == 0;
  Ref bucket(PyList_New(2));
  if (!bucket) return false;
  PyList_SET_ITEM(bucket.get(), 0, Py_NewRef(entry));
  PyList_SET_ITEM(bucket.get(), 1, Py_NewRef(x));
  return PyDict_SetItem(index, key, bucket.get()) == 0;
}

// One pass over the members: the compact pattern index for the fixed
// positions `pos` (the member itself is the key of a scalar list).
Ref build_index(PyObject *self, bool scalar, const std::vector<Py_ssize_t> &pos) {
  Ref index(PyDict_New());
  if (!index) return Ref();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(self); ++i) {
    Ref x = Ref::borrow(PyList_GET_ITEM(self, i));
    Ref key = scalar ? x : member_key(x.get(), pos);
    if (!key) {
      if (!vz::clear_expected(PyExc_IndexError)) return Ref();
      continue;
    }
    if (!add_compact(index.get(), key.get(), x.get())) return Ref();
  }
  return index;
}

// select(*vals) with the value at `k` expanded: the results of the selects
// of each item in its place, one after another.
Ref expand(PyObject *self, PyObject *const *vals, Py_ssize_t n, Py_ssize_t k) {
  Ref empty(PyList_New(0));
  Ref result = empty ? new_tuplelist(empty.get(), nullptr) : Ref();
  Ref rdict = result ? instance_dict(result.get()) : Ref();
  Ref it = rdict ? Ref(PyObject_GetIter(vals[k])) : Ref();
  Ref select = it ? Ref(PyObject_GetAttrString(self, "select")) : Ref();
  if (!select) return Ref();
  std::vector<PyObject *> pattern(vals, vals + n);
  while (Ref item{PyIter_Next(it.get())}) {
    pattern[k] = item.get();
    Ref part(PyObject_Vectorcall(select.get(), pattern.data(), n, nullptr));
    if (!part || !extend_members(result.get(), rdict.get(), part.get())) return Ref();
  }
  if (PyErr_Occurred()) return Ref();
  return result;
}

}  // namespace

bool select_members_impl(PyObject *self, PyObject *const *vals, Py_ssize_t n, Selection &out,
                         bool as_tuplelist) {
  // Expansion at the first position whose value iterates.
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject *v = vals[k];
    if (PyUnicode_Check(v) || !maybe_iterable(v)) continue;
    Ref r = expand(self, vals, n, k);
    if (r) {
      out.list = r;
      return true;
    }
    if (!vz::clear_expected({PyExc_IndexError, PyExc_TypeError})) return false;
  }
  Ref dict = instance_dict(self);
  PyObject *w = dict ? field(dict.get(), self, names().tl_wild) : nullptr;
  if (!w) return false;
  Ref wild = Ref::borrow(w);
  std::vector<Py_ssize_t> pos;
  for (Py_ssize_t k = 0; k < n; ++k) {
    const int d = differs_from(vals[k], wild.get());
    if (d < 0) return false;
    if (d) pos.push_back(k);
  }
  Ref s = Ref::borrow(field(dict.get(), self, names().tl_scalar));
  const int scalar = s ? PyObject_IsTrue(s.get()) : -1;
  if (scalar < 0) return false;
  if (scalar) {
    if (n > 1) {
      PyErr_SetString(PyExc_IndexError, "Too many indices for tuplelist with scalar keys");
      return false;
    }
  } else if (PyList_GET_SIZE(self) > 0) {
    Ref first = Ref::borrow(PyList_GET_ITEM(self, 0));
    const Py_ssize_t len = PyObject_Size(first.get());
    if (len < 0) return false;
    if (n > len) {
      PyErr_Format(PyExc_IndexError, "Too many indices for tuplelist with %zd-tuple keys", len);
      return false;
    }
  }
  if (pos.empty()) {
    out.list = Ref::borrow(self);
    if (!as_tuplelist) out.lookup.reset(PyTuple_New(0));
    return !as_tuplelist ? static_cast<bool>(out.lookup) : true;
  }
  Ref pat(PyTuple_New(static_cast<Py_ssize_t>(pos.size())));
  if (!pat) return false;
  for (size_t i = 0; i < pos.size(); ++i) {
    PyObject *p = PyLong_FromSsize_t(pos[i]);
    if (!p) return false;
    PyTuple_SET_ITEM(pat.get(), i, p);
  }
  PyObject *c = field(dict.get(), self, names().tl_index);
  if (!c) return false;
  Ref cache = Ref::borrow(c);
  Ref index = Ref::borrow(PyDict_GetItemWithError(cache.get(), pat.get()));
  if (!index) {
    if (PyErr_Occurred()) return false;
    index = build_index(self, scalar, pos);
    if (!index || PyDict_SetItem(cache.get(), pat.get(), index.get()) < 0) return false;
  }
  Ref key;
  if (scalar || pos.size() == 1) {
    key = Ref::borrow(vals[pos[0]]);
  } else {
    key.reset(PyTuple_New(static_cast<Py_ssize_t>(pos.size())));
    if (!key) return false;
    for (size_t i = 0; i < pos.size(); ++i)
      PyTuple_SET_ITEM(key.get(), i, Py_NewRef(vals[pos[i]]));
  }
  Ref entry = Ref::borrow(PyDict_GetItemWithError(index.get(), key.get()));
  if (!entry) {
    if (PyErr_Occurred()) return false;
    if (as_tuplelist) {
      Ref empty(PyList_New(0));
      out.list = empty ? new_tuplelist(empty.get(), nullptr) : Ref();
      return static_cast<bool>(out.list);
    }
    return true;
  }
  const bool handed_out = PyList_Check(entry.get()) && !PyList_CheckExact(entry.get());
  if (handed_out) {
    out.list = entry;
  } else if (as_tuplelist) {
    Ref members = PyList_CheckExact(entry.get()) ? entry : Ref(PyList_New(1));
    if (!members) return false;
    if (members.get() != entry.get()) PyList_SET_ITEM(members.get(), 0, entry.newref());
    out.list = new_tuplelist(members.get(), nullptr);
    if (!out.list || PyDict_SetItem(index.get(), key.get(), out.list.get()) < 0) return false;
  } else if (PyList_CheckExact(entry.get())) {
    out.list = entry;
  } else {
    out.single = entry;
  }
  if (!as_tuplelist) {
    out.lookup.reset(PyTuple_Pack(2, pat.get(), key.get()));
    if (!out.lookup) return false;
  }
  return true;
}

bool select_members(PyObject *self, PyObject *const *vals, Py_ssize_t n, Selection &out) {
  return select_members_impl(self, vals, n, out, false);
}

Ref select_list(PyObject *self, PyObject *const *vals, Py_ssize_t n) {
  Selection s;
  if (!select_members_impl(self, vals, n, s, true)) return Ref();
  return s.list;
}

namespace {

PyObject *tl_select(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (!need_self("select", nargs) || !refuse_keywords("select", kwnames)) return nullptr;
  if (!PyList_Check(args[0])) {
    PyErr_SetString(PyExc_TypeError, "select() requires a tuplelist");
    return nullptr;
  }
  return select_list(args[0], args + 1, nargs - 1).release();
}

// __makeindex(getkey): the pattern index of the list for a key function,
// every entry a tuplelist of the members with that key (not stored).
PyObject *tl_makeindex(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__makeindex", {"self", "getkey"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref self = Ref::borrow(a[0]);
  Ref members(PySequence_List(self.get()));
  Ref index = members ? Ref(PyDict_New()) : Ref();
  if (!index) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(members.get()); ++i) {
    PyObject *x = PyList_GET_ITEM(members.get(), i);
    Ref key(PyObject_CallOneArg(a[1], x));
    if (!key) {
      if (!vz::clear_expected(PyExc_IndexError)) return nullptr;
      continue;
    }
    PyObject *entry = PyDict_GetItemWithError(index.get(), key.get());
    if (entry) {
      Ref keep = Ref::borrow(entry);
      Ref append(PyUnicode_FromString("append"));
      Ref r = append ? Ref(PyObject_CallMethodOneArg(entry, append.get(), x)) : Ref();
      if (!r) return nullptr;
      continue;
    }
    if (PyErr_Occurred()) return nullptr;
    Ref one(PyList_New(1));
    if (!one) return nullptr;
    PyList_SET_ITEM(one.get(), 0, Py_NewRef(x));
    Ref tl = new_tuplelist(one.get(), nullptr);
    if (!tl || PyDict_SetItem(index.get(), key.get(), tl.get()) < 0) return nullptr;
  }
  return index.release();
}

// __repl(x, k, v): a new list of the items of x with item k replaced by v.
PyObject *tl_repl(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__repl", {"x", "k", "v"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref items(PySequence_List(a[0]));
  if (!items || PyObject_SetItem(items.get(), a[1], a[2]) < 0) return nullptr;
  return items.release();
}

}  // namespace

PyMethodDef kSelectDef = VZ_METHOD("select", tl_select, kSelectDoc);
PyMethodDef kMakeIndexDef = VZ_METHOD("__makeindex", tl_makeindex, nullptr);
PyMethodDef kReplDef = VZ_METHOD("__repl", tl_repl, nullptr);

}  // namespace vz::containers
