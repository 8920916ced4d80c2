// The registry fields every add reads, remembered for the model last asked
// about.  They stay valid while neither the model's attribute dictionary
// nor its class's namespace has changed since, which the toolkit's
// dictionary watchers say (toolkit/watch.hpp): the model's dictionary is
// the one followed, and any change of it, its end or the following of
// another moves its count.  So an add tests a few words instead of looking
// the fields up.  Only fields that the class does not define are
// remembered: reading them then runs no code.  Where the interpreter does
// not tell watchers of instance attribute stores (CPython 3.11 has no
// watchers; 3.13.0 stores such attributes beside the dictionary), an add
// reads again the few fields it uses, with plain attribute storage reads,
// and takes what is remembered only when each is the very object
// remembered.  Filled by registry.cpp.
//
// The view holds a reference of its own to each object it remembers, so
// nothing it remembers is ever freed under it, and no object made since
// can stand at a remembered one's address.  Every write of a registry list
// (detail::put_list) forgets the view of that model first, so a list the
// model dropped is not kept alive by it either.  Whoever keeps a
// remembered object across code that may run Python (an allocation may
// start the collector, and finalizers run any code) holds a reference of
// its own: such code may refill the view.
//
// Why remember at all: where the dictionary is watched (CPython 3.12),
// an add tests two counts instead of reading four fields.  Reading them on
// every add instead was measured at 10^6 adds in a fresh process each
// (bench/build_calls.py, CPython 3.12.1, both builds alternated, best of
// five, 2026-12-14, load 14): m.addVar() 0.443 s against 0.358 s (+24 %),
// m.addConstr() 1.972 s against 1.755 s (+12 %).  Holding references
// costs the slot's two: by callgrind, 2,623 against 2,578 instructions a
// whole m.addVar() on 3.12 and 3,474 against 3,441 on 3.11 (borrowed
// before), the other adds unchanged.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "elements/state.hpp"
#include "toolkit/modstate.hpp"

namespace vz::model::addview {

struct Kind {
  // An add of this kind can take the remembered fields as they are (its
  // list a list and, for variables and linear constraints, this cycle's
  // update mode read).
  bool ready = false;
  PyObject *list = nullptr;  // a reference of the view's own
  // A new handle's first index state is its list position or'ed with this:
  // 0 where it takes its position (the update mode 1 for variables and
  // linear constraints), -1 (not yet added) otherwise.
  long unnumbered = -1;
};

struct View {
  PyObject *model = nullptr;        // identity only
  PyTypeObject *type = nullptr;     // identity only
  bool watched = false;             // fresh by the counts below, else by reading again
  getattrofunc getattro = nullptr;  // the class's attribute lookup when remembered
  PyObject *mode_obj = nullptr;     // the update mode field's object (held)
  const uint64_t *count = nullptr;  // the model dictionary's count
  uint64_t seen = 0;
  const uint64_t *class_count = nullptr;
  uint64_t class_seen = 0;
  PyObject *cmodel = nullptr;       // held
  bool any = false;    // anything is remembered
  bool setup = false;  // the variable list is a list
  long mode = -1;      // the cached update mode; -1 when not read
  Kind kinds[elements::kNumKinds];
};

// The view lives in the module state (one per module object).
struct ViewState : StatePart {
  static constexpr Part kPart = Part::addview;
  View view;
  int traverse(visitproc visit, void *arg) override;  // registry.cpp
  void clear() override;
};
inline View &view() { return vz::part<ViewState>().view; }

// Where nothing is watched: the fields an add of `kind` uses (-1: only
// _cmodel, the update mode and the variable list) read again are the
// objects remembered.
bool same_fields(PyObject *model, int kind);

// What is remembered is still `model`'s, unchanged, as far as an add of
// `kind` (-1 for none in particular) uses it.
// (`v` is view(), read once by the callers.)
inline bool fresh(const View &v, PyObject *model, int kind) {
  if (model != v.model || Py_TYPE(model) != v.type) return false;
  if (v.watched) return *v.count == v.seen && *v.class_count == v.class_seen;
  return v.type->tp_getattro == v.getattro && same_fields(model, kind);
}
// Anything is remembered for `model`: _cmodel and the update mode.
inline bool valid(PyObject *model) {
  const View &v = view();
  return v.any && fresh(v, model, -1);
}
// The variable list is built (the set-up test).
inline bool built(PyObject *model) {
  const View &v = view();
  return v.setup && fresh(v, model, -1);
}
// An add of `kind` can take the remembered fields.
inline bool ready(PyObject *model, int kind) {
  const View &v = view();
  return v.kinds[kind].ready && fresh(v, model, kind);
}
// The list of `kind` and _cmodel are remembered for `model`.
inline bool listed(PyObject *model, int kind) {
  const View &v = view();
  return v.any && fresh(v, model, kind) && PyList_Check(v.kinds[kind].list);
}

// The model's `_cmodel` while remembered (borrowed), else null.
inline PyObject *remembered_cmodel(PyObject *model) {
  return valid(model) ? view().cmodel : nullptr;
}

// Remembers the fields of `model`; leaves nothing remembered where it cannot.
// What was remembered before is released last.
void fill(PyObject *model);
// Leaves nothing remembered when what is remembered is `model`'s.
void forget(PyObject *model);

}  // namespace vz::model::addview
