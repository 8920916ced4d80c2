// Batch jobs: submission needs a job manager, which this library lacks.
#include "optimize/optimize.hpp"

using namespace vrx;

extern "C" {

VRX_API int VRXoptimizebatch(VRXmodel *model, char *batchid) {
  return vrx::guard_model(model, vrx::Use::kSolve, [&]() -> int {
    if (batchid) batchid[0] = '\0';
    if (int rc = check_model(model)) return rc;
    if (!batchid) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No buffer for the batch ID (null pointer)");
    std::lock_guard hold(model->entry.mu);
    if (model->busy) return fail(model, VRX_ERROR_OPTIMIZATION_IN_PROGRESS, kBusyText);
    return fail(model, VRX_ERROR_NOT_SUPPORTED,
                "Batch optimization needs a job manager; none is available to this solver");
  });
}

}  // extern "C"
