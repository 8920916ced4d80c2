// The entry lock's contended path (store/entry_lock.hpp): a short spin,
// then sleeping until an unlock wakes one sleeper.
#include "store/entry_lock.hpp"

namespace vrx {

void EntryMutex::lock_contended() noexcept {
  // A holder about to leave: a short spin takes the lock without sleeping.
  for (int spin = 0; spin < 100; ++spin) {
    std::uint32_t c = state_.load(std::memory_order_relaxed);
    if (c == 0 && state_.compare_exchange_weak(c, 1, std::memory_order_acquire,
                                               std::memory_order_relaxed))
      return;
    if (c == 2) break;  // others sleep already: join them
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Marked 2 ("a thread may sleep"), so the holder's unlock wakes one; a
  // thread that takes the lock this way keeps the mark, since others may
  // still sleep.
  while (state_.exchange(2, std::memory_order_acquire) != 0)
    state_.wait(2, std::memory_order_relaxed);
}

}  // namespace vrx
