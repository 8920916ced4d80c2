// The library's environment object and the services the rest of the
// library uses through it: creation and copies, the last error text, the
// log, and typed parameter reads.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "boundary/guard.hpp"
#include "boundary/handles.hpp"

namespace vrx {

// The current value of one parameter; only the field of its type is used.
struct ParamValue {
  int i = 0;
  double d = 0.0;
  std::string s;
};

// An open log file, shared by an environment and the copies made from it.
struct LogFile {
  std::mutex mu;  // lines from several threads stay whole
  std::string path;
  std::FILE *fp = nullptr;
  ~LogFile() {
    if (fp) std::fclose(fp);
  }
};

// Tuning environments belong to the environment that made them; a copy of
// an environment starts without any.
struct TuneEnvs {
  // Numbers 0 to kCount - 1 exist; each one made is a parameter set the
  // tuner tries, so asking for a large number would cost a long tuning.
  static constexpr int kCount = 32;
  std::vector<VRXenv *> envs;
  TuneEnvs() = default;
  TuneEnvs(const TuneEnvs &) {}
  TuneEnvs &operator=(const TuneEnvs &) { return *this; }
};

// Records a failure's text as the environment's last error; never throws.
void note_env_failure(VRXenv *env, int code, const char *text) noexcept;

// Thrown where an environment the call works on turns out freed by another
// thread meanwhile (clone_env); guard_env answers it as a freed handle.
struct EnvFreedMeanwhile {};

// The guard of the environment's entry points (see boundary/guard.hpp).  A
// live environment stays pinned (boundary/handles.hpp) until the call ends,
// so the body may read it after its own check even if another thread frees
// it meanwhile (it then finds it emptied).
template <class F>
auto guard_env(VRXenv *env, F &&body) noexcept -> decltype(body()) {
  using R = decltype(body());
  try {
    const Pinned<VRXenv> pin(env_registry(), env);
    return body();
  } catch (const EnvFreedMeanwhile &) {
    return failure_value<R>(VRX_ERROR_INVALID_ARGUMENT);
  } catch (const std::bad_alloc &) {
    note_env_failure(env, VRX_ERROR_OUT_OF_MEMORY, failure_text(VRX_ERROR_OUT_OF_MEMORY));
    return failure_value<R>(VRX_ERROR_OUT_OF_MEMORY);
  } catch (...) {
    note_env_failure(env, VRX_ERROR_INTERNAL, failure_text(VRX_ERROR_INTERNAL));
    return failure_value<R>(VRX_ERROR_INTERNAL);
  }
}

}  // namespace vrx

struct _VRXenv {
  std::string errormsg;                  // last error text of this environment
  std::vector<vrx::ParamValue> params;   // one per parameter, in table order
  bool started = false;
  // Set for the environment of a model and for tuning environments: their
  // owner frees them, and VRXfreeenv leaves them alone.
  bool owned = false;
  VRXlogcallback logcb = nullptr;        // receives the log, with loguserdata
  void *loguserdata = nullptr;
  std::shared_ptr<vrx::LogFile> logfile; // open while LogFile is set
  vrx::TuneEnvs tune;
  // Guards params, logcb, loguserdata, logfile and live: a solve on another
  // thread reads them while the caller may change them.  Held briefly, never
  // while a callback runs.  Taken only on an environment the caller holds
  // pinned (EnvLock, guard_env) or owns.
  mutable vrx::CopyableLock lock;
  // Set once the environment is in the handle registry, cleared by the free
  // under `lock`: a call that pinned it just before the free finds it so.
  bool live = false;
  vrx::HandlePins pins;  // boundary/handles.hpp
};

namespace vrx {

// An environment's lock, held, and whether the environment was still live
// once it was had.  The environment is pinned first (refused when it is not
// live), so its lock is never taken in memory that went back; a free takes
// the environment out of the registry and then empties it under this lock,
// so a call that pinned the handle just before another thread freed it must
// not read or write its contents (they are gone) and answers as for a freed
// handle.
class EnvLock {
 public:
  explicit EnvLock(const VRXenv *env)
      : pin_(env_registry(), env), mu_(pin_ ? &env->lock.mu : nullptr) {
    if (!mu_) return;
    mu_->lock();
    live_ = env->live;
  }
  ~EnvLock() {
    if (mu_) mu_->unlock();
  }
  EnvLock(const EnvLock &) = delete;
  EnvLock &operator=(const EnvLock &) = delete;
  explicit operator bool() const noexcept { return live_; }

 private:
  Pinned<VRXenv> pin_;       // let go of after the lock
  std::recursive_mutex *mu_;  // held; null when not pinned
  bool live_ = false;
};

// New environments are recorded in the handle registry; delete_env forgets
// and frees one.  clone_env makes the independent copy a model keeps: the
// parameters and the started state are copied, the log callback is not, the
// log file is shared.
VRXenv *new_env();
VRXenv *clone_env(const VRXenv *src);
void delete_env(VRXenv *env);
// Frees every environment of the list and empties it.
void delete_envs(std::vector<VRXenv *> &envs);

// True for an environment the registry knows.  Otherwise false, with
// *code set to the error for a null or unknown handle.
bool env_ok(const VRXenv *env, int *code);

// Records `text` as the environment's last error and returns `code`.
int set_error(VRXenv *env, int code, std::string text);

// Writes one line of log text (a newline is added when missing, invalid
// UTF-8 is replaced) to the log callback and the log file of `env`, as its
// OutputFlag, LogToConsole and LogFile parameters say.
void env_log(VRXenv *env, const std::string &line);
// Whether a line env_log writes would reach anything: a log file, or the
// log callback while LogToConsole is on (both only with OutputFlag on).
bool env_log_heard(VRXenv *env);

// Typed parameter reads by name (any letter case).  An unknown name or a
// parameter of another type reads as 0, 0.0 or "".
int int_param(const VRXenv *env, const char *name);
double dbl_param(const VRXenv *env, const char *name);
std::string str_param(const VRXenv *env, const char *name);

// Puts every parameter of `env` back to its default and closes its log file.
void reset_params(VRXenv *env);

// Registers the log callback of `env` (null: none).
void set_log_callback(VRXenv *env, VRXlogcallback cb, void *userdata);

}  // namespace vrx
