// A candidate point of a mixed-integer problem held to the problem as the
// user wrote it: bounds, linear rows and integrality (check_point) and every
// quadratic row as written, its activity summed in compensated arithmetic
// (qrow_excess), so that terms far larger than the row's slack cancel
// without the sum's rounding passing for a breach or hiding one.
#pragma once

#include <string>
#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"

namespace vrx::branch {

// Empty where x (m's columns, the problem's first) holds p's rows and
// bounds and every quadratic row within FeasibilityTol and its integer
// columns within IntFeasTol of whole values; else what it misses.
std::string misses_as_written(const SolveProblem &p, const Lowered &m, const std::vector<double> &x,
                              const SolveSettings &s);

}  // namespace vrx::branch
