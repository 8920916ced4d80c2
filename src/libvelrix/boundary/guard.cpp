// Failure reports of the C boundary's guards.
#include "boundary/guard.hpp"

#include "env/env.hpp"

namespace vrx {

const char *failure_text(int code) noexcept {
  return code == VRX_ERROR_OUT_OF_MEMORY ? "Out of memory"
                                         : "Internal error: the call was stopped";
}

void note_env_failure(VRXenv *env, int code, const char *text) noexcept {
  try {
    set_error(env, code, text);
  } catch (...) {
  }
}

}  // namespace vrx
