// The job store's folder and files: opened from the store's descriptor,
// never following a link, private to the user.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batch/batch.hpp"
#include "batch/faults.hpp"
#include "env/env.hpp"
#include "env/manager.hpp"

namespace vrx::batch {

void fail_job(int code, std::string text) { throw JobError{code, std::move(text)}; }

// Full disk, exhausted quota and the file size limit count alike as running out of space.
bool disk_short(int e) { return e == ENOSPC || e == EDQUOT || e == EFBIG; }

// Call it while errno still holds the failing call's value; it is copied first, before later calls
// can change it. ENOMEM, EMFILE and ENFILE override the caller's code, while a full disk keeps
// that code and only sets the resources mark.
void fail_errno(int code, const std::string &what) {
  const int e = errno;
  // Running short of descriptors or memory is said as such, whatever failed,
  // with one code for each: out of descriptors is always VRX_ERROR_FILE_READ.
  const bool resources = e == EMFILE || e == ENFILE || e == ENOMEM || disk_short(e);
  if (e == ENOMEM) code = VRX_ERROR_OUT_OF_MEMORY;
  if (e == EMFILE || e == ENFILE) code = VRX_ERROR_FILE_READ;
  throw JobError{code, what + ": " + std::strerror(e), resources, e};
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// The held descriptor is closed before the new one is taken, and the source is left at -1 so that
// only one owner closes it. Assigning an empty Fd is thus how a folder gets closed.
Fd &Fd::operator=(Fd &&o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

// O_NOFOLLOW covers only the last part of a path, so `name` should be a single name inside `dir`.
// A failure comes back as an empty Fd with errno set for the caller.
Fd open_dir_at(int dir, const char *name) {
  return Fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Fd open_file_at(int dir, const char *name, int flags) {
  return Fd(::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// EEXIST is accepted whatever holds the name, even a file or a link; store_folder's open_dir_at
// afterwards turns those down.
void make_dir_at(int dir, const char *name) {
  if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST)
    fail_errno(VRX_ERROR_FILE_WRITE, std::string("Cannot make the job store's folder ") + name);
}

std::string read_file_at(int dir, const char *name) {
  Fd fd = open_file_at(dir, name, O_RDONLY);
  if (!fd) fail_errno(VRX_ERROR_FILE_READ, std::string("Cannot open the job's ") + name);
  return read_open_file(fd, name);
}

std::string read_open_file(const Fd &fd, const char *name) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    fail_job(VRX_ERROR_FILE_READ, std::string("The job's ") + name + " is not a file");
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // The size from fstat is only a first guess; reading goes on until end of file, so a file that
  // grew or shrank is still read to its end. For 10 bytes, the first read fills the buffer, it
  // grows to 4106, the next read returns 0 and the result is cut back to 10.
  for (;;) {
    if (got == out.size()) out.resize(out.size() + 4096);
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno(VRX_ERROR_FILE_READ, std::string("Cannot read the job's ") + name);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// Syncing a file does not cover its name: the folder needs its own fsync for a creation or rename
// to outlast a crash.
void sync_dir(int dir) { ::fsync(dir); }

std::vector<std::string> names_in(int dir) {
  std::vector<std::string> out;
  // Opening "." gives the listing its own read position and a descriptor that closedir may close,
  // leaving `dir` untouched. A folder that cannot be opened yields an empty list, and the order is
  // whatever readdir gives.
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR *d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return out;
  }
  while (const dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  ::closedir(d);
  return out;
}


namespace {

// Writes `data` to the new file `tmp` (replacing a leftover of that name);
// on a failure the file goes.
void write_new_file(int dir, const std::string &tmp, const std::string &data, const char *point,
                    bool durable, const std::string &what) {
  ::unlinkat(dir, tmp.c_str(), 0);
  // O_EXCL makes the open fail if something took the name after the unlink, rather than write into
  // it.
  Fd fd = open_file_at(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (!fd) fail_errno(VRX_ERROR_FILE_WRITE, what);
  // Never returns, since fail_errno throws. The error is passed in and put back because unlinkat
  // may overwrite errno.
  auto give_up = [&](int e) {
    ::unlinkat(dir, tmp.c_str(), 0);
    errno = e;
    fail_errno(VRX_ERROR_FILE_WRITE, what);
  };
  if (point)
    if (const int e = fault_at(point)) give_up(e);
  std::size_t put = 0;
  // A write may take only part of the data, so each round continues from the bytes already put.
  while (put < data.size()) {
    const ssize_t n = ::write(fd.get(), data.data() + put, data.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) give_up(errno);
    put += static_cast<std::size_t>(n);
  }
  if (durable && ::fsync(fd.get()) != 0) give_up(errno);
}

}  // namespace

// Writes straight to the name given, with no rename, and always syncs the contents.
void write_file_at(int dir, const char *tmp, const std::string &data, const char *point) {
  write_new_file(dir, tmp, data, point, true, std::string("Cannot write the job's ") + tmp);
}

// The data goes to a sibling, "x.tmp" for "x", and is renamed over the old file, so a reader sees
// either the old contents or the new, never a mix. With `durable`, the contents are synced before
// the rename; the folder itself is not synced here.
void replace_file_at(int dir, const char *name, const std::string &data, const char *point,
                     bool durable) {
  const std::string tmp = std::string(name) + ".tmp";
  // On a failure the temporary file goes and the old one stays.
  write_new_file(dir, tmp, data, point, durable, std::string("Cannot write the job's ") + name);
  if (::renameat(dir, tmp.c_str(), dir, name) != 0) {
    const int e = errno;
    ::unlinkat(dir, tmp.c_str(), 0);
    errno = e;
    fail_errno(VRX_ERROR_FILE_WRITE, std::string("Cannot replace the job's ") + name);
  }
}

namespace {

[[noreturn]] void refuse_store(const std::string &path, const std::string &why) {
  fail_job(VRX_ERROR_SECURITY, "The batch job store " + path + " " + why);
}

// Makes the folders on the way to `path` that are missing (0700); the
// existing ones stay as they are.
void make_path(const std::string &path) {
  // Starting at 1 skips the root's slash. For "/a/b" the cuts fall at 2 and 4, making "/a" and
  // then "/a/b".
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      fail_errno(VRX_ERROR_FILE_WRITE, "Cannot make the batch job store " + path);
  }
}

// A store that cannot be opened: refused as unsafe, unless the process ran
// short (descriptors, memory), which is said as such.
[[noreturn]] void unusable_store(const std::string &path, const std::string &why) {
  const int e = errno;
  if (e == EMFILE || e == ENFILE || e == ENOMEM)
    fail_errno(VRX_ERROR_FILE_READ, "Cannot open the batch job store " + path);
  refuse_store(path, why + ": " + std::strerror(e));
}

// A folder of the store, made when missing.
Fd store_folder(int dir, const char *name, const std::string &path) {
  make_dir_at(dir, name);
  Fd fd = open_dir_at(dir, name);
  if (!fd) unusable_store(path, std::string("has no usable folder ") + name);
  return fd;
}

}  // namespace

// Trailing slashes are dropped before opening, as a path ending in one would let a link be
// followed despite O_NOFOLLOW. Owner and mode are then read from the open descriptor, so the
// folder examined is the one used, and the subfolders are opened only after both checks pass.
JobStore::JobStore(std::string path) : path_(std::move(path)) {
  if (path_.empty() || path_[0] != '/')
    fail_job(VRX_ERROR_INVALID_ARGUMENT,  // a malformed URI may hold a password
             "The batch job store must be an absolute path: " + shown_setting(path_));
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  make_path(path_);
  dir_ = Fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_) unusable_store(path_, "cannot be opened as a folder");
  struct stat st;
  if (::fstat(dir_.get(), &st) != 0) refuse_store(path_, "cannot be examined");
  if (st.st_uid != ::geteuid()) refuse_store(path_, "belongs to another user");
  // Any group or other bit refuses the store: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and
  // does not. An existing folder's mode is never corrected.
  if (st.st_mode & 077) refuse_store(path_, "is open to group or other users (mode must be 0700)");
  jobs_ = store_folder(dir_.get(), "jobs", path_);
  queue_ = store_folder(dir_.get(), "queue", path_);
  slots_ = store_folder(dir_.get(), "slots", path_);
  incoming_ = store_folder(dir_.get(), "incoming", path_);
  workers_ = store_folder(dir_.get(), "workers", path_);
}

// Keeps the held descriptor only while "queue" still names the same folder, by inode and device,
// and that folder has not been removed. Otherwise the folder is made if missing and opened again,
// and the assignment closes the old descriptor.
void JobStore::reopen_queue() {
  struct stat held, named;
  if (::fstat(queue_.get(), &held) == 0 &&
      ::fstatat(dir_.get(), "queue", &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_ino == named.st_ino && held.st_dev == named.st_dev && held.st_nlink > 0)
    return;
  queue_ = store_folder(dir_.get(), "queue", path_);
}

// dir_ and queue_ stay open, which is what reopen_queue works from.
void JobStore::close_folders() {
  jobs_ = Fd();
  slots_ = Fd();
  incoming_ = Fd();
  workers_ = Fd();
}

// The CSManager parameter wins and is returned unchecked; JobStore's constructor refuses it if it
// is not absolute. Values of XDG_STATE_HOME and HOME that are relative are passed over, and the
// password database is the last resort.
std::string store_path_of(const VRXenv *env) {
  std::string manager = str_param(env, "CSManager");
  if (!manager.empty()) return manager;
  const char *state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/vivazade/batch";
  const char *home = std::getenv("HOME");
  std::string h = home && home[0] == '/' ? home : "";
  if (h.empty()) {
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) fail_job(VRX_ERROR_FILE_WRITE, "No home folder for the batch job store");
  return h + "/.local/state/vivazade/batch";
}

StoreLock::StoreLock(const JobStore &store)
    : fd_(open_file_at(store.dir(), "lock", O_RDWR | O_CREAT)) {
  if (!fd_) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot open the lock of the batch job store " + store.path());
  const long long deadline = steady_ms() + static_cast<long long>(lock_timeout() * 1000.0);
  long pause_ns = 1000000;
  // The lock is polled without blocking so that the deadline can be kept. It is tried before the
  // clock is checked, so even a zero timeout gets one attempt. Pauses double from 1 ms up to a 20
  // ms cap: 1, 2, 4, 8, 16, 20.
  for (;;) {
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR)
      fail_errno(VRX_ERROR_FILE_WRITE, "Cannot lock the batch job store " + store.path());
    if (steady_ms() >= deadline) {
      char waited[32];
      std::snprintf(waited, sizeof waited, "%g", lock_timeout());
      fail_job(VRX_ERROR_CLOUD, "The batch job store " + store.path() +
                                    " stayed locked by another process for " + waited +
                                    " s (a stopped worker or client holds its lock)");
    }
    const timespec pause{0, pause_ns};
    // A signal during the pause ends the wait with an error, so a stop request need not sit out
    // the timeout.
    if (::nanosleep(&pause, nullptr) != 0 && errno == EINTR)
      fail_job(VRX_ERROR_CLOUD,
               "Interrupted while waiting for the lock of the batch job store " + store.path());
    pause_ns = std::min(pause_ns * 2, 20000000L);
  }
}

// A flock belongs to the open file description, which a forked child may share; unlocking
// explicitly frees it even if such a copy is still open.
StoreLock::~StoreLock() { ::flock(fd_.get(), LOCK_UN); }

}  // namespace vrx::batch
