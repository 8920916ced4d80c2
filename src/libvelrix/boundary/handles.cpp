/*
 * Holds one registry for each kind of handle, built on the first call that asks for it, so static
 * initialisation order across source files does not matter. Testing builds also keep the length of
 * the pause after a look-up here.
 */
#include "boundary/handles.hpp"

#ifdef VIVAZADE_TESTING
#include <atomic>
#include <chrono>
#include <thread>
#endif

namespace vrx {

#ifdef VIVAZADE_TESTING
namespace {
std::atomic<int> check_pause{0};  // microseconds
}  // namespace

void set_handle_check_pause(int microseconds) noexcept { check_pause.store(microseconds); }

void pause_after_handle_check() noexcept {
  if (const int us = check_pause.load(std::memory_order_relaxed); us > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}
#endif

HandleRegistry<VRXenv> &env_registry() {
  static HandleRegistry<VRXenv> registry;
  return registry;
}

HandleRegistry<VRXmodel> &model_registry() {
  static HandleRegistry<VRXmodel> registry;
  return registry;
}

HandleRegistry<VRXbatch> &batch_registry() {
  static HandleRegistry<VRXbatch> registry;
  return registry;
}

}  // namespace vrx
