// How HiGHS reads a value of the model it holds: a magnitude from its
// infinite_bound (1e20) on is infinite, and its column types.  The checks
// of a model read back from HiGHS use these, in its terms.
#pragma once

#include <cmath>

#include <interfaces/highs_c_api.h>

namespace vrx::highs_values {

// A bound or side that HiGHS takes as infinite.
inline bool open(double v) { return !(std::fabs(v) < 1e20); }
inline bool finite(double v) { return std::fabs(v) < 1e20; }
// Integer and semi-integer columns.
inline bool integral(int type) { return type == kHighsVarTypeInteger || type == kHighsVarTypeSemiInteger; }
// Semi-continuous and semi-integer columns.
inline bool semi(int type) { return type == kHighsVarTypeSemiContinuous || type == kHighsVarTypeSemiInteger; }

}  // namespace vrx::highs_values
