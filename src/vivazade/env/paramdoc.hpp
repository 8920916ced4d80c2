// Parameter reference texts: the class help of ParamClass and the help rows
// that paramHelp prints.
#pragma once

#include <string>

#include "solverapi/velrix_c.h"
#include "toolkit/ref.hpp"

namespace vz::env {

// The class help of ParamClass, made from that of ParamConstClass.
std::string param_class_doc();

// A new dict from each described parameter's name to its help row, with
// type, range and default as the solver environment `env` reports them.
Ref param_help_table(VRXenv *env);

}  // namespace vz::env
