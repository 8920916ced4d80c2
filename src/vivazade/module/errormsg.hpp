// The solver error text of an environment or a model: the library's last
// error message, decoded as UTF-8 with bad sequences replaced.
#pragma once

#include "solverapi/velrix_c.h"
#include "toolkit/ref.hpp"

namespace vz {

PyObject *_get_env_errormsg_string(VRXenv *env);
PyObject *_get_model_errormsg_string(VRXmodel *model);

}  // namespace vz
