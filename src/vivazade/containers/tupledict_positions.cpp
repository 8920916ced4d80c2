// The position map of a tupledict, held in one of two forms in the field
// `_tupledict__pos` of the instance's attribute dictionary:
//
// - a store log, (marker, [k0, k1, ...]): the keys of every item assignment
//   in the order they were made.  The map it stands for is what replaying
//   the stores gives, each key's entry := the map's size before it is
//   written.  A store is then one list append instead of a second hash
//   table store; a new tupledict starts with an empty log.
// - the map itself (a dict), or whatever a caller stored there.
//
// The log is turned into the real dict, in place and for good, the first
// time anything needs the map as such: reading `_tupledict__pos` or
// `__dict__` (both go through descriptors of the class), building a key
// list that dictionary order alone does not give, or a log grown well past
// the dictionary (stores into existing keys).  From then on item assignment
// writes into that dict, so a map once handed out stays current.
#include "containers/common.hpp"
#include "containers/state.hpp"
#include "containers/tupledict.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/errors.hpp"

namespace vz::containers {

namespace {

// The key list of the log form, or null when `entry` is not a log.
PyObject *log_keys(PyObject *entry) {
  if (entry && PyTuple_CheckExact(entry) && PyTuple_GET_SIZE(entry) == 2 &&
      PyTuple_GET_ITEM(entry, 0) == state().log_marker)
    return PyTuple_GET_ITEM(entry, 1);
  return nullptr;
}

// The map the store log `keys` stands for: the stores replayed.
Ref replay(PyObject *keys) {
  Ref hold = Ref::borrow(keys);
  Ref map(PyDict_New());
  if (!map) return Ref();
  // Hashing and comparing keys may run code that stores more keys: the
  // size is read again at each step and those stores are replayed too.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys); ++i) {
    Ref key = Ref::borrow(PyList_GET_ITEM(keys, i));
    Ref position(PyLong_FromSsize_t(PyDict_GET_SIZE(map.get())));
    if (!position || PyDict_SetItem(map.get(), key.get(), position.get()) < 0) return Ref();
  }
  return map;
}

// Replaces a log held in the field by the map it stands for.  The field's
// value afterwards (borrowed), or null with AttributeError when the field
// is missing (and `required`) or with the error of the replay.
PyObject *materialise(PyObject *self, PyObject *dict, bool required) {
  PyObject *entry = required ? field(dict, self, names().td_pos)
                             : PyDict_GetItemWithError(dict, names().td_pos);
  PyObject *keys = log_keys(entry);
  if (!keys) return entry;
  Ref log = Ref::borrow(entry);
  Ref map = replay(keys);
  if (!map) return nullptr;
  // The replay may have run code that replaced the field: keep its value.
  entry = PyDict_GetItemWithError(dict, names().td_pos);
  if (entry != log.get()) return entry;
  if (PyDict_SetItem(dict, names().td_pos, map.get()) < 0) return nullptr;
  return map.get();  // the field holds it now
}

// ---- descriptors of the class ----------------------------------------------

PyObject *get_positions(PyObject *self, void *) {
  Ref dict = instance_dict(self);
  PyObject *map = dict ? materialise(self, dict.get(), true) : nullptr;
  return Py_XNewRef(map);
}

int set_positions(PyObject *self, PyObject *value, void *) {
  Ref dict = instance_dict(self);
  if (!dict) return -1;
  if (value) return PyDict_SetItem(dict.get(), names().td_pos, value);
  if (PyDict_DelItem(dict.get(), names().td_pos) == 0) return 0;
  if (vz::clear_expected(PyExc_KeyError)) {
    PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '%U'",
                 Py_TYPE(self)->tp_name, names().td_pos);
  }
  return -1;
}

// `__dict__` as the host gives it, with the position map in its real form.
PyObject *get_instance_dict(PyObject *self, void *) {
  Ref dict = instance_dict(self);
  if (!dict) return nullptr;
  if (!materialise(self, dict.get(), false) && PyErr_Occurred()) return nullptr;
  return dict.release();
}

// Deleting `__dict__` leaves an empty one, as a later read finds it after
// the host's deletion.
int set_instance_dict(PyObject *self, PyObject *value, void *) {
  Ref fresh(value ? Py_NewRef(value) : PyDict_New());
  return fresh ? PyObject_GenericSetDict(self, fresh.get(), nullptr) : -1;
}

PyGetSetDef kPositions = {"_tupledict__pos", get_positions, set_positions, nullptr, nullptr};
PyGetSetDef kInstanceDict = {"__dict__", get_instance_dict, set_instance_dict, nullptr,
                             nullptr};

}  // namespace

Ref new_position_log(PyObject *stored) {
  PyObject *&marker = state().log_marker;
  if (!marker) {
    marker = PyObject_CallNoArgs(reinterpret_cast<PyObject *>(&PyBaseObject_Type));
    if (!marker) return Ref();
  }
  Ref keys(stored ? PySequence_List(stored) : PyList_New(0));
  return keys ? Ref(PyTuple_Pack(2, marker, keys.get())) : Ref();
}

bool record_store(PyObject *self, PyObject *dict, PyObject *key) {
  PyObject *entry = field(dict, self, names().td_pos);
  if (!entry) return false;
  if (PyObject *keys = log_keys(entry)) {
    if (PyList_Append(keys, key) < 0) return false;
    // Stores into existing keys lengthen the log without growing the map:
    // past twice the dictionary's size the map is the smaller form.
    if (PyList_GET_SIZE(keys) <= 2 * PyDict_GET_SIZE(self) + 64) return true;
    return materialise(self, dict, true) != nullptr;
  }
  Ref pos = Ref::borrow(entry);
  if (PyDict_CheckExact(pos.get())) {
    Ref value(PyLong_FromSsize_t(PyDict_GET_SIZE(pos.get())));
    return value && PyDict_SetItem(pos.get(), key, value.get()) == 0;
  }
  const Py_ssize_t size = PyObject_Size(pos.get());
  Ref value = size >= 0 ? Ref(PyLong_FromSsize_t(size)) : Ref();
  return value && PyObject_SetItem(pos.get(), key, value.get()) == 0;
}

PyObject *position_map(PyObject *self, PyObject *dict, bool required) {
  return materialise(self, dict, required);
}

Ref position_copy(PyObject *entry) {
  if (PyObject *keys = log_keys(entry)) return replay(keys);
  return Ref(PyDict_Check(entry) ? PyDict_Copy(entry) : Py_NewRef(entry));
}

int in_store_order(PyObject *dict, PyObject *keys) {
  PyObject *entry = PyDict_GetItemWithError(dict, names().td_pos);
  if (!entry) return PyErr_Occurred() ? -1 : 0;
  PyObject *stored = log_keys(entry);
  if (!stored) return 0;
  const Py_ssize_t n = PyList_GET_SIZE(keys);
  if (PyList_GET_SIZE(stored) != n) return 0;
  // Each key stored once, in dictionary order: positions 0, 1, 2, ...
  for (Py_ssize_t i = 0; i < n; ++i)
    if (PyList_GET_ITEM(stored, i) != PyList_GET_ITEM(keys, i)) return 0;
  return 1;
}

bool add_position_descriptors(ClassBuilder &cls) {
  // Made before the class: instances are dicts, which is what the
  // descriptors check; the class statement keeps a `__dict__` given.
  for (PyGetSetDef *def : {&kPositions, &kInstanceDict}) {
    PyObject *descr = PyDescr_NewGetSet(&PyDict_Type, def);
    if (!descr) return false;
    cls.attr(def->name, descr);
  }
  return true;
}

}  // namespace vz::containers
