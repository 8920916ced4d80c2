// The model's entry lock: a recursive lock with the interface of
// std::recursive_mutex's lock and unlock (usable with std::lock_guard and
// std::unique_lock).  A std::mutex underneath, with the holding thread and
// its depth beside it, so that a thread can ask whether it holds the lock
// (a free from inside a call on the same model keeps the model's slot).
//
// owner_ is the holding thread's token (the address of a thread-local
// object), written only by the holder, so a thread reads its own token there
// only while it holds the lock; depth_ is touched by the holder alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vrx {

class EntryMutex {
 public:
  EntryMutex() = default;
  EntryMutex(const EntryMutex &) = delete;
  EntryMutex &operator=(const EntryMutex &) = delete;

  void lock() {
    const void *me = self();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    mu_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }

  void unlock() noexcept {
    if (--depth_ != 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    mu_.unlock();
  }

  // Whether the calling thread holds the lock.
  bool held_by_caller() const noexcept {
    return owner_.load(std::memory_order_relaxed) == self();
  }

 private:
  static const void *self() noexcept {
    static thread_local char token;
    return &token;
  }

  std::mutex mu_;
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
