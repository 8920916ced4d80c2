#include "solve/highs/highs_owner.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <pthread.h>

#include <Highs.h>
#include <interfaces/highs_c_api.h>
#include <parallel/HighsTaskExecutor.h>

#include "solve/highs/pool_threads.hpp"

namespace vrx {

namespace {

std::mutex g_starts;  // held while a pool starts

thread_local int t_pool = 0;      // threads of this thread's HiGHS pool (itself included); 0: none
thread_local int t_asked = -1;    // the Threads setting it was started for
thread_local int t_running = 0;   // HiGHS runs in progress on this thread
thread_local bool t_owner = false;  // a pool was started or ended here (so no worker's thread)
// In a child process made by fork: the pool the forking thread had is
// HiGHS's record only, its workers were not copied.
thread_local bool t_stale = false;

// A child process keeps only the thread that forked: its pool is to be
// ended, without waiting for workers it does not have, before its next run;
// and no pool start is half done across the fork.
void before_fork() { g_starts.lock(); }
void after_fork_parent() { g_starts.unlock(); }
void after_fork_child() {
  g_starts.unlock();
  t_stale = t_owner || t_pool > 0;
  t_pool = 0;
  t_asked = -1;
}
const int g_atfork = pthread_atfork(before_fork, after_fork_parent, after_fork_child);

// An instance without a model whose empty run starts the calling thread's
// pool; used under g_starts by any thread.
void *g_starter = nullptr;

// HiGHS's own count when its threads option is unset.
int automatic_count() {
  return std::max(1, static_cast<int>((std::thread::hardware_concurrency() + 1) / 2));
}

// The threads of this process the system counts; -1 when it cannot be told.
int live_threads() {
  DIR *d = opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (const dirent *e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// A joined thread still counts against a limit on threads until the system
// has reaped it, a moment after the join: waits a little for `ended`
// threads to go from the `before` there were, so that a new pool has their
// room.
void wait_reaped(int before, int ended) {
  if (before < 0 || ended <= 0) return;
  for (int k = 0; k < 100; ++k) {
    const int now = live_threads();
    if (now < 0 || now <= before - ended) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Where HiGHS's thread starts cannot be served by threads started before
// (LentThreads::available): how many of `n` threads can be started at once,
// each waiting until the starting ends, as a pool's would.  HiGHS then
// starts its own, which can still fail.
int startable(int n) {
  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  std::vector<std::thread> threads;
  try {
    threads.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
      threads.emplace_back([&] {
        std::unique_lock<std::mutex> hold(mu);
        cv.wait(hold, [&] { return go; });
      });
  } catch (...) {  // no thread (or no memory): as many as started
  }
  {
    std::lock_guard<std::mutex> hold(mu);
    go = true;
  }
  cv.notify_all();
  for (std::thread &t : threads) t.join();
  return static_cast<int>(threads.size());
}

// Has HiGHS start this thread's pool with `count` threads (this one
// included); under g_starts.  False when it did not.
bool start_pool(int count) noexcept {
  if (!g_starter) {
    g_starter = new_highs();
    if (!g_starter) return false;
    Highs_setBoolOptionValue(g_starter, "output_flag", false);
  }
  Highs_setIntOptionValue(g_starter, "threads", count);
  try {
    return Highs_run(g_starter) != kHighsStatusError;
  } catch (...) {  // the first worker did not start: no pool, and the instance is not to be trusted
    free_highs(g_starter);
    g_starter = nullptr;
    return false;
  }
}

// The workers of the pool this thread works for when it is a worker of a
// HiGHS pool (a run's events may reach the library there), else 0: such a
// thread never ends or starts a pool.  HiGHS's record of the thread's place
// in a pool outlives a pool ended here, so a thread that owned one is none.
int worker_of() {
  if (t_owner) return 0;
  const HighsSplitDeque *mine = HighsTaskExecutor::getThisWorkerDeque();
  return mine && mine->getOwnerId() != 0 ? mine->getNumWorkers() : 0;
}

// Ends this thread's pool (one HiGHS made itself, too) and waits a little
// for its workers' room to come back; under g_starts, no run in progress.
void end_pool() {
  t_owner = true;
  if (t_stale) {
    Highs_resetGlobalScheduler(0);  // no worker to wait for
    t_stale = false;
  }
  const int before = t_pool > 1 ? live_threads() : -1;
  Highs_resetGlobalScheduler(1);
  wait_reaped(before, t_pool - 1);
  t_pool = 0;
  t_asked = -1;
}

}  // namespace

// Every instance keeps matrix entries down to the least magnitude HiGHS
// takes (its small_matrix_value, 1e-9 by default, at its lower limit): an
// entry of 1e-9 beside large ones carries a row (1e-9 x + y = 0 with x at
// 5e9).  Entries at or below that limit are the lowering's to handle
// (solve/highs/tiny_terms.hpp); HiGHS would drop them.
void *new_highs() noexcept {
  try {
    void *h = Highs_create();
    if (h) keep_small_entries(h, true);
    return h;
  } catch (...) {
    return nullptr;
  }
}

void keep_small_entries(void *highs, bool keep) noexcept {
  double current = 0.0, least = 0.0, most = 0.0, def = 0.0;
  if (Highs_getDoubleOptionValues(highs, "small_matrix_value", &current, &least, &most, &def) == kHighsStatusOk)
    Highs_setDoubleOptionValue(highs, "small_matrix_value", keep ? least : def);
}

// HiGHS's C Highs_destroy also ends the calling thread's pool; deleting the
// instance itself does only what Highs_destroy does after that.
void free_highs(void *highs) noexcept { delete static_cast<Highs *>(highs); }

int ready_pool(int threads) noexcept {
  if (const int workers = worker_of()) return threads > 0 ? workers : 0;
  if (t_pool > 0) {
    if (threads == 0 || threads == t_pool || threads == t_asked) return threads > 0 ? t_pool : 0;
    if (t_running > 0) return t_pool;  // the pool stays while a run uses it
  } else if (t_running > 0) {
    return 1;  // the run's pool did not start: HiGHS made one without workers
  }
  const int want = threads > 0 ? threads : automatic_count();
  std::lock_guard<std::mutex> hold(g_starts);
  // The pool of another count ends first (a pool HiGHS made itself, too),
  // and its workers' room comes back.
  end_pool();
  int count = 1;
  {
    const LentThreads lent(want - 1);
    count = 1 + (LentThreads::available() ? lent.count() : startable(want - 1));
    if (!start_pool(count)) {
      Highs_resetGlobalScheduler(1);  // whatever it made
      return 1;  // HiGHS makes a pool without workers at the run
    }
  }
  t_pool = count;
  t_asked = threads;
  return threads > 0 || count < want ? count : 0;
}

ThreadStarts::ThreadStarts() { g_starts.lock(); }
ThreadStarts::~ThreadStarts() { g_starts.unlock(); }

bool ThreadStarts::end_idle_pool() const noexcept {
  if (t_pool < 2 || t_running > 0 || worker_of()) return false;
  end_pool();  // under g_starts, held by this object
  return true;
}

PoolInUse::PoolInUse() { ++t_running; }
PoolInUse::~PoolInUse() { --t_running; }

}  // namespace vrx
