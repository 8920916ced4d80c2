// Live-handle registry: every environment, model and job handle the library
// hands out is recorded here, so a null, freed or foreign pointer is
// recognised and refused instead of being dereferenced.
//
// The objects behind handles live in slots that are never handed out twice
// (boundary/handle_slots.hpp): a freed handle's memory goes back, its address
// is never a later handle's, so a freed handle is refused however many
// handles were made since.
//
// Pins keep a handle's object in place while a call works on it: a call
// pins the handle (the registry's check and the count's increment in one
// step, refused once the handle is freed), takes the object's lock, and
// unpins after letting go of the lock.  The registry holds one pin of its
// own while the handle is live; the free takes the handle out of the
// registry (no pin is given from then on), empties the object and lets go
// of that pin.  Whoever lets go of the last pin destroys the object and
// gives its slot back, so no call ever takes a lock, or reads anything, in
// memory that went back to the system.  A call on a handle that another
// thread frees at the same moment either runs before the free or is
// refused: the object's own lock and its `live` flag, cleared by the free
// under that lock, decide which.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "boundary/handle_slots.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

#ifdef VIVAZADE_TESTING
// Test hook (testing/velrix_test.h): a pause of the given length after each
// look-up of a handle, before the call goes on with what it found (0: none).
void set_handle_check_pause(int microseconds) noexcept;
void pause_after_handle_check() noexcept;
#else
inline void pause_after_handle_check() noexcept {}
#endif

// The pins of a handle's object (see above).  A copy of the object starts
// with none.
struct HandlePins {
  mutable std::atomic<std::uint32_t> n{0};
  HandlePins() = default;
  HandlePins(const HandlePins &) {}
  HandlePins &operator=(const HandlePins &) { return *this; }
};

template <class T>
class HandleRegistry {
 public:
  // Records a new handle, with the registry's pin.
  void add(T *p) {
    p->pins.n.store(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mu_);
    live_.insert(p);
  }
  // Takes a handle that is being freed out of the registry: true for a live
  // one, whose registry pin the caller now holds and lets go of (unpin)
  // once it has emptied the object; false when it was not live.
  bool retire(T *p) noexcept {
    std::lock_guard<std::mutex> lock(mu_);
    return live_.erase(p) != 0;
  }
  // A pin on a live handle, to be let go of with unpin; false (no pin) for
  // null and for a handle that is not live.
  bool pin(const T *p) {
    if (!p) return false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!live_.count(const_cast<T *>(p))) return false;
      p->pins.n.fetch_add(1, std::memory_order_relaxed);
    }
    pause_after_handle_check();
    return true;
  }
  // Whether the handle is live.  Says nothing about the moment after: only
  // a pin keeps the object in place.
  bool contains(const T *p) const {
    if (!p) return false;
    bool found;
    {
      std::lock_guard<std::mutex> lock(mu_);
      found = live_.count(const_cast<T *>(p)) != 0;
    }
    pause_after_handle_check();
    return found;
  }

 private:
  mutable std::mutex mu_;
  std::unordered_set<T *> live_;
};

// One more pin on an object the caller holds pinned already.
template <class T>
void pin_again(T *p) noexcept {
  p->pins.n.fetch_add(1, std::memory_order_relaxed);
}

// Lets go of a pin; the last one destroys the object and gives its slot
// back.
template <class T>
void unpin(T *p) noexcept {
  if (p->pins.n.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy_in_slot(p);
}

// A pin held for a scope: the handle's own when it is live, none otherwise.
template <class T>
class Pinned {
 public:
  Pinned(HandleRegistry<T> &registry, const T *p)
      : p_(registry.pin(p) ? const_cast<T *>(p) : nullptr) {}
  ~Pinned() {
    if (p_) unpin(p_);
  }
  Pinned(const Pinned &) = delete;
  Pinned &operator=(const Pinned &) = delete;
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T *p_;
};

// A lock that copies as a fresh, unlocked lock, so the objects holding one
// keep their copy constructors.
struct CopyableLock {
  std::recursive_mutex mu;
  CopyableLock() = default;
  CopyableLock(const CopyableLock &) {}
  CopyableLock &operator=(const CopyableLock &) { return *this; }
};

HandleRegistry<VRXenv> &env_registry();
HandleRegistry<VRXmodel> &model_registry();
HandleRegistry<VRXbatch> &batch_registry();

// Static texts answered for handles the library does not know.
inline constexpr const char *kNullEnvText = "No environment (null pointer)";
inline constexpr const char *kInvalidEnvText = "Invalid environment";
inline constexpr const char *kNullModelText = "No model (null pointer)";
inline constexpr const char *kInvalidModelText = "Invalid model";

}  // namespace vrx
