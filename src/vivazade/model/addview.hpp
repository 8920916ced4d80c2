// The registry fields every add reads, remembered for the model last asked
// about.  They stay valid while neither the model's attribute dictionary
// nor its class has changed since, which their version tags say: a class
// gets a new tag (and a changed one tag 0) on every change, a dictionary a
// new one on every change, and no two classes or dictionaries share one.
// So an add tests a few words instead of looking the fields up.  Only
// fields that the class does not define are remembered: reading them then
// runs no code.  Filled by registry.cpp.
//
// The remembered objects are borrowed from the dictionary: whoever keeps
// one across code that may run Python (an allocation may start the
// collector, and finalizers run any code) holds a reference of its own.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "elements/state.hpp"

namespace vz::model::addview {

// Never a class's version tag (those are 32 bits): nothing remembered.
inline constexpr uint64_t kNoKey = ~uint64_t{0};

struct Kind {
  // The class's version tag while an add of this kind can take the
  // remembered fields as they are (its list a list and, for variables and
  // linear constraints, this cycle's update mode read); kNoKey otherwise.
  uint64_t key = kNoKey;
  PyObject *list = nullptr;
  // A new handle's first index state is its list position or'ed with this:
  // 0 where it takes its position (the update mode 1 for variables and
  // linear constraints), -1 (not yet added) otherwise.
  long unnumbered = -1;
};

// What an add of a variable reads lies in the first cache line.
struct alignas(64) View {
  uint64_t dict_tag = 0;
  PyObject *dict = nullptr;    // identity only
  PyObject *cmodel = nullptr;
  int32_t dict_off = 0;        // where an instance of the class keeps its dictionary
  uint64_t setup_key = kNoKey;  // the class's tag while the variable list is a list
  Kind kinds[elements::kNumKinds];
  uint64_t any_key = kNoKey;    // the class's tag while anything is remembered
  long mode = -1;               // the cached update mode; -1 when not read
};
static_assert(offsetof(View, kinds) + sizeof(Kind) <= 64, "a variable's add reads one cache line");
extern View g_view;

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
// The remembered dictionary is still the model's, unchanged; only called
// once the class's tag matched, so the dictionary's place is the remembered
// one.  A dictionary, once made, is where the instance's fields stay.
inline bool same_dict(PyObject *model) {
  const View &v = g_view;
  PyObject *d = *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(model) + v.dict_off);
  return d == v.dict && reinterpret_cast<PyDictObject *>(d)->ma_version_tag == v.dict_tag;
}
// Anything is remembered for `model`.
inline bool valid(PyObject *model) {
  return Py_TYPE(model)->tp_version_tag == g_view.any_key && same_dict(model);
}
// The variable list is built (the set-up test).
inline bool built(PyObject *model) {
  return Py_TYPE(model)->tp_version_tag == g_view.setup_key && same_dict(model);
}
// An add of `kind` can take the remembered fields.
inline bool ready(PyObject *model, int kind) {
  return Py_TYPE(model)->tp_version_tag == g_view.kinds[kind].key && same_dict(model);
}
#else
inline bool valid(PyObject *) { return false; }
inline bool built(PyObject *) { return false; }
inline bool ready(PyObject *, int) { return false; }
#endif

// The model's `_cmodel` while remembered (borrowed), else null.
inline PyObject *remembered_cmodel(PyObject *model) {
  return valid(model) ? g_view.cmodel : nullptr;
}

// Remembers the fields of `model`; leaves nothing remembered where it cannot.
void fill(PyObject *model);

}  // namespace vz::model::addview
