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

#include <cstddef>

namespace vrx {

// A new HiGHS instance, with HiGHS's own options; null when there is no
// memory for one.
void *new_highs() noexcept;

// The floor on matrix entries (HiGHS's small_matrix_value: HiGHS drops every
// entry of the constraint matrix or the Hessian of magnitude at or below it)
// that keeps `n` entries: `floor` (the floor other entries of the same model
// need; HiGHS's default, default_entry_floor(), for the first) where none
// lies above HiGHS's least floor (1e-12) and at or below `floor`, else half
// the smallest such entry, never below the least.  HiGHS's presolve reads
// the option as a tolerance too, so a model without such entries keeps
// HiGHS's own value, and one with them moves it no further than they need.
// Entries at or below the least are the loader's (solve/highs/tiny_terms.hpp).
double entry_floor(const double *values, std::size_t n, double floor) noexcept;
double default_entry_floor() noexcept;  // HiGHS's default (1e-9)
double least_entry_floor() noexcept;    // HiGHS's least (1e-12)
// Gives a fresh instance the floor its model's `n` entries need (nothing
// where they need HiGHS's default).
void fit_entry_floor(void *highs, const double *values, std::size_t n) noexcept;

// Frees an instance (null: nothing); every pool stays as it is.
void free_highs(void *highs) noexcept;

// Whether HiGHS's barrier works in its pool (HiPO, where HiGHS finds it)
// rather than in the run's thread alone (IPX); asked of HiGHS once.
bool barrier_uses_pool() noexcept;

// Makes sure this thread has a HiGHS pool that suits a run with this Threads
// setting (0: HiGHS's own count) and returns the count to give HiGHS's
// threads option, or 0 to leave it unset (the pool of this thread serves).
// A pool is started with as many workers as the library could start for
// it, so the count is smaller than asked under a thread limit.  Its exits:
//
//   this thread                                    returns             pool
//   1 works in a HiGHS pool (a run's events)       its count, or 0     as it is
//   2 has a pool of the count asked, or one        its count           as it is
//     started for this setting (fewer threads)
//   3 runs HiGHS with a pool of another count      the pool's count    as it is
//   4 runs HiGHS without a pool (its start failed) 1                   HiGHS's own, no worker
//   5 has none or another, and no run uses it      the count started   ended, and started
//   6 as 5, but no pool could be started           1                   HiGHS's own, no worker
//
// "Or 0" is for Threads 0: HiGHS takes the pool it runs in.  Threads 0 asks
// for HiGHS's own count, half the processors online rounded up, read once
// (HiGHS would read them on every run); so it has that count on every run
// but a nested one, whatever an earlier model on the thread asked, and
// HiGHS is told the count of the pool it finds.  A run without `workers`
// (one whose HiGHS solver works in the run's thread alone: simplex, IPX)
// at Threads 0 takes whatever pool the thread has, and where it has none
// starts a pool of one: a process that solves only such runs has no thread
// idling, which would make every allocation of the run take the
// allocator's locked paths.
int ready_pool(int threads, bool workers = true) noexcept;

// In a child process forked during a HiGHS run on this thread (a callback
// that forked): the run's pool is HiGHS's record only, its workers were
// not copied; starts a pool of the same count in its place, before the run
// goes on or another starts.  Nothing otherwise.
void mend_forked_pool() noexcept;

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

#ifdef VIVAZADE_TESTING
// Test hooks: pools started so far; the threads of HiGHS's pool on this
// thread (0: none); the HiGHS version the pool code was written for and
// the one it runs with (major * 10000 + minor * 100 + patch).
long pool_starts() noexcept;
int pool_size_here() noexcept;
long highs_written_for() noexcept;
long highs_running() noexcept;
#endif

}  // namespace vrx
