// Var: the variable handle.  Its arithmetic and comparison operators are
// installed on the built class by the expression code's start-up row, which
// comes right after this one; var_type() gives that code the class.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::elements {

// The Var class as built at start-up (borrowed; null before its row).
PyTypeObject *var_type();

}  // namespace vz::elements
