// Last-error texts of environments and models.
#include "env/env.hpp"
#include "store/model.hpp"

extern "C" {

// The text stays in the environment's own string, so the pointer is good only until errormsg next
// changes or the environment goes.
VRX_API const char *VRXgeterrormsg(VRXenv *env) {
  return vrx::guard_env(env, [&]() -> const char * {
    if (!env) return vrx::kNullEnvText;
    if (!vrx::env_registry().contains(env)) return vrx::kInvalidEnvText;
    return env->errormsg.c_str();
  });
}

VRX_API const char *VRXgetmerrormsg(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> const char * {
    // The registry refuses null too; testing it first only picks the more exact text.
    if (!model) return vrx::kNullModelText;
    if (!vrx::model_registry().contains(model)) return vrx::kInvalidModelText;
    return model->errormsg.c_str();
  });
}

}  // extern "C"
