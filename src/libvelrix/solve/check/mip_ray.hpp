// An OPTIMAL answer of a problem with integer columns holds only where its
// relaxation has no improving direction.  The data are rational, so the
// recession cone of the hull of the integer points is the relaxation's: a
// feasible problem with such a direction is unbounded, whatever the run's
// bound says.
#pragma once

#include <atomic>
#include <vector>

#include "solve/lower/lowered.hpp"

namespace vrx {

// A direction d of m (the model HiGHS holds, lowered terms, no Hessian):
// within the bounds' and the rows' recession cones with c'd <= -1, found
// by a linear program and accepted by check_ray.  False when none exists,
// when no column is open in any direction, or when the program does not
// settle within time_left.
bool improving_direction(const Lowered &m, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, std::vector<double> &d);

// What the search for such a direction found: one (in d), none (the
// program's optimum is 0, or no column is open or has a cost), nothing
// settled (a limit, a failed run), or a direction check_ray refuses (the
// program's tolerance let it through: a row of the problem that holds it
// only by terms far below the others').  The program's iterations are
// added to *iterations where it is given.
enum class Recession { kImproves, kNone, kUnsettled, kRefused };
Recession recession_of(const Lowered &m, const SolveSettings &s, double time_left, const std::atomic<bool> *terminate,
                       std::vector<double> &d, double *iterations = nullptr);

// m with the caps of semi-continuous columns without an upper bound taken
// off again (their bound, or the row that holds them at the cap, open): a
// direction along which such a column grows without end is one of the
// problem's, which the capped model hides.
Lowered without_caps(const Lowered &m, const std::vector<Lowered::Capped> &capped);

}  // namespace vrx
