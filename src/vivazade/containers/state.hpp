// The containers' share of the module state: tupledict as built and the
// members checked for rebinding, the iterator type, the store-log marker,
// the interned field names.
#pragma once

#include "containers/common.hpp"
#include "toolkit/modstate.hpp"
#include "toolkit/watch.hpp"

namespace vz::containers {

struct ContainersState : StatePart {
  static constexpr Part kPart = Part::containers;
  PyTypeObject *tupledict = nullptr;      // borrowed: the module keeps its classes
  Binding td_getitem, td_contains;        // tupledict's namespace as built: neither defined
  PyTypeObject *iterator_type = nullptr;  // strong
  PyObject *log_marker = nullptr;         // strong: tags a position map's log form
  PyObject *dict_getitem = nullptr;       // borrowed: dict's own, which dict keeps
  PyObject *dict_contains = nullptr;
  Names names{};                          // strong, interned
  bool names_ready = false;

  int traverse(visitproc visit, void *arg) override {
    Py_VISIT(iterator_type);
    Py_VISIT(log_marker);
    if (int r = td_getitem.traverse(visit, arg)) return r;
    return td_contains.traverse(visit, arg);
  }
  void clear() override {
    tupledict = nullptr;
    Py_CLEAR(iterator_type);
    Py_CLEAR(log_marker);
    td_getitem.clear();
    td_contains.clear();
    clear_name_table(names);
    dict_getitem = dict_contains = nullptr;
    names_ready = false;
  }
};

inline ContainersState &state() { return vz::part<ContainersState>(); }

}  // namespace vz::containers
