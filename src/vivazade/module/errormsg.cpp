#include "module/errormsg.hpp"

#include "toolkit/convert.hpp"

namespace vz {

// The library answers a null or unknown handle with a static text; a null
// text is read as the empty text all the same.
PyObject *_get_env_errormsg_string(VRXenv *env) {
  return str_from_cstr_replace(VRXgeterrormsg(env));
}

PyObject *_get_model_errormsg_string(VRXmodel *model) {
  return str_from_cstr_replace(VRXgetmerrormsg(model));
}

}  // namespace vz
