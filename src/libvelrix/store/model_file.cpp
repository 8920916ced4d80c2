// Reading a model from a file: not available in this build of the store.
#include "env/env.hpp"
#include "store/model.hpp"

extern "C" {

VRX_API int VRXreadmodel(VRXenv *env, const char *filename, VRXmodel **modelP) {
  return vrx::guard_env(env, [&]() -> int {
    if (modelP) *modelP = nullptr;
    int code;
    if (!vrx::env_ok(env, &code)) return code;
    if (!filename) return vrx::set_error(env, VRX_ERROR_NULL_ARGUMENT, "No file name given");
    return vrx::set_error(env, VRX_ERROR_NOT_SUPPORTED,
                          std::string("Unable to read model file '") + filename +
                              "': reading model files is not supported by this library");
  });
}

}  // extern "C"
