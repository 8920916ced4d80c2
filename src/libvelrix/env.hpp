// The library's environment object.
#pragma once

#include <string>

#include "handles.hpp"

struct _VRXenv {
  std::string errormsg;  // last error text of this environment
};

namespace vrx {

// New environments are recorded in the handle registry; delete_env forgets
// and frees one.  clone_env makes the independent copy a model keeps.
VRXenv *new_env();
VRXenv *clone_env(const VRXenv *src);
void delete_env(VRXenv *env);

// Log output and typed parameter reads of an environment.
void env_log(VRXenv *env, const std::string &line);
int int_param(const VRXenv *env, const char *name);
double dbl_param(const VRXenv *env, const char *name);
std::string str_param(const VRXenv *env, const char *name);

}  // namespace vrx
