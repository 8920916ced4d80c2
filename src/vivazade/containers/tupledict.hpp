// The parts of class tupledict that live in their own files.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::containers {

// tupledict_select.cpp: select, subset, sum, prod (a table ending with a
// null entry).
PyMethodDef *tupledict_pattern_methods();

}  // namespace vz::containers
