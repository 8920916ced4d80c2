// Live-handle registry: every environment and model the library hands out is
// recorded here, so a null, freed or foreign pointer is recognised and refused
// instead of being dereferenced.
//
// The objects behind handles live in slots that are never handed out twice
// (boundary/handle_slots.hpp): a freed handle's memory goes back, its address
// is never a later handle's, so a freed handle is refused however many
// handles were made since.  What is not guaranteed: a call on a handle that
// another thread frees at the same moment either runs before the free or is
// refused; the object's own lock (left unlocked by the free, never reused)
// decides which.
#pragma once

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

template <class T>
class HandleRegistry {
 public:
  void add(T *p) {
    std::lock_guard<std::mutex> lock(mu_);
    live_.insert(p);
  }
  // Forgets a handle that is being freed (its slot is never reused).
  void retire(T *p) noexcept {
    std::lock_guard<std::mutex> lock(mu_);
    live_.erase(p);
  }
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
