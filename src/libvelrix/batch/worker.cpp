// The worker's life: take a slot of the store, solve the waiting jobs
// oldest first, give the slot up when none waits.  Everything it writes
// lies in the folder of the job it solves.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// A slot of the store, or an invalid descriptor when every one is taken.
Fd take_slot(const JobStore &store) {
  for (int k = 0; k < slot_count(); ++k) {
    const std::string name = std::to_string(k);
    Fd fd = open_file_at(store.slots(), name.c_str(), O_RDWR | O_CREAT);
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
  }
  return Fd();
}

// The job a worker took: its folder and its work lock.
struct Taken {
  Fd dir, work;
};

// Takes the oldest waiting job (under the store lock); false when none
// waits, with the slot given up under the lock.
bool take_job(const JobStore &store, Fd &slot, Taken &job) {
  StoreLock lock(store);
  for (const std::string &entry : queued_jobs(store)) {
    const std::string id = entry.substr(entry.size() - kIdLength);
    Fd dir = open_dir_at(store.jobs(), id.c_str());
    try {
      JobState s;
      if (dir) s = read_state(dir.get());
      if (!dir || s.status != kSubmitted || s.taken) {
        ::unlinkat(store.queue(), entry.c_str(), 0);  // gone, or no longer waiting
        continue;
      }
      // A worker still busy with an earlier run of the job keeps it: the
      // entry stays for that worker's next turn.
      Fd work = open_file_at(dir.get(), "work", O_RDWR | O_CREAT);
      if (!work || ::flock(work.get(), LOCK_EX | LOCK_NB) != 0) continue;
      ::unlinkat(store.queue(), entry.c_str(), 0);
      s.taken = true;
      s.worker = static_cast<long>(::getpid());
      write_state(dir.get(), s);
      job.dir = std::move(dir);
      job.work = std::move(work);
      return true;
    } catch (const JobError &) {
      ::unlinkat(store.queue(), entry.c_str(), 0);  // a damaged job is left alone
    }
  }
  slot = Fd();
  return false;
}

int write_log(char *msg, void *fdp) {
  const int fd = *static_cast<int *>(fdp);
  const std::size_t n = std::char_traits<char>::length(msg);
  std::size_t put = 0;
  while (put < n) {
    const ssize_t k = ::write(fd, msg + put, n - put);
    if (k <= 0) break;
    put += static_cast<std::size_t>(k);
  }
  return 0;
}

// Watches the job's folder while the worker solves it: an abort mark
// stops the solve (as VRXterminate would: the model's terminate flag).
class Watcher {
 public:
  Watcher(int dir, VRXmodel *m) : thread_([this, dir, m] { watch(dir, m); }) {}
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
  void watch(int dir, VRXmodel *m) {
    std::unique_lock<std::mutex> hold(mu_);
    while (!done_) {
      if (::faccessat(dir, "abort", F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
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

// What a worker's solve of a job came to.
struct Outcome {
  int code = 0;          // 0: the solve ran to an end
  std::string text;      // the failure's text
  std::string json;      // the solution (empty: none)
  bool stopped = false;  // an abort stopped it: nothing is kept
};

Outcome solve(int dir) {
  Outcome out;
  Fd log = open_file_at(dir, "log", O_WRONLY | O_CREAT | O_APPEND);
  int logfd = log.get();
  VRXmodel *m = nullptr;
  try {
    m = model_of_snapshot(read_file_at(dir, "snapshot"), logfd >= 0 ? write_log : nullptr,
                          &logfd);
    int rc;
    {
      Watcher watcher(dir, m);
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

// Records the outcome, unless the job changed meanwhile (aborted, retried,
// discarded): edges are checked under the store lock.
void finish(const JobStore &store, int dir, const Outcome &out) {
  StoreLock lock(store);
  JobState s;
  try {
    s = read_state(dir);
  } catch (const JobError &) {
    return;  // discarded
  }
  if (out.stopped || s.status != kSubmitted || !s.taken) return;
  if (!out.code && !out.json.empty()) replace_file_at(dir, "solution.json", out.json);
  s.status = out.code ? kFailed : kCompleted;
  s.code = out.code;
  s.message = out.text;
  s.taken = false;
  write_state(dir, s);
}

}  // namespace

int run_worker(const char *path) {
  if (!path) return VRX_ERROR_NULL_ARGUMENT;
  JobStore store(path);
  Fd slot = take_slot(store);
  if (!slot) return 0;
  for (;;) {
    Taken job;
    if (!take_job(store, slot, job)) return 0;
    finish(store, job.dir.get(), solve(job.dir.get()));
  }
}

}  // namespace vrx::batch

extern "C" {

VRX_API int VRXbatchworker(const char *store) {
  return vrx::guard([&]() -> int {
    try {
      return vrx::batch::run_worker(store);
    } catch (const vrx::batch::JobError &e) {
      return e.code;
    }
  });
}

}  // extern "C"
