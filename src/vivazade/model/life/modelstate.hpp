// The Model's share of the module state: the members and module globals it
// checks for rebinding, the objects it keeps for its calls, the interned
// names of its fields.
#pragma once

#include "elements/state.hpp"
#include "model/life/model.hpp"
#include "toolkit/modstate.hpp"
#include "toolkit/watch.hpp"

namespace vz::model {

struct ModelState : StatePart {
  static constexpr Part kPart = Part::model;
  Binding classes[elements::kNumKinds];  // the module global of each handle class
  MemberBinding owns_member;             // Model._owns as built
  MemberBinding list_members[3];         // Model.getVars and Model.getConstrs as built
  PyObject *empty_args = nullptr;        // strong: () for object.__new__
  PyObject *weakref_count = nullptr;     // strong: _weakref.getweakrefcount
  PyObject *name_kwnames = nullptr;      // strong: ("name",), keywords of a vectorcall
  detail::Fields fields{};               // strong, interned
  bool fields_ready = false;

  int traverse(visitproc visit, void *arg) override {
    for (const Binding &b : classes)
      if (int r = b.traverse(visit, arg)) return r;
    if (int r = owns_member.traverse(visit, arg)) return r;
    for (const MemberBinding &b : list_members)
      if (int r = b.traverse(visit, arg)) return r;
    Py_VISIT(empty_args);
    Py_VISIT(weakref_count);
    Py_VISIT(name_kwnames);
    return 0;
  }
  void clear() override {
    for (Binding &b : classes) b.clear();
    owns_member.clear();
    for (MemberBinding &b : list_members) b.clear();
    Py_CLEAR(empty_args);
    Py_CLEAR(weakref_count);
    Py_CLEAR(name_kwnames);
    clear_name_table(fields);
    fields_ready = false;
  }
};

inline ModelState &model_state() { return vz::part<ModelState>(); }

}  // namespace vz::model
