#include "env.hpp"

namespace vrx {

VRXenv *new_env() {
  auto *env = new _VRXenv();
  env_registry().add(env);
  return env;
}

VRXenv *clone_env(const VRXenv *src) {
  auto *env = new _VRXenv(*src);
  env->errormsg.clear();
  env_registry().add(env);
  return env;
}

void delete_env(VRXenv *env) {
  if (!env) return;
  env_registry().remove(env);
  delete env;
}

}  // namespace vrx
