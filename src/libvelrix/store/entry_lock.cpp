// The entry lock's plain path (store/entry_lock.hpp): the compare-and-swap,
// a short spin, then sleeping until an unlock wakes one sleeper; granting
// and revoking the bias.
#include "store/entry_lock.hpp"

#include <thread>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VRX_ENTRY_LOCK_PLAIN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VRX_ENTRY_LOCK_PLAIN 1
#endif

#if defined(__linux__)
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace vrx {

namespace {

// Sleeps while the word holds the value, at most `ns` nanoseconds when given.
void sleep_while(std::atomic<std::uint32_t> &word, std::uint32_t value, long ns = 0) noexcept {
#if defined(__linux__)
  // Returns at once when the word no longer holds the value; spurious
  // wake-ups are fine, the caller looks again.
  const timespec limit{0, ns};
  syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAIT_PRIVATE, value,
          ns ? &limit : nullptr, nullptr, 0);
#else
  if (ns) {
    std::this_thread::yield();
    return;
  }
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

#if defined(__linux__) && !defined(VRX_ENTRY_LOCK_PLAIN)
long membarrier(int cmd) noexcept { return syscall(__NR_membarrier, cmd, 0, 0); }

// Whether this process can make every one of its threads pass a memory
// barrier: the kernel offers the expedited private membarrier, this process
// is registered for it, and one call works.  Asked once per process.
bool asymmetric_fence_works() noexcept {
  static const bool works = [] {
    const long cmds = membarrier(MEMBARRIER_CMD_QUERY);
    return cmds >= 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
           (cmds & MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) &&
           membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
           membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
  }();
  return works;
}

// The heavy half of the fence: returns once every running thread of the
// process has passed a full memory barrier.  It worked when the bias was
// granted and the registration holds for the life of the process, so a
// failure can only be passing (out of kernel memory): it is tried again,
// since going on without the barrier could let two threads in.
void every_thread_fence() noexcept {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  while (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0) {
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
}
#else
bool asymmetric_fence_works() noexcept { return false; }
void every_thread_fence() noexcept { std::atomic_thread_fence(std::memory_order_seq_cst); }
#endif

}  // namespace

void EntryMutex::lock_plain(const void *me) noexcept {
  std::uint32_t c = 0;
  if (!state_.compare_exchange_strong(c, 1, std::memory_order_acquire,
                                      std::memory_order_relaxed))
    lock_contended();
  // Held: the bias changes only here, under the plain lock.
  const void *b = bias_.load(std::memory_order_relaxed);
  if (b && b != me) {
    revoke_bias();
  } else if (!b && !revoked_.load(std::memory_order_relaxed) && asymmetric_fence_works()) {
    bias_.store(me, std::memory_order_relaxed);  // this thread's next entry is biased
  }
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 1;
  biased_ = false;
}

void EntryMutex::revoke_bias() noexcept {
  revoked_.store(1, std::memory_order_relaxed);
  every_thread_fence();
  // The biased thread is out, or leaves and then reads revoked_ as 1 (and
  // wakes this thread), or never enters again.
  for (int spin = 0; inside_.load(std::memory_order_acquire) != 0; ++spin) {
    if (spin < 100) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      continue;
    }
    // a timed sleep: a wake that a failed hot entry left to lock() (see
    // enter_biased_only) costs a millisecond at most
    sleep_while(inside_, 1, 1000000);
  }
  bias_.store(nullptr, std::memory_order_relaxed);
}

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

void EntryMutex::wake_revoker() noexcept { wake(inside_); }

}  // namespace vrx
