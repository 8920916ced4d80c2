// class tupledict: a dict with a recorded position per key, which defines
// the key order, and the key list in that order (a cached tuplelist, built
// when first needed and dropped by every change made through the redefined
// mutators).  Selection, sums and products live in tupledict_select.cpp,
// the lazy iterators in tupledict_iter.cpp, the position map's two forms
// (a log of stores, the map itself) in tupledict_positions.cpp.
#include "containers/common.hpp"
#include "containers/tupledict.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/module.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace vz::containers {

namespace {

const Names &N() { return names(); }

Ref self_dict(PyObject *self) {
  if (!PyDict_Check(self)) {
    PyErr_Format(PyExc_TypeError, "descriptor requires a 'tupledict' object but received '%.100s'",
                 Py_TYPE(self)->tp_name);
    return Ref();
  }
  return instance_dict(self);
}

bool drop_keys(PyObject *self) {
  Ref dict = self_dict(self);
  return dict && drop_key_list(dict.get());
}

// True when the legacy switch is set on the class tupledict itself.
int legacy_mode() {
  Ref cls = global("tupledict");
  Ref flag = cls ? Ref(PyObject_GetAttrString(cls.get(), "_legacy_tupledict_behavior")) : Ref();
  return flag ? PyObject_IsTrue(flag.get()) : -1;
}

const char kLegacyWarning[] = "Python2 legacy behaviour for tupledict is deprecated.";

PyObject *td_init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (!need_self("__init__", nargs)) return nullptr;
  PyObject *self = args[0];
  Ref dict = self_dict(self);
  if (!dict) return nullptr;
  Ref pos = tuple_of(args + 1, nargs - 1);
  if (!pos) return nullptr;
  Ref kw;
  if (kwnames && PyTuple_GET_SIZE(kwnames) > 0) {
    kw.reset(PyDict_New());
    if (!kw) return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kwnames); ++i)
      if (PyDict_SetItem(kw.get(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0)
        return nullptr;
  }
  if (PyDict_Type.tp_init(self, pos.get(), kw.get()) < 0) return nullptr;
  Ref posmap = new_position_log();
  if (!posmap || PyDict_SetItem(dict.get(), N().td_wild, N().star) < 0 ||
      PyDict_SetItem(dict.get(), N().td_pos, posmap.get()) < 0 ||
      PyDict_SetItem(dict.get(), N().td_keys, Py_None) < 0)
    return nullptr;
  return none();
}

PyObject *td_clean(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("clean", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a) || !drop_keys(a[0])) return nullptr;
  return none();
}

PyObject *td_setord(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("setord", {"self", "ord"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a) || !set_order(a[0], a[1])) return nullptr;
  return none();
}

PyObject *td_keys_internal(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames) {
  static const Signature sig("_keys_internal", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return keys_internal(a[0]).release();
}

// keys(), values(), items(): the host's views, or in legacy mode lists in
// key order (keys() the cached key list itself).
enum class View { Keys, Values, Items };

PyObject *view(View which, const char *fn, PyObject *const *args, Py_ssize_t nargs,
               PyObject *kwnames) {
  const Signature sig(fn, {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  const int legacy = legacy_mode();
  if (legacy < 0) return nullptr;
  if (!legacy) return call_base(&PyDict_Type, fn, self, nullptr, 0).release();
  if (!deprecation_warning(kLegacyWarning)) return nullptr;
  Ref keys = keys_internal(self);
  if (!keys || which == View::Keys) return keys.release();
  Ref out(PyList_New(0));
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.get()); ++i) {
    Ref key = Ref::borrow(PyList_GET_ITEM(keys.get(), i));
    Ref value = value_at(self, key.get(), plain_reads(self));
    if (!value) return nullptr;
    Ref entry = which == View::Values ? value : Ref(PyTuple_Pack(2, key.get(), value.get()));
    if (!entry || PyList_Append(out.get(), entry.get()) < 0) return nullptr;
  }
  return out.release();
}

PyObject *td_keys(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return view(View::Keys, "keys", args, nargs, kwnames);
}
PyObject *td_values(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return view(View::Values, "values", args, nargs, kwnames);
}
PyObject *td_items(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return view(View::Items, "items", args, nargs, kwnames);
}

// ---- lazy iterators ---------------------------------------------------------

Ref pattern_of(PyObject *const *args, Py_ssize_t nargs) {
  return tuple_of(args + 1, nargs - 1);
}

PyObject *lazy(IterMode mode, const char *fn, const char *warning, bool takes_pattern,
               PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (!need_self(fn, nargs) || !refuse_keywords(fn, kwnames)) return nullptr;
  if (!takes_pattern && nargs > 1) {
    PyErr_Format(PyExc_TypeError, "%s() takes 1 positional argument but %zd were given", fn,
                 nargs);
    return nullptr;
  }
  Ref vals = pattern_of(args, nargs);
  if (!vals) return nullptr;
  return new_iterator(mode, args[0], vals.get(), nullptr, warning).release();
}

PyObject *td_iter(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return lazy(IterMode::ViewKeys, "__iter__", nullptr, false, args, nargs, kwnames);
}
PyObject *td_iteritems_internal(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                PyObject *kwnames) {
  return lazy(IterMode::Items, "_iteritems_internal", nullptr, true, args, nargs, kwnames);
}
PyObject *td_iteritems(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return lazy(IterMode::Items, "iteritems",
              "tupledict.iteritems() is deprecated, use .items() instead", true, args, nargs,
              kwnames);
}
PyObject *td_iterkeys(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return lazy(IterMode::ViewKeys, "iterkeys",
              "tupledict.iterkeys() is deprecated, use .keys() instead", false, args, nargs,
              kwnames);
}
PyObject *td_itervalues(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return lazy(IterMode::ViewValues, "itervalues",
              "tupledict.itervalues() is deprecated, use .values() instead", false, args, nargs,
              kwnames);
}

// ---- redefined mutators: the host method, then drop the key list -----------

PyObject *finish(PyObject *self, Ref result) {
  if (!result || !drop_keys(self)) return nullptr;
  return result.release();
}

// Item assignment: a dictionary store, a position store (a list append
// while the map is kept as its store log) and dropping the key list.
// `args` follow the instance.
PyObject *setitem(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (nargs == 2 && (!kwnames || PyTuple_GET_SIZE(kwnames) == 0) && PyDict_Check(self)) {
    if (PyDict_SetItem(self, args[0], args[1]) < 0) return nullptr;
  } else if (!call_base(&PyDict_Type, "__setitem__", self, args, nargs, kwnames)) {
    return nullptr;
  }
  Ref dict = self_dict(self);
  if (!dict || !record_store(self, dict.get(), args[0]) || !drop_key_list(dict.get()))
    return nullptr;
  return none();
}

PyObject *td_setitem(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (!need_self("__setitem__", nargs)) return nullptr;
  return setitem(args[0], args + 1, nargs - 1, kwnames);
}

// The class's own mapping store slot: item assignment and deletion reach
// the same code as the methods without looking up and calling them.  Any
// later change of `__setitem__`/`__delitem__` on the class, and every
// subclass, goes back to the host's dispatch through the methods.
int td_ass_subscript(PyObject *self, PyObject *key, PyObject *value) {
  if (value) {
    PyObject *args[2] = {key, value};
    Ref r(setitem(self, args, 2, nullptr));
    return r ? 0 : -1;
  }
  if (PyDict_DelItem(self, key) < 0) return -1;
  return drop_keys(self) ? 0 : -1;
}

PyObject *td_delitem(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (!need_self("__delitem__", nargs)) return nullptr;
  PyObject *self = args[0];
  if (nargs == 2 && (!kwnames || PyTuple_GET_SIZE(kwnames) == 0) && PyDict_Check(self)) {
    if (PyDict_DelItem(self, args[1]) < 0) return nullptr;
    return finish(self, Ref::borrow(Py_None));
  }
  return finish(self, call_base(&PyDict_Type, "__delitem__", self, args + 1, nargs - 1, kwnames));
}

PyObject *td_clear(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  if (!need_self("clear", nargs)) return nullptr;
  return finish(args[0], call_base(&PyDict_Type, "clear", args[0], args + 1, nargs - 1, kwnames));
}

PyObject *positional_only(const char *fn, PyObject *const *args, Py_ssize_t nargs,
                          PyObject *kwnames) {
  if (!need_self(fn, nargs) || !refuse_keywords(fn, kwnames)) return nullptr;
  return finish(args[0], call_base(&PyDict_Type, fn, args[0], args + 1, nargs - 1));
}

PyObject *td_pop(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return positional_only("pop", args, nargs, kwnames);
}
PyObject *td_popitem(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return positional_only("popitem", args, nargs, kwnames);
}
PyObject *td_update(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return positional_only("update", args, nargs, kwnames);
}

// setdefault adding a key records its position like item assignment, so
// the pattern operations see it at once.
PyObject *td_setdefault(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  if (!need_self("setdefault", nargs) || !refuse_keywords("setdefault", kwnames)) return nullptr;
  PyObject *self = args[0];
  const int present = nargs >= 2 && PyDict_Check(self) ? PyDict_Contains(self, args[1]) : 1;
  if (present < 0) return nullptr;
  Ref r = call_base(&PyDict_Type, "setdefault", self, args + 1, nargs - 1);
  if (!r) return nullptr;
  if (!present) {
    Ref dict = self_dict(self);
    if (!dict || !record_store(self, dict.get(), args[1]) || !drop_key_list(dict.get()))
      return nullptr;
  }
  return r.release();
}

// |= merges like update and drops the key list like it.
PyObject *td_ior(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__ior__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref r = call_base(&PyDict_Type, "__ior__", a[0], &a[1], 1);
  if (!r || r.get() == Py_NotImplemented) return r.release();
  return finish(a[0], r);
}

// Pickling and copying rebuild the contents through the base dict and
// restore the fields: the wildcard, a copy of the positions, no key list.
PyObject *td_reduce(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__reduce__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  Ref dict = self_dict(self);
  Ref state = dict ? Ref(PyDict_Copy(dict.get())) : Ref();
  if (!state) return nullptr;
  PyObject *pos = PyDict_GetItemWithError(state.get(), N().td_pos);
  if (pos) {
    Ref copy = position_copy(pos);
    if (!copy || PyDict_SetItem(state.get(), N().td_pos, copy.get()) < 0) return nullptr;
  } else if (PyErr_Occurred()) {
    return nullptr;
  }
  if (PyDict_SetItem(state.get(), N().td_keys, Py_None) < 0) return nullptr;
  const int cached = PyDict_Contains(state.get(), N().td_valuecache);
  if (cached < 0 || (cached && PyDict_DelItem(state.get(), N().td_valuecache) < 0)) return nullptr;
  Ref copyreg(PyImport_ImportModule("copyreg"));
  Ref rebuild = copyreg ? Ref(PyObject_GetAttrString(copyreg.get(), "_reconstructor")) : Ref();
  Ref contents = rebuild ? Ref(PyDict_Copy(self)) : Ref();
  if (!contents) return nullptr;
  return Py_BuildValue("(O(OOO)O)", rebuild.get(), Py_TYPE(self), &PyDict_Type, contents.get(),
                       state.get());
}

// The host's state of the instance, with the position map in its real form.
PyObject *td_getstate(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("__getstate__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref dict = self_dict(a[0]);
  if (!dict || (!position_map(a[0], dict.get(), false) && PyErr_Occurred())) return nullptr;
  return call_base(&PyBaseObject_Type, "__getstate__", a[0], nullptr, 0).release();
}

PyMethodDef kMethods[] = {
    VZ_METHOD("__init__", td_init, nullptr),
    VZ_METHOD("clean", td_clean, nullptr),
    VZ_METHOD("setord", td_setord, nullptr),
    VZ_METHOD("_keys_internal", td_keys_internal, nullptr),
    VZ_METHOD("_iteritems_internal", td_iteritems_internal, nullptr),
    VZ_METHOD("keys", td_keys, nullptr),
    VZ_METHOD("values", td_values, nullptr),
    VZ_METHOD("items", td_items, nullptr),
    VZ_METHOD("__iter__", td_iter, nullptr),
    VZ_METHOD("__setitem__", td_setitem, nullptr),
    VZ_METHOD("iteritems", td_iteritems, nullptr),
    VZ_METHOD("iterkeys", td_iterkeys, nullptr),
    VZ_METHOD("itervalues", td_itervalues, nullptr),
    VZ_METHOD("__delitem__", td_delitem, nullptr),
    VZ_METHOD("clear", td_clear, nullptr),
    VZ_METHOD("pop", td_pop, nullptr),
    VZ_METHOD("popitem", td_popitem, nullptr),
    VZ_METHOD("update", td_update, nullptr),
    VZ_METHOD("setdefault", td_setdefault, nullptr),
    VZ_METHOD("__ior__", td_ior, nullptr),
    VZ_METHOD("__reduce__", td_reduce, nullptr),
    VZ_METHOD("__getstate__", td_getstate, nullptr),
};

}  // namespace

Ref keys_internal(PyObject *self) {
  Ref dict = self_dict(self);
  PyObject *cached = dict ? field(dict.get(), self, N().td_keys) : nullptr;
  if (!cached) return Ref();
  if (PyList_Check(cached) && PyList_GET_SIZE(cached) > 0) return Ref::borrow(cached);
  PyObject *w = field(dict.get(), self, N().td_wild);
  if (!w) return Ref();
  Ref wild = Ref::borrow(w);
  Ref plain(PyDict_Keys(self));
  Ref keys = plain ? new_tuplelist(plain.get(), wild.get()) : Ref();
  if (!keys) return Ref();
  // Keys stored one by one into a new tupledict are in key order already.
  const int ordered = in_store_order(dict.get(), keys.get());
  if (ordered < 0) return Ref();
  if (ordered) {
    if (PyDict_SetItem(dict.get(), N().td_keys, keys.get()) < 0) return Ref();
    return keys;
  }
  PyObject *p = position_map(self, dict.get());
  if (!p) return Ref();
  Ref pos = Ref::borrow(p);
  if (!PyDict_Check(pos.get())) {
    PyErr_SetString(PyExc_TypeError, "the position map of a tupledict must be a dict");
    return Ref();
  }
  // A stable sort on the integer sort values; keys are never compared.
  const Py_ssize_t n = PyList_GET_SIZE(keys.get());
  const Py_ssize_t unplaced = PyDict_GET_SIZE(pos.get()) + 1;
  std::vector<Py_ssize_t> order_value(n);
  bool sorted = true;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *v = PyDict_GetItemWithError(pos.get(), PyList_GET_ITEM(keys.get(), i));
    if (!v && PyErr_Occurred()) return Ref();
    order_value[i] = v ? PyLong_AsSsize_t(v) : unplaced;
    if (order_value[i] == -1 && PyErr_Occurred()) return Ref();
    if (i > 0 && order_value[i] < order_value[i - 1]) sorted = false;
  }
  if (!sorted && PyList_GET_SIZE(keys.get()) == n) {
    std::vector<Py_ssize_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::stable_sort(perm.begin(), perm.end(), [&](Py_ssize_t a, Py_ssize_t b) {
      return order_value[a] < order_value[b];
    });
    std::vector<PyObject *> items(n);
    for (Py_ssize_t i = 0; i < n; ++i) items[i] = PyList_GET_ITEM(keys.get(), perm[i]);
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(keys.get(), i, items[i]);
  }
  if (PyDict_SetItem(dict.get(), N().td_keys, keys.get()) < 0) return Ref();
  return keys;
}

bool drop_key_list(PyObject *dict) {
  // Pure reads when nothing is cached, so a run of item assignments costs
  // no store here.
  for (PyObject *name : {N().td_keys, N().td_valuecache}) {
    PyObject *v = PyDict_GetItemWithError(dict, name);
    if (!v && PyErr_Occurred()) return false;
    if ((v || name == N().td_keys) && v != Py_None && PyDict_SetItem(dict, name, Py_None) < 0)
      return false;
  }
  return true;
}

namespace {
// Whether `ord` (of length n) is a list or tuple of the dictionary's own
// keys, the very objects, in its order.
bool in_dict_order(PyObject *self, PyObject *ord, Py_ssize_t n) {
  if (!(PyList_CheckExact(ord) || PyTuple_CheckExact(ord)) || n != PyDict_GET_SIZE(self))
    return false;
  Py_ssize_t pos = 0, i = 0;
  PyObject *key, *value;
  while (PyDict_Next(self, &pos, &key, &value)) {
    if (i >= PySequence_Fast_GET_SIZE(ord) || PySequence_Fast_GET_ITEM(ord, i) != key)
      return false;
    ++i;
  }
  return i == n;
}
}  // namespace

bool set_order(PyObject *self, PyObject *ord) {
  Ref dict = self_dict(self);
  if (!dict) return false;
  const Py_ssize_t n = PyObject_Size(ord);
  if (n < 0) return false;
  if (in_dict_order(self, ord, n)) {
    // Each key once, in dictionary order: the map {ord[i]: i} is what
    // storing the keys one after another records, kept as that log (a
    // list slot per key instead of a second table and an int).
    Ref log = new_position_log(ord);
    return log && PyDict_SetItem(dict.get(), N().td_pos, log.get()) == 0 &&
           drop_key_list(dict.get());
  }
  Ref pos(PyDict_New());
  if (!pos) return false;
  const bool direct = PyList_CheckExact(ord) || PyTuple_CheckExact(ord);
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref index(PyLong_FromSsize_t(i));
    if (!index) return false;
    Ref member;
    if (direct && i < PySequence_Fast_GET_SIZE(ord))
      member = Ref::borrow(PySequence_Fast_GET_ITEM(ord, i));
    else
      member.reset(PyObject_GetItem(ord, index.get()));
    if (!member || PyDict_SetItem(pos.get(), member.get(), index.get()) < 0) return false;
  }
  return PyDict_SetItem(dict.get(), N().td_pos, pos.get()) == 0 && drop_key_list(dict.get());
}

}  // namespace vz::containers

namespace vz::body {

bool define_tupledict() {
  using namespace vz::containers;
  if (!init_names() || !init_iterator_type()) return false;
  ClassBuilder cls("tupledict");
  cls.attr("_legacy_tupledict_behavior", Py_NewRef(Py_False));
  for (PyMethodDef &def : kMethods) cls.method(&def);
  for (PyMethodDef *def = tupledict_pattern_methods(); def->ml_name; ++def) cls.method(def);
  if (!add_position_descriptors(cls)) return false;
  Ref built = cls.build({reinterpret_cast<PyObject *>(&PyDict_Type)});
  if (!built) return false;
  auto *type = reinterpret_cast<PyTypeObject *>(built.get());
  if (!arm_plain_reads(type)) return false;
  if (type->tp_as_mapping) type->tp_as_mapping->mp_ass_subscript = td_ass_subscript;
  return true;
}

}  // namespace vz::body
