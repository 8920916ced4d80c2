// Fault injection for tests (testing/velrix_test.h).
#include "store/model.hpp"
#include "testing/velrix_test.h"

extern "C" VRX_API void vrx_update_fault_test(int n) {
  return vrx::guard([&]() -> void { vrx::fail_update_at_step(n > 0 ? n : 0); });
}
