// Housekeeping of the local job store, done by a worker when it starts (at
// most once an hour per store): finished jobs and discard marks older than
// the retention, submissions cut short (an hour old), files of workers that
// are gone and the results they prepared and never stored.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/service.hpp"

namespace vrx::batch {

namespace {

constexpr long long kPruneEvery = 3600LL * 1000LL;      // ms between prunings
constexpr long long kIncomingAge = 3600LL * 1000LL;     // a submission cut short

long long modified_ms(int dir, const char *name) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000LL + st.st_mtim.tv_nsec / 1000000;
}

// Whether the worker of that token is gone (its file's lock free, or no
// file): what it left behind is nobody's.
bool worker_gone(const JobStore &store, const std::string &token) {
  if (!valid_id(token.c_str())) return true;
  Fd fd = open_file_at(store.workers(), token.c_str(), O_RDWR);
  if (!fd) return errno == ENOENT;
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// Removes what killed runs left in a job's folder (under the store lock):
// results prepared by workers that are gone, and a state write cut short.
void sweep_job(const JobStore &store, int dir) {
  for (const std::string &name : names_in(dir)) {
    std::string token;
    for (const char *prefix : {"state.", "solution.json."})
      if (name.rfind(prefix, 0) == 0) token = name.substr(std::char_traits<char>::length(prefix));
    if (name == "state.tmp" || (!token.empty() && token != "tmp" && worker_gone(store, token)))
      ::unlinkat(dir, name.c_str(), 0);
  }
}

// Removes a job's folder: its files (never links followed), then itself.
void remove_folder(int parent, const std::string &name) {
  Fd dir = open_dir_at(parent, name.c_str());
  if (dir)
    for (const std::string &f : names_in(dir.get())) ::unlinkat(dir.get(), f.c_str(), 0);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

double retention_days() {
  const char *text = std::getenv("VELRIX_BATCH_RETENTION_DAYS");
  if (!text || !*text) return 30.0;
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  return end != text && *end == '\0' && v >= 0.0 ? v : 30.0;
}

void prune_store(const JobStore &store) {
  const long long now = now_ms();
  const long long last = modified_ms(store.dir(), "pruned");
  if (last >= 0 && now - last < kPruneEvery) return;
  Fd stamp = open_file_at(store.dir(), "pruned", O_WRONLY | O_CREAT | O_TRUNC);
  ::futimens(stamp.get(), nullptr);
  const long long keep = static_cast<long long>(retention_days() * 86400000.0);
  for (const std::string &id : names_in(store.jobs())) {
    if (!valid_id(id.c_str())) continue;
    StoreLock lock(store);
    Fd dir = open_dir_at(store.jobs(), id.c_str());
    if (!dir) continue;
    const long long discarded = modified_ms(dir.get(), "discarded");
    bool old = discarded >= 0 && now - discarded > keep;
    if (!old && discarded < 0) {
      try {
        const JobState s = read_state(dir.get());
        old = s.status != kSubmitted && s.status != kCreated &&
              now - modified_ms(dir.get(), "state") > keep;
      } catch (const JobError &) {
        continue;  // a damaged job is left for a person to look at
      }
    }
    if (old) {
      dequeue_all(store, id);
      remove_folder(store.jobs(), id);
    } else {
      sweep_job(store, dir.get());
    }
  }
  for (const std::string &id : names_in(store.incoming()))
    if (now - modified_ms(store.incoming(), id.c_str()) > kIncomingAge) remove_folder(store.incoming(), id);
  // an entry's new record that a crash left before its rename
  for (const std::string &name : names_in(store.queue()))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0 &&
        now - modified_ms(store.queue(), name.c_str()) > kIncomingAge)
      ::unlinkat(store.queue(), name.c_str(), 0);
  for (const std::string &token : names_in(store.workers())) {
    Fd fd = open_file_at(store.workers(), token.c_str(), O_RDWR);
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(store.workers(), token.c_str(), 0);
  }
}

}  // namespace vrx::batch
