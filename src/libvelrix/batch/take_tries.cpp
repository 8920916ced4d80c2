// Jobs a worker could not take (a short disk, a folder it may not write, an
// I/O error): they stay queued, each try put off a little longer than the
// last, and say why they wait; the entry of a job that failed for good and
// whose folder took no FAILED state holds that failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "batch/batch.hpp"

namespace vrx::batch {

namespace {

long long ms_of(const timespec &t) {
  return static_cast<long long>(t.tv_sec) * 1000LL + t.tv_nsec / 1000000;
}
long long mtime_ms(const struct stat &st) { return ms_of(st.st_mtim); }

// Whether an entry's time was set after it was made: a try put off (or a
// store restored with its files' times).  Making a file gives it the same
// modification and change times; setting the modification time later
// leaves the change time at the moment it was set.  An entry whose time was
// never set is due at once, whatever the clock said as it was made: one
// queued while the clock ran ahead keeps its place.
bool time_set(const struct stat &st) {
  return st.st_mtim.tv_sec != st.st_ctim.tv_sec || st.st_mtim.tv_nsec != st.st_ctim.tv_nsec;
}

// The most a record's count or code may say: more is damage.
constexpr int kMostCount = 1000000000;

// The entry's record, its time as it stands.
TakeTries recorded_tries(const JobStore &store, const std::string &entry) {
  TakeTries t;
  Fd fd = open_file_at(store.queue(), entry.c_str(), O_RDONLY);
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return t;
  t.due = time_set(st) ? mtime_ms(st) : 0;
  if (st.st_size == 0 || st.st_size > 4096) return t;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  if (::pread(fd.get(), text.data(), text.size(), 0) != st.st_size) return t;
  int used = 0;
  if (std::sscanf(text.c_str(), "tries %d errors %d%n", &t.tries, &t.errors, &used) >= 2 && used > 0) {
    std::size_t at = static_cast<std::size_t>(used);
    if (text.compare(at, 8, " failed ") == 0) {
      char *end = nullptr;
      const long code = std::strtol(text.c_str() + at + 8, &end, 10);
      t.failed = code > 0 && code <= kMostCount ? static_cast<int>(code) : 0;
      at = static_cast<std::size_t>(end - text.c_str());
    }
    // a damaged record's counts are taken as none
    if (t.tries < 0 || t.tries > kMostCount) t.tries = 0;
    if (t.errors < 0 || t.errors > kMostCount) t.errors = 0;
    if (at < text.size() && text[at] == '\n') ++at;
    t.why = text.substr(at);
  }
  while (!t.why.empty() && t.why.back() == '\n') t.why.pop_back();
  return t;
}

}  // namespace

TakeTries take_tries(const JobStore &store, const std::string &entry) {
  TakeTries t = recorded_tries(store, entry);
  // a time further ahead than the store puts a try off is not one it set
  if (!t.failed) t.due = std::min(t.due, now_ms() + kTakeDelayMax);
  return t;
}

namespace {

// Writes the entry's record and its time of the next try: a new file with
// both, fsync'ed, renamed over the entry (a crash leaves the old record or
// the new one whole).  Where the new file cannot be written (a full disk),
// the old entry takes the time alone.  A name of another length than an
// entry's is never read as one.
void record(const JobStore &store, const std::string &entry, const TakeTries &t) {
  const int queue = store.queue();
  struct stat st;
  if (::fstatat(queue, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // dequeued
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(t.due / 1000);
  times[1].tv_nsec = static_cast<long>((t.due % 1000) * 1000000);
  const std::string text = "tries " + std::to_string(t.tries) + " errors " +
                           std::to_string(t.errors) +
                           (t.failed ? " failed " + std::to_string(t.failed) : "") + "\n" +
                           t.why + "\n";
  const std::string tmp = entry + ".new";
  ::unlinkat(queue, tmp.c_str(), 0);
  {
    Fd fd = open_file_at(queue, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL);
    const bool written = fd &&
                         ::write(fd.get(), text.data(), text.size()) ==
                             static_cast<ssize_t>(text.size()) &&
                         ::futimens(fd.get(), times) == 0 && ::fsync(fd.get()) == 0;
    if (written && ::renameat(queue, tmp.c_str(), queue, entry.c_str()) == 0) return;
  }
  ::unlinkat(queue, tmp.c_str(), 0);
  ::utimensat(queue, entry.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A failed entry is never due: ten thousand days ahead.
constexpr long long kNeverMs = 10000LL * 86400LL * 1000LL;

}  // namespace

bool entry_due(const JobStore &store, const std::string &entry, long long now) {
  struct stat st;
  if (::fstatat(store.queue(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !time_set(st))
    return true;
  const long long due = mtime_ms(st);
  if (due <= now) return true;
  if (due <= now + kTakeDelayMax) return false;
  // Dated further ahead than the store ever puts a try off (the clock set
  // back, the store restored with its files' times): the entry is due at
  // the longest delay from now, unless it holds a failure for good.
  if (take_tries(store, entry).failed) return false;
  const long long capped = now + kTakeDelayMax;
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(capped / 1000);
  times[1].tv_nsec = static_cast<long>((capped % 1000) * 1000000);
  ::utimensat(store.queue(), entry.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return false;
}

TakeTries put_off(const JobStore &store, const std::string &entry, bool counted,
                  const std::string &why) {
  TakeTries t = take_tries(store, entry);
  t.tries += 1;
  if (counted) t.errors += 1;
  t.why = why;
  const long long now = now_ms();
  // doubling from half a second, and at least twice the delay the entry's
  // time alone held it (its record not written: a full disk), so that a
  // count lost with the record still backs off
  long long held = 0;
  struct stat st;
  if (::fstatat(store.queue(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && time_set(st))
    held = std::clamp(mtime_ms(st) - ms_of(st.st_ctim), 0LL, kTakeDelayMax);
  const long long delay = std::clamp(std::max(500LL << std::clamp(t.tries - 1, 0, 10), 2 * held),
                                     500LL, kTakeDelayMax);
  t.due = now + delay;
  record(store, entry, t);
  return t;
}

bool fail_entry(const JobStore &store, const std::string &entry, int code, const std::string &why) {
  TakeTries t = take_tries(store, entry);
  t.failed = code;
  t.why = why;
  t.due = now_ms() + kNeverMs;
  record(store, entry, t);
  return take_tries(store, entry).failed == code;
}

void clear_tries(const JobStore &store, const std::string &entry) {
  struct stat st;
  if (::fstatat(store.queue(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_size == 0)
    return;
  Fd truncated = open_file_at(store.queue(), entry.c_str(), O_WRONLY | O_TRUNC);
}

namespace {

// Why a job waits, from its entry's record ("" when nothing held it up).
std::string waiting_text(const TakeTries &t) {
  const long long now = now_ms();
  if (t.tries == 0 && t.due <= now) return "";
  char in[32];
  std::snprintf(in, sizeof in, "%.1f", static_cast<double>(t.due - now) / 1000.0);
  // no try recorded: the entry's time alone holds the job (dated ahead of
  // the clock, or a put-off whose record a full disk did not take)
  if (t.tries == 0)
    return std::string("The batch job waits: its queue entry is dated ahead of the clock; it is "
                       "due in ") + in + " s";
  std::string text = "The batch job waits: a worker could not take it (" +
                     std::to_string(t.tries) + (t.tries == 1 ? " try)" : " tries)");
  if (!t.why.empty()) text += ": " + t.why;
  if (t.due > now) text += std::string("; the next try is due in ") + in + " s";
  return text;
}

}  // namespace

bool failed_in_entry(const JobStore &store, const std::string &id, JobState &s, bool say_why) {
  if (s.status != kSubmitted || s.taken) return false;
  std::string why;
  bool first = true;
  for (const std::string &entry : queued_jobs(store)) {
    if (job_of_entry(entry) != id) continue;
    const TakeTries t = take_tries(store, entry);
    if (t.failed) {
      s.status = kFailed;
      s.code = t.failed;
      s.message = kNotTakenText + t.why;
      return true;
    }
    if (first && say_why) why = waiting_text(t);
    first = false;
  }
  if (s.message.empty()) s.message = why;
  return false;
}

}  // namespace vrx::batch
