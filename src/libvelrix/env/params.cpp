// Parameter values: checks, storage, formatting, and the C functions that
// query and set parameters.
#include "env/params.hpp"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/log.hpp"
#include "env/manager.hpp"

namespace vrx {

namespace {

// `name` must not be null: find turns a null name away before it gets here, and the other callers
// pass a name from the parameter table.
std::string quoted(const char *name) { return std::string("'") + name + "'"; }

// The plain to_chars overload gives the shortest text that reads back as the same double, whatever
// the locale: 0.1 becomes "0.1", not a row of digits. Such text is far shorter than the 64 bytes,
// so the result's error code is not looked at.
std::string dbl_text(double v) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// The bounds arrive as text so that integer and double parameters share one message; the returned
// code is the one set_error hands back, for the caller to return in turn.
int out_of_range(VRXenv *env, const ParamSpec &p, const std::string &value,
                 const std::string &lo, const std::string &hi) {
  return set_error(env, VRX_ERROR_VALUE_OUT_OF_RANGE,
                   "Value " + value + " out of range for parameter " + quoted(p.name) +
                       " (minimum " + lo + ", maximum " + hi + ")");
}

// Whether a log file can be opened for appending.  Nothing is created: an
// existing file must be writable, otherwise its folder must let a file be
// made (a parameter file checks every line before it sets any).
bool can_append(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0)
    return !S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
  // Only a missing file leads on to the folder test. Another failure, such as a folder on the way
  // that may not be searched, means the path cannot be used.
  if (errno != ENOENT) return false;
  const size_t slash = path.rfind('/');
  // "run.log" gives ".", "/run.log" gives "/", and "/tmp/run.log" gives "/tmp". The root is a case
  // of its own because cutting at position 0 would leave an empty path.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // Making a file needs both rights on the folder: write to add the entry, search to reach it.
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// Turns a handle and a name into a table index, or returns the error code with its text recorded.
// The handle is checked first because set_error records into the environment. `*index` is written
// only once both arguments have passed, and is negative for an unknown name, so callers must not
// use it unless 0 came back.
int find(VRXenv *env, const char *name, int *index) {
  int code;
  if (!env_ok(env, &code)) return code;
  if (!name) return set_error(env, VRX_ERROR_NULL_ARGUMENT, "No parameter name given");
  *index = param_index(name);
  if (*index < 0)
    return set_error(env, VRX_ERROR_UNKNOWN_PARAMETER,
                     "Unknown parameter " + quoted(name));
  return 0;
}

int wrong_type(VRXenv *env, const ParamSpec &p) {
  // Indexed by the numeric value of ParamType, with slot 0 left empty; a change to the enum's
  // values has to be matched here.
  static const char *const kind[] = {"", "an integer", "a double", "a string"};
  return set_error(env, VRX_ERROR_INVALID_ARGUMENT,
                   "Parameter " + quoted(p.name) + " is " +
                       kind[static_cast<int>(p.type)] + " parameter");
}

// Copies at most size - 1 bytes and ends the text with a NUL: "abcdef" into 5 bytes gives "abcd".
// A null buffer or a size of 0 is skipped, which also keeps size - 1 from wrapping around.
void copy_text(const std::string &s, char *buf, size_t size) {
  if (!buf || size == 0) return;
  const size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

}  // namespace

// A string value comes back exactly as stored, with nothing masked, so a caller that shows or logs
// it must first deal with secrets, as store_param does.
std::string format_value(const ParamSpec &spec, const ParamValue &v) {
  switch (spec.type) {
    case ParamType::Int: return std::to_string(v.i);
    case ParamType::Dbl: return dbl_text(v.d);
    case ParamType::Str: return v.s;
  }
  return std::string();
}

// Takes no lock and does not check the handle or the index, so the caller must have settled both.
// Doubles are compared exactly, without a tolerance.
bool differs_from_default(const VRXenv *env, int index) {
  const ParamSpec &p = param_spec(index);
  const ParamValue &v = env->params[index];
  switch (p.type) {
    case ParamType::Int: return v.i != p.idef;
    case ParamType::Dbl: return v.d != p.ddef;
    case ParamType::Str: return v.s != p.sdef;
  }
  return false;
}

// Decides whether `v` may be stored and changes no parameter; the setters call it before
// store_param, which does not repeat these checks. Only the field of `v` that belongs to the
// parameter's type is looked at.
int check_param(VRXenv *env, int index, const ParamValue &v) {
  const ParamSpec &p = param_spec(index);
  // Tested before the value is, so on a started environment even setting the current value again
  // is refused.
  if ((p.flags & kParamStartOnly) && env->started)
    return set_error(env, VRX_ERROR_INVALID_ARGUMENT,
                     "Parameter " + quoted(p.name) +
                         " can only be set before the environment is started");
  switch (p.type) {
    case ParamType::Int:
      if (v.i < p.imin || v.i > p.imax)
        return out_of_range(env, p, std::to_string(v.i), std::to_string(p.imin),
                            std::to_string(p.imax));
      return 0;
    case ParamType::Dbl:
      // NaN needs its own test: both comparisons below are false for it, so it would pass as in
      // range.
      if (std::isnan(v.d))
        return set_error(env, VRX_ERROR_VALUE_OUT_OF_RANGE,
                         "NaN is not a valid value for parameter " + quoted(p.name));
      if (v.d < p.dmin || v.d > p.dmax)
        return out_of_range(env, p, dbl_text(v.d), dbl_text(p.dmin), dbl_text(p.dmax));
      return 0;
    case ParamType::Str:
      // The NUL is looked for separately because it counts as valid UTF-8, yet it would cut the
      // text short wherever it is used as a C string, such as a path given to fopen.
      if (v.s.find('\0') != std::string::npos || !is_valid_utf8(v.s))
        return set_error(env, VRX_ERROR_INVALID_ARGUMENT,
                         "Value for parameter " + quoted(p.name) + " is not valid UTF-8");
      if (std::strcmp(p.name, "LogFile") == 0 && !v.s.empty()) {
        bool same;
        {
          // The lock covers just the comparison; the file system is asked after it is released, so
          // a slow disk does not hold up other threads.
          const EnvLock hold(env);
          if (!hold) return VRX_ERROR_INVALID_ARGUMENT;  // freed meanwhile
          same = v.s == env->params[index].s;
        }
        // An unchanged path is not probed, since store_param leaves the open file alone in that
        // case.
        if (!same && !can_append(v.s))
          return set_error(env, VRX_ERROR_FILE_WRITE,
                           "Unable to open log file '" + v.s + "' for writing");
      }
      return 0;
  }
  return 0;
}

// Stores a value that check_param has accepted, in steps: build the texts, compare under the lock,
// open a new log file without it, swap the value in under the lock, then log. The environment may
// be freed between the two locked parts, so each tests for that itself.
void store_param(VRXenv *env, int index, const ParamValue &v) {
  const ParamSpec &p = param_spec(index);
  const bool logfile = std::strcmp(p.name, "LogFile") == 0;
  // Everything that can fail is made first, so a failure changes nothing.
  std::shared_ptr<LogFile> opened, closing;
  std::string message = std::string("Set parameter ") + p.name;
  if (std::strcmp(p.name, "CSManager") == 0)  // a URI's password is never logged
    message += " to value " + shown_setting(v.s);
  else if (!(p.flags & kParamOpaque))  // a secret is never logged, not even its length
    message += " to value " + format_value(p, v);
  // Copied ahead of time so that the locked part below only has to swap strings, which needs no
  // memory and cannot throw.
  std::string text = p.type == ParamType::Str ? v.s : std::string();
  bool changed = false;
  {
    const EnvLock hold(env);
    if (!hold) return;  // freed meanwhile
    const ParamValue &cur = env->params[index];
    switch (p.type) {
      case ParamType::Int: changed = cur.i != v.i; break;
      // 0.0 and -0.0 compare equal, so going from one to the other counts as no change.
      case ParamType::Dbl: changed = !(cur.d == v.d); break;
      case ParamType::Str: changed = cur.s != v.s; break;
    }
  }
  // Setting the value already held neither reopens the log file nor logs a line.
  if (!changed) return;
  if (logfile && !text.empty()) {
    opened = std::make_shared<LogFile>();
    opened->path = text;
    // Append mode keeps what an existing file holds.
    opened->fp = std::fopen(text.c_str(), "a");
    if (!opened->fp) opened.reset();
  }
  {
    const EnvLock hold(env);
    // A file opened above is closed by its LogFile destructor on this return.
    if (!hold) return;  // freed meanwhile
    ParamValue &cur = env->params[index];
    switch (p.type) {
      case ParamType::Int: cur.i = v.i; break;
      case ParamType::Dbl: cur.d = v.d; break;
      case ParamType::Str: cur.s.swap(text); break;
    }
    if (logfile) {
      // The old file moves to `closing`, so this reference is dropped when the function returns
      // and not under the lock. The file itself closes with its last reference: a copied
      // environment or an env_log call under way may still be using it. An empty path leaves
      // `opened` null, which ends logging to a file.
      closing = std::move(env->logfile);
      env->logfile = std::move(opened);
    }
  }
  if (p.flags & kParamSilent) return;
  // Called after the lock is released, because it may run the user's callback. The new value
  // already applies to this line: a change of LogFile is reported in the new file, and setting
  // OutputFlag to 0 silences its own message.
  env_log(env, message);
}

int set_param_int(VRXenv *env, int index, int value) {
  const ParamSpec &p = param_spec(index);
  // An integer is accepted for a double parameter, so 5 is stored as 5.0 and checked against the
  // double bounds. The reverse does not hold: set_param_dbl refuses an integer parameter even for
  // 2.0.
  if (p.type == ParamType::Dbl) return set_param_dbl(env, index, value);
  if (p.type != ParamType::Int) return wrong_type(env, p);
  ParamValue v;
  v.i = value;
  if (int rc = check_param(env, index, v)) return rc;
  store_param(env, index, v);
  return 0;
}

int set_param_dbl(VRXenv *env, int index, double value) {
  const ParamSpec &p = param_spec(index);
  if (p.type != ParamType::Dbl) return wrong_type(env, p);
  ParamValue v;
  v.d = value;
  if (int rc = check_param(env, index, v)) return rc;
  store_param(env, index, v);
  return 0;
}

int set_param_str(VRXenv *env, int index, const char *value) {
  const ParamSpec &p = param_spec(index);
  if (p.type != ParamType::Str) return wrong_type(env, p);
  // Null is an error and not a way to clear the value; an empty string does that.
  if (!value)
    return set_error(env, VRX_ERROR_NULL_ARGUMENT,
                     "No value given for parameter " + quoted(p.name));
  ParamValue v;
  v.s = value;
  if (int rc = check_param(env, index, v)) return rc;
  store_param(env, index, v);
  return 0;
}

// `env_` is set only if `hold_` found the environment live; otherwise it stays null and the reads
// below give 0, 0.0 or an empty string. `hold_` must therefore be initialised before `env_`.
ParamReader::ParamReader(const VRXenv *env) : hold_(env), env_(hold_ ? env : nullptr) {}

// Returns a pointer into the environment's own values, or null when there is nothing of that type
// to read. The size test comes before the table lookup and also covers an environment whose values
// have been emptied. The typed reads copy the value out and do not pass the pointer on.
const ParamValue *ParamReader::value(ParamId id, ParamType type) const {
  const int i = static_cast<int>(id);
  if (!env_ || i >= static_cast<int>(env_->params.size()) || param_spec(i).type != type)
    return nullptr;
  return &env_->params[i];
}

int ParamReader::int_value(ParamId id) const {
  const ParamValue *v = value(id, ParamType::Int);
  return v ? v->i : 0;
}

double ParamReader::dbl_value(ParamId id) const {
  const ParamValue *v = value(id, ParamType::Dbl);
  return v ? v->d : 0.0;
}

std::string ParamReader::str_value(ParamId id) const {
  const ParamValue *v = value(id, ParamType::Str);
  return v ? v->s : std::string();
}

// The steps the three info reads share, inside their guard: the name found,
// its type checked, and `fill` run on the value while the environment is
// locked.
template <class Fill>
int read_param_info(VRXenv *env, const char *paramname, ParamType type, Fill fill) {
  int index = -1;
  if (int rc = find(env, paramname, &index)) return rc;
  const ParamSpec &p = param_spec(index);
  if (p.type != type) return wrong_type(env, p);
  // The handle was checked in find, but another thread may have freed the environment since, so it
  // is tested again under the lock. `fill` runs with the lock held and should do no more than copy
  // values out.
  const EnvLock hold(env);
  if (!hold) return VRX_ERROR_INVALID_ARGUMENT;
  fill(p, env->params[index]);
  return 0;
}

}  // namespace vrx

extern "C" {

VRX_API int VRXgetnumparams(VRXenv *env) {
  return vrx::guard_env(env, [&]() -> int {
    int code;
    // Negated so that an error cannot be mistaken for a count.
    if (!vrx::env_ok(env, &code)) return -code;
    return vrx::param_count();
  });
}

// On success the caller gets a pointer to the table's own name, not a copy, and must neither
// change nor free it. The pointer is cleared first, so it is null after a failed check.
VRX_API int VRXgetparamname(VRXenv *env, int i, char **paramnameP) {
  return vrx::guard_env(env, [&]() -> int {
    if (paramnameP) *paramnameP = nullptr;
    int code;
    if (!vrx::env_ok(env, &code)) return code;
    if (!paramnameP) return vrx::set_error(env, VRX_ERROR_NULL_ARGUMENT, "No place for the name");
    if (i < 0 || i >= vrx::param_count())
      return vrx::set_error(env, VRX_ERROR_INDEX_OUT_OF_RANGE,
                            "Parameter index " + std::to_string(i) + " out of range");
    *paramnameP = const_cast<char *>(vrx::param_spec(i).name);
    return 0;
  });
}

VRX_API int VRXgetparamtype(VRXenv *env, const char *paramname) {
  return vrx::guard_env(env, [&]() -> int {
    int index = -1;
    if (int rc = vrx::find(env, paramname, &index)) {
      // An unknown name gives -1, with its error text still recorded by find; other errors come
      // back as their negated code.
      return rc == VRX_ERROR_UNKNOWN_PARAMETER ? -1 : -rc;
    }
    return static_cast<int>(vrx::param_spec(index).type);
  });
}

// `flagsP` may be null, in which case the call only tells whether the name exists.
VRX_API int VRXgetparamflags(VRXenv *env, const char *paramname, int *flagsP) {
  return vrx::guard_env(env, [&]() -> int {
    if (flagsP) *flagsP = 0;
    int index = -1;
    if (int rc = vrx::find(env, paramname, &index)) return rc;
    if (flagsP) *flagsP = vrx::param_spec(index).flags;
    return 0;
  });
}

// Each output pointer may be null and is then skipped; on an error none of them is written.
VRX_API int VRXgetintparaminfo(VRXenv *env, const char *paramname, int *valueP, int *minP,
                               int *maxP, int *defP) {
  return vrx::guard_env(env, [&]() -> int {
    return vrx::read_param_info(env, paramname, vrx::ParamType::Int,
                                [&](const vrx::ParamSpec &p, const vrx::ParamValue &v) {
                                  if (valueP) *valueP = v.i;
                                  if (minP) *minP = p.imin;
                                  if (maxP) *maxP = p.imax;
                                  if (defP) *defP = p.idef;
                                });
  });
}

VRX_API int VRXgetdblparaminfo(VRXenv *env, const char *paramname, double *valueP,
                               double *minP, double *maxP, double *defP) {
  return vrx::guard_env(env, [&]() -> int {
    return vrx::read_param_info(env, paramname, vrx::ParamType::Dbl,
                                [&](const vrx::ParamSpec &p, const vrx::ParamValue &v) {
                                  if (valueP) *valueP = v.d;
                                  if (minP) *minP = p.dmin;
                                  if (maxP) *maxP = p.dmax;
                                  if (defP) *defP = p.ddef;
                                });
  });
}

VRX_API int VRXgetstrparaminfo(VRXenv *env, const char *paramname, char *valueP,
                               char *defP) {
  return vrx::guard_env(env, [&]() -> int {
    return vrx::read_param_info(env, paramname, vrx::ParamType::Str,
                                [&](const vrx::ParamSpec &p, const vrx::ParamValue &v) {
                                  // Both buffers must hold 512 bytes. A longer value is cut to 511
                                  // bytes and a NUL without notice; VRXgetlongstrparam reports the
                                  // full length.
                                  vrx::copy_text(v.s, valueP, 512);
                                  vrx::copy_text(p.sdef, defP, 512);
                                });
  });
}

// `*lengthP` receives the full length in bytes without the NUL, even when the copy was cut:
// "abcdef" with a size of 4 gives "abc" and 6. A caller can thus ask with size 0 first and come
// back with a buffer of length + 1.
VRX_API int VRXgetlongstrparam(VRXenv *env, const char *paramname, char *value, int size,
                               int *lengthP) {
  return vrx::guard_env(env, [&]() -> int {
    if (lengthP) *lengthP = 0;
    int index = -1;
    if (int rc = vrx::find(env, paramname, &index)) return rc;
    const vrx::ParamSpec &p = vrx::param_spec(index);
    if (p.type != vrx::ParamType::Str) return vrx::wrong_type(env, p);
    const vrx::EnvLock hold(env);
    if (!hold) return VRX_ERROR_INVALID_ARGUMENT;
    const std::string &s = env->params[index].s;
    // A negative size must not reach the cast, which would turn it into a huge one.
    if (size > 0) vrx::copy_text(s, value, static_cast<size_t>(size));
    if (lengthP) *lengthP = static_cast<int>(s.size());
    return 0;
  });
}

// Also serves double parameters, through the conversion in set_param_int.
VRX_API int VRXsetintparam(VRXenv *env, const char *paramname, int value) {
  return vrx::guard_env(env, [&]() -> int {
    int index = -1;
    if (int rc = vrx::find(env, paramname, &index)) return rc;
    return vrx::set_param_int(env, index, value);
  });
}

VRX_API int VRXsetdblparam(VRXenv *env, const char *paramname, double value) {
  return vrx::guard_env(env, [&]() -> int {
    int index = -1;
    if (int rc = vrx::find(env, paramname, &index)) return rc;
    return vrx::set_param_dbl(env, index, value);
  });
}

VRX_API int VRXsetstrparam(VRXenv *env, const char *paramname, const char *value) {
  return vrx::guard_env(env, [&]() -> int {
    int index = -1;
    if (int rc = vrx::find(env, paramname, &index)) return rc;
    return vrx::set_param_str(env, index, value);
  });
}

VRX_API int VRXresetparams(VRXenv *env) {
  return vrx::guard_env(env, [&]() -> int {
    int code;
    if (!vrx::env_ok(env, &code)) return code;
    vrx::reset_params(env);
    return 0;
  });
}

}  // extern "C"
