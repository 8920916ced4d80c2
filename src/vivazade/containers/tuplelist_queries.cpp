// tuplelist queries answered from caches built on first use: membership and
// the four neighbour maps; and the table-form printed text.
#include "containers/common.hpp"
#include "containers/tuplelist.hpp"
#include "toolkit/args.hpp"

#include <algorithm>
#include <vector>

namespace vz::containers {

namespace {

// Answers membership and neighbour lookups on a tuplelist from dictionaries kept in its instance
// dictionary, and prints the list as a padded table. A lookup takes the instance dictionary from
// tuplelist_dict, reads its cache field, and builds and stores the cache when the field still
// holds its unbuilt mark: an empty map for neighbours, None for membership. Later calls answer
// straight from the stored dictionary, so code that changes the list has to drop these caches or
// the answers go stale. The functions reach Python through the method table at the end.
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

Ref self_dict(PyObject *self) { return tuplelist_dict(self); }

// ---- neighbours -----------------------------------------------------------

enum class Side { Prev, Next, PrevC, NextC };

// Maps the member at key_at to the one at value_at. The bounds are tested on each call because
// hashing or comparing a member can run Python code that shrinks the list; the two owned
// references keep the pair alive during the insertion for the same reason.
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
  // Not static, unlike the signatures below: fn differs between the four callers, and a static one
  // would keep the name of whichever came first.
  const Signature sig(fn, {"self", "v"});
  auto a = sig.slots();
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
  // An empty map counts as not yet built. A list of one member has no prev or next pairs, so its
  // map stays empty and is built again on each call, and the lookup then raises KeyError.
  if (stored_size == 0) {
    Ref built(PyDict_New());
    if (!built) return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(self);
    const bool circular = side == Side::PrevC || side == Side::NextC;
    // For members a, b, c, Prev stores b:a and c:b, and Next stores a:b and b:c. The circular
    // sides run one step more, so PrevC adds a:c and NextC adds c:a.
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
    // A repeated key overwrites its earlier pair and leaves the map short. For a, b, a the
    // circular maps hold 2 keys where 3 are required, which raises; Next has just the keys a and
    // b, the 2 it requires, and passes.
    const Py_ssize_t required = circular ? n : n - 1;
    if (PyDict_GET_SIZE(built.get()) != required) {
      PyErr_SetString(PyExc_KeyError, "Duplicate values in tupledict");
      return nullptr;
    }
    // Stored only once complete and checked, so a failed build leaves the field as it was and the
    // next call tries again.
    if (!set(dict.get(), name, built.get())) return nullptr;
    map = built;
  }
  // A value without a neighbour on this side, such as the first member for prev, raises KeyError
  // here.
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

PyObject *tl_contains(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__contains__", {"self", "val"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref dict = self_dict(self);
  PyObject *stored = dict ? field(dict.get(), self, N().tl_contents) : nullptr;
  if (!stored) return nullptr;
  Ref contents = Ref::borrow(stored);
  // None is the unbuilt mark here, so the empty dictionary of an empty list is kept and not
  // rebuilt.
  if (contents.get() == Py_None) {
    contents.reset(PyDict_New());
    if (!contents) return nullptr;
    // The size is read anew at each step because hashing a member can run Python code that changes
    // the list.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(self); ++i) {
      Ref m = Ref::borrow(PyList_GET_ITEM(self, i));
      if (PyDict_SetItem(contents.get(), m.get(), Py_True) < 0) return nullptr;
    }
    if (!set(dict.get(), N().tl_contents, contents.get())) return nullptr;
  }
  if (PyDict_Check(contents.get())) {
    // The WithError form lets an unhashable value raise TypeError instead of passing for an absent
    // one. The hit is borrowed, hence the new reference.
    PyObject *hit = PyDict_GetItemWithError(contents.get(), a[1]);
    if (hit) return Py_NewRef(hit);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_FALSE;
  }
  // A stored object that is no dict is asked through its own get method.
  return PyObject_CallMethod(contents.get(), "get", "OO", a[1], Py_False);
}

PyObject *tl_repr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref dict = self_dict(self);
  PyObject *scalar = dict ? field(dict.get(), self, N().tl_scalar) : nullptr;
  if (!scalar) return nullptr;
  // Calling the list type's slot directly avoids coming back to this __repr__.
  if (PyList_GET_SIZE(self) == 0 || scalar != Py_False) return PyList_Type.tp_repr(self);
  PyObject *tuplelen = field(dict.get(), self, N().tl_tuplelen);
  if (!tuplelen) return nullptr;
  // Held because the str() calls below can run Python code that replaces the field before the
  // heading uses it.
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
  // Takes over the reference it is given and treats null as failure, so a freshly made object can
  // be passed without a check of its own.
  auto add = [&](PyObject *steal) {
    Ref s(steal);
    return s && PyList_Append(parts.get(), s.get()) == 0;
  };
  Ref blank(PyUnicode_FromString(" "));
  if (!blank) return nullptr;
  for (Py_ssize_t r = 0; r < n; ++r) {
    if (!add(PyUnicode_FromString(" ( "))) return nullptr;
    for (Py_ssize_t c = 0; c < cols; ++c) {
      // The cells lie row by row: with 3 columns, row 2 and column 1 is cell 7.
      PyObject *text = PyList_GET_ITEM(cells.get(), r * cols + c);
      if (c > 0 && !add(PyUnicode_FromString(", "))) return nullptr;
      if (PyList_Append(parts.get(), text) < 0) return nullptr;
      // At least one blank follows each cell. In a column holding 10 and 3 the width is 2, so 10
      // gets one blank and 3 gets two.
      const Py_ssize_t pad = width[c] + 1 - PyUnicode_GET_LENGTH(text);
      if (!add(PySequence_Repeat(blank.get(), pad))) return nullptr;
    }
    if (!add(PyUnicode_FromString(")\n"))) return nullptr;
  }
  if (!add(PyUnicode_FromString(">"))) return nullptr;
  Ref empty(PyUnicode_FromString(""));
  return empty ? PyUnicode_Join(empty.get(), parts.get()) : nullptr;
}

PyMethodDef kQueryMethods[] = {
    VZ_METHOD("prev", tl_prev, nullptr),
    VZ_METHOD("next", tl_next, nullptr),
    VZ_METHOD("prevc", tl_prevc, nullptr),
    VZ_METHOD("nextc", tl_nextc, nullptr),
    VZ_METHOD("__contains__", tl_contains, kContainsDoc),
    VZ_METHOD("__repr__", tl_repr, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef *tuplelist_query_methods() { return kQueryMethods; }

}  // namespace vz::containers
