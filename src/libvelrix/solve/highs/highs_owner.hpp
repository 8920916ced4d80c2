// Every HiGHS instance and worker pool of the library: the only code that
// creates or frees an instance, or starts or ends a pool.
//
// HiGHS keeps one pool of worker threads per thread that runs it, started
// at that thread's first run; its own C interface's Highs_destroy ends the
// calling thread's pool, whatever runs on it.  Here an instance is freed
// without touching any pool, a thread keeps its pool for as long as it
// lives, and a pool is ended only to start one of another size, never
// while a run on that thread is in progress (a callback may solve, or free,
// another model on the thread of a running solve).
#pragma once

namespace vrx {

// A new HiGHS instance; null when there is no memory for one.
void *new_highs() noexcept;

// Whether the instance keeps matrix entries down to the least magnitude
// HiGHS takes (1e-12; every new instance does), else from its default 1e-9.
void keep_small_entries(void *highs, bool keep) noexcept;

// Frees an instance (null: nothing); every pool stays as it is.
void free_highs(void *highs) noexcept;

// Makes sure this thread has a HiGHS pool that suits a run with this Threads
// setting (0: HiGHS's own count) and returns the count to give HiGHS's
// threads option, or 0 to leave it unset (the pool of this thread serves).
// A pool is started with as many workers as the library could start for
// it, so the count is smaller than asked under a thread limit; during a
// run on this thread the pool stays, and the count is the pool's.
int ready_pool(int threads) noexcept;

// Held while a solve starts threads of its own (a concurrent solve's runs):
// no pool starts meanwhile, so every run's thread is started before the
// runs' pools take what room is left.
class ThreadStarts {
 public:
  ThreadStarts();
  ~ThreadStarts();
  ThreadStarts(const ThreadStarts &) = delete;
  ThreadStarts &operator=(const ThreadStarts &) = delete;

  // Ends this thread's pool when it has workers and no run on this thread
  // uses it, so that their room serves the threads still to start; false
  // when it does not.
  bool end_idle_pool() const noexcept;
};

// Marks a HiGHS run in progress on this thread: its pool must not be ended
// meanwhile.
class PoolInUse {
 public:
  PoolInUse();
  ~PoolInUse();
  PoolInUse(const PoolInUse &) = delete;
  PoolInUse &operator=(const PoolInUse &) = delete;
};

}  // namespace vrx
