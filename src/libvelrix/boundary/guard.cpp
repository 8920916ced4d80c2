// Failure texts of the C boundary's guards.
#include "boundary/guard.hpp"

namespace vrx {

const char *failure_text(int code) noexcept {
  return code == VRX_ERROR_OUT_OF_MEMORY ? "Out of memory"
                                         : "Internal error: the call was stopped";
}

}  // namespace vrx
