// The worker threads of a HiGHS pool, started by the library before HiGHS
// asks for them.  HiGHS starts a pool's workers one after another and ends
// the process when one fails to start after the first has; so its thread
// starts are served from threads the library has already started and that
// wait to be handed HiGHS's work (HiGHS's own reference to pthread_create
// is pointed here once), and HiGHS is asked for no more workers than wait.
// Only solve/highs/highs_owner.cpp uses this.
#pragma once

#include <cstddef>
#include <vector>

namespace vrx {

class LentThreads {
 public:
  // Starts up to `n` waiting threads; fewer when no more can be started.
  // Until the object goes, HiGHS's thread starts on this thread take them.
  explicit LentThreads(int n) noexcept;
  // Joins the threads HiGHS did not take.
  ~LentThreads();
  LentThreads(const LentThreads &) = delete;
  LentThreads &operator=(const LentThreads &) = delete;

  // How many threads wait (or were taken by HiGHS).
  int count() const { return static_cast<int>(waiting_.size()); }
  // False where HiGHS's thread starts cannot be served this way (another
  // platform, or HiGHS's reference not found): count() is then 0.
  static bool available() noexcept;

  struct Waiting;
  // Hands HiGHS's next thread start to a waiting thread; false when none
  // is left.
  bool lend(void *id, void *(*fn)(void *), void *arg) noexcept;

 private:
  std::vector<Waiting *> waiting_;
  std::size_t taken_ = 0;  // handed to HiGHS, in order
};

#ifdef VIVAZADE_TESTING
// Test hooks: threads started for HiGHS pools so far, by the library or by
// HiGHS itself; HiGHS's thread starts left to HiGHS (available() false)
// while `on`, as where its references are not found.
long pool_threads_started() noexcept;
void force_pool_fallback(bool on) noexcept;
#endif

}  // namespace vrx
