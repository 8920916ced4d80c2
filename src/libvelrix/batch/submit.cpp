// Submission of a model as a batch job.
#include <cstring>
#include <mutex>
#include <utility>

#include "batch/service.hpp"
#include "env/env.hpp"
#include "optimize/optimize.hpp"
#include "store/model.hpp"

namespace vrx::batch {

namespace {

// Stores a model as a batch job and returns its ID through the caller's buffer. Under the
// environment entry's lock the model is updated, tested for a non-empty tag and for UTF-8 text,
// and turned into a snapshot. The lock is released before the snapshot goes to the service, so
// submitting does not hold it.
bool any_text(const Extras &ex, int attr, int count) {
  const ExtraColumn *c = ex.find(attr);
  if (!c) return false;
  // Stops at the shorter of the two lengths: with a count of 5 and 3 stored strings, k ends at 2.
  for (int k = 0; k < count && k < static_cast<int>(c->s.size()); ++k)
    if (!c->s[k].empty()) return true;
  return false;
}

bool has_tag(const VRXmodel *m) {
  return any_text(m->s.varextras, kA_VTag, m->n.vars) ||
         any_text(m->s.rowextras, kA_CTag, m->n.rows) ||
         any_text(m->s.qextras, kA_QCTag, m->n.qrows);
}

}  // namespace

}  // namespace vrx::batch

using namespace vrx;

extern "C" {

VRX_API int VRXoptimizebatch(VRXmodel *model, char *batchid) {
  return vrx::guard_model(model, vrx::Use::kSolve, [&]() -> int {
    // Emptied before the checks, so a failure leaves an empty ID unless the error itself carries
    // one.
    if (batchid) batchid[0] = '\0';
    if (int rc = check_model(model)) return rc;
    if (!batchid) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No buffer for the batch ID (null pointer)");
    SolveClaim claim;
    if (!claim.add(model)) return fail(model, VRX_ERROR_OPTIMIZATION_IN_PROGRESS, kBusyText);
    try {
      std::string snapshot;
      {
        std::lock_guard hold(model->entry.mu);
        // Comes before the checks, under the same lock, so that they and the snapshot see one
        // state of the model.
        update_model(model);
        if (!batch::has_tag(model))
          return fail(model, VRX_ERROR_JOB_REJECTED,
                      "A batch job needs a tagged element (VTag, CTag or QCTag) to report "
                      "its solution by");
        if (const std::string bad = json_text_fault(model); !bad.empty())
          return fail(model, VRX_ERROR_JOB_REJECTED,
                      "A batch job's solution is JSON text, which holds UTF-8 only: " + bad +
                          " is not UTF-8 text");
        snapshot = batch::snapshot_of(model);
      }
      const batch::NoticesTo notices(model->env);
      const std::unique_ptr<batch::Service> service = batch::open_service(batch::service_of(model->env));
      const std::string id = service->submit(std::move(snapshot));
      env_log(model->env, "Submitted batch job " + id);
      service->start_workers();
      // Copies the terminator too; no length is passed in, so the caller's buffer must have room
      // for both.
      std::memcpy(batchid, id.c_str(), id.size() + 1);
      return 0;
    } catch (const batch::JobError &e) {
      // whether the job was stored is unknown: its ID to look it up by
      if (!e.id.empty()) std::memcpy(batchid, e.id.c_str(), e.id.size() + 1);
      return fail(model, e.code, e.text);
    }
  });
}

}  // extern "C"
