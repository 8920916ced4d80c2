// Jobs that wait without a queue entry: a SUBMITTED job that no worker
// holds and whose entry is gone (removed by hand, the queue folder made
// anew, a state file restored over a finished job's) would wait unseen for
// ever.  The client that reads such a job's state and the worker's sweep of
// the store put it back in the queue.
#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <string>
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

UnqueuedSweep::Seen UnqueuedSweep::seen_of(const struct stat &st) {
  auto ns = [](const timespec &t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
  return Seen{st.st_ino, static_cast<long long>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

namespace {

constexpr const char *kIndexHead = "settled 1\n";

}  // namespace

// The index: its head line, then a line "ID INODE SIZE MTIME CTIME" per job.
// A line of any other form is passed over (its job is read).
void UnqueuedSweep::load(const JobStore &store) {
  std::string text;
  try {
    text = read_file_at(store.dir(), "settled");
  } catch (const JobError &e) {
    if (e.resources) throw;
    return;  // none yet, or unreadable: every job is read
  }
  if (text.rfind(kIndexHead, 0) != 0) return;
  for (std::size_t at = std::char_traits<char>::length(kIndexHead); at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // cut short
    const char *p = text.data() + at, *last = text.data() + end;
    at = end + 1;
    if (last - p < kIdLength + 1 || p[kIdLength] != ' ') continue;
    std::string id(p, kIdLength);
    if (!valid_id(id.c_str())) continue;
    p += kIdLength;
    unsigned long long ino = 0;
    long long size = 0, mtime = 0, ctime = 0;
    bool ok = true;
    auto number = [&](auto &v) {
      if (!ok || p >= last || *p != ' ') return void(ok = false);
      const auto [next, ec] = std::from_chars(p + 1, last, v);
      ok = ec == std::errc() && next != p + 1;
      p = next;
    };
    number(ino);
    number(size);
    number(mtime);
    number(ctime);
    if (ok && p == last) settled_[id] = Settled{Seen{static_cast<ino_t>(ino), size, mtime, ctime}, 0};
  }
}

// Written whole under the store lock (not fsync'ed: a cache that a crash
// may cut, and the next worker rebuilds).
void UnqueuedSweep::save(const JobStore &store) const {
  std::string text = kIndexHead;
  text.reserve(settled_.size() * 96 + text.size());
  for (const auto &[id, job] : settled_) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%s %llu %lld %lld %lld\n", id.c_str(),
                                static_cast<unsigned long long>(job.seen.ino), job.seen.size,
                                job.seen.mtime, job.seen.ctime);
    text.append(line, static_cast<std::size_t>(n));
  }
  StoreLock lock(store);
  replace_file_at(store.dir(), "settled", text, nullptr, false);
}

void UnqueuedSweep::run(const JobStore &store) {
  if (runs_++ == 0) load(store);
  std::unordered_set<std::string> queued;
  for (const std::string &entry : queued_jobs(store)) queued.insert(job_of_entry(entry));
  std::size_t changes = 0;
  bool any = false;
  for (const std::string &id : names_in(store.jobs())) {
    if (!valid_id(id.c_str())) continue;
    const auto known = settled_.find(id);
    if (known != settled_.end()) known->second.run = runs_;
    if (queued.count(id)) continue;  // a worker takes it, or drops its entry
    // a state seen settled before, the same file unchanged since, needs no
    // second look (one stat; a job folder that is a link is never read)
    char state[kIdLength + 8];
    std::snprintf(state, sizeof state, "%s/state", id.c_str());
    struct stat st;
    if (::fstatat(store.jobs(), state, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (known != settled_.end()) {
      if (known->second.seen == seen_of(st)) continue;
      settled_.erase(known);
      ++changes;
    }
    Fd dir = open_dir_at(store.jobs(), id.c_str());
    if (!dir) continue;
    try {
      StoreLock lock(store);
      JobState s = read_state(dir.get());
      if (s.status == kSubmitted && holder_lost(store, s)) settle_lost(dir.get(), s);
      if (s.status != kSubmitted && s.status != kCreated) {
        // the state as it is now, under the lock (settle_lost may have written it)
        if (::fstatat(dir.get(), "state", &st, AT_SYMLINK_NOFOLLOW) == 0) {
          settled_[id] = Settled{seen_of(st), runs_};
          ++changes;
        }
        continue;
      }
      any |= requeue_unqueued(store, id, s);
    } catch (const JobError &e) {
      if (e.resources) throw;
      // discarded, or damaged: a person's to look at
    }
  }
  if (any) sync_dir(store.queue());
  // jobs gone from the store are forgotten
  changes += std::erase_if(settled_, [this](const auto &job) { return job.second.run != runs_; });
  // The index is written once the changes come to a 32nd of it: a worker
  // that starts reads again the states settled since (each a lock and a
  // read), a write costs the whole index.
  unsaved_ += changes;
  if (unsaved_ > 0 && unsaved_ * 32 >= settled_.size()) {
    try {
      save(store);
      unsaved_ = 0;
    } catch (const JobError &e) {
      if (e.resources && !disk_short(e.error)) throw;
      // tried again at the next sweep
    }
  }
}

}  // namespace vrx::batch
