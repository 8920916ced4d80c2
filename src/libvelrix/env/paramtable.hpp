// The parameter table: one entry per name of paramnames.def, in that order,
// with the parameter's type, range, default and flags.  Lookup by name
// ignores letter case.
#pragma once

#include <string>

namespace vrx {

enum class ParamType { Int = 1, Dbl = 2, Str = 3 };

// Flag bits of a parameter, as VRXgetparamflags reports them.
inline constexpr int kParamSilent = 0x10;     // never in a change list or file
inline constexpr int kParamOpaque = 0x20;     // a secret: value never shown or written
inline constexpr int kParamStartOnly = 0x40;  // only settable before the start

// The index of each parameter, known when compiling: ParamId::TimeLimit is
// param_index("TimeLimit").
enum class ParamId : int {
#define VRX_PARAM(name) name,
#include "solverapi/paramnames.def"
#undef VRX_PARAM
};

struct ParamSpec {
  const char *name;
  ParamType type;
  int imin, imax, idef;
  double dmin, dmax, ddef;
  const char *sdef;
  int flags;
};

// Number of parameters, the entry at an index, and the index of a name
// (any letter case; -1 when unknown).
int param_count();
const ParamSpec &param_spec(int index);
int param_index(const char *name);

}  // namespace vrx
