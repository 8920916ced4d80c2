// The model's entry lock: a recursive lock with the interface of
// std::recursive_mutex's lock and unlock (usable with std::lock_guard and
// std::unique_lock).
//
// A plain lock: taken by a thread that does not hold it, an uncontended
// lock is one compare-and-swap and an unlock one exchange, both inline; a
// thread that already holds the lock only counts.  A thread that finds it
// held by another spins briefly, then sleeps (the atomic's wait, a futex on
// Linux) until the holder's unlock wakes it (store/entry_lock.cpp).
//
// state_: 0 free, 1 held, 2 held and a thread may be sleeping on it.
// owner_ is the holding thread's token (the address of a thread-local
// object), written only by the holder, so a thread reads its own token there
// only while it holds the lock; depth_ is touched by the holder alone.
#pragma once

#include <atomic>
#include <cstdint>

namespace vrx {

class EntryMutex {
 public:
  EntryMutex() = default;
  EntryMutex(const EntryMutex &) = delete;
  EntryMutex &operator=(const EntryMutex &) = delete;

  void lock() noexcept {
    const void *me = self();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    std::uint32_t c = 0;
    if (!state_.compare_exchange_strong(c, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      lock_contended();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }

  void unlock() noexcept {
    if (--depth_ != 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
  }

  // Whether the calling thread holds the lock.
  bool held_by_caller() const noexcept {
    return owner_.load(std::memory_order_relaxed) == self();
  }

 private:
  static const void *self() noexcept {
    [[gnu::tls_model("initial-exec")]] static thread_local char token;
    return &token;
  }
  void lock_contended() noexcept;  // store/entry_lock.cpp

  std::atomic<std::uint32_t> state_{0};
  std::atomic<const void *> owner_{nullptr};
  std::uint32_t depth_ = 0;
};

// The entry lock as a member of objects that copy: a copy gets a fresh,
// unlocked lock.
struct CopyableEntryLock {
  EntryMutex mu;
  CopyableEntryLock() = default;
  CopyableEntryLock(const CopyableEntryLock &) {}
  CopyableEntryLock &operator=(const CopyableEntryLock &) { return *this; }
};

}  // namespace vrx
