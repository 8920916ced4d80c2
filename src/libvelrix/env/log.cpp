// The environment log: every line goes to the registered log callback and
// to the log file, as OutputFlag, LogToConsole and LogFile say.  The library
// itself never writes to the process's standard output.  Lines are handed
// on synchronously, so the callback runs on the thread that made the call.
#include "env/log.hpp"

#include <cstdint>

#include "env/env.hpp"

namespace vrx {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
size_t sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are invalid.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = sequence_length(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = sequence_length(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

void env_log(VRXenv *env, const std::string &line) {
  if (int_param(env, "OutputFlag") == 0) return;  // 0 too when not live
  const bool console = int_param(env, "LogToConsole") != 0;
  // What this line goes to, taken under the environment's lock; the file is
  // written and the callback called without it.
  std::shared_ptr<LogFile> file;
  VRXlogcallback cb;
  void *userdata;
  {
    const EnvLock hold(env);
    if (!hold) return;
    file = env->logfile;
    cb = env->logcb;
    userdata = env->loguserdata;
  }
  std::string text = to_valid_utf8(line);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  if (file && file->fp) {
    std::lock_guard<std::mutex> hold(file->mu);
    std::fwrite(text.data(), 1, text.size(), file->fp);
    std::fflush(file->fp);
  }
  if (cb && console) cb(text.data(), userdata);
}

bool env_log_heard(VRXenv *env) {
  if (int_param(env, "OutputFlag") == 0) return false;
  const EnvLock hold(env);
  if (!hold) return false;
  return (env->logfile && env->logfile->fp) || (env->logcb && int_param(env, "LogToConsole") != 0);
}

}  // namespace vrx

extern "C" {

VRX_API int VRXsetlogcallbackfuncenv(VRXenv *env, VRXlogcallback cb, void *userdata) {
  return vrx::guard_env(env, [&]() -> int {
    int code;
    if (!vrx::env_ok(env, &code)) return code;
    vrx::set_log_callback(env, cb, userdata);
    return 0;
  });
}

VRX_API void VRXmsg(VRXenv *env, const char *message) {
  return vrx::guard_env(env, [&]() -> void {
    if (!message) return;
    vrx::env_log(env, message);
  });
}

}  // extern "C"
