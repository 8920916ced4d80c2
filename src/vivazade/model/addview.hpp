// The registry fields every add reads, remembered for the model last asked
// about.  They stay valid while neither the model's attribute dictionary
// nor its class has changed since (their version tags say so), so an add
// reads them with a few comparisons instead of dictionary lookups.  Only
// fields that the class does not define are remembered: reading them then
// runs no code.  Filled by registry.cpp.
#pragma once

#include <Python.h>

#include <cstdint>

namespace vz::model::addview {

struct View {
  PyObject *dict = nullptr;  // identity only
  uint64_t dict_tag = 0;
  PyTypeObject *type = nullptr;
  unsigned int type_tag = 0;
  PyObject *lists[5] = {};    // borrowed from the dictionary
  bool built[5] = {};         // the list field holds a list
  PyObject *cmodel = nullptr;  // borrowed from the dictionary
  long mode = -1;              // the cached update mode; -1 when not read
};
extern View g_view;

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
// The model's attribute dictionary once it has been made, else null.
inline PyObject *model_dict(PyObject *model) {
  PyTypeObject *t = Py_TYPE(model);
  if (t->tp_flags & Py_TPFLAGS_MANAGED_DICT) {
    if (reinterpret_cast<void **>(model)[-4]) return nullptr;  // values still inline
    return reinterpret_cast<PyObject **>(model)[-3];
  }
  if (t->tp_dictoffset <= 0) return nullptr;
  return *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(model) + t->tp_dictoffset);
}

inline bool valid(PyObject *model) {
  PyTypeObject *t = Py_TYPE(model);
  if (t != g_view.type || !(t->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) ||
      t->tp_version_tag != g_view.type_tag)
    return false;
  PyObject *d = model_dict(model);
  return d && d == g_view.dict &&
         reinterpret_cast<PyDictObject *>(d)->ma_version_tag == g_view.dict_tag;
}
#else
inline PyObject *model_dict(PyObject *) { return nullptr; }
inline bool valid(PyObject *) { return false; }
#endif

// Remembers the fields of `model`; leaves nothing remembered where it cannot.
void fill(PyObject *model);

}  // namespace vz::model::addview
