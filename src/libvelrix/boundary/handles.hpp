// Live-handle registry: every environment and model the library hands out is
// recorded here, so a null, freed or foreign pointer is recognised and refused
// instead of being dereferenced.
//
// Freed handles are retired, not given back to the allocator: their contents
// are released, the small object itself stays in quarantine for the life of
// the process.  So no later handle ever has the address of a freed one, and a
// freed handle is refused however many handles were made since.  What is not
// guaranteed: a call on a handle that another thread frees at the same
// moment either runs before the free or is refused; the object's own lock
// (never destroyed) decides which.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "solverapi/velrix_c.h"

namespace vrx {

template <class T>
class HandleRegistry {
 public:
  void add(T *p) {
    std::lock_guard<std::mutex> lock(mu_);
    live_.insert(p);
  }
  // Forgets a handle whose contents were released and keeps its object out
  // of the allocator's reach for good (see above).
  void retire(T *p) {
    std::lock_guard<std::mutex> lock(mu_);
    quarantine_.reserve(quarantine_.size() + 1);
    live_.erase(p);
    quarantine_.push_back(p);
  }
  bool contains(const T *p) const {
    if (!p) return false;
    std::lock_guard<std::mutex> lock(mu_);
    return live_.count(const_cast<T *>(p)) != 0;
  }

 private:
  mutable std::mutex mu_;
  std::unordered_set<T *> live_;
  std::vector<T *> quarantine_;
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

// Static texts answered for handles the library does not know.
inline constexpr const char *kNullEnvText = "No environment (null pointer)";
inline constexpr const char *kInvalidEnvText = "Invalid environment";
inline constexpr const char *kNullModelText = "No model (null pointer)";
inline constexpr const char *kInvalidModelText = "Invalid model";

}  // namespace vrx
