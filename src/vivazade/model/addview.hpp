// The registry fields every add reads, remembered for the model last asked
// about.  They stay valid while neither the model's attribute dictionary
// nor its class's namespace has changed since, which the toolkit's
// dictionary watchers say (toolkit/watch.hpp): the model's dictionary is
// the one followed, and any change of it, its end or the following of
// another moves its count.  So an add tests a few words instead of looking
// the fields up.  Only fields that the class does not define are
// remembered: reading them then runs no code.  Where nothing is watched
// (CPython 3.11) nothing is remembered and every add reads the fields.
// Filled by registry.cpp.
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

struct Kind {
  // An add of this kind can take the remembered fields as they are (its
  // list a list and, for variables and linear constraints, this cycle's
  // update mode read).
  bool ready = false;
  PyObject *list = nullptr;
  // A new handle's first index state is its list position or'ed with this:
  // 0 where it takes its position (the update mode 1 for variables and
  // linear constraints), -1 (not yet added) otherwise.
  long unnumbered = -1;
};

struct View {
  PyObject *model = nullptr;        // identity only
  PyTypeObject *type = nullptr;     // identity only
  const uint64_t *count = nullptr;  // the model dictionary's count
  uint64_t seen = 0;
  const uint64_t *class_count = nullptr;
  uint64_t class_seen = 0;
  PyObject *cmodel = nullptr;
  bool any = false;    // anything is remembered
  bool setup = false;  // the variable list is a list
  long mode = -1;      // the cached update mode; -1 when not read
  Kind kinds[elements::kNumKinds];
};
extern View g_view;

// What is remembered is still `model`'s, unchanged.
inline bool fresh(PyObject *model) {
  const View &v = g_view;
  return model == v.model && Py_TYPE(model) == v.type && *v.count == v.seen &&
         *v.class_count == v.class_seen;
}
// Anything is remembered for `model`.
inline bool valid(PyObject *model) { return g_view.any && fresh(model); }
// The variable list is built (the set-up test).
inline bool built(PyObject *model) { return g_view.setup && fresh(model); }
// An add of `kind` can take the remembered fields.
inline bool ready(PyObject *model, int kind) { return g_view.kinds[kind].ready && fresh(model); }

// The model's `_cmodel` while remembered (borrowed), else null.
inline PyObject *remembered_cmodel(PyObject *model) {
  return valid(model) ? g_view.cmodel : nullptr;
}

// Remembers the fields of `model`; leaves nothing remembered where it cannot.
void fill(PyObject *model);

}  // namespace vz::model::addview
