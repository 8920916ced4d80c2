// A worker's solve of a snapshot, watched for a stop request.
#include "batch/solve_job.hpp"

#include <atomic>
#include <new>

#include "batch/batch.hpp"
#include "batch/phases.hpp"
#include "env/env.hpp"
#include "env/paramtable.hpp"
#include "optimize/optimize.hpp"
#include "store/model.hpp"

namespace vrx::batch {

namespace {

// Workers run one per CPU (a slot each): a job with the automatic thread
// count (Threads 0) is solved on one thread, not on a pool of HiGHS threads
// per worker that would outnumber the CPUs (and be started and stopped with
// every job).  A job that sets Threads keeps its count.  Set without the
// parameter's log line: the job's log shows what the job asked for.
void one_thread_when_automatic(VRXenv *env) {
  static const int threads = param_index("Threads");
  std::lock_guard<std::recursive_mutex> hold(env->lock.mu);
  if (threads >= 0 && env->params[threads].i == 0) env->params[threads].i = 1;
}

}  // namespace

Outcome solve_snapshot(const std::string &snapshot, const std::string &id, VRXlogcallback log,
                       void *logdata, TickThread &watch, const std::function<bool()> &stop) {
  Outcome out;
  VRXmodel *m = nullptr;
  try {
    m = model_of_snapshot(snapshot, id, log, logdata);
    one_thread_when_automatic(m->env);
    phase_done("load model");
    int rc;
    std::atomic<bool> stopped{false};
    {
      // Asks `stop` while the worker solves: a true answer stops the solve
      // (the model's terminate flag).
      Ticker watcher(watch, std::chrono::milliseconds(50), [&] {
        if (!stop()) return true;
        stopped.store(true);
        m->terminate.store(true);
        return false;
      });
      SolveClaim claim;
      claim.add(m);
      rc = optimize_with(m, m->env);
    }
    phase_done("solve");
    out.stopped = stopped.load();
    if (rc) {
      out.code = rc;
      out.text = m->errormsg;
    } else if (m->sol.present && !out.stopped) {
      // the text a solve in the caller's process gives, also without a
      // solution point (its SolutionInfo with the status)
      // the submission refused texts that JSON cannot hold: a result that
      // still is not UTF-8 fails the job rather than complete it unreadable
      if (const std::string bad = json_text_fault(m); !bad.empty()) {
        out.code = VRX_ERROR_JOB_REJECTED;
        out.text = "The batch job's solution cannot be stored as JSON text: " + bad +
                   " is not UTF-8 text";
      } else {
        out.json = json_of(m);
        phase_done("json");
      }
    }
  } catch (const JobError &e) {
    out.code = e.code;
    out.text = e.text;
  } catch (const std::bad_alloc &) {
    out.code = VRX_ERROR_OUT_OF_MEMORY;
    out.text = "Out of memory while solving the job";
  }
  if (m) VRXfreemodel(m);
  phase_done("free model");
  return out;
}

}  // namespace vrx::batch
