// A worker's solve of a snapshot, watched for a stop request.
#include "batch/solve_job.hpp"

#include <atomic>
#include <new>

#include "batch/batch.hpp"
#include "batch/phases.hpp"
#include "env/env.hpp"
#include "optimize/optimize.hpp"
#include "store/model.hpp"

namespace vrx::batch {

Ticker::Ticker(std::chrono::milliseconds period, std::function<bool()> tick)
    : thread_([this, period, tick = std::move(tick)] {
        std::unique_lock<std::mutex> hold(mu_);
        while (!done_) {
          hold.unlock();
          const bool more = tick();
          hold.lock();
          if (!more) return;
          wake_.wait_for(hold, period, [this] { return done_; });
        }
      }) {}

Ticker::~Ticker() {
  {
    std::lock_guard<std::mutex> hold(mu_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

Outcome solve_snapshot(const std::string &snapshot, VRXlogcallback log, void *logdata,
                       const std::function<bool()> &stop) {
  Outcome out;
  VRXmodel *m = nullptr;
  try {
    m = model_of_snapshot(snapshot, log, logdata);
    phase_done("load model");
    int rc;
    std::atomic<bool> stopped{false};
    {
      // Asks `stop` while the worker solves: a true answer stops the solve
      // (the model's terminate flag).
      Ticker watcher(std::chrono::milliseconds(50), [&] {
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
      out.json = json_of(m);
      phase_done("json");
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
