// The parts of class tuplelist that live in their own files.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::containers {

// tuplelist_select.cpp: select, __makeindex, __repl.
extern PyMethodDef kSelectDef;
extern PyMethodDef kMakeIndexDef;
extern PyMethodDef kReplDef;

// tuplelist_queries.cpp: prev, next, prevc, nextc, __contains__, __repr__
// (a table ending with a null entry).
PyMethodDef *tuplelist_query_methods();

// tuplelist.cpp: the instance dictionary of a tuplelist (TypeError for
// anything that is no list).
Ref tuplelist_dict(PyObject *self);

// tuplelist.cpp: the add check on a batch of members about to be added, and
// extend(L) with its check and cache drop (used by the expanding select).
bool add_check(PyObject *self, PyObject *dict, PyObject *const *items, Py_ssize_t n);
bool extend_members(PyObject *self, PyObject *dict, PyObject *data);

}  // namespace vz::containers
