// The module-level functions, bound after the class velrix in this order:
// help, paramHelp; system, read, models, disposeDefaultEnv; (quicksum);
// getParamInfo, setParam, resetParams, readParams, writeParams.
#pragma once

namespace vz::env {

bool define_help_functions();         // help, paramHelp (help.cpp)
bool define_default_env_functions();  // system, read, models, disposeDefaultEnv
bool define_param_functions();        // getParamInfo ... writeParams

}  // namespace vz::env
