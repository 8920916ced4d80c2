// ErrorConstClass: the error codes (VRX.Error), the codes VelrixError carries
// as errno.  It has no write guard: an assignment through an instance stores
// an attribute on that instance.
#include "module/body.hpp"
#include "module/constdocs.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/classbuilder.hpp"

namespace vz::body {

bool define_errorconst() {
  ClassBuilder cls("ErrorConstClass", docs::errorconst);
#define VRX_ERROR_CODE(name, in_namespace) \
  if (in_namespace) cls.attr(#name, PyLong_FromLong(VRX_ERROR_##name));
#include "module/errorcodes.def"
#undef VRX_ERROR_CODE
  return static_cast<bool>(cls.build());
}

}  // namespace vz::body
