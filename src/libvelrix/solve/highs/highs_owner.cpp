#include "solve/highs/highs_owner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

// HiGHS's record of the calling thread's pool, kept by its scheduler in two
// private thread-locals: the handle of the pool's executor and the thread's
// place (deque) in it.  Reached through an explicit instantiation, which
// may name private members.
using ExecutorHandle = HighsTaskExecutor::ExecutorHandle;
ExecutorHandle &pool_handle();
HighsSplitDeque *&pool_deque();
template <ExecutorHandle &(*Handle)(), HighsSplitDeque *&(*Deque)()>
struct SchedulerRecord {
  friend ExecutorHandle &pool_handle() { return Handle(); }
  friend HighsSplitDeque *&pool_deque() { return Deque(); }
};
template struct SchedulerRecord<&HighsTaskExecutor::threadLocalExecutorHandle,
                                &HighsTaskExecutor::threadLocalWorkerDeque>;

// Drops this thread's record of a pool whose workers are not in this
// process (a child made by fork) without touching it: their thread handles
// are neither joined nor detached (in the child they may name its own
// threads), and the executor is not freed (its joinable threads' destructor
// would end the process).  It stays allocated, unreachable.
void forget_pool() noexcept {
  pool_handle().ptr = nullptr;
  pool_deque() = nullptr;
}

std::mutex g_starts;  // held while a pool starts

thread_local int t_pool = 0;      // threads of this thread's HiGHS pool (itself included); 0: none
thread_local int t_asked = -1;    // the Threads setting it was started for
thread_local int t_running = 0;   // HiGHS runs in progress on this thread
thread_local bool t_touched = false;  // has touched a pool: started, ended or used one (so no worker's thread)
// In a child forked during a run here: the threads of the run's pool, whose
// workers were not copied (mend_forked_pool starts them again); else 0.
thread_local int t_forked_pool = 0;

#ifdef VIVAZADE_TESTING
std::atomic<long> g_pool_starts{0};
#endif

// A child process keeps only the thread that forked, and HiGHS's record of
// that thread's pool.  With no run in progress the record is dropped here
// (so that nothing in the child, its exit included, touches the parent's
// workers' handles); a run in progress still uses it, and mend_forked_pool
// puts a new pool in its place before HiGHS goes on.  No pool start is half
// done across the fork.  Nothing here allocates: under a sanitizer the
// allocator may be held until fork returns.
void before_fork() { g_starts.lock(); }
void after_fork_parent() { g_starts.unlock(); }
void after_fork_child() {
  g_starts.unlock();
  if (!t_touched) return;  // HiGHS has no record of a pool here
  if (t_running == 0) {
    forget_pool();
    t_pool = 0;
    t_asked = -1;
    return;
  }
  const HighsSplitDeque *mine = pool_deque();
  t_forked_pool = mine ? mine->getNumWorkers() : 0;
}
const int g_atfork = pthread_atfork(before_fork, after_fork_parent, after_fork_child);

// An instance without a model whose empty run starts the calling thread's
// pool; used under g_starts by any thread.
void *g_starter = nullptr;

// HiGHS's own count when its threads option is unset, read once: the
// system tells the processors online through a file, three system calls
// on every read, which HiGHS makes at every run where its option is unset.
int automatic_count() {
  static const int count = std::max(1, static_cast<int>((std::thread::hardware_concurrency() + 1) / 2));
  return count;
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

// The threads of the pool this thread works in when it is a worker of a
// HiGHS pool (a run's events may reach the library there), else 0: such a
// thread never ends or starts a pool.  A thread that has touched a pool is
// none.
int served_pool_size() {
  if (t_touched) return 0;
  const HighsSplitDeque *mine = pool_deque();
  return mine && mine->getOwnerId() != 0 ? mine->getNumWorkers() : 0;
}

// Ends this thread's pool (one HiGHS made itself, too) and waits a little
// for its workers' room to come back; under g_starts, no run in progress.
void end_pool() {
  const int before = t_pool > 1 ? live_threads() : -1;
  Highs_resetGlobalScheduler(1);
  pool_deque() = nullptr;  // HiGHS leaves it naming the ended pool
  wait_reaped(before, t_pool - 1);
  t_pool = 0;
  t_asked = -1;
}

// Starts this thread's pool with up to `want` threads (this one included),
// none there; under g_starts.  The threads it has, or 0 when none started.
int start_new_pool(int want) {
  const LentThreads lent(want - 1);
  const int count = 1 + (LentThreads::available() ? lent.count() : startable(want - 1));
  if (!start_pool(count)) {
    Highs_resetGlobalScheduler(1);  // whatever it made
    pool_deque() = nullptr;
    return 0;
  }
#ifdef VIVAZADE_TESTING
  g_pool_starts.fetch_add(1, std::memory_order_relaxed);
#endif
  return count;
}

}  // namespace

void *new_highs() noexcept {
  try {
    return Highs_create();
  } catch (...) {
    return nullptr;
  }
}

namespace {

// HiGHS's least and default small_matrix_value, read once from an instance
// (1e-12 and 1e-9 where it cannot be made).
struct EntryFloors {
  double least = 1e-12, def = 1e-9;
};
const EntryFloors &entry_floors() noexcept {
  static const EntryFloors floors = [] {
    EntryFloors f;
    if (void *h = new_highs()) {
      double current = 0.0, least = 0.0, most = 0.0, def = 0.0;
      if (Highs_getDoubleOptionValues(h, "small_matrix_value", &current, &least, &most, &def) == kHighsStatusOk)
        f.least = least, f.def = def;
      free_highs(h);
    }
    return f;
  }();
  return floors;
}

}  // namespace

double default_entry_floor() noexcept { return entry_floors().def; }
double least_entry_floor() noexcept { return entry_floors().least; }

double entry_floor(const double *values, std::size_t n, double floor) noexcept {
  const double least = least_entry_floor();
  double smallest = 0.0;  // 0: none
  for (std::size_t k = 0; k < n; ++k) {
    const double a = std::fabs(values[k]);
    if (a > least && a <= floor && (smallest == 0.0 || a < smallest)) smallest = a;
  }
  return smallest > 0.0 ? std::max(least, 0.5 * smallest) : floor;
}

void fit_entry_floor(void *highs, const double *values, std::size_t n) noexcept {
  const double def = default_entry_floor(), floor = entry_floor(values, n, def);
  if (highs && floor != def) Highs_setDoubleOptionValue(highs, "small_matrix_value", floor);
}

// HiGHS's C Highs_destroy also ends the calling thread's pool; deleting the
// instance itself does only what Highs_destroy does after that.
void free_highs(void *highs) noexcept { delete static_cast<Highs *>(highs); }

bool barrier_uses_pool() noexcept {
  static const bool hipo = [] {
    void *h = new_highs();
    if (!h) return true;  // as if it did
    Highs_setBoolOptionValue(h, "output_flag", false);
    const bool found = Highs_setStringOptionValue(h, "solver", "hipo") == kHighsStatusOk;
    free_highs(h);
    return found;
  }();
  return hipo;
}

void mend_forked_pool() noexcept {
  if (t_forked_pool == 0) return;
  const int count = t_forked_pool;
  t_forked_pool = 0;
  std::lock_guard<std::mutex> hold(g_starts);
  forget_pool();
  // the run goes on with the new pool: one thread at least, as HiGHS
  // needs a pool during a run
  t_pool = start_new_pool(count);
  if (t_pool == 0) t_pool = start_new_pool(1);
}

int ready_pool(int threads, bool workers) noexcept {
  if (const int size = served_pool_size()) return threads > 0 ? size : 0;  // 1
  t_touched = true;
  mend_forked_pool();
  // At Threads 0 a run that works in its own thread alone takes the pool it
  // finds, and where there is none starts no worker (a pool of one)
  const bool own_thread = threads <= 0 && !workers;
  const int want = threads > 0 ? threads : own_thread ? 1 : automatic_count();
  if (t_pool > 0 && (t_pool == want || threads == t_asked || own_thread)) return t_pool;  // 2
  if (t_running > 0) return t_pool > 0 ? t_pool : 1;  // 3, 4
  std::lock_guard<std::mutex> hold(g_starts);
  // The pool of another count ends first (a pool HiGHS made itself, too),
  // and its workers' room comes back.
  end_pool();
  const int count = start_new_pool(want);
  if (count == 0) return 1;  // 6: HiGHS makes a pool without workers at the run
  t_pool = count;
  t_asked = own_thread ? 1 : threads;  // a later Threads 0 run with workers wants its own count
  return count;  // 5
}

ThreadStarts::ThreadStarts() { g_starts.lock(); }
ThreadStarts::~ThreadStarts() { g_starts.unlock(); }

bool ThreadStarts::end_idle_pool() const noexcept {
  if (t_pool < 2 || t_running > 0 || served_pool_size()) return false;
  end_pool();  // under g_starts, held by this object
  return true;
}

PoolInUse::PoolInUse() { ++t_running; }
PoolInUse::~PoolInUse() { --t_running; }

#ifdef VIVAZADE_TESTING
long pool_starts() noexcept { return g_pool_starts.load(std::memory_order_relaxed); }

int pool_size_here() noexcept {
  const HighsSplitDeque *mine = pool_handle().ptr ? pool_deque() : nullptr;
  return mine ? mine->getNumWorkers() : 0;
}

// The pool code reads HiGHS's scheduler (parallel/HighsTaskExecutor.h) and
// thread starts as this version has them; a test holds it to the version
// the library runs with and the pinned one.
long highs_written_for() noexcept { return 1 * 10000 + 15 * 100 + 1; }

long highs_running() noexcept {
  return static_cast<long>(highsVersionMajor()) * 10000 + highsVersionMinor() * 100 + highsVersionPatch();
}
#endif

}  // namespace vrx
