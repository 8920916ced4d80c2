// TEMPORARY stand-ins for environment services that live in env*/param*/log*
// files of their own; this file is deleted when those arrive.  Just enough
// for the model store and its tests: a log callback per environment, integer
// parameters kept in a side table (UpdateMode 1 by default), and the C entry
// points that create, free, log to and set integers on an environment.
#include <map>
#include <mutex>
#include <string>

#include "env.hpp"

namespace {

struct Side {
  VRXlogcallback cb = nullptr;
  void *ud = nullptr;
  std::map<std::string, int> ints;
};

std::mutex mu;
std::map<const VRXenv *, Side> side;

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

namespace vrx {

void env_log(VRXenv *env, const std::string &line) {
  VRXlogcallback cb = nullptr;
  void *ud = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = side.find(env);
    if (it != side.end()) cb = it->second.cb, ud = it->second.ud;
  }
  if (!cb) return;
  std::string text = line;
  if (text.empty() || text.back() != '\n') text += '\n';
  cb(text.data(), ud);
}

int int_param(const VRXenv *env, const char *name) {
  std::lock_guard<std::mutex> lock(mu);
  auto it = side.find(env);
  std::string key = lower(name);
  if (it != side.end()) {
    auto v = it->second.ints.find(key);
    if (v != it->second.ints.end()) return v->second;
  }
  return key == "updatemode" ? 1 : 0;
}

double dbl_param(const VRXenv *, const char *) { return 0.0; }
std::string str_param(const VRXenv *, const char *) { return {}; }

}  // namespace vrx

extern "C" {

VRX_API int VRXemptyenvadvinternal(VRXenv **envP, int, int, int, int,
                                   const char *, const char *, const char *,
                                   const char *, int, int, const char *) {
  if (!envP) return VRX_ERROR_NULL_ARGUMENT;
  *envP = vrx::new_env();
  return 0;
}

VRX_API int VRXstartenv(VRXenv *env) {
  return vrx::env_registry().contains(env) ? 0 : VRX_ERROR_NULL_ARGUMENT;
}

VRX_API void VRXfreeenv(VRXenv *env) {
  if (!vrx::env_registry().contains(env)) return;
  {
    std::lock_guard<std::mutex> lock(mu);
    side.erase(env);
  }
  vrx::delete_env(env);
}

VRX_API int VRXsetlogcallbackfuncenv(VRXenv *env, VRXlogcallback cb,
                                     void *userdata) {
  if (!vrx::env_registry().contains(env)) return VRX_ERROR_NULL_ARGUMENT;
  std::lock_guard<std::mutex> lock(mu);
  if (!cb) {
    // A model unregisters its environment's callback when it is freed; the
    // side table has no other way to learn that the environment is gone, so
    // it forgets the whole entry (a reused address must not inherit it).
    side.erase(env);
    return 0;
  }
  side[env].cb = cb;
  side[env].ud = userdata;
  return 0;
}

VRX_API void VRXmsg(VRXenv *env, const char *message) {
  if (!vrx::env_registry().contains(env) || !message) return;
  vrx::env_log(env, message);
}

VRX_API int VRXsetintparam(VRXenv *env, const char *paramname, int value) {
  if (!vrx::env_registry().contains(env) || !paramname)
    return VRX_ERROR_NULL_ARGUMENT;
  std::lock_guard<std::mutex> lock(mu);
  side[env].ints[lower(paramname)] = value;
  return 0;
}

}  // extern "C"
