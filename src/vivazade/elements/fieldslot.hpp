// Direct access to one instance field of the handle classes, for the walks
// that read or renumber every handle of a model.
//
// CPython 3.11 keeps the attributes of an ordinary class's instances in an
// array of values beside a key table shared by the class ("inline values")
// until something asks for the instance's dictionary.  A field that every
// instance holds then sits in the same slot of that array for all of them.
// FieldSlot finds that slot once, from one instance, and afterwards hands
// out a pointer to it for each instance of exactly that class whose values
// are still inline and hold the field; for anything else it gives null and
// the caller goes through ordinary attribute access.  Other Python versions
// always take the ordinary path.
#pragma once

#include <Python.h>

#include <cstdint>

namespace vz::elements {

class FieldSlot {
 public:
  // Learns the slot of `name` from `sample`, an instance of `type` whose
  // class defines nothing of that name.  False leaves the slot unknown.
  bool learn(PyTypeObject *type, PyObject *sample, PyObject *name) {
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
    if (ix_ >= 0) return true;
    if (Py_TYPE(sample) != type || !(type->tp_flags & Py_TPFLAGS_MANAGED_DICT) ||
        !(type->tp_flags & Py_TPFLAGS_HEAPTYPE))
      return false;
    PyObject **values = values_of(sample);
    if (!values) return false;
    PyObject *value = _PyObject_GenericGetAttrWithDict(sample, name, nullptr, 1);
    if (!value) {
      PyErr_Clear();
      return false;
    }
    Py_DECREF(value);  // still held by the instance
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(values);
    const int used = bytes[-2];
    int found = -1;
    for (int k = 1; k <= used; ++k) {
      const int ix = bytes[-2 - k];
      if (values[ix] != value) continue;
      if (found >= 0) return false;  // two fields share the object: cannot tell
      found = ix;
    }
    if (found < 0) return false;
    type_ = type;
    keys_ = reinterpret_cast<PyHeapTypeObject *>(type)->ht_cached_keys;
    ix_ = found;
    return true;
#else
    (void)type, (void)sample, (void)name;
    return false;
#endif
  }

  // The field's slot in `h`, or null where ordinary access must be used.
  PyObject **slot(PyObject *h) const {
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
    if (ix_ < 0 || Py_TYPE(h) != type_) return nullptr;
    // The slot was found against the class's shared key table: only valid
    // while the class still lays its instances out by that table.
    if (reinterpret_cast<PyHeapTypeObject *>(type_)->ht_cached_keys != keys_ || !keys_) return nullptr;
    PyObject **values = values_of(h);
    if (!values) return nullptr;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(values);
    const int used = bytes[-2];
    for (int k = 1; k <= used; ++k)
      if (bytes[-2 - k] == ix_) return values[ix_] ? values + ix_ : nullptr;
    return nullptr;
#else
    (void)h;
    return nullptr;
#endif
  }

  // For a walk over many instances during which no Python code runs (so
  // the class's key table cannot change): `usable()` once, then
  // `walk_slot(h)` per instance, which skips the checks made once.  A
  // present field has a value in its slot, an absent one null.
  bool usable() const {
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
    return ix_ >= 0 && keys_ && reinterpret_cast<PyHeapTypeObject *>(type_)->ht_cached_keys == keys_;
#else
    return false;
#endif
  }
  PyObject **walk_slot(PyObject *h) const {
    if (Py_TYPE(h) != type_) return nullptr;
    PyObject **values = values_of(h);
    return values && values[ix_] ? values + ix_ : nullptr;
  }

  // Prefetch hints for a walk over many instances, issued some steps ahead
  // of their use: the instance itself, then its values, then the field's
  // value.  Each stage reads only what the previous one brought in.
  static void prefetch_instance(PyObject *h) {
    __builtin_prefetch(reinterpret_cast<char *>(h) - 4 * sizeof(void *));
    __builtin_prefetch(reinterpret_cast<char *>(h) + sizeof(void *));
  }
  void prefetch_values(PyObject *h) const {
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
    if (ix_ < 0 || Py_TYPE(h) != type_) return;
    if (PyObject **values = values_of(h)) __builtin_prefetch(values + ix_);
#else
    (void)h;
#endif
  }
  void prefetch_value(PyObject *h) const {
    if (PyObject **p = slot(h)) __builtin_prefetch(*p);
  }

  // The attribute dictionary of `h`, an instance of exactly the learnt
  // class, once it has been made (its values are then no longer inline);
  // null otherwise.  Never makes one.
  PyObject *dict(PyObject *h) const {
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
    if (ix_ < 0 || Py_TYPE(h) != type_ || values_of(h)) return nullptr;
    return reinterpret_cast<PyObject **>(h)[-3];
#else
    (void)h;
    return nullptr;
#endif
  }

 private:
  // The inline values of a managed-dict instance, null once its dictionary
  // has been made.
  static PyObject **values_of(PyObject *obj) {
    return reinterpret_cast<PyObject ***>(obj)[-4];
  }
  PyTypeObject *type_ = nullptr;
  void *keys_ = nullptr;
  int ix_ = -1;
};

}  // namespace vz::elements
