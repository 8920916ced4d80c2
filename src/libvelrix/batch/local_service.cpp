// The local job service: the job store's folders behind the service's
// operations, every state change under the store lock.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/faults.hpp"
#include "batch/service.hpp"

namespace vrx::batch {

namespace {

// Marks a job a worker is solving to be stopped: its watcher sees the mark.
void mark_stop(int dir) {
  Fd fd = open_file_at(dir, "abort", O_WRONLY | O_CREAT);
  if (!fd) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot mark the batch job to be stopped");
}

class LocalService final : public Service {
 public:
  explicit LocalService(const std::string &path) : store_(path) {}

  // The job is made whole in incoming/ (snapshot and SUBMITTED state,
  // fsync'ed), its queue entry made, then it is renamed into jobs/: a
  // submission cut short leaves no job, or an entry that a worker drops.
  std::string submit(std::string snapshot) override {
    std::string id;
    for (int tries = 0;; ++tries) {
      id = new_id();
      if (::mkdirat(store_.incoming(), id.c_str(), 0700) == 0) break;
      if (errno != EEXIST || tries > 8) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot make the job's folder");
    }
    try {
      seal_snapshot(snapshot, id);
      Fd dir = open_dir_at(store_.incoming(), id.c_str());
      if (!dir) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot open the job's folder");
      replace_file_at(dir.get(), "snapshot", snapshot, "submit.snapshot");
      JobState s;
      s.status = kSubmitted;
      write_state(dir.get(), s);
      sync_dir(dir.get());
      {
        StoreLock lock(store_);
        const std::string entry = enqueue(store_, id, "submit.entry");
        fault_at("submit.queued");
        if (::renameat2(store_.incoming(), id.c_str(), store_.jobs(), id.c_str(),
                        RENAME_NOREPLACE) != 0) {
          const int e = errno;
          ::unlinkat(store_.queue(), entry.c_str(), 0);
          errno = e;
          fail_errno(VRX_ERROR_FILE_WRITE, "Cannot place the job in the batch job store");
        }
      }
      // the folders' new names made durable outside the lock
      sync_dir(store_.queue());
      sync_dir(store_.jobs());
    } catch (const JobError &) {
      remove_incoming(id);
      throw;
    }
    return id;
  }

  JobState state(const std::string &id) override {
    Fd dir = open_job(store_, id.c_str());
    JobState s = settled_state(store_, id, dir.get());
    // FAILED when its folder took no FAILED state, else why it waits
    failed_in_entry(store_, id, s, true);
    return s;
  }

  void start_workers() override { start_worker_if_needed(store_); }

  void abort(const std::string &id) override {
    change(id, [&](int dir, JobState &s, bool) {
      check_abort(id, s.status);
      if (s.taken) mark_stop(dir);
      s.status = kAborted;
      s.taken = false;
      write_state(dir, s);
      dequeue_all(store_, id);
    });
  }

  // The new queue entry comes first: a retry cut short before its state
  // write leaves the job FAILED or ABORTED (and the entry is dropped).
  // A job FAILED by its queue entry (its folder took no state) still reads
  // SUBMITTED in its folder: a fresh entry makes it wait again, its state
  // written when the folder takes it.
  void retry(const std::string &id) override {
    change(id, [&](int dir, JobState &s, bool failed_in_queue) {
      check_retry(id, s.status);
      // a stop mark stays until a worker takes the job again: an earlier
      // run still going must see it
      dequeue_all(store_, id);
      const std::string entry = enqueue(store_, id, "retry.entry");
      fault_at("retry.queued");
      JobState fresh;
      fresh.status = kSubmitted;
      try {
        ::unlinkat(dir, "solution.json", 0);
        write_state(dir, fresh, "retry.state");
      } catch (const JobError &) {
        if (!failed_in_queue) {
          ::unlinkat(store_.queue(), entry.c_str(), 0);
          throw;
        }
      }
      s = fresh;
    });
    sync_dir(store_.queue());
  }

  void discard(const std::string &id) override {
    change(id, [&](int dir, JobState &s, bool) {
      Fd mark = open_file_at(dir, "discarded", O_WRONLY | O_CREAT);
      if (!mark) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot discard the batch job");
      if (s.taken) mark_stop(dir);
      dequeue_all(store_, id);
      for (const char *name : {"snapshot", "log", "solution.json", "state"})
        ::unlinkat(dir, name, 0);
    });
  }

  std::string solution(const std::string &id) override {
    const JobState s = state(id);
    if (s.status != kCompleted) no_solution(id, s.status);
    Fd dir = open_job(store_, id.c_str());
    std::string state;
    Fd fd;
    int open_error = 0;
    {
      // the state and the file it names as one: a retry meanwhile replaces
      // both, and the file opened stays the one read
      StoreLock lock(store_);
      if (::faccessat(dir.get(), "discarded", F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        job_discarded();  // discarded since its state was read
      state = read_file_at(dir.get(), "state");
      fd = open_file_at(dir.get(), "solution.json", O_RDONLY | O_NONBLOCK);
      if (!fd) open_error = errno;
    }
    StateSolution stored = stored_solution_of(id, state);
    if (stored.apart) stored.json = read_apart(id, fd, open_error);
    check_solution(id, stored.json, stored.record);
    return stored.json;
  }

  long worker_of(const std::string &id) override {
    Fd dir = open_job(store_, id.c_str());
    const JobState s = read_state(dir.get());
    return s.taken ? s.worker : 0;
  }

  bool any_worker() override { return batch::any_worker(store_); }

 private:
  // Runs `body` on the job's state under the store lock (and whether its
  // queue entry made it FAILED).
  template <class F>
  void change(const std::string &id, F &&body) {
    Fd dir = open_job(store_, id.c_str());
    StoreLock lock(store_);
    JobState s = read_state(dir.get());
    const bool failed_in_queue = failed_in_entry(store_, id, s);
    body(dir.get(), s, failed_in_queue);
  }

  // The text of the job's solution.json, opened as `fd` (or not, with
  // `open_error`): anything but a file of this user's is damage.
  static std::string read_apart(const std::string &id, const Fd &fd, int open_error) {
    if (!fd && open_error == ENOENT)
      damaged_solution(id, "is missing: its file solution.json is gone");
    if (!fd && open_error == ELOOP)
      damaged_solution(id, "is damaged: its file solution.json is a symbolic link");
    if (!fd) {
      errno = open_error;
      fail_errno(VRX_ERROR_FILE_READ, "Cannot open the stored solution of batch job " + id);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
      fail_errno(VRX_ERROR_FILE_READ, "Cannot read the stored solution of batch job " + id);
    if (!S_ISREG(st.st_mode))
      damaged_solution(id, std::string("is damaged: its file solution.json is ") +
                               (S_ISDIR(st.st_mode) ? "a folder" : "not a file"));
    return read_open_file(fd, "solution.json");
  }

  // Removes a submission's folder that never reached jobs/.
  void remove_incoming(const std::string &id) {
    Fd dir = open_dir_at(store_.incoming(), id.c_str());
    if (dir)
      for (const char *name : {"snapshot", "snapshot.tmp", "state", "state.tmp"})
        ::unlinkat(dir.get(), name, 0);
    ::unlinkat(store_.incoming(), id.c_str(), AT_REMOVEDIR);
  }

  JobStore store_;
};

}  // namespace

std::unique_ptr<Service> open_local_service(const std::string &path) {
  return std::make_unique<LocalService>(path);
}

}  // namespace vrx::batch
