// Checking, storing and formatting parameter values; shared by the
// parameter functions and the parameter file reader.
#pragma once

#include <mutex>
#include <string>

#include "env/env.hpp"
#include "env/paramtable.hpp"

namespace vrx {

// Checks `v` (the field of the parameter's type) for parameter `index` of
// `env` without changing anything: 0, or an error code with the
// environment's error text set.
int check_param(VRXenv *env, int index, const ParamValue &v);
// Stores a checked value and logs the change when the value differs.
void store_param(VRXenv *env, int index, const ParamValue &v);

// Check and store in one step.  An integer may be given to a double
// parameter; the other combinations of types are refused.
int set_param_int(VRXenv *env, int index, int value);
int set_param_dbl(VRXenv *env, int index, double value);
int set_param_str(VRXenv *env, int index, const char *value);

// The value as it is written to logs and parameter files: integers in
// decimal, doubles so that they read back exactly ("inf" for no limit),
// texts unchanged.
std::string format_value(const ParamSpec &spec, const ParamValue &v);

// True when the current value differs from the default.
bool differs_from_default(const VRXenv *env, int index);

// Reads parameters of one environment by index under one lock (a solve
// taking its settings), without looking their names up.  A parameter of
// another type, or an environment that is not live, reads as 0 (a text as
// empty).
class ParamReader {
 public:
  explicit ParamReader(const VRXenv *env);
  int int_value(ParamId id) const;
  double dbl_value(ParamId id) const;
  std::string str_value(ParamId id) const;

 private:
  const ParamValue *value(ParamId id, ParamType type) const;

  const EnvLock hold_;
  const VRXenv *env_;  // null when not live
};

}  // namespace vrx
