// The model's entry lock: a recursive lock with the interface of
// std::recursive_mutex's lock and unlock (usable with std::lock_guard and
// std::unique_lock).
//
// A std::mutex with the holding thread and its depth beside it: a thread
// that already holds the lock only counts.  owner_ is written only by the
// holder, so a thread finds its own id there only while it holds the lock;
// depth_ is touched by the holder alone.
//
// It is taken only on a model the caller holds pinned (boundary/handles.hpp),
// so never in memory that went back to the system.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vrx {

class EntryMutex {
 public:
  EntryMutex() = default;
  EntryMutex(const EntryMutex &) = delete;
  EntryMutex &operator=(const EntryMutex &) = delete;

  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    mu_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }

  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mu_.unlock();
  }

 private:
  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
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
