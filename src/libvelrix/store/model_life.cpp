// Model life cycle: creation, copies, the model's environment, freeing.
#include <new>
#include <string>

#include "env/env.hpp"
#include "store/model.hpp"
#include "optimize/optimize.hpp"

using namespace vrx;

namespace {

int env_fail(VRXenv *env, int code, const char *text) {
  if (env_registry().contains(env)) env->errormsg = text;
  return code;
}

void free_model(VRXmodel *m) {
  model_registry().remove(m);
  free_optimization_envs(m);
  // The environment belongs to the model; it is checked all the same, in
  // case a caller freed it through VRXgetenv.
  if (env_registry().contains(m->env)) {
    VRXsetlogcallbackfuncenv(m->env, nullptr, nullptr);
    delete_env(m->env);
  }
  delete m;
}

}  // namespace

extern "C" {

VRX_API int VRXnewmodel(VRXenv *env, VRXmodel **modelP, const char *Pname,
                        int numvars, double *obj, double *lb, double *ub,
                        char *vtype, char **varnames) {
  if (modelP) *modelP = nullptr;
  if (!env) return VRX_ERROR_NULL_ARGUMENT;
  if (!env_registry().contains(env)) return VRX_ERROR_INVALID_ARGUMENT;
  if (!env->started)
    return env_fail(env, VRX_ERROR_INVALID_ARGUMENT, "Environment has not been started");
  if (!modelP) return env_fail(env, VRX_ERROR_NULL_ARGUMENT, "No place for the new model");
  VRXmodel *m = new (std::nothrow) _VRXmodel();
  if (!m) return env_fail(env, VRX_ERROR_OUT_OF_MEMORY, "Out of memory");
  int rc = guarded(m, [&] {
    return add_columns(m, numvars, 0, nullptr, nullptr, nullptr, obj, lb, ub,
                       vtype, varnames);
  });
  if (rc) {
    env_fail(env, rc, m->errormsg.c_str());
    delete m;
    return rc;
  }
  try {
    m->s.modelname = Pname ? Pname : "";
    update_model(m);  // the initial variables are the committed state
    m->env = clone_env(env);
    m->env->owned = true;
    model_registry().add(m);
  } catch (const std::bad_alloc &) {
    if (m->env) delete_env(m->env);
    delete m;
    return env_fail(env, VRX_ERROR_OUT_OF_MEMORY, "Out of memory");
  }
  *modelP = m;
  return 0;
}

VRX_API void VRXfreemodel(VRXmodel *model) {
  if (check_model(model)) return;
  free_model(model);
}

VRX_API VRXenv *VRXgetenv(VRXmodel *model) {
  if (check_model(model)) return nullptr;
  return model->env;
}

VRX_API int VRXsetlogcallbackfunc(VRXmodel *model, VRXlogcallback cb,
                                  void *userdata) {
  if (int rc = check_model(model)) return rc;
  return guarded(model, [&]() -> int {
    return VRXsetlogcallbackfuncenv(model->env, cb, userdata);
  });
}

VRX_API int VRXcopymodeltoenv(VRXmodel *model, VRXenv *targetenv,
                              VRXmodel **copyP) {
  if (copyP) *copyP = nullptr;
  if (int rc = check_model(model)) return rc;
  if (!copyP) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No place for the copy");
  if (targetenv && !env_registry().contains(targetenv))
    return fail(model, VRX_ERROR_INVALID_ARGUMENT, "Invalid target environment");
  VRXmodel *c = new (std::nothrow) _VRXmodel(*model);
  if (!c) return fail(model, VRX_ERROR_OUT_OF_MEMORY, "Out of memory");
  c->env = clone_env(targetenv ? targetenv : model->env);
  c->env->owned = true;
  model_registry().add(c);
  *copyP = c;
  return 0;
}

}  // extern "C"
