// Jobs that wait without a queue entry: a SUBMITTED job that no worker
// holds and whose entry is gone (removed by hand, the queue folder made
// anew, a state file restored over a finished job's) would wait unseen for
// ever.  The client that reads such a job's state and the worker's sweep of
// the store put it back in the queue.
#include <fcntl.h>
#include <sys/stat.h>

#include <unordered_set>

#include "batch/batch.hpp"

namespace vrx::batch {

namespace {

bool has_entry(const JobStore &store, const std::string &id) {
  for (const std::string &entry : queued_jobs(store))
    if (job_of_entry(entry) == id) return true;
  return false;
}

}  // namespace

bool requeue_unqueued(const JobStore &store, const std::string &id, const JobState &s) {
  if (s.status != kSubmitted || s.taken || has_entry(store, id)) return false;
  enqueue(store, id, nullptr);
  return true;
}

void UnqueuedSweep::run(const JobStore &store) {
  std::unordered_set<std::string> queued;
  for (const std::string &entry : queued_jobs(store)) queued.insert(job_of_entry(entry));
  bool any = false;
  for (const std::string &id : names_in(store.jobs())) {
    if (!valid_id(id.c_str()) || queued.count(id)) continue;
    Fd dir = open_dir_at(store.jobs(), id.c_str());
    struct stat st;
    if (!dir || ::fstatat(dir.get(), "state", &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // a state seen settled before, the same file unchanged since, needs no
    // second look
    const Seen seen{st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (const auto it = settled_.find(id); it != settled_.end() && it->second == seen) continue;
    try {
      StoreLock lock(store);
      JobState s = read_state(dir.get());
      if (s.status == kSubmitted && holder_lost(store, s)) settle_lost(dir.get(), s);
      if (s.status != kSubmitted && s.status != kCreated) {
        settled_[id] = seen;
        continue;
      }
      any |= requeue_unqueued(store, id, s);
    } catch (const JobError &e) {
      if (e.resources) throw;
      // discarded, or damaged: a person's to look at
    }
  }
  if (any) sync_dir(store.queue());
}

}  // namespace vrx::batch
