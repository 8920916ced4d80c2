// Fault injection for tests (testing/velrix_test.h): a failing update step,
// HiGHS runs that end with an unknown outcome or with a contradicting bound.
#include "solve/highs/highs_run.hpp"
#include "store/model.hpp"
#include "testing/velrix_test.h"

extern "C" VRX_API void vrx_update_fault_test(int n) {
  return vrx::guard([&]() -> void { vrx::fail_update_at_step(n > 0 ? n : 0); });
}

extern "C" VRX_API void vrx_highs_unknown_test(int runs) {
  return vrx::guard([&]() -> void { vrx::force_unknown_outcomes(runs > 0 ? runs : 0); });
}

extern "C" VRX_API void vrx_highs_bound_test(int runs) {
  return vrx::guard([&]() -> void { vrx::force_contradicting_bounds(runs > 0 ? runs : 0); });
}
