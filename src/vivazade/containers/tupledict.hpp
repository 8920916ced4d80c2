// The parts of class tupledict that live in their own files.
#pragma once

#include "toolkit/ref.hpp"

namespace vz {
class ClassBuilder;
}

namespace vz::containers {

// tupledict_select.cpp: select, subset, sum, prod (a table ending with a
// null entry).
PyMethodDef *tupledict_pattern_methods();

// tupledict_positions.cpp: the position map, kept as a log of stores until
// it is needed as a dict.  `dict` is the instance's attribute dictionary.
// A map in its log form: empty, for a new tupledict, or the stores of the
// keys of `stored` (a list or tuple) one after another.
Ref new_position_log(PyObject *stored = nullptr);
// Item assignment's position store: the key's entry := the map's size
// before it is written.
bool record_store(PyObject *self, PyObject *dict, PyObject *key);
// The field `_tupledict__pos` with the map in its real form (borrowed).
// A missing field is an AttributeError when `required`, else null without
// an error.
PyObject *position_map(PyObject *self, PyObject *dict, bool required = true);
// An independent copy of a field value `entry`, the map in its real form.
Ref position_copy(PyObject *entry);
// 1 when the map gives `keys` (the dictionary's keys, in its order) the
// positions 0, 1, 2, ... without being built; 0 when that is not known.
int in_store_order(PyObject *dict, PyObject *keys);
// Adds the class's descriptors for `_tupledict__pos` and `__dict__`, which
// hand out the map in its real form.
bool add_position_descriptors(ClassBuilder &cls);

}  // namespace vz::containers
