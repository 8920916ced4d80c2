// tupledict.select, subset, sum and prod: the pattern operations, answered
// from the key list's pattern indexes.  Sums go through the module's
// quicksum, looked up when they run.
//
// The values of a selection answered from one pattern index entry (or of
// the whole key list) are kept in a cache beside the key list, so that a
// repeated select or sum walks one list instead of looking every key up
// again.  The cache is valid only for the key list it was built from and
// for the dictionary's contents as they were then: it is stamped with the
// dictionary's contents version (toolkit/watch.hpp), which moves with every
// change, whatever makes it, so what it answers is always what reading the
// dictionary would give.  Where no version is kept (no dictionary watchers)
// every selection reads the dictionary.
#include "containers/common.hpp"
#include "containers/tupledict.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"
#include "toolkit/watch.hpp"
#include "toolkit/errors.hpp"

namespace vz::containers {

namespace {

bool selection_of(PyObject *self, PyObject *const *vals, Py_ssize_t n, Selection &s) {
  Ref keys = keys_internal(self);
  return keys && select_members(keys.get(), vals, n, s);
}

// The values of the selection's keys, read from the dictionary.
Ref read_values(PyObject *self, const Selection &s) {
  const bool plain = plain_reads(self);
  const Py_ssize_t n = s.size();  // the selection holds its list
  Ref out(PyList_New(n));
  if (!out) return Ref();
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref key = Ref::borrow(s.at(i));
    Ref value = value_at(self, key.get(), plain);
    if (!value) return Ref();
    PyList_SET_ITEM(out.get(), i, value.release());
  }
  return out;
}

// The values of the selection of `vals` in selection order.  `shared` tells
// whether the list is the cached one (callers must not hand it out).
Ref selected_values(PyObject *self, PyObject *const *vals, Py_ssize_t n, bool &shared) {
  shared = false;
  Ref keys = keys_internal(self);
  Selection s;
  if (!keys || !select_members(keys.get(), vals, n, s)) return Ref();
  // Only lookups the dictionary itself answers are cached (no __getitem__
  // of a derived class in between).
  if (!s.lookup || !plain_reads(self)) return read_values(self, s);
  const uint64_t version = watch::version_of(self);
  if (!version) return read_values(self, s);
  Ref dict = instance_dict(self);
  if (!dict) return Ref();
  // The cache: {None: (version, key list), lookup: values, ...}.
  Ref cache = Ref::borrow(PyDict_GetItemWithError(dict.get(), names().td_valuecache));
  if (!cache && PyErr_Occurred()) return Ref();
  bool valid = false;
  if (cache && PyDict_CheckExact(cache.get())) {
    PyObject *meta = PyDict_GetItemWithError(cache.get(), Py_None);
    if (!meta && PyErr_Occurred()) return Ref();
    valid = meta && PyTuple_CheckExact(meta) && PyTuple_GET_SIZE(meta) == 2 &&
            PyTuple_GET_ITEM(meta, 1) == keys.get() &&
            PyLong_AsUnsignedLongLong(PyTuple_GET_ITEM(meta, 0)) == version;
    if (PyErr_Occurred()) return Ref();
  }
  if (valid) {
    PyObject *hit = PyDict_GetItemWithError(cache.get(), s.lookup.get());
    if (hit) {
      shared = true;
      return Ref::borrow(hit);
    }
    if (PyErr_Occurred()) return Ref();
  }
  Ref values = read_values(self, s);
  if (!values) return Ref();
  if (watch::version_of(self) != version) return values;  // changed while read
  if (!valid) {
    Ref v(PyLong_FromUnsignedLongLong(version));
    Ref meta = v ? Ref(PyTuple_Pack(2, v.get(), keys.get())) : Ref();
    cache.reset(meta ? PyDict_New() : nullptr);
    if (!cache || PyDict_SetItem(cache.get(), Py_None, meta.get()) < 0 ||
        PyDict_SetItem(dict.get(), names().td_valuecache, cache.get()) < 0)
      return Ref();
  }
  if (PyDict_SetItem(cache.get(), s.lookup.get(), values.get()) < 0) return Ref();
  shared = true;
  return values;
}

Ref quicksum_of(PyObject *items) {
  Ref quicksum = global("quicksum");
  if (!quicksum) return Ref();
  return Ref(PyObject_CallOneArg(quicksum.get(), items));
}

PyObject *td_select(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (!need_self("select", nargs) || !refuse_keywords("select", kwnames)) return nullptr;
  bool shared = false;
  Ref values = selected_values(args[0], args + 1, nargs - 1, shared);
  if (!values || !shared) return values.release();
  return PyList_GetSlice(values.get(), 0, PyList_GET_SIZE(values.get()));
}

PyObject *td_subset(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (!need_self("subset", nargs) || !refuse_keywords("subset", kwnames)) return nullptr;
  PyObject *self = args[0];
  Ref vals = tuple_of(args + 1, nargs - 1);
  Ref pairs = vals ? new_iterator(IterMode::Items, self, vals.get(), nullptr, nullptr) : Ref();
  Ref cls = pairs ? global("tupledict") : Ref();
  Ref sub = cls ? Ref(PyObject_CallOneArg(cls.get(), pairs.get())) : Ref();
  if (!sub) return nullptr;
  Selection s;
  if (!selection_of(self, args + 1, nargs - 1, s)) return nullptr;
  Ref order = s.list ? s.list : (s.single ? Ref(PyTuple_Pack(1, s.single.get())) : Ref(PyTuple_New(0)));
  if (!order || !set_order(sub.get(), order.get())) return nullptr;
  Ref wild(PyObject_GetAttrString(self, "wild"));
  if (!wild || PyObject_SetAttrString(sub.get(), "wild", wild.get()) < 0) return nullptr;
  return sub.release();
}

PyObject *td_sum(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (!need_self("sum", nargs) || !refuse_keywords("sum", kwnames)) return nullptr;
  bool shared = false;
  Ref values = selected_values(args[0], args + 1, nargs - 1, shared);
  Ref items = values ? Ref(PyObject_GetIter(values.get())) : Ref();
  return items ? quicksum_of(items.get()).release() : nullptr;
}

// prod(d, *vals): the coefficient is always the left operand.
//   1. a dict, no pattern, fewer entries than self: d's own order;
//   2. a dict otherwise: selection order;
//   3. a list without pattern: d[i] times self[i] for the integer keys i,
//      as one guarded step;
//   4. anything else is refused.
PyObject *td_prod(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (!need_self("prod", nargs)) return nullptr;
  PyObject *self = args[0];
  PyObject *d = nargs >= 2 ? args[1] : nullptr;
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t i = 0; i < nkw; ++i) {
    PyObject *name = PyTuple_GET_ITEM(kwnames, i);
    if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "d") == 0) {
      if (d) {
        PyErr_SetString(PyExc_TypeError, "prod() got multiple values for argument 'd'");
        return nullptr;
      }
      d = args[nargs + i];
    } else {
      PyErr_Format(PyExc_TypeError, "prod() got an unexpected keyword argument '%U'", name);
      return nullptr;
    }
  }
  if (!d) {
    PyErr_SetString(PyExc_TypeError, "prod() missing 1 required positional argument: 'd'");
    return nullptr;
  }
  const Py_ssize_t npattern = nargs >= 2 ? nargs - 2 : 0;
  if (PyDict_Check(d)) {
    bool own_order = false;
    if (npattern == 0) {
      const Py_ssize_t nd = PyObject_Size(d);
      const Py_ssize_t ns = nd < 0 ? -1 : PyObject_Size(self);
      if (ns < 0) return nullptr;
      own_order = nd < ns;
    }
    Ref vals = tuple_of(args + 2, npattern);
    Ref terms = vals ? new_iterator(own_order ? IterMode::ProdDict : IterMode::ProdSelect, self,
                                    vals.get(), d, nullptr)
                     : Ref();
    return terms ? quicksum_of(terms.get()).release() : nullptr;
  }
  if (PyList_Check(d) && npattern == 0) {
    Ref terms = new_iterator(IterMode::ProdList, self, nullptr, d, nullptr);
    Ref sum = terms ? quicksum_of(terms.get()) : Ref();
    if (sum) return sum.release();
    if (vz::clear_expected(PyExc_Exception)) {
      PyErr_SetString(PyExc_TypeError, "Invalid tupledict.prod argument");
    }
    return nullptr;
  }
  PyErr_SetString(PyExc_TypeError, "tupledict.prod requires a dictionary");
  return nullptr;
}

PyMethodDef kPatternMethods[] = {
    VZ_METHOD("select", td_select, nullptr),
    VZ_METHOD("subset", td_subset, nullptr),
    VZ_METHOD("sum", td_sum, nullptr),
    VZ_METHOD("prod", td_prod, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef *tupledict_pattern_methods() { return kPatternMethods; }

}  // namespace vz::containers
