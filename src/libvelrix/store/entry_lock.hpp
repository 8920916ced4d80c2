// The model's entry lock: a recursive mutex with the interface of
// std::recursive_mutex's lock and unlock (usable with std::lock_guard and
// std::unique_lock), made for the library's hot entry points.
//
// Biased to the thread that uses the model.  Nearly every model is used by
// one thread only, so the first thread that takes the lock keeps it biased
// to itself: from then on that thread enters with plain loads and stores
// (no atomic read-modify-write, no fence instruction) as long as no other
// thread has asked for the lock.  A second thread revokes the bias for good:
// it takes the plain lock, marks the bias revoked, makes every thread of the
// process pass a full memory barrier (the membarrier call, "asymmetric
// fence"), then waits until the biased thread is out; from then on every
// thread, the first one included, takes the plain lock.
//
// Why that excludes: the biased thread enters by  inside_ = 1; (compiler
// fence); read revoked_  and goes on only when revoked_ is 0.  The revoker
// does  revoked_ = 1; membarrier; read inside_.  The membarrier makes the
// biased thread pass a full barrier at some point P while it runs.  If the
// biased thread's store of inside_ = 1 came before P, the revoker's read
// after the call sees it (or the 0 of a later leave, whose release store
// hands the section over); if it came after P, its read of revoked_ comes
// after P too and sees 1, so it leaves without entering.  The biased
// thread's leave,  inside_ = 0; (compiler fence); read revoked_  and a futex
// wake when revoked, pairs the same way with the revoker's sleep on inside_,
// so the revoker never sleeps through it.  Revocation is for good, so a
// thread that reads a stale bias owner finds revoked_ set.
//
// The plain lock: taken by a thread that does not hold it, an uncontended
// lock is one compare-and-swap and an unlock one exchange, both inline; a
// thread that already holds the lock only counts.  A thread that finds it
// held by another spins briefly, then sleeps in the kernel (a futex on
// Linux, the atomic's own wait elsewhere) until the holder's unlock wakes
// it: no busy waiting.  Without the membarrier call (other systems, kernels
// without it, ThreadSanitizer builds, which cannot see that fence) no lock is
// ever biased.
//
// state_: 0 free, 1 held, 2 held and a thread may be sleeping on it.
// owner_ is the holding thread's token (the address of a thread-local
// object), written only by the holder, so a thread reads its own token there
// only while it holds the lock; depth_ and biased_ (how the holder entered)
// are touched by the holder alone.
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
    if (bias_.load(std::memory_order_relaxed) == me && enter_biased()) {
      owner_.store(me, std::memory_order_relaxed);
      depth_ = 1;
      biased_ = true;
      return;
    }
    lock_plain(me);
  }

  void unlock() noexcept {
    if (--depth_ != 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    if (biased_) {
      inside_.store(0, std::memory_order_release);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (revoked_.load(std::memory_order_relaxed)) wake_revoker();
      return;
    }
    if (state_.exchange(0, std::memory_order_release) == 2) wake_one();
  }

  // For hot paths that call nothing while they hold the lock and do not
  // nest: enter through this thread's bias.  False, with nothing held, when
  // the lock is not biased to this thread, is held by it already, or the bias
  // was revoked; the caller then takes lock(), which also wakes a revoker
  // waiting for this thread.  True: held until leave_biased(), which answers
  // false when wake_revoker() is due.  No owner is recorded: nothing inside
  // asks.
  bool enter_biased_only() noexcept {
    const void *me = self();
    if (bias_.load(std::memory_order_relaxed) != me ||
        owner_.load(std::memory_order_relaxed) == me)
      return false;
    inside_.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!revoked_.load(std::memory_order_relaxed)) return true;
    inside_.store(0, std::memory_order_release);
    return false;
  }
  bool leave_biased() noexcept {
    inside_.store(0, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return !revoked_.load(std::memory_order_relaxed);
  }
  void wake_revoker() noexcept;

  // Whether the calling thread holds the lock (taken by lock()).
  bool held_by_caller() const noexcept {
    return owner_.load(std::memory_order_relaxed) == self();
  }

  // Whether the calling thread would enter without an atomic instruction
  // (tests and benchmarks).
  bool biased_to_caller() const noexcept {
    return bias_.load(std::memory_order_relaxed) == self() &&
           !revoked_.load(std::memory_order_relaxed);
  }

 private:
  static const void *self() noexcept {
    [[gnu::tls_model("initial-exec")]] static thread_local char token;
    return &token;
  }
  // The biased thread's entry: true when inside, false (and out again) when
  // the bias was revoked.
  bool enter_biased() noexcept {
    inside_.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the light half of the fence
    if (!revoked_.load(std::memory_order_relaxed)) return true;
    inside_.store(0, std::memory_order_release);
    wake_revoker();
    return false;
  }
  // store/entry_lock.cpp
  void lock_plain(const void *me) noexcept;  // the plain lock; grants or revokes the bias
  void lock_contended() noexcept;
  void revoke_bias() noexcept;
  void wake_one() noexcept;

  std::atomic<std::uint32_t> state_{0};
  std::atomic<const void *> owner_{nullptr};
  std::uint32_t depth_ = 0;
  bool biased_ = false;
  std::atomic<const void *> bias_{nullptr};  // the thread the lock is biased to
  std::atomic<std::uint32_t> revoked_{0};    // 1: no bias, for good
  std::atomic<std::uint32_t> inside_{0};     // 1: the biased thread enters or holds it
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
