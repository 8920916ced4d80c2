// HiGHS's worker pool.  HiGHS starts a pool of threads for each thread that
// runs it, at its first run there (and again after an instance is destroyed
// there), and a worker thread it cannot start ends the process.  So the
// library starts the pool itself before a run needs it, with no more
// threads than it could just start: under a thread limit a run goes on
// with fewer threads, down to none besides its own.
#pragma once

#include <mutex>

namespace vrx {

// Makes sure this thread has a HiGHS pool that suits a run with this Threads
// setting (0: HiGHS's own count) and returns the count to give HiGHS's
// threads option, or 0 to leave it unset (the pool of this thread serves).
// The count is smaller than asked when no more threads could be started.
int ready_pool(int threads) noexcept;

// Held while the library starts a thread of its own, so that the head-room
// a pool start has just found is not taken meanwhile.
std::unique_lock<std::mutex> hold_thread_starts();

// Highs_destroy, which also ends the calling thread's HiGHS pool.
void destroy_highs(void *highs) noexcept;

// Marks a HiGHS run in progress on this thread: its pool must not be
// restarted meanwhile (a callback may solve another model there).
class PoolInUse {
 public:
  PoolInUse();
  ~PoolInUse();
  PoolInUse(const PoolInUse &) = delete;
  PoolInUse &operator=(const PoolInUse &) = delete;
};

}  // namespace vrx
