// A stress check of the model's entry lock (store/entry_lock.hpp) at the
// moment its bias is revoked: per round a fresh lock, taken first by one
// thread (so that it is biased to it), which then keeps entering through its
// bias in both ways the library does (lock/unlock and the hot entry) while a
// second thread arrives and takes it too.  Inside, each thread marks itself
// present and adds to a plain counter.
#include <atomic>
#include <memory>
#include <thread>

#include "boundary/guard.hpp"
#include "store/entry_lock.hpp"
#include "testing/velrix_test.h"

namespace {

struct Round {
  vrx::EntryMutex mu;
  long long counter = 0;           // changed only under the lock
  std::atomic<int> present{0};
  std::atomic<int> overlaps{0};
  std::atomic<bool> started{false};

  void inside() noexcept {
    if (present.fetch_add(1, std::memory_order_relaxed) != 0)
      overlaps.fetch_add(1, std::memory_order_relaxed);
    // a read and a write apart, so that two threads inside lose a count
    const long long c = counter;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    counter = c + 1;
    present.fetch_sub(1, std::memory_order_relaxed);
  }
  void locked() noexcept {
    mu.lock();
    inside();
    mu.unlock();
  }
};

}  // namespace

VRX_API int vrx_entry_lock_test(int rounds, int iters, int *biasedP, size_t *countP,
                                int *overlapsP) {
  return vrx::guard([&]() -> int {
    if (rounds < 0 || iters < 0 || !biasedP || !countP || !overlapsP)
      return VRX_ERROR_INVALID_ARGUMENT;
    int biased = 0, overlaps = 0;
    size_t count = 0, entries = 0;
    for (int r = 0; r < rounds; ++r) {
      auto round = std::make_unique<Round>();
      Round &t = *round;
      std::atomic<bool> done{false};
      std::thread second([&t, &done, iters] {
        while (!t.started.load(std::memory_order_acquire)) std::this_thread::yield();
        for (int i = 0; i < iters; ++i) t.locked();
        done.store(true, std::memory_order_release);
      });
      t.locked();  // the bias goes to this thread
      biased += t.mu.biased_to_caller() ? 1 : 0;
      t.started.store(true, std::memory_order_release);
      // until the second thread is through (and at least iters times)
      size_t own = 1;
      for (int i = 0; i < iters || !done.load(std::memory_order_acquire); ++i, ++own) {
        if (i % 2 == 0) {
          t.locked();
        } else if (t.mu.enter_biased_only()) {
          t.inside();
          if (!t.mu.leave_biased()) t.mu.wake_revoker();
        } else {
          t.locked();
        }
      }
      second.join();
      entries += own + static_cast<size_t>(iters);
      count += static_cast<size_t>(t.counter);
      overlaps += t.overlaps.load();
    }
    if (count != entries) return VRX_ERROR_INTERNAL;  // an entry was lost
    *biasedP = biased;
    *countP = count;
    *overlapsP = overlaps;
    return 0;
  });
}
