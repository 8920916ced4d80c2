// What a continuous LP master's row prices prove about its optimum: the
// bound of weak duality, which HiGHS's "optimal" alone does not give when
// its prices are off by less than its tolerance on a row whose
// coefficients are large.
#pragma once

#include <vector>

#include "solve/lower/lowered.hpp"

namespace vrx {

// The least objective (minimizing, without the offset) the prices y prove
// for m: b'y over the sides the prices bear on plus the least of each
// column's reduced cost c - A'y over its bounds.  A price on a side that
// is not there is taken as zero; a reduced cost that is no more than
// roundoff of its terms counts as zero.  -inf where a column without a
// bound has a reduced cost that prices it out.
double lp_dual_bound(const Lowered &m, const std::vector<double> &y);

// The master's objective at x (minimizing, without the offset).
double lp_primal_value(const Lowered &m, const std::vector<double> &x);

}  // namespace vrx
