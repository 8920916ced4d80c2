// Submission of a model as a batch job.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "batch/batch.hpp"
#include "env/env.hpp"
#include "optimize/optimize.hpp"
#include "store/model.hpp"

namespace vrx::batch {

namespace {

bool any_text(const Extras &ex, int attr, int count) {
  const ExtraColumn *c = ex.find(attr);
  if (!c) return false;
  for (int k = 0; k < count && k < static_cast<int>(c->s.size()); ++k)
    if (!c->s[k].empty()) return true;
  return false;
}

bool has_tag(const VRXmodel *m) {
  return any_text(m->s.varextras, kA_VTag, m->n.vars) ||
         any_text(m->s.rowextras, kA_CTag, m->n.rows) ||
         any_text(m->s.qextras, kA_QCTag, m->n.qrows);
}

// A new job holding the snapshot, SUBMITTED and queued; its ID.
std::string submit(const JobStore &store, const std::string &snapshot) {
  std::string id;
  for (int tries = 0;; ++tries) {
    id = new_id();
    if (::mkdirat(store.jobs(), id.c_str(), 0700) == 0) break;
    if (errno != EEXIST || tries > 8) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot make the job's folder");
  }
  Fd dir = open_dir_at(store.jobs(), id.c_str());
  if (!dir) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot open the job's folder");
  replace_file_at(dir.get(), "snapshot", snapshot);
  JobState s;
  {
    StoreLock lock(store);
    write_state(dir.get(), s);
  }
  StoreLock lock(store);
  s.status = kSubmitted;
  write_state(dir.get(), s);
  enqueue(store, id);
  return id;
}

}  // namespace

}  // namespace vrx::batch

using namespace vrx;

extern "C" {

VRX_API int VRXoptimizebatch(VRXmodel *model, char *batchid) {
  return vrx::guard_model(model, vrx::Use::kSolve, [&]() -> int {
    if (batchid) batchid[0] = '\0';
    if (int rc = check_model(model)) return rc;
    if (!batchid) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No buffer for the batch ID (null pointer)");
    SolveClaim claim;
    if (!claim.add(model)) return fail(model, VRX_ERROR_OPTIMIZATION_IN_PROGRESS, kBusyText);
    try {
      std::string snapshot;
      {
        std::lock_guard hold(model->entry.mu);
        update_model(model);
        if (!batch::has_tag(model))
          return fail(model, VRX_ERROR_JOB_REJECTED,
                      "A batch job needs a tagged element (VTag, CTag or QCTag) to report "
                      "its solution by");
        snapshot = batch::snapshot_of(model);
      }
      const batch::JobStore store(batch::store_path_of(model->env));
      const std::string id = batch::submit(store, snapshot);
      env_log(model->env, "Submitted batch job " + id);
      batch::start_worker_if_needed(store);
      std::memcpy(batchid, id.c_str(), id.size() + 1);
      return 0;
    } catch (const batch::JobError &e) {
      return fail(model, e.code, e.text);
    }
  });
}

}  // extern "C"
