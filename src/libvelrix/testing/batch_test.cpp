// Test entry points of the batch job services: a job's worker, waiting
// until a service has no worker this machine started (so that no test leaves one behind), and
// failing attribute reads.
#include <time.h>

#include "batch/batch.hpp"
#include "batch/service.hpp"
#include "batch/job_handle.hpp"
#include "boundary/guard.hpp"
#include "testing/velrix_test.h"

namespace {

std::unique_ptr<vrx::batch::Service> service_at(const char *where) {
  vrx::batch::ServiceSpec spec;
  spec.manager = where ? where : "";
  return vrx::batch::open_service(spec);
}

}  // namespace

extern "C" {

VRX_API int vrx_batch_worker_test(const char *store, const char *batchid, int *pidP) {
  return vrx::guard([&]() -> int {
    if (pidP) *pidP = 0;
    try {
      vrx::batch::check_id(batchid);
      const long pid = service_at(store)->worker_of(batchid);
      if (pidP) *pidP = static_cast<int>(pid);
      return 0;
    } catch (const vrx::batch::JobError &e) {
      return e.code;
    }
  });
}

VRX_API int vrx_batch_idle_test(const char *store, double seconds) {
  return vrx::guard([&]() -> int {
    try {
      const std::unique_ptr<vrx::batch::Service> s = service_at(store);
      for (double waited = 0.0;; waited += 0.01) {
        if (!s->any_worker()) return 0;
        if (waited >= seconds) return VRX_ERROR_CSWORKER;
        const timespec pause{0, 10000000};
        ::nanosleep(&pause, nullptr);
      }
    } catch (const vrx::batch::JobError &e) {
      return e.code;
    }
  });
}

VRX_API void vrx_batch_read_fault_test(int n) {
  return vrx::guard([&]() -> void { vrx::batch::fail_batch_reads(n); });
}

}  // extern "C"
