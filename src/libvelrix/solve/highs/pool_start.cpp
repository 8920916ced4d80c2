#include "solve/highs/pool_start.hpp"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

std::mutex g_starts;  // held while the library starts threads

thread_local int t_pool = 0;     // threads of this thread's HiGHS pool; 0: none, or not known
thread_local int t_running = 0;  // HiGHS runs in progress on this thread

// An instance without a model whose empty run starts the calling thread's
// pool; used under g_starts by any thread.  Never destroyed: destroying an
// instance ends the pool of the thread that does it.
void *g_starter = nullptr;

// HiGHS's own count when its threads option is unset.
int automatic_count() {
  return std::max(1, static_cast<int>((std::thread::hardware_concurrency() + 1) / 2));
}

// How many of `n` threads can be started at once: each waits until the
// starting ends, so that they all live together, as a pool's would.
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

// Starts this thread's pool with `count` threads (this one included);
// under g_starts.
bool start_pool(int count) {
  if (!g_starter) {
    g_starter = Highs_create();
    if (!g_starter) return false;
    Highs_setBoolOptionValue(g_starter, "output_flag", false);
  }
  Highs_setIntOptionValue(g_starter, "threads", count);
  return Highs_run(g_starter) != kHighsStatusError;
}

}  // namespace

int ready_pool(int threads) noexcept {
  if (t_pool > 0 && (threads == 0 || threads == t_pool || t_running > 0)) return threads > 0 ? t_pool : 0;
  if (t_running > 0) return threads;  // not known, and not to be restarted: as before
  const int want = threads > 0 ? threads : automatic_count();
  std::lock_guard<std::mutex> hold(g_starts);
  // A pool left from before (another count, or one not known of) ends
  // first; its threads' head-room comes back.
  Highs_resetGlobalScheduler(1);
  t_pool = 0;
  const int count = 1 + startable(want - 1);
  if (!start_pool(count)) return threads;  // HiGHS starts it at the run, as it would anyway
  t_pool = count;
  return threads > 0 || count < want ? count : 0;
}

std::unique_lock<std::mutex> hold_thread_starts() { return std::unique_lock<std::mutex>(g_starts); }

void destroy_highs(void *highs) noexcept {
  Highs_destroy(highs);
  t_pool = 0;
}

PoolInUse::PoolInUse() { ++t_running; }
PoolInUse::~PoolInUse() { --t_running; }

}  // namespace vrx
