// The local store's worker: take a slot of the store, solve the waiting jobs
// oldest first under a lease it renews, give the slot up when none waits.
// Everything it writes lies in the folder of the job it solves, its own file
// in workers/ and the queue entries it drops.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>

#include "batch/faults.hpp"
#include "batch/phases.hpp"
#include "batch/service.hpp"
#include "batch/solve_job.hpp"
#include "boundary/guard.hpp"

namespace vrx::batch {

namespace {

// This worker in the store: a token, and its file in workers/ locked for
// its life (removed when it ends).
class Me {
 public:
  explicit Me(const JobStore &store) : store_(store), token_(new_id()) {
    fd_ = open_file_at(store.workers(), token_.c_str(), O_RDWR | O_CREAT | O_EXCL);
    if (!fd_ || ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0)
      fail_errno(VRX_ERROR_FILE_WRITE, "Cannot register the batch worker in its store");
  }
  ~Me() { leave(); }
  // Its file goes before its slot is given up: a worker counted gone by its
  // slot leaves no trace.
  void leave() const { ::unlinkat(store_.workers(), token_.c_str(), 0); }
  Me(const Me &) = delete;
  Me &operator=(const Me &) = delete;
  const std::string &token() const { return token_; }

 private:
  const JobStore &store_;
  std::string token_;
  Fd fd_;
};

// The job a worker took: its ID, folder and queue entry.
struct Taken {
  std::string id, entry;
  Fd dir;
};

// The state file a state change replaces, kept open until the store lock is
// let go: its blocks are freed when it closes (with online discard a wait
// for the disk), not in the rename under the lock.  The worker's own
// thread hands it to its watch thread to close.
Fd replaced_state(int dir) { return open_file_at(dir, "state", O_RDONLY); }

// A job whose take failed with `e`: it stays queued, put off for a while.
// A take that failed for another cause than a short disk, of a job known
// to wait (`waiting`: its state read, or damaged beyond reading), ends it
// FAILED with the cause after kTakeErrors tries (held by its queue entry
// when its folder takes no state); a job whose state could not be read is
// never written over (it may have finished meanwhile).
void not_taken(const JobStore &store, const std::string &entry, int dir,
               const JobState *waiting, const JobError &e) {
  const TakeTries t = put_off(store, entry, !disk_short(e.error), e.text);
  if (!waiting || disk_short(e.error) || t.errors < kTakeErrors) return;
  JobState failed = *waiting;
  failed.taken = false;
  failed.owner.clear();
  failed.status = kFailed;
  failed.code = e.code;
  failed.message = kNotTakenText + e.text;
  try {
    write_state(dir, failed);
  } catch (const JobError &) {
    fail_entry(store, entry, e.code, e.text);  // else still queued: tried again later
    return;
  }
  ::unlinkat(store.queue(), entry.c_str(), 0);
}

// Whether a failure to read a job's state leaves the job's status unknown
// (an I/O error, no permission) rather than lost (no state, a damaged one).
bool status_unknown(const JobError &e) { return e.error != 0 && e.error != ENOENT; }

// Takes the oldest waiting job (under the store lock), settling on the way
// the jobs whose worker is lost and dropping the entries of jobs no longer
// waiting; false when none waits, with the slot given up under the lock.
// A job that cannot be taken now stays queued (not_taken).
bool take_job(const JobStore &store, const Me &me, Fd &slot, Taken &job, bool give_up,
              Fd &replaced) {
  StoreLock lock(store);
  const long long now = now_ms();
  for (const std::string &entry : queued_jobs(store)) {
    if (!entry_due(store, entry, now)) continue;  // put off after a failed take
    const std::string id = job_of_entry(entry);
    Fd dir = open_dir_at(store.jobs(), id.c_str());
    if (!dir) {
      if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
        try {
          fail_errno(VRX_ERROR_FILE_READ, "Cannot open the folder of batch job " + id);
        } catch (const JobError &e) {
          if (e.resources && !disk_short(e.error)) throw;
          put_off(store, entry, true, e.text);
        }
        continue;
      }
      ::unlinkat(store.queue(), entry.c_str(), 0);  // a submission cut short
      continue;
    }
    JobState s;
    bool claiming = false;
    try {
      s = read_state(dir.get());
      if (s.status == kSubmitted && s.taken) {
        if (!holder_lost(store, s)) continue;  // running
        settle_lost(dir.get(), s);
      }
      if (s.status != kSubmitted) {
        ::unlinkat(store.queue(), entry.c_str(), 0);  // no longer waiting
        continue;
      }
      claiming = true;
      ::unlinkat(dir.get(), "abort", 0);  // meant for a run that has ended
      JobState mine = s;
      mine.taken = true;
      mine.owner = me.token();
      mine.worker = static_cast<long>(::getpid());
      mine.lease = steady_ms() + static_cast<long long>(lease_seconds() * 1000.0);
      replaced = replaced_state(dir.get());
      write_state(dir.get(), mine, "take.state", false);
      fault_at("take.taken");
      clear_tries(store, entry);
      job.id = id;
      job.entry = entry;
      job.dir = std::move(dir);
      return true;
    } catch (const JobError &e) {
      if (e.code == VRX_ERROR_DATA_NOT_AVAILABLE) {
        ::unlinkat(store.queue(), entry.c_str(), 0);  // a discarded job
        continue;
      }
      if (e.resources && !disk_short(e.error)) throw;  // said as it is; the job stays
      const JobState lost{};  // no state, or a damaged one: nothing to keep
      not_taken(store, entry, dir.get(), claiming ? &s : status_unknown(e) ? nullptr : &lost, e);
    }
  }
  if (give_up) {
    me.leave();
    slot = Fd();
  }
  return false;
}

// New entries of the queue folder, watched for the worker's life: an idle
// worker waits on them a little before it gives its slot up (a steady flow
// of submissions then meets running workers instead of new processes).
class QueueWatch {
 public:
  explicit QueueWatch(const JobStore &store)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ && ::inotify_add_watch(fd_.get(), (store.path() + "/queue").c_str(),
                                   IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW) < 0)
      fd_ = Fd();
  }
  // Forgets what came so far: called before the queue is read.
  void drain() {
    char buf[4096];
    while (fd_ && ::read(fd_.get(), buf, sizeof buf) > 0) {
    }
  }
  // Whether an entry came within `seconds` (false at once without a watch,
  // or when a stop signal ends the wait).
  bool wait(double seconds) {
    if (!fd_) return false;
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(seconds * 1000.0)) > 0;
  }

 private:
  Fd fd_;
};

constexpr double kLinger = 0.5;  // seconds an idle worker waits for new work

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

// Renews the lease on the job while the worker solves it; lost() once the
// job is no longer this worker's (aborted, retried, discarded, taken over
// past the lease) or the lease could not be renewed in time.
class Renewal {
 public:
  Renewal(const JobStore &store, const Me &me, int dir, TickThread &on)
      : store_(store), me_(me), dir_(dir), until_(steady_ms() + lease_ms()),
        ticker_(on, std::chrono::milliseconds(std::clamp(lease_ms() / 4, 10LL, 2000LL)),
                [this] { return renew(); }) {}
  bool lost() const { return lost_.load(); }

 private:
  static long long lease_ms() { return static_cast<long long>(lease_seconds() * 1000.0); }

  bool renew() {
    // the first tick comes at once, when the lease taken is still fresh
    if (until_ - steady_ms() > lease_ms() * 3 / 4) return true;
    try {
      Fd replaced;  // closed after the lock
      StoreLock lock(store_);
      JobState s = read_state(dir_);
      if (s.status != kSubmitted || s.owner != me_.token()) {
        lost_.store(true);
        return false;
      }
      const long long until = steady_ms() + lease_ms();
      s.lease = until;
      replaced = replaced_state(dir_);
      write_state(dir_, s, nullptr, false);
      until_ = until;
    } catch (const JobError &) {
      // tried again at the next tick while the lease lasts
    }
    if (steady_ms() > until_) lost_.store(true);
    return !lost_.load();
  }

  const JobStore &store_;
  const Me &me_;
  const int dir_;
  long long until_;
  std::atomic<bool> lost_{false};
  Ticker ticker_;  // last: it starts once the rest is made, and goes first
};

// The worker's two tick threads: the solve's stop watcher, the lease's
// renewal (a renewal waiting for the store lock delays no stop).
struct TickThreads {
  TickThread watch, lease;
};

Outcome solve(const JobStore &store, const Me &me, const Taken &job, TickThreads &ticks) {
  const int dir = job.dir.get();
  Fd log = open_file_at(dir, "log", O_WRONLY | O_CREAT | O_APPEND);
  int logfd = log.get();
  try {
    const std::string snapshot = read_file_at(dir, "snapshot");
    phase_done("read snapshot");
    Renewal renewal(store, me, dir, ticks.lease);
    phase_done("start lease ticks");
    return solve_snapshot(snapshot, job.id, logfd >= 0 ? write_log : nullptr, &logfd, ticks.watch,
                          [dir, &renewal] {
      return worker_stop_requested() || renewal.lost() ||
             ::faccessat(dir, "abort", F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    });
  } catch (const JobError &e) {
    Outcome out;
    out.code = e.code;
    out.text = e.text;
    return out;
  }
}

// Records the outcome while the job is still this worker's (edges checked
// under the store lock).  A stopped run of a job still waiting goes back to
// the queue without counting an attempt.  A result that cannot be stored
// fails the job with the cause.  The solution and the final state are
// written and fsync'ed before the lock is taken, so that under it there are
// only renames.  The queue entry goes after the state's rename, which the
// file system's journal records first: a system crash never keeps the
// entry's removal without the rename.
void finish(const JobStore &store, const Me &me, Taken &job, const Outcome &out,
            TickThreads &ticks) {
  const int dir = job.dir.get();
  const std::string ready = "solution.json." + me.token();
  const std::string final_state = "state." + me.token();
  std::string refused;  // why the result cannot be stored
  // A completed job's state ends with its solution's record, a small
  // solution (or none: an empty one) after it: one fsync for both.  A
  // larger one has a file of its own.
  const bool completes = !out.stopped && !out.code;
  const bool apart = completes && out.json.size() > kInlineSolution;
  if (completes) {
    try {
      if (out.json.size() > result_limit())
        fail_job(VRX_ERROR_FILE_WRITE, "the solution (" + std::to_string(out.json.size()) +
                                           " bytes) is over the store's limit of " +
                                           std::to_string(result_limit()) + " bytes");
      if (apart) {
        write_file_at(dir, ready.c_str(), out.json, "finish.solution");
      } else if (const int e = fault_at("finish.solution")) {
        errno = e;
        fail_errno(VRX_ERROR_FILE_WRITE, "Cannot write the job's solution");
      }
    } catch (const JobError &e) {
      refused = e.text;
    }
  }
  // The final state's text from the job's state `now`: the outcome, and a
  // solution kept in the state's own file.
  auto final_text = [&](JobState done) {
    done.taken = false;
    done.owner.clear();
    done.status = out.code ? kFailed : kCompleted;
    done.code = out.code;
    done.message = out.text;
    std::string text = state_text(done);
    if (completes) text += solution_lines(job.id, out.json);
    return text;
  };
  // The final state as it will be while the job is still this worker's (its
  // attempts only change once it is not: checked again under the lock).
  int prepared_attempts = -1;
  if (!out.stopped && refused.empty()) {
    try {
      const JobState now = read_state(dir);
      write_file_at(dir, final_state.c_str(), final_text(now), "finish.state");
      prepared_attempts = now.attempts;
    } catch (const JobError &e) {
      if (e.resources || e.code == VRX_ERROR_FILE_WRITE) refused = e.text;
      // else not readable now: settled under the lock below
    }
  }
  phase_done("write result (fsync)");
  auto drop_prepared = [&] {
    ::unlinkat(dir, ready.c_str(), 0);
    ::unlinkat(dir, final_state.c_str(), 0);
  };
  Fd replaced;  // closed after the lock
  {
    StoreLock lock(store);
    JobState s;
    try {
      replaced = replaced_state(dir);
      s = read_state(dir);
    } catch (const JobError &e) {
      drop_prepared();
      if (e.resources) throw;
      return;  // discarded
    }
    if (s.status != kSubmitted || s.owner != me.token()) {  // no longer this worker's
      drop_prepared();
      return;
    }
    s.taken = false;
    s.owner.clear();
    if (out.stopped) {  // handed back
      write_state(dir, s, nullptr, false);
      return;
    }
    try {
      if (!refused.empty()) fail_job(VRX_ERROR_FILE_WRITE, refused);
      if (apart &&
          ::renameat(dir, ready.c_str(), dir, "solution.json") != 0)
        fail_errno(VRX_ERROR_FILE_WRITE, "Cannot replace the job's solution.json");
      fault_at("finish.stored");
      // not prepared, or for another attempt: written here, its solution too
      if (prepared_attempts != s.attempts) {
        ::unlinkat(dir, final_state.c_str(), 0);
        write_file_at(dir, final_state.c_str(), final_text(s), "finish.state");
      }
      if (::renameat(dir, final_state.c_str(), dir, "state") != 0)
        fail_errno(VRX_ERROR_FILE_WRITE, "Cannot replace the job's state");
    } catch (const JobError &e) {
      drop_prepared();
      ::unlinkat(dir, "solution.json", 0);
      s.status = kFailed;
      s.code = kResultNotStored;
      s.message = std::string(kResultNotStoredText) + e.text;
      write_state(dir, s);  // a failure here leaves the job to its lease
    }
  }
  ticks.watch.close_later(replaced.release());
  phase_done("store result (lock, renames)");
  fault_at("finish.done");
  ::unlinkat(store.queue(), job.entry.c_str(), 0);
  phase_done("dequeue");
  phase_job();
}

// Stores a job's outcome (finish) on a thread of its own while the worker
// takes and solves the next job: the final state's fsync, a wait for the
// disk, overlaps the next solve.  One outcome at most waits; the worker
// waits for it before it gives its slot up or ends, so a worker counted
// gone has stored every outcome or left its job to the lease like any lost
// run.  A failure to store is raised on the worker's thread at the next
// hand-over (which first hands the job it brings back to the queue) or wait.
class Finisher {
 public:
  Finisher(const JobStore &store, const Me &me, TickThreads &ticks)
      : store_(store), me_(me), ticks_(ticks) {}
  ~Finisher() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();  // after the outcome in hand
  }
  Finisher(const Finisher &) = delete;
  Finisher &operator=(const Finisher &) = delete;

  void hand_over(Taken job, Outcome out) {
    try {
      wait();
    } catch (const JobError &) {
      // the last outcome could not be stored: this job goes back to the
      // queue, no attempt counted, before that failure ends the worker
      Outcome back;
      back.stopped = true;
      try {
        finish(store_, me_, job, back, ticks_);
      } catch (...) {  // left to its lease
      }
      throw;
    }
    {
      std::lock_guard<std::mutex> hold(mu_);
      job_ = std::move(job);
      out_ = std::move(out);
      pending_ = true;
      if (!thread_.joinable()) {
        sigset_t all, was;  // stop signals go to the worker's own thread
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &was);
        try {
          thread_ = std::thread([this] { loop(); });
        } catch (...) {
          ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
          pending_ = false;
          throw;
        }
        ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
      }
    }
    wake_.notify_all();
  }

  // Waits until the outcome in hand is stored; its failure raised here.
  void wait() {
    std::unique_lock<std::mutex> hold(mu_);
    stored_.wait(hold, [this] { return !pending_; });
    if (error_) {
      const JobError e = *error_;
      error_.reset();
      throw e;
    }
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> hold(mu_);
    for (;;) {
      wake_.wait(hold, [this] { return done_ || pending_; });
      if (!pending_) return;
      hold.unlock();
      phase_mark();
      std::optional<JobError> error;
      try {
        finish(store_, me_, job_, out_, ticks_);
      } catch (const JobError &e) {
        error = e;
      } catch (const std::bad_alloc &) {
        error = JobError{VRX_ERROR_OUT_OF_MEMORY, "Out of memory while storing a job's result", true};
      }
      job_ = Taken();
      out_ = Outcome();
      hold.lock();
      if (error) error_ = error;
      pending_ = false;
      stored_.notify_all();
    }
  }

  const JobStore &store_;
  const Me &me_;
  TickThreads &ticks_;
  std::mutex mu_;
  std::condition_variable wake_, stored_;
  Taken job_;  // the job in hand (its thread alone touches it while pending_)
  Outcome out_;
  bool pending_ = false, done_ = false;
  std::optional<JobError> error_;
  std::thread thread_;
};

// A worker that ran short (descriptors, memory) as it looked for a free
// slot: the jobs that wait say so (a try put off, not counted against them,
// as on a full disk) and the worker ends with the error.
[[noreturn]] void short_of_slots(JobStore &store, const JobError &e) {
  store.close_folders();  // the descriptors the record needs
  try {
    StoreLock lock(store);
    const long long now = now_ms();
    for (const std::string &entry : queued_jobs(store))
      if (entry_due(store, entry, now)) put_off(store, entry, false, e.text);
  } catch (const JobError &) {
    // still short: the worker's own report says it
  }
  throw e;
}

}  // namespace

int run_local_worker(const std::string &path, double lease) {
  // the lease that every settlement of the store's jobs reads
  if (lease > 0.0) ::setenv("VELRIX_BATCH_LEASE", std::to_string(lease_of(lease)).c_str(), 1);
  JobStore store(path);
  Fd slot;
  try {
    slot = take_slot(store);
  } catch (const JobError &e) {
    short_of_slots(store, e);
  }
  if (!slot) return 0;  // as many workers run as may
  StopSignals signals;
  Me me(store);
  try {
    prune_store(store);
  } catch (const JobError &) {
    // housekeeping waits for the next worker
  }
  QueueWatch watch(store);
  TickThreads ticks;
  const struct Report {
    ~Report() { phases_report(); }
  } report;
  Finisher finisher(store, me, ticks);  // goes first: the outcome in hand is stored
  // jobs that wait without a queue entry: looked for as the worker starts
  // and twice a lease while it runs
  UnqueuedSweep sweep;
  long long swept = 0;
  const long long sweep_every = static_cast<long long>(lease_seconds() * 500.0);
  phase_done("start");
  for (;;) {
    if (worker_stop_requested()) return 0;
    Taken job;
    Fd replaced;
    try {
      store.reopen_queue();
      if (swept == 0 || steady_ms() - swept >= sweep_every) {
        sweep.run(store);
        swept = steady_ms();
      }
      watch.drain();
      if (!take_job(store, me, slot, job, false, replaced)) {
        const bool more = watch.wait(kLinger);
        phase_done("idle");
        if (more && !worker_stop_requested()) continue;
        if (worker_stop_requested()) return 0;
        finisher.wait();  // every outcome stored before the slot goes
        if (!take_job(store, me, slot, job, true, replaced)) return 0;
      }
    } catch (const JobError &) {
      if (worker_stop_requested()) return 0;
      throw;
    }
    ticks.watch.close_later(replaced.release());
    phase_done("take");
    if (worker_stop_requested()) {  // told to stop as it took the job
      Outcome handed;
      handed.stopped = true;
      finisher.hand_over(std::move(job), std::move(handed));
      return 0;
    }
    Outcome out = solve(store, me, job, ticks);
    finisher.hand_over(std::move(job), std::move(out));
    phase_done("hand the outcome over (wait for the last one)");
  }
}

}  // namespace vrx::batch

extern "C" {

VRX_API int VRXbatchworker(const char *service, double idletime, double leasetime) {
  return vrx::guard([&]() -> int {
    if (!service) return VRX_ERROR_NULL_ARGUMENT;
    try {
      return vrx::batch::run_worker(service, idletime, leasetime);
    } catch (const vrx::batch::JobError &e) {
      // the worker's own report: a worker started by hand says why it ended
      std::fprintf(stderr, "velrix-batchworker: %s\n", e.text.c_str());
      return e.code;
    }
  });
}

}  // extern "C"
