// Test entry points of the batch job service: a job's worker, and waiting
// until a store has no worker, so that no test leaves one behind.
#include <time.h>

#include "batch/batch.hpp"
#include "boundary/guard.hpp"
#include "testing/velrix_test.h"

extern "C" {

VRX_API int vrx_batch_worker_test(const char *store, const char *batchid, int *pidP) {
  return vrx::guard([&]() -> int {
    if (pidP) *pidP = 0;
    try {
      const vrx::batch::JobStore s(store ? store : "");
      vrx::batch::Fd dir = vrx::batch::open_job(s, batchid);
      const vrx::batch::JobState st = vrx::batch::read_state(dir.get());
      if (pidP && st.taken) *pidP = static_cast<int>(st.worker);
      return 0;
    } catch (const vrx::batch::JobError &e) {
      return e.code;
    }
  });
}

VRX_API int vrx_batch_idle_test(const char *store, double seconds) {
  return vrx::guard([&]() -> int {
    try {
      const vrx::batch::JobStore s(store ? store : "");
      for (double waited = 0.0;; waited += 0.01) {
        if (!vrx::batch::any_worker(s)) return 0;
        if (waited >= seconds) return VRX_ERROR_CSWORKER;
        const timespec pause{0, 10000000};
        ::nanosleep(&pause, nullptr);
      }
    } catch (const vrx::batch::JobError &e) {
      return e.code;
    }
  });
}

}  // extern "C"
