// Job IDs, the state file of a job and the queue of waiting jobs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "batch/batch.hpp"
#include "batch/service.hpp"

namespace vrx::batch {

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
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno(VRX_ERROR_INTERNAL, "No random source for a batch job ID");
    got += static_cast<std::size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : raw) {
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
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string unescaped(const std::string &s) {
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '\\' && k + 1 < s.size()) {
      out += s[k + 1] == 'n' ? '\n' : s[k + 1];
      ++k;
    } else {
      out += s[k];
    }
  }
  return out;
}

}  // namespace

JobState read_state(int jobdir) {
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
    const std::size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp);
    const std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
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
    }
  }
  if (!seen || s.status < kCreated || s.status > kCompleted)
    fail_job(VRX_ERROR_FILE_READ, "The job's state file is damaged");
  return s;
}

void write_state(int jobdir, const JobState &s) {
  std::string text = "status " + std::to_string(s.status) + "\ncode " + std::to_string(s.code) +
                     "\ntaken " + (s.taken ? "1" : "0") + "\nworker " +
                     std::to_string(s.worker) + "\nmessage " + escaped(s.message) + "\n";
  replace_file_at(jobdir, "state", text);
}

void check_id(const char *id) {
  if (!valid_id(id)) no_such_job(id);
}

Fd open_job(const JobStore &store, const char *id) {
  check_id(id);  // before any path is built
  Fd dir = open_dir_at(store.jobs(), id);
  if (!dir) no_such_job(id);  // absent, or not a folder (a link is not followed)
  return dir;
}

JobState settled_state(const JobStore &store, int jobdir) {
  StoreLock lock(store);
  JobState s = read_state(jobdir);
  if (s.status != kSubmitted || !s.taken) return s;
  Fd work = open_file_at(jobdir, "work", O_RDWR);
  if (work && ::flock(work.get(), LOCK_EX | LOCK_NB) == 0) {
    s.status = kFailed;
    s.code = VRX_ERROR_CSWORKER;
    s.message = kWorkerGone;
    s.taken = false;
    write_state(jobdir, s);
    ::flock(work.get(), LOCK_UN);
  }
  return s;
}

void enqueue(const JobStore &store, const std::string &id) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char seq[40];
  std::snprintf(seq, sizeof seq, "%020lld-", static_cast<long long>(now.tv_sec) * 1000000000LL +
                                                 now.tv_nsec);
  const std::string name = seq + id;
  Fd fd = open_file_at(store.queue(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (!fd) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot queue the batch job");
}

std::vector<std::string> queued_jobs(const JobStore &store) {
  std::vector<std::string> out;
  const int fd = ::openat(store.queue(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail_errno(VRX_ERROR_FILE_READ, "Cannot read the queue of the batch job store");
  DIR *d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    fail_errno(VRX_ERROR_FILE_READ, "Cannot read the queue of the batch job store");
  }
  while (const dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() == 21 + kIdLength && name[20] == '-' && valid_id(name.c_str() + 21))
      out.push_back(name);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vrx::batch
