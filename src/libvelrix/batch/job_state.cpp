// Job IDs, the state file of a job and the queue of waiting jobs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "batch/batch.hpp"
#include "batch/faults.hpp"
#include "batch/service.hpp"

namespace vrx::batch {

// Keeps a job's ID, state and place in the queue on disk. The state is a text of "key value" lines
// that state_text writes and read_state parses, and a job counts as taken only when it names an
// owner. The queue is a folder of entries named by a padded number and the job's ID, so sorting
// the names gives their order. settled_state ties these together: under the store lock it reads
// the state, gives up a run whose worker is gone and requeues the job where needed. IDs are
// checked before they become path names, and the check stops at the first unfit character, so it
// does not read past the end of a short string.
bool valid_id(const char *id) {
  if (!id) return false;
  for (int k = 0; k < kIdLength; ++k) {
    const char c = id[k];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return id[kIdLength] == '\0';
}

std::string new_id() {
  unsigned char raw[kIdLength / 2];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop goes on from where the last call
  // stopped, and an interrupted call is repeated.
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno(VRX_ERROR_INTERNAL, "No random source for a batch job ID");
    got += static_cast<std::size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : raw) {
    // The high half of the byte comes first: 0xa7 gives "a7", in the lowercase digits valid_id
    // accepts.
    id += hex[b >> 4];
    id += hex[b & 15];
  }
  return id;
}

namespace {

// The message on one line: backslashes and line breaks escaped.
std::string escaped(const std::string &s) {
  std::string out;
  for (char c : s) {
    // The backslash has to be escaped as well, or a message holding a backslash followed by the
    // letter n would come back as a line break.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string unescaped(const std::string &s) {
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    // A lone backslash at the very end has no partner and is kept as it is.
    if (s[k] == '\\' && k + 1 < s.size()) {
      out += s[k + 1] == 'n' ? '\n' : s[k + 1];
      // Steps over both characters of the pair, so the second half of an escaped backslash does
      // not begin another escape.
      ++k;
    } else {
      out += s[k];
    }
  }
  return out;
}

}  // namespace

JobState read_state(int jobdir) {
  // Looked for first because a discard removes the state file, which would otherwise be reported
  // as unreadable.
  if (::faccessat(jobdir, "discarded", F_OK, AT_SYMLINK_NOFOLLOW) == 0)
    job_discarded();
  const std::string text = read_file_at(jobdir, "state");
  JobState s;
  bool seen = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // Only the first space divides the line: "message out of time" gives the key "message" and the
    // value "out of time". Without a space the whole line is the key.
    const std::size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp);
    const std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
    // Going on would let a line inside the solution that looks like "status 1" overwrite the job's
    // own fields.
    if (key == "solution") break;  // the solution's bytes follow
    if (key == "status") {
      s.status = std::atoi(value.c_str());
      seen = true;
    } else if (key == "code") {
      s.code = std::atoi(value.c_str());
    } else if (key == "taken") {
      s.taken = value == "1";
    } else if (key == "worker") {
      s.worker = std::atol(value.c_str());
    } else if (key == "message") {
      s.message = unescaped(value);
    } else if (key == "owner") {
      s.owner = value;
    } else if (key == "lease") {
      s.lease = std::atoll(value.c_str());
    } else if (key == "attempts") {
      s.attempts = std::atoi(value.c_str());
    }
  }
  if (!seen || s.status < kCreated || s.status > kCompleted)
    fail_job(VRX_ERROR_FILE_READ, "The job's state file is damaged");
  s.taken = s.taken && !s.owner.empty();
  return s;
}

std::string state_text(const JobState &s) {
  // A job that is not taken is written with worker 0, no owner and lease 0 whatever the fields
  // hold, so no stale holder is read back.
  const bool taken = s.taken && !s.owner.empty();
  return "status " + std::to_string(s.status) + "\ncode " + std::to_string(s.code) +
         "\ntaken " + (taken ? "1" : "0") + "\nworker " + std::to_string(taken ? s.worker : 0) +
         "\nowner " + (taken ? s.owner : "") + "\nlease " + std::to_string(taken ? s.lease : 0) +
         "\nattempts " + std::to_string(s.attempts) + "\nmessage " + escaped(s.message) + "\n";
}

std::string solution_lines(const std::string &id, const std::string &json) {
  const std::string record = solution_record(id, json);
  // A solution of exactly kInlineSolution bytes still goes inside the state; a larger one leaves
  // only its record here, under the other key.
  if (json.size() <= kInlineSolution) return "solution " + record + "\n" + json;
  return "solution.json " + record + "\n";
}

StateSolution stored_solution_of(const std::string &id, const std::string &state) {
  // the lines before the solution hold no raw line break (the message is
  // escaped): the first line of either key is the record
  StateSolution out;
  std::size_t at = 0;
  while (at < state.size()) {
    std::size_t end = state.find('\n', at);
    if (end == std::string::npos) end = state.size();
    const std::string line = state.substr(at, end - at);
    const std::size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp);
    const std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (key == "solution" || key == "solution.json") {
      out.apart = key == "solution.json";
      out.record = value;
      // Everything after the record's line break is the solution, line breaks included. The test
      // keeps substr within the text when the record line has no break.
      if (!out.apart) out.json = end < state.size() ? state.substr(end + 1) : "";
      return out;
    }
    at = end + 1;
  }
  damaged_solution(id,
                   "is damaged: the job's state holds no record of it (job, size and checksum)");
}

void write_state(int jobdir, const JobState &s, const char *point, bool durable) {
  replace_file_at(jobdir, "state", state_text(s), point, durable);
}

namespace {

double env_number(const char *name, double fallback) {
  const char *text = std::getenv(name);
  if (!text || !*text) return fallback;
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  // The whole text must be a number above zero: "30s", "0" and "-5" all give the fallback.
  return end != text && *end == '\0' && v > 0.0 ? v : fallback;
}

}  // namespace

double lease_seconds() { return std::min(env_number("VELRIX_BATCH_LEASE", 30.0), kLeaseMost); }
// A lease of zero or less means none was given, and the environment's value or its default is
// used.
double lease_of(double lease) { return lease > 0.0 ? std::min(lease, kLeaseMost) : lease_seconds(); }
// The clamp comes before the cast, so the number fits an int and at least one attempt is allowed:
// 0.5 becomes 1, and 2.9 becomes 2.
int max_attempts() { return static_cast<int>(std::clamp(env_number("VELRIX_BATCH_ATTEMPTS", 3.0), 1.0, 1000.0)); }
double lock_timeout() { return env_number("VELRIX_BATCH_LOCK_TIMEOUT", 10.0); }
double statement_timeout() { return env_number("VELRIX_BATCH_STATEMENT_TIMEOUT", 120.0); }
std::size_t result_limit() {
  return static_cast<std::size_t>(env_number("VELRIX_BATCH_RESULT_LIMIT", 1073741823.0));
}

namespace {

long long clock_ms(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  // Whole milliseconds, the rest cut off: 2 s and 345678901 ns give 2345.
  return static_cast<long long>(now.tv_sec) * 1000LL + now.tv_nsec / 1000000;
}

}  // namespace

long long now_ms() { return clock_ms(CLOCK_REALTIME); }
long long steady_ms() { return clock_ms(CLOCK_MONOTONIC); }

std::string lost_text(int attempts) {
  return std::string(kWorkerGone) + " (attempt " + std::to_string(attempts) + " of " +
         std::to_string(max_attempts()) + " lost its worker)";
}

bool holder_lost(const JobStore &store, const JobState &s) {
  if (!s.taken) return false;
  // An expired lease is enough, even if the worker still holds its lock. The monotonic clock keeps
  // changes of the system time from ending a lease early.
  if (steady_ms() > s.lease) return true;
  // The owner becomes a file name below, so one that is not an ID is never used as a path.
  if (!valid_id(s.owner.c_str())) return true;
  Fd fd = open_file_at(store.workers(), s.owner.c_str(), O_RDWR);
  if (!fd) {
    if (errno == ENOENT) return true;
    // Other errors, such as running out of descriptors, say nothing about the worker; taking them
    // for a loss would charge an attempt to a running job.
    fail_errno(VRX_ERROR_FILE_READ, "Cannot read the batch job store's workers");
  }
  // The kernel drops the lock when its holder ends, so getting it shows that the worker is gone.
  // It must not wait, as that would stall the caller under the store lock.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;  // its worker holds it
  ::unlinkat(store.workers(), s.owner.c_str(), 0);  // a worker that is gone
  return true;
}

void settle_lost(int jobdir, JobState &s) {
  // Kept because the owner is cleared below, while the leftover files are found by its name.
  const std::string lost = s.owner;
  s.attempts += 1;
  s.taken = false;
  s.owner.clear();
  s.worker = 0;
  s.lease = 0;
  // With a limit of 3, a second loss leaves the job SUBMITTED and free to be taken again; the
  // third makes it FAILED.
  if (s.attempts >= max_attempts()) {
    s.status = kFailed;
    s.code = VRX_ERROR_CSWORKER;
    s.message = lost_text(s.attempts);
  }
  write_state(jobdir, s, nullptr, s.status != kSubmitted);
  // what the lost run prepared and did not store (a later run prepares its own)
  if (valid_id(lost.c_str()))
    for (const char *prefix : {"state.", "solution.json."})
      ::unlinkat(jobdir, (prefix + lost).c_str(), 0);
}

void check_id(const char *id) {
  if (!valid_id(id)) no_such_job(id);
}

Fd open_job(const JobStore &store, const char *id) {
  check_id(id);  // before any path is built
  Fd dir = open_dir_at(store.jobs(), id);
  if (!dir) {
    // absent, or not a folder (a link is not followed); anything else is
    // said as it is
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) no_such_job(id);
    fail_errno(VRX_ERROR_FILE_READ, "Cannot open the folder of batch job " + std::string(id));
  }
  return dir;
}

JobState settled_state(const JobStore &store, const std::string &id, int jobdir) {
  bool requeued = false;
  JobState s;
  {
    // Reading, judging and rewriting happen under one lock, so no worker can take or finish the
    // job between the steps.
    StoreLock lock(store);
    s = read_state(jobdir);
    if (s.status == kSubmitted && holder_lost(store, s)) settle_lost(jobdir, s);
    requeued = requeue_unqueued(store, id, s);
  }
  // Done after the lock is released, so that waiting for the disk does not hold up other users of
  // the store.
  if (requeued) sync_dir(store.queue());
  return s;
}

std::string enqueue(const JobStore &store, const std::string &id, const char *point) {
  // The store's own sequence, not a clock: one more than the largest number
  // in the queue (the store lock is held, so no other entry takes it), and
  // the queue is taken in the order its entries were made.  A store whose
  // entries still carry the times of an earlier version goes on above them.
  unsigned long long last = 0;
  for (const std::string &entry : queued_jobs(store)) last = std::max(last, entry_number(entry));
  // Leaves room for the one added below, so the number cannot pass kEntryNumberMost.
  last = std::min(last, kEntryNumberMost - 1);
  char seq[40];
  // Padding to 20 digits makes the order of names the order of numbers; unpadded, 10 would sort
  // before 9.
  std::snprintf(seq, sizeof seq, "%020llu-", last + 1);
  const std::string name = seq + id;
  if (point)
    if (const int e = fault_at(point)) {
      errno = e;
      fail_errno(VRX_ERROR_FILE_WRITE, "Cannot queue the batch job");
    }
  // O_EXCL turns a name that already exists into a failure instead of silently sharing the entry.
  Fd fd = open_file_at(store.queue(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (!fd) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot queue the batch job");
  return name;
}

void dequeue_all(const JobStore &store, const std::string &id) {
  // The scan does not stop at the first match, as a job may have several entries. The names were
  // collected beforehand, so removing files does not disturb the directory read.
  for (const std::string &entry : queued_jobs(store))
    if (job_of_entry(entry) == id)
      ::unlinkat(store.queue(), entry.c_str(), 0);
}

unsigned long long entry_number(const std::string &entry) {
  unsigned long long n = 0;
  for (std::size_t k = 0; k < 20; ++k) {
    if (k >= entry.size() || entry[k] < '0' || entry[k] > '9') return 0;  // not a name the store made
    if (k == 0 && entry[0] != '0') return kEntryNumberMost;  // 20 digits: 10^19 or more
    // Cannot overflow: after a leading 0 the other 19 digits reach at most 10^19 - 1, and 64
    // unsigned bits hold about 1.8 * 10^19.
    n = n * 10 + static_cast<unsigned long long>(entry[k] - '0');
  }
  return n;
}

std::vector<std::string> queued_jobs(const JobStore &store) {
  std::vector<std::string> out;
  // A fresh descriptor with its own read position: closedir closes it along with the stream, and
  // the store's descriptor stays open.
  const int fd = ::openat(store.queue(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail_errno(VRX_ERROR_FILE_READ, "Cannot read the queue of the batch job store");
  DIR *d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    fail_errno(VRX_ERROR_FILE_READ, "Cannot read the queue of the batch job store");
  }
  while (const dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Twenty digits, a dash and the ID. This drops "." and ".." and foreign files, but does not
    // check the digits; entry_number gives 0 for a bad one.
    if (name.size() == 21 + kIdLength && name[20] == '-' && valid_id(name.c_str() + 21))
      out.push_back(name);
  }
  ::closedir(d);
  // readdir promises no order; after sorting, the lowest number comes first.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vrx::batch
