// Live-handle registry: every environment and model the library hands out is
// recorded here, so a null, freed or foreign pointer is recognised and refused
// instead of being dereferenced.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

#include "solverapi/velrix_c.h"

namespace vrx {

template <class T>
class HandleRegistry {
 public:
  void add(T *p) {
    std::lock_guard<std::mutex> lock(mu_);
    live_.insert(p);
  }
  void remove(T *p) {
    std::lock_guard<std::mutex> lock(mu_);
    live_.erase(p);
  }
  bool contains(const T *p) const {
    if (!p) return false;
    std::lock_guard<std::mutex> lock(mu_);
    return live_.count(const_cast<T *>(p)) != 0;
  }

 private:
  mutable std::mutex mu_;
  std::unordered_set<T *> live_;
};

HandleRegistry<VRXenv> &env_registry();
HandleRegistry<VRXmodel> &model_registry();

// Static texts answered for handles the library does not know.
inline constexpr const char *kNullEnvText = "No environment (null pointer)";
inline constexpr const char *kInvalidEnvText = "Invalid environment";
inline constexpr const char *kNullModelText = "No model (null pointer)";
inline constexpr const char *kInvalidModelText = "Invalid model";

}  // namespace vrx
