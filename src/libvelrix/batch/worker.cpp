// The worker's life: take a slot of the store, solve the waiting jobs
// oldest first, give the slot up when none waits.  Everything it writes
// lies in the folder of the job it solves.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <new>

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

// Solves the job; its outcome as a code and text (0: the solve ran to an end).
void solve(int dir, int &code, std::string &text) {
  Fd log = open_file_at(dir, "log", O_WRONLY | O_CREAT | O_APPEND);
  int logfd = log.get();
  VRXmodel *m = nullptr;
  try {
    m = model_of_snapshot(read_file_at(dir, "snapshot"), logfd >= 0 ? write_log : nullptr,
                          &logfd);
    int rc;
    {
      SolveClaim claim;
      claim.add(m);
      rc = optimize_with(m, m->env);
    }
    if (rc) {
      code = rc;
      text = m->errormsg;
    }
  } catch (const JobError &e) {
    code = e.code;
    text = e.text;
  } catch (const std::bad_alloc &) {
    code = VRX_ERROR_OUT_OF_MEMORY;
    text = "Out of memory while solving the job";
  }
  if (m) VRXfreemodel(m);
}

void finish(const JobStore &store, int dir, int code, const std::string &text) {
  StoreLock lock(store);
  JobState s = read_state(dir);
  if (s.status != kSubmitted || !s.taken) return;  // changed meanwhile
  s.status = code ? kFailed : kCompleted;
  s.code = code;
  s.message = text;
  s.taken = false;
  write_state(dir, s);
}

}  // namespace

int run_worker(const char *path) {
  JobStore store(path ? path : "");
  Fd slot = take_slot(store);
  if (!slot) return 0;
  for (;;) {
    Taken job;
    if (!take_job(store, slot, job)) return 0;
    int code = 0;
    std::string text;
    solve(job.dir.get(), code, text);
    finish(store, job.dir.get(), code, text);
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
