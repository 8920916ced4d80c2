// Parameter values: checks, storage, formatting, and the C functions that
// query and set parameters.
#include "env/params.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/log.hpp"

namespace vrx {

namespace {

std::string quoted(const char *name) { return std::string("'") + name + "'"; }

std::string dbl_text(double v) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

int out_of_range(VRXenv *env, const ParamSpec &p, const std::string &value,
                 const std::string &lo, const std::string &hi) {
  return set_error(env, VRX_ERROR_VALUE_OUT_OF_RANGE,
                   "Value " + value + " out of range for parameter " + quoted(p.name) +
                       " (minimum " + lo + ", maximum " + hi + ")");
}

// Whether a log file can be opened for appending, without keeping it open.
bool can_append(const std::string &path) {
  std::FILE *fp = std::fopen(path.c_str(), "a");
  if (!fp) return false;
  std::fclose(fp);
  return true;
}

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
  static const char *const kind[] = {"", "an integer", "a double", "a string"};
  return set_error(env, VRX_ERROR_INVALID_ARGUMENT,
                   "Parameter " + quoted(p.name) + " is " +
                       kind[static_cast<int>(p.type)] + " parameter");
}

void copy_text(const std::string &s, char *buf, size_t size) {
  if (!buf || size == 0) return;
  const size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

}  // namespace

std::string format_value(const ParamSpec &spec, const ParamValue &v) {
  switch (spec.type) {
    case ParamType::Int: return std::to_string(v.i);
    case ParamType::Dbl: return dbl_text(v.d);
    case ParamType::Str: return v.s;
  }
  return std::string();
}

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

int check_param(VRXenv *env, int index, const ParamValue &v) {
  const ParamSpec &p = param_spec(index);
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
      if (std::isnan(v.d))
        return set_error(env, VRX_ERROR_VALUE_OUT_OF_RANGE,
                         "NaN is not a valid value for parameter " + quoted(p.name));
      if (v.d < p.dmin || v.d > p.dmax)
        return out_of_range(env, p, dbl_text(v.d), dbl_text(p.dmin), dbl_text(p.dmax));
      return 0;
    case ParamType::Str:
      if (v.s.find('\0') != std::string::npos || !is_valid_utf8(v.s))
        return set_error(env, VRX_ERROR_INVALID_ARGUMENT,
                         "Value for parameter " + quoted(p.name) + " is not valid UTF-8");
      if (std::strcmp(p.name, "LogFile") == 0 && !v.s.empty() &&
          v.s != env->params[index].s && !can_append(v.s))
        return set_error(env, VRX_ERROR_FILE_WRITE,
                         "Unable to open log file '" + v.s + "' for writing");
      return 0;
  }
  return 0;
}

void store_param(VRXenv *env, int index, const ParamValue &v) {
  const ParamSpec &p = param_spec(index);
  ParamValue &cur = env->params[index];
  bool changed = false;
  switch (p.type) {
    case ParamType::Int: changed = cur.i != v.i; cur.i = v.i; break;
    case ParamType::Dbl: changed = !(cur.d == v.d); cur.d = v.d; break;
    case ParamType::Str: changed = cur.s != v.s; cur.s = v.s; break;
  }
  if (!changed) return;
  if (std::strcmp(p.name, "LogFile") == 0) {
    env->logfile.reset();
    if (!cur.s.empty()) {
      auto lf = std::make_shared<LogFile>();
      lf->path = cur.s;
      lf->fp = std::fopen(cur.s.c_str(), "a");
      if (lf->fp) env->logfile = std::move(lf);
    }
  }
  if (p.flags & kParamSilent) return;
  // A secret is never written to the log, not even its length.
  if (p.flags & kParamOpaque)
    env_log(env, std::string("Set parameter ") + p.name);
  else
    env_log(env, std::string("Set parameter ") + p.name + " to value " +
                     format_value(p, cur));
}

int set_param_int(VRXenv *env, int index, int value) {
  const ParamSpec &p = param_spec(index);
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
  if (!value)
    return set_error(env, VRX_ERROR_NULL_ARGUMENT,
                     "No value given for parameter " + quoted(p.name));
  ParamValue v;
  v.s = value;
  if (int rc = check_param(env, index, v)) return rc;
  store_param(env, index, v);
  return 0;
}

}  // namespace vrx

extern "C" {

VRX_API int VRXgetnumparams(VRXenv *env) {
  int code;
  if (!vrx::env_ok(env, &code)) return -code;
  return vrx::param_count();
}

VRX_API int VRXgetparamname(VRXenv *env, int i, char **paramnameP) {
  if (paramnameP) *paramnameP = nullptr;
  int code;
  if (!vrx::env_ok(env, &code)) return code;
  if (!paramnameP) return vrx::set_error(env, VRX_ERROR_NULL_ARGUMENT, "No place for the name");
  if (i < 0 || i >= vrx::param_count())
    return vrx::set_error(env, VRX_ERROR_INDEX_OUT_OF_RANGE,
                          "Parameter index " + std::to_string(i) + " out of range");
  *paramnameP = const_cast<char *>(vrx::param_spec(i).name);
  return 0;
}

VRX_API int VRXgetparamtype(VRXenv *env, const char *paramname) {
  int index = -1;
  if (int rc = vrx::find(env, paramname, &index)) {
    return rc == VRX_ERROR_UNKNOWN_PARAMETER ? -1 : -rc;
  }
  return static_cast<int>(vrx::param_spec(index).type);
}

VRX_API int VRXgetparamflags(VRXenv *env, const char *paramname, int *flagsP) {
  if (flagsP) *flagsP = 0;
  int index = -1;
  if (int rc = vrx::find(env, paramname, &index)) return rc;
  if (flagsP) *flagsP = vrx::param_spec(index).flags;
  return 0;
}

VRX_API int VRXgetintparaminfo(VRXenv *env, const char *paramname, int *valueP, int *minP,
                               int *maxP, int *defP) {
  int index = -1;
  if (int rc = vrx::find(env, paramname, &index)) return rc;
  const vrx::ParamSpec &p = vrx::param_spec(index);
  if (p.type != vrx::ParamType::Int) return vrx::wrong_type(env, p);
  if (valueP) *valueP = env->params[index].i;
  if (minP) *minP = p.imin;
  if (maxP) *maxP = p.imax;
  if (defP) *defP = p.idef;
  return 0;
}

VRX_API int VRXgetdblparaminfo(VRXenv *env, const char *paramname, double *valueP,
                               double *minP, double *maxP, double *defP) {
  int index = -1;
  if (int rc = vrx::find(env, paramname, &index)) return rc;
  const vrx::ParamSpec &p = vrx::param_spec(index);
  if (p.type != vrx::ParamType::Dbl) return vrx::wrong_type(env, p);
  if (valueP) *valueP = env->params[index].d;
  if (minP) *minP = p.dmin;
  if (maxP) *maxP = p.dmax;
  if (defP) *defP = p.ddef;
  return 0;
}

VRX_API int VRXgetstrparaminfo(VRXenv *env, const char *paramname, char *valueP,
                               char *defP) {
  int index = -1;
  if (int rc = vrx::find(env, paramname, &index)) return rc;
  const vrx::ParamSpec &p = vrx::param_spec(index);
  if (p.type != vrx::ParamType::Str) return vrx::wrong_type(env, p);
  vrx::copy_text(env->params[index].s, valueP, 512);
  vrx::copy_text(p.sdef, defP, 512);
  return 0;
}

VRX_API int VRXgetlongstrparam(VRXenv *env, const char *paramname, char *value, int size,
                               int *lengthP) {
  if (lengthP) *lengthP = 0;
  int index = -1;
  if (int rc = vrx::find(env, paramname, &index)) return rc;
  const vrx::ParamSpec &p = vrx::param_spec(index);
  if (p.type != vrx::ParamType::Str) return vrx::wrong_type(env, p);
  const std::string &s = env->params[index].s;
  if (size > 0) vrx::copy_text(s, value, static_cast<size_t>(size));
  if (lengthP) *lengthP = static_cast<int>(s.size());
  return 0;
}

VRX_API int VRXsetintparam(VRXenv *env, const char *paramname, int value) {
  int index = -1;
  if (int rc = vrx::find(env, paramname, &index)) return rc;
  return vrx::set_param_int(env, index, value);
}

VRX_API int VRXsetdblparam(VRXenv *env, const char *paramname, double value) {
  int index = -1;
  if (int rc = vrx::find(env, paramname, &index)) return rc;
  return vrx::set_param_dbl(env, index, value);
}

VRX_API int VRXsetstrparam(VRXenv *env, const char *paramname, const char *value) {
  int index = -1;
  if (int rc = vrx::find(env, paramname, &index)) return rc;
  return vrx::set_param_str(env, index, value);
}

VRX_API int VRXresetparams(VRXenv *env) {
  int code;
  if (!vrx::env_ok(env, &code)) return code;
  vrx::reset_params(env);
  return 0;
}

}  // extern "C"
