// Starting workers: at most one per available CPU and store, counted by the
// slot locks the workers hold; the worker executable is found beside the
// library, started without a shell in a session of its own.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.hpp"

namespace vrx::batch {

namespace {

// Whether the process ran short of descriptors or memory (errno).
bool short_of_descriptors() { return errno == EMFILE || errno == ENFILE || errno == ENOMEM; }

// Whether slot k of the store is free now (no worker holds its lock).  A
// process short of descriptors cannot tell: free, so that a worker is
// started and finds out (it says why when it cannot take one either).
bool slot_free(const JobStore &store, int k) {
  const std::string name = std::to_string(k);
  Fd fd = open_file_at(store.slots(), name.c_str(), O_RDWR | O_CREAT);
  if (!fd) return short_of_descriptors();
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  ::flock(fd.get(), LOCK_UN);
  return true;
}

// The worker executable: in the library's own folder.
std::string worker_path() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void *>(&slot_count), &info) || !info.dli_fname)
    fail_job(VRX_ERROR_CSWORKER, "Cannot find the library's folder for the batch worker");
  std::string lib = info.dli_fname;
  const std::size_t slash = lib.rfind('/');
  std::string dir = slash == std::string::npos ? "." : lib.substr(0, slash);
  return dir + "/velrix-batchworker";
}

}  // namespace

// A launcher process (reaped here at once) starts the worker in its own
// session and exits, so no zombie is left.
void spawn_worker(const std::vector<std::string> &args, const std::vector<std::string> &vars) {
  const std::string exe = worker_path();
  if (::access(exe.c_str(), X_OK) != 0)
    fail_errno(VRX_ERROR_CSWORKER, "The batch worker " + exe + " cannot be run");
  posix_spawn_file_actions_t acts;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&acts) != 0) fail_job(VRX_ERROR_CSWORKER, "Cannot start a batch worker");
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&acts);
    fail_job(VRX_ERROR_CSWORKER, "Cannot start a batch worker");
  }
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&acts, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&acts, 3);
  sigset_t none, dflt;
  sigemptyset(&none);
  sigfillset(&dflt);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &dflt);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> arg{"velrix-batchworker"};
  arg.insert(arg.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : arg) argv.push_back(a.data());
  argv.push_back(nullptr);
  // This process's environment, the given variables replacing their names'.
  std::vector<std::string> own(vars);
  std::vector<char *> envp;
  for (std::string &v : own) envp.push_back(v.data());
  for (char **e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string &v : vars)
      replaced = replaced || std::string_view(v).substr(0, v.find('=')) == name;
    if (!replaced) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  const pid_t launcher = ::fork();
  if (launcher == 0) {
    pid_t worker;
    const int rc = posix_spawn(&worker, exe.c_str(), &acts, &attr, argv.data(), envp.data());
    ::_exit(rc == 0 ? 0 : 1);
  }
  posix_spawn_file_actions_destroy(&acts);
  posix_spawnattr_destroy(&attr);
  if (launcher < 0) fail_errno(VRX_ERROR_CSWORKER, "Cannot start a batch worker");
  int status = 0;
  while (::waitpid(launcher, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail_job(VRX_ERROR_CSWORKER, "Cannot start the batch worker " + exe);
}

int slot_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

bool any_worker(const JobStore &store) {
  for (int k = 0; k < slot_count(); ++k)
    if (!slot_free(store, k)) return true;
  return false;
}

bool any_free_slot(const JobStore &store) {
  for (int k = 0; k < slot_count(); ++k)
    if (slot_free(store, k)) return true;
  return false;
}

Fd take_slot(const JobStore &store) {
  for (int k = 0; k < slot_count(); ++k) {
    const std::string name = std::to_string(k);
    Fd fd = open_file_at(store.slots(), name.c_str(), O_RDWR | O_CREAT);
    if (!fd && short_of_descriptors())  // never read as a slot taken
      fail_errno(VRX_ERROR_FILE_READ, "Cannot take a worker slot of the batch job store " +
                                          store.path());
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
  }
  return Fd();
}

void start_worker_if_needed(const JobStore &store) {
  {
    // Under the store lock: a worker gives up its slot under it too, after
    // finding the queue empty, so a job queued meanwhile is seen by one side.
    StoreLock lock(store);
    const long long now = now_ms();
    const std::vector<std::string> queued = queued_jobs(store);
    const bool due = std::any_of(queued.begin(), queued.end(), [&](const std::string &entry) {
      return entry_due(store, entry, now);  // not one put off after a failed take
    });
    if (!due || !any_free_slot(store)) return;
  }
  spawn_worker({store.path()}, {});
}

}  // namespace vrx::batch
