// The worker's life: take a slot of the store, solve the waiting jobs
// oldest first, give the slot up when none waits.  Everything it writes
// lies in the folder of the job it solves.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "batch/service.hpp"
#include "batch/solve_job.hpp"
#include "boundary/guard.hpp"

namespace vrx::batch {

namespace {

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
      ::unlinkat(dir.get(), "abort", 0);  // meant for a run that has ended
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

Outcome solve(int dir) {
  Fd log = open_file_at(dir, "log", O_WRONLY | O_CREAT | O_APPEND);
  int logfd = log.get();
  try {
    return solve_snapshot(read_file_at(dir, "snapshot"), logfd >= 0 ? write_log : nullptr, &logfd,
                          [dir] { return ::faccessat(dir, "abort", F_OK, AT_SYMLINK_NOFOLLOW) == 0; });
  } catch (const JobError &e) {
    Outcome out;
    out.code = e.code;
    out.text = e.text;
    return out;
  }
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

int run_local_worker(const std::string &path) {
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

VRX_API int VRXbatchworker(const char *service, double idletime, double leasetime) {
  return vrx::guard([&]() -> int {
    if (!service) return VRX_ERROR_NULL_ARGUMENT;
    try {
      return vrx::batch::run_worker(service, idletime, leasetime);
    } catch (const vrx::batch::JobError &e) {
      return e.code;
    }
  });
}

}  // extern "C"
