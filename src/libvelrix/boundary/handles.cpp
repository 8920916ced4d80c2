#include "boundary/handles.hpp"

namespace vrx {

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
