// A worker's solve of a snapshot, watched for a stop request.
#include "batch/solve_job.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "batch/batch.hpp"
#include "env/env.hpp"
#include "optimize/optimize.hpp"
#include "store/model.hpp"

namespace vrx::batch {

namespace {

// Asks `stop` while the worker solves: a true answer stops the solve (the
// model's terminate flag).
class Watcher {
 public:
  Watcher(const std::function<bool()> &stop, VRXmodel *m)
      : thread_([this, &stop, m] { watch(stop, m); }) {}
  ~Watcher() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  bool stopped() const { return stopped_.load(); }

 private:
  void watch(const std::function<bool()> &stop, VRXmodel *m) {
    std::unique_lock<std::mutex> hold(mu_);
    while (!done_) {
      if (stop()) {
        stopped_.store(true);
        m->terminate.store(true);
        return;
      }
      wake_.wait_for(hold, std::chrono::milliseconds(50));
    }
  }
  std::mutex mu_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

}  // namespace

Outcome solve_snapshot(const std::string &snapshot, VRXlogcallback log, void *logdata,
                       const std::function<bool()> &stop) {
  Outcome out;
  VRXmodel *m = nullptr;
  try {
    m = model_of_snapshot(snapshot, log, logdata);
    int rc;
    {
      Watcher watcher(stop, m);
      SolveClaim claim;
      claim.add(m);
      rc = optimize_with(m, m->env);
      out.stopped = watcher.stopped();
    }
    if (rc) {
      out.code = rc;
      out.text = m->errormsg;
    } else if (m->sol.present && !out.stopped) {
      auto count = m->sol.model_int.find(kA_SolCount);
      if (count != m->sol.model_int.end() && count->second > 0) out.json = json_of(m);
    }
  } catch (const JobError &e) {
    out.code = e.code;
    out.text = e.text;
  } catch (const std::bad_alloc &) {
    out.code = VRX_ERROR_OUT_OF_MEMORY;
    out.text = "Out of memory while solving the job";
  }
  if (m) VRXfreemodel(m);
  return out;
}

}  // namespace vrx::batch
