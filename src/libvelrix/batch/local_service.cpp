// The local job service: the job store's folders behind the service's
// operations, every state change under the store lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

  std::string submit(const std::string &snapshot) override {
    std::string id;
    for (int tries = 0;; ++tries) {
      id = new_id();
      if (::mkdirat(store_.jobs(), id.c_str(), 0700) == 0) break;
      if (errno != EEXIST || tries > 8) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot make the job's folder");
    }
    Fd dir = open_dir_at(store_.jobs(), id.c_str());
    if (!dir) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot open the job's folder");
    replace_file_at(dir.get(), "snapshot", snapshot);
    JobState s;
    {
      StoreLock lock(store_);
      write_state(dir.get(), s);
    }
    StoreLock lock(store_);
    s.status = kSubmitted;
    write_state(dir.get(), s);
    enqueue(store_, id);
    return id;
  }

  JobState state(const std::string &id) override {
    Fd dir = open_job(store_, id.c_str());
    return settled_state(store_, dir.get());
  }

  void start_workers() override { start_worker_if_needed(store_); }

  void abort(const std::string &id) override {
    change(id, [&](int dir, JobState &s) {
      check_abort(id, s.status);
      if (s.taken) mark_stop(dir);
      s.status = kAborted;
      s.taken = false;
      write_state(dir, s);
    });
  }

  void retry(const std::string &id) override {
    change(id, [&](int dir, JobState &s) {
      check_retry(id, s.status);
      // a stop mark stays until a worker takes the job again: an earlier
      // run still going must see it
      ::unlinkat(dir, "solution.json", 0);
      s = JobState{};
      s.status = kSubmitted;
      write_state(dir, s);
      enqueue(store_, id);
    });
  }

  void discard(const std::string &id) override {
    change(id, [&](int dir, JobState &s) {
      Fd mark = open_file_at(dir, "discarded", O_WRONLY | O_CREAT);
      if (!mark) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot discard the batch job");
      if (s.taken) mark_stop(dir);
      for (const char *name : {"snapshot", "log", "solution.json", "state"})
        ::unlinkat(dir, name, 0);
    });
  }

  std::string solution(const std::string &id) override {
    const JobState s = state(id);
    if (s.status != kCompleted) no_solution(id, s.status);
    Fd dir = open_job(store_, id.c_str());
    Fd fd = open_file_at(dir.get(), "solution.json", O_RDONLY);
    if (!fd) return "";  // the solve found no solution
    return read_file_at(dir.get(), "solution.json");
  }

  long worker_of(const std::string &id) override {
    Fd dir = open_job(store_, id.c_str());
    const JobState s = read_state(dir.get());
    return s.taken ? s.worker : 0;
  }

  bool any_worker() override { return batch::any_worker(store_); }

 private:
  // Runs `body` on the job's state under the store lock.
  template <class F>
  void change(const std::string &id, F &&body) {
    Fd dir = open_job(store_, id.c_str());
    StoreLock lock(store_);
    JobState s = read_state(dir.get());
    body(dir.get(), s);
  }

  JobStore store_;
};

}  // namespace

std::unique_ptr<Service> open_local_service(const std::string &path) {
  return std::make_unique<LocalService>(path);
}

}  // namespace vrx::batch
