// Model life cycle: creation, copies, the model's environment, freeing.
#include <memory>
#include <new>
#include <string>

#include "env/env.hpp"
#include "store/model.hpp"

using namespace vrx;

namespace {

// The environment's text is written under its lock, as another thread may
// free it meanwhile.
int env_fail(VRXenv *env, int code, const char *text) { return set_error(env, code, text); }

// Releases everything the model holds, under its entry lock, which the
// caller holds, with the model pinned by the caller's guard: the object
// goes, with its slot, once that guard and every other call that pinned it
// have let go (boundary/handles.hpp).
void free_model(VRXmodel *m) {
  m->live.store(false, std::memory_order_release);
  const bool registered = model_registry().retire(m);
  if (t_entered_model == m) t_entered_model = nullptr;
  if (t_live_model == m) forget_live_model();
  delete_envs(m->concurrentenvs);
  delete_envs(m->multiobjenvs);
  m->warm.reset();
  // The environment belongs to the model; it is checked all the same, in
  // case a caller freed it through VRXgetenv.
  if (const EnvLock live_env(m->env); live_env) set_log_callback(m->env, nullptr, nullptr);
  delete_env(m->env);
  m->env = nullptr;
  m->s = Store{};
  m->p = Pending{};
  m->n = Committed{};
  m->sol = Solution{};
  m->csc = ColumnIndex{};
  m->varbyname.reset();
  m->rowbyname.reset();
  std::string().swap(m->strbuf);
  std::string().swap(m->errormsg);
  std::vector<std::string>().swap(m->strlistbuf);
  std::vector<int>().swap(m->scratch);
  std::vector<int>().swap(m->slot);
  std::vector<std::vector<std::pair<std::string, double>>>().swap(m->tuneresults);
  if (registered) unpin(m);  // the registry's pin
}

// VRXfreemodel: the contents released under the entry lock.  A free from
// inside another call on the same model (a log callback) leaves the object
// to that call's pin: it still has the lock to unlock.
int free_handle(VRXmodel *model) noexcept {
  return guard_model(model, Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    free_model(model);
    return 0;
  });
}

}  // namespace

extern "C" {

VRX_API int VRXnewmodel(VRXenv *env, VRXmodel **modelP, const char *Pname,
                        int numvars, double *obj, double *lb, double *ub,
                        char *vtype, char **varnames) {
  return vrx::guard_env(env, [&]() -> int {
    if (modelP) *modelP = nullptr;
    if (!env) return VRX_ERROR_NULL_ARGUMENT;
    if (!env_registry().contains(env)) return VRX_ERROR_INVALID_ARGUMENT;
    if (!env->started)
      return env_fail(env, VRX_ERROR_INVALID_ARGUMENT, "Environment has not been started");
    if (!modelP) return env_fail(env, VRX_ERROR_NULL_ARGUMENT, "No place for the new model");
    SlotPtr<VRXmodel> m;
    try {
      m.reset(make_in_slot<_VRXmodel>());
    } catch (const std::bad_alloc &) {
      return env_fail(env, VRX_ERROR_OUT_OF_MEMORY, "Out of memory");
    }
    int rc = guarded(m.get(), [&] {
      return add_columns(m.get(), numvars, 0, nullptr, nullptr, nullptr, obj, lb, ub,
                         vtype, varnames);
    });
    if (rc) return env_fail(env, rc, m->errormsg.c_str());
    try {
      m->s.modelname = Pname ? Pname : "";
      update_model(m.get());  // the initial variables are the committed state
      m->env = clone_env(env);
      m->env->owned = true;
      m->creator = env;
      model_registry().add(m.get());
      m->live.store(true, std::memory_order_release);
    } catch (const std::bad_alloc &) {
      if (m->env) delete_env(m->env);
      return env_fail(env, VRX_ERROR_OUT_OF_MEMORY, "Out of memory");
    }
    *modelP = m.release();
    return 0;
  });
}

VRX_API int VRXfreemodel(VRXmodel *model) {
  return vrx::guard([&]() -> int { return free_handle(model); });
}

VRX_API VRXenv *VRXgetenv(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> VRXenv * {
    if (check_model(model)) return nullptr;
    return model->env;
  });
}

VRX_API int VRXsetlogcallbackfunc(VRXmodel *model, VRXlogcallback cb,
                                  void *userdata) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    set_log_callback(model->env, cb, userdata);
    return 0;
  });
}

VRX_API int VRXcopymodeltoenv(VRXmodel *model, VRXenv *targetenv,
                              VRXmodel **copyP) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (copyP) *copyP = nullptr;
    if (int rc = check_model(model)) return rc;
    if (!copyP) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No place for the copy");
    if (targetenv && !env_registry().contains(targetenv))
      return fail(model, VRX_ERROR_INVALID_ARGUMENT, "Invalid target environment");
    SlotPtr<VRXmodel> c(make_in_slot<_VRXmodel>(*model));
    VRXenv *cenv = clone_env(targetenv ? targetenv : model->env);
    cenv->owned = true;
    c->env = cenv;
    c->creator = targetenv ? targetenv : model->creator;
    try {
      model_registry().add(c.get());
      c->live.store(true, std::memory_order_release);
    } catch (...) {
      delete_env(cenv);
      throw;
    }
    *copyP = c.release();
    return 0;
  });
}

}  // extern "C"
