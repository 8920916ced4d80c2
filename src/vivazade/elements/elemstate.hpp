// The element handles' share of the module state: the interned names, the
// handle classes as built, the module functions held as originals, the
// members checked for rebinding.
#pragma once

#include <cstdint>

#include "elements/state.hpp"
#include "toolkit/modstate.hpp"
#include "toolkit/watch.hpp"

namespace vz::elements {

struct ElementsState : StatePart {
  static constexpr Part kPart = Part::elements;
  Names names{};  // strong, interned
  bool names_ready = false;
  PyTypeObject *types[kNumKinds] = {};  // strong: the handle classes as built
  PyObject *empty_args = nullptr;       // strong: () for object.__new__
  // The module functions held as originals, each watched in the module's
  // namespace (the names are borrowed: interned and kept by the binding).
  static constexpr int kMaxHeld = 16;
  struct Held {
    PyObject *name = nullptr;
    Binding binding;
  } held[kMaxHeld];
  int nheld = 0;
  // Per kind, whether the class as built still defines nothing of its two
  // field names (each binding armed on an absent name holds while the name
  // stays absent from the class's namespace).
  struct FieldNames {
    Binding cmodel, index;
  } fields[kNumKinds];
  MemberBinding getattr_member[kNumKinds];  // each class's getAttr as built
  std::uint64_t field_writes = 0;           // see fields_written()

  int traverse(visitproc visit, void *arg) override {
    for (PyTypeObject *t : types) Py_VISIT(t);
    Py_VISIT(empty_args);
    for (int i = 0; i < nheld; ++i)
      if (int r = held[i].binding.traverse(visit, arg)) return r;
    for (const FieldNames &f : fields) {
      if (int r = f.cmodel.traverse(visit, arg)) return r;
      if (int r = f.index.traverse(visit, arg)) return r;
    }
    for (const MemberBinding &b : getattr_member)
      if (int r = b.traverse(visit, arg)) return r;
    return 0;
  }
  void clear() override {
    for (PyTypeObject *&t : types) Py_CLEAR(t);
    Py_CLEAR(empty_args);
    for (Held &h : held) {
      h.binding.clear();
      h.name = nullptr;
    }
    nheld = 0;
    for (FieldNames &f : fields) {
      f.cmodel.clear();
      f.index.clear();
    }
    for (MemberBinding &b : getattr_member) b.clear();
    clear_name_table(names);
    names_ready = false;
  }
};

inline ElementsState &state() { return vz::part<ElementsState>(); }

}  // namespace vz::elements
