// Test entry point for the races of handles freed while other threads use
// them (testing/velrix_test.h).
#include "boundary/guard.hpp"
#include "boundary/handle_slots.hpp"
#include "boundary/handles.hpp"
#include "testing/velrix_test.h"

extern "C" VRX_API void vrx_handle_race_test(int pause) {
  return vrx::guard([&]() -> void {
    vrx::protect_given_back_pages(true);
    vrx::set_handle_check_pause(pause > 0 ? pause : 0);
  });
}
