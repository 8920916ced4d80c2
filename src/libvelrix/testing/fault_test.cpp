// Fault injection for tests (testing/velrix_test.h): a failing update step,
// HiGHS runs that end with an unknown outcome or with a contradicting bound,
// HiGHS without a Farkas ray; the HiGHS options a run held.
#include <algorithm>
#include <cstring>
#include <string>

#include "solve/highs/highs_owner.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/highs/memory_use.hpp"
#include "solve/highs/pool_threads.hpp"
#include "solve/interior/interior_run.hpp"
#include "store/model.hpp"
#include "testing/velrix_test.h"

// Negative steps are passed on as 0.
extern "C" VRX_API void vrx_update_fault_test(int n) {
  return vrx::guard([&]() -> void { vrx::fail_update_at_step(n > 0 ? n : 0); });
}

extern "C" VRX_API void vrx_highs_unknown_test(int runs) {
  return vrx::guard([&]() -> void { vrx::force_unknown_outcomes(runs > 0 ? runs : 0); });
}

// Unlike the other run counts here, this one is passed on as given, negative values included.
extern "C" VRX_API void vrx_interior_fail_test(int runs) {
  return vrx::guard([&]() -> void { vrx::force_interior_failures(runs); });
}

extern "C" VRX_API void vrx_interior_handover_test(int on) {
  return vrx::guard([&]() -> void { vrx::force_interior_handover(on != 0); });
}

// Here 0 is a count of its own, so it must not be merged with the negative values, which all
// become -1: 3 stays 3, 0 stays 0, -7 becomes -1.
extern "C" VRX_API void vrx_highs_unknown_later_test(int skip) {
  return vrx::guard([&]() -> void { vrx::force_unknown_later(skip >= 0 ? skip : -1); });
}

extern "C" VRX_API void vrx_highs_no_dual_ray_test(int asks) {
  return vrx::guard([&]() -> void { vrx::force_no_dual_rays(asks > 0 ? asks : 0); });
}

extern "C" VRX_API void vrx_highs_bound_test(int runs) {
  return vrx::guard([&]() -> void { vrx::force_contradicting_bounds(runs > 0 ? runs : 0); });
}

extern "C" VRX_API void vrx_highs_whole_load_test(int loads) {
  return vrx::guard([&]() -> void { vrx::force_whole_loads(loads > 0 ? loads : 0); });
}

// The argument reads the other way round from an "on" switch: nonzero leaves the dives unwatched,
// 0 has them watched.
extern "C" VRX_API void vrx_dive_watch_test(int off) {
  return vrx::guard([&]() -> void { vrx::leave_dives_unwatched(off != 0); });
}

extern "C" VRX_API long vrx_kappa_estimates_test(void) {
  return vrx::guard([&]() -> long { return vrx::kappa_estimates(); });
}

extern "C" VRX_API long vrx_pool_threads_test(void) {
  return vrx::guard([&]() -> long { return vrx::pool_threads_started(); });
}

extern "C" VRX_API void vrx_pool_fallback_test(int on) {
  return vrx::guard([&]() -> void { vrx::force_pool_fallback(on != 0); });
}

extern "C" VRX_API long vrx_pool_starts_test(void) {
  return vrx::guard([&]() -> long { return vrx::pool_starts(); });
}

extern "C" VRX_API int vrx_pool_size_test(void) {
  return vrx::guard([&]() -> int { return vrx::pool_size_here(); });
}

// One entry serves two counts: nonzero asks for highs_running(), 0 for highs_written_for().
extern "C" VRX_API long vrx_pool_highs_test(int running) {
  return vrx::guard([&]() -> long { return running ? vrx::highs_running() : vrx::highs_written_for(); });
}

// A negative start is passed on as 0.
extern "C" VRX_API void vrx_memory_past_test(long from) {
  return vrx::guard([&]() -> void { vrx::force_memory_past(from > 0 ? from : 0); });
}

extern "C" VRX_API long vrx_basis_ready_test(void) {
  return vrx::guard([&]() -> long { return vrx::basis_preparations(); });
}

// Sets the recording switch first, on each call, even one that only wants the text; a reader that
// wants recording to go on must pass a nonzero record again. With a null text or a size of 0 or
// less, it sets the switch and returns 0.
extern "C" VRX_API int vrx_highs_options_test(int record, char *text, int size) {
  return vrx::guard([&]() -> int {
    vrx::record_run_options(record != 0);
    if (!text || size <= 0) return 0;
    const std::string got = vrx::recorded_run_options();
    // Keeps a byte for the terminator, while the return value is the full length. For 25
    // characters and size 10, nine are copied and 25 is returned, so a buffer of 26 would hold
    // that text.
    const std::size_t n = std::min(got.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(text, got.data(), n);
    text[n] = '\0';
    return static_cast<int>(got.size());
  });
}
