// Environment objects: creation, copies, the last error text, typed
// parameter reads, and the C functions of the environment life cycle.
#include "env/env.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "env/manager.hpp"
#include "env/params.hpp"
#include "env/paramtable.hpp"

namespace vrx {

namespace {

std::vector<ParamValue> default_values() {
  std::vector<ParamValue> v(param_count());
  for (int i = 0; i < param_count(); ++i) {
    const ParamSpec &p = param_spec(i);
    v[i].i = p.idef;
    v[i].d = p.ddef;
    v[i].s = p.sdef;
  }
  return v;
}

// Runs `read` on the value of a parameter of that type (false: none).
template <class F>
bool read_value(const VRXenv *env, const char *name, ParamType type, F &&read) {
  const int i = param_index(name);
  if (i < 0 || param_spec(i).type != type) return false;
  const EnvLock hold(env);
  if (!hold || i >= static_cast<int>(env->params.size())) return false;
  read(env->params[i]);
  return true;
}

}  // namespace

namespace {

// Hands out an environment: freed instead when it cannot be recorded.
VRXenv *register_env(SlotPtr<VRXenv> env) {
  env->live = true;
  env_registry().add(env.get());  // may throw; the environment is then freed
  return env.release();
}

}  // namespace

VRXenv *new_env() {
  SlotPtr<VRXenv> env(make_in_slot<_VRXenv>());
  env->params = default_values();
  return register_env(std::move(env));
}

VRXenv *clone_env(const VRXenv *src) {
  std::optional<EnvLock> hold(std::in_place, src);
  if (!*hold) throw EnvFreedMeanwhile();
  SlotPtr<VRXenv> env(make_in_slot<_VRXenv>(*src));
  hold.reset();
  env->errormsg.clear();
  env->logcb = nullptr;
  env->loguserdata = nullptr;
  env->owned = false;
  return register_env(std::move(env));
}

void delete_env(VRXenv *env) {
  if (!env || !env_registry().retire(env)) return;  // the registry's pin is now ours
  delete_envs(env->tune.envs);
  {
    std::lock_guard<std::recursive_mutex> hold(env->lock.mu);
    env->live = false;
    std::vector<ParamValue>().swap(env->params);
    std::string().swap(env->errormsg);
    env->logfile.reset();
    env->logcb = nullptr;
    env->loguserdata = nullptr;
    std::vector<VRXenv *>().swap(env->tune.envs);
  }
  unpin(env);  // the slot goes back once no call holds the environment pinned
}

bool env_ok(const VRXenv *env, int *code) {
  if (!env) {
    *code = VRX_ERROR_NULL_ARGUMENT;
    return false;
  }
  if (!env_registry().contains(env)) {
    *code = VRX_ERROR_INVALID_ARGUMENT;
    return false;
  }
  return true;
}

void delete_envs(std::vector<VRXenv *> &envs) {
  for (VRXenv *e : envs) delete_env(e);
  envs.clear();
}

int set_error(VRXenv *env, int code, std::string text) {
  const EnvLock hold(env);
  if (hold) env->errormsg = std::move(text);
  return code;
}

void note_env_failure(VRXenv *env, int code, const char *text) noexcept {
  try {
    set_error(env, code, text);
  } catch (...) {
  }
}

int int_param(const VRXenv *env, const char *name) {
  int out = 0;
  read_value(env, name, ParamType::Int, [&](const ParamValue &v) { out = v.i; });
  return out;
}

double dbl_param(const VRXenv *env, const char *name) {
  double out = 0.0;
  read_value(env, name, ParamType::Dbl, [&](const ParamValue &v) { out = v.d; });
  return out;
}

std::string str_param(const VRXenv *env, const char *name) {
  std::string out;
  read_value(env, name, ParamType::Str, [&](const ParamValue &v) { out = v.s; });
  return out;
}

void reset_params(VRXenv *env) {
  std::vector<ParamValue> fresh = default_values();
  std::shared_ptr<LogFile> closing;
  const EnvLock hold(env);
  if (!hold) return;  // freed meanwhile
  env->params.swap(fresh);
  closing.swap(env->logfile);
}

void set_log_callback(VRXenv *env, VRXlogcallback cb, void *userdata) {
  std::lock_guard<std::recursive_mutex> hold(env->lock.mu);
  env->logcb = cb;
  env->loguserdata = cb ? userdata : nullptr;
}

}  // namespace vrx

namespace {

// Remote solving is not part of this library: an environment configured
// for a compute server, a cloud host or a remote job manager cannot start.
int refuse_remote(VRXenv *env) {
  using vrx::str_param;
  if (!str_param(env, "ComputeServer").empty() || !str_param(env, "CSRouter").empty())
    return vrx::set_error(env, VRX_ERROR_NETWORK,
                          "Unable to connect to the compute server: remote solving is "
                          "not available in this library");
  // A job manager given as an absolute path is the local job store there;
  // a PostgreSQL URI is the job service on that database.
  const std::string manager = str_param(env, "CSManager");
  if (const std::string why = vrx::malformed_manager(manager); !why.empty())
    return vrx::set_error(env, VRX_ERROR_INVALID_ARGUMENT,
                          "The job manager (CSManager) is malformed: " + why + "; give " +
                              vrx::kManagerForms);
  const bool known_manager = manager.empty() || manager[0] == '/' || vrx::is_database_uri(manager);
  if (!str_param(env, "CloudHost").empty() || !known_manager ||
      !str_param(env, "CSAPIAccessID").empty())
    return vrx::set_error(env, VRX_ERROR_CLOUD,
                          "Unable to reach the cloud or job manager service: remote "
                          "solving is not available in this library");
  return 0;
}

// The remote-solving arguments of the creation call, stored as the
// parameters they stand for.
int apply_remote_args(VRXenv *env, const char *server, const char *router,
                      const char *password, const char *group, int priority,
                      int idletimeout, const char *cloudaccessid) {
  const std::pair<const char *, const char *> texts[] = {
      {"ComputeServer", server}, {"CSRouter", router},  {"ServerPassword", password},
      {"CSGroup", group},        {"CSAPIAccessID", cloudaccessid}};
  for (const auto &[name, value] : texts) {
    if (!value || !*value) continue;
    if (int rc = vrx::set_param_str(env, vrx::param_index(name), value)) return rc;
  }
  if (priority != 0) {
    if (int rc = vrx::set_param_int(env, vrx::param_index("CSPriority"), priority))
      return rc;
  }
  if (idletimeout != 0) {
    if (int rc = vrx::set_param_int(env, vrx::param_index("CSIdleTimeout"), idletimeout))
      return rc;
  }
  return 0;
}

}  // namespace

extern "C" {

VRX_API int VRXemptyenvadvinternal(VRXenv **envP, int apitype, int major, int minor,
                                   int technical, const char *server, const char *router,
                                   const char *password, const char *group, int priority,
                                   int idletimeout, const char *cloudaccessid) {
  return vrx::guard([&]() -> int {
    if (!envP) return VRX_ERROR_NULL_ARGUMENT;
    *envP = nullptr;
    VRXenv *env = vrx::new_env();
    *envP = env;
    if (apitype != 0)
      return vrx::set_error(env, VRX_ERROR_INVALID_ARGUMENT,
                            "Unknown interface type " + std::to_string(apitype));
    if (major != VRX_VERSION_MAJOR || minor != VRX_VERSION_MINOR ||
        technical != VRX_VERSION_TECHNICAL)
      return vrx::set_error(
          env, VRX_ERROR_INVALID_ARGUMENT,
          "Version mismatch: the caller was built for " + std::to_string(major) + "." +
              std::to_string(minor) + "." + std::to_string(technical) +
              ", this library is " + std::to_string(VRX_VERSION_MAJOR) + "." +
              std::to_string(VRX_VERSION_MINOR) + "." +
              std::to_string(VRX_VERSION_TECHNICAL));
    return apply_remote_args(env, server, router, password, group, priority, idletimeout,
                             cloudaccessid);
  });
}

VRX_API int VRXstartenv(VRXenv *env) {
  return vrx::guard_env(env, [&]() -> int {
    int code;
    if (!vrx::env_ok(env, &code)) return code;
    if (env->started) return 0;
    if (int rc = refuse_remote(env)) return rc;
    env->started = true;
    return 0;
  });
}

VRX_API void VRXfreeenv(VRXenv *env) {
  return vrx::guard_env(env, [&]() -> void {
    int code;
    if (!vrx::env_ok(env, &code) || env->owned) return;
    vrx::delete_env(env);
  });
}

VRX_API int VRXgetcommstats(VRXenv *env, double *recvtimeP, double *recvbytesP,
                            double *recvmsgsP, double *senttimeP, double *sentbytesP,
                            double *sentmsgsP) {
  return vrx::guard_env(env, [&]() -> int {
    int code;
    if (!vrx::env_ok(env, &code)) return code;
    // A local environment exchanges no messages.
    for (double *p : {recvtimeP, recvbytesP, recvmsgsP, senttimeP, sentbytesP, sentmsgsP})
      if (p) *p = 0.0;
    return 0;
  });
}

// Tuning environments are numbered from 0 to TuneEnvs::kCount - 1; asking
// for number n makes the ones up to n, each a started copy of the
// environment's parameters.  Past the last number there is none (null).
VRX_API VRXenv *VRXgettuneenv(VRXenv *env, int num) {
  return vrx::guard_env(env, [&]() -> VRXenv * {
    int code;
    if (!vrx::env_ok(env, &code)) return nullptr;
    if (num < 0) {
      vrx::set_error(env, VRX_ERROR_INDEX_OUT_OF_RANGE,
                     "Tune environment number must be non-negative");
      return nullptr;
    }
    if (num >= vrx::TuneEnvs::kCount) {
      vrx::set_error(env, VRX_ERROR_INDEX_OUT_OF_RANGE,
                     "No tune environment " + std::to_string(num) + ": they are numbered 0 to " +
                         std::to_string(vrx::TuneEnvs::kCount - 1));
      return nullptr;
    }
    // Room first: once an environment is made and registered, recording
    // it cannot fail.
    env->tune.envs.reserve(static_cast<std::size_t>(num) + 1);
    while (static_cast<int>(env->tune.envs.size()) <= num) {
      VRXenv *t = vrx::clone_env(env);
      t->started = true;
      t->owned = true;
      {
        std::lock_guard<std::recursive_mutex> hold(env->lock.mu);
        t->logcb = env->logcb;
        t->loguserdata = env->loguserdata;
      }
      env->tune.envs.push_back(t);
    }
    return env->tune.envs[num];
  });
}

VRX_API const char *VRXgeterrormsg(VRXenv *env) {
  return vrx::guard_env(env, [&]() -> const char * {
    if (!env) return vrx::kNullEnvText;
    if (!vrx::env_registry().contains(env)) return vrx::kInvalidEnvText;
    return env->errormsg.c_str();
  });
}

VRX_API void VRXdiscardtuneenvs(VRXenv *env) {
  return vrx::guard_env(env, [&]() -> void {
    int code;
    if (!vrx::env_ok(env, &code)) return;
    vrx::delete_envs(env->tune.envs);
  });
}

}  // extern "C"
