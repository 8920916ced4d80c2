// Test entry points of the optimization callbacks.
#include "boundary/guard.hpp"
#include "optimize/callbacks/cb_hub.hpp"
#include "testing/velrix_test.h"

VRX_API int vrx_fail_callback_removal_test(int code) {
  return vrx::guard([&]() -> int {
    vrx::fail_next_callback_removal(code);
    return 0;
  });
}
