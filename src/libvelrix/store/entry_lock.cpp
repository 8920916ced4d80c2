// The entry lock's contended path (store/entry_lock.hpp): a short spin, then
// sleeping until an unlock wakes one sleeper.
#include "store/entry_lock.hpp"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vrx {

namespace {

void sleep_while(std::atomic<std::uint32_t> &word, std::uint32_t value) noexcept {
#if defined(__linux__)
  // Returns at once when the word no longer holds the value; spurious
  // wake-ups are fine, the caller looks again.
  syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAIT_PRIVATE, value,
          nullptr, nullptr, 0);
#else
  word.wait(value, std::memory_order_relaxed);
#endif
}

void wake(std::atomic<std::uint32_t> &word) noexcept {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
          nullptr, 0);
#else
  word.notify_one();
#endif
}

}  // namespace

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
  while (state_.exchange(2, std::memory_order_acquire) != 0) sleep_while(state_, 2);
}

void EntryMutex::wake_one() noexcept { wake(state_); }

}  // namespace vrx
