// An OPTIMAL point held to the caller's model, not only to its lowered
// form.  The lowered rows of a general constraint may each hold within
// FeasibilityTol while the constraint itself is missed by more: the weights
// of a piecewise-linear curve with steep slopes stray by HiGHS's
// tolerances, and a binary IntFeasTol off its integer lets an indicator's
// row slip by its big-M times that much.  Such a point is polished: the
// continuous columns solved for again with the integer ones fixed at their
// nearest integers, that LP held to tight tolerances.
#pragma once

#include <atomic>
#include <string>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// For an OPTIMAL outcome `o` of `held` (read back from HiGHS) whose point
// passed the other checks: empty where each general constraint of p holds
// at o's point within FeasibilityTol, each function constraint against the
// curve m approximated it by, or where the polished point does and keeps
// the MIP gap (it then replaces o's point, and `polished` says what the
// first point missed); else what failed (a polished point that holds but
// misses the gap replaces o's point all the same).  Solutions met on the way that
// miss a general constraint leave o's list.
std::string hold_general_constraints(const SolveProblem &p, const Lowered &m, const Lowered &held,
                                     const SolveSettings &s, double time_left, const std::atomic<bool> *terminate,
                                     RunOutcome &o, std::string &polished);

// Whether x, a point of `held` some search found, is a point of the
// caller's problem: as it is where its integer columns are whole, else
// polished; each bound, row and general constraint then holds, and x is
// that point.  A point that holds only with its integer columns IntFeasTol
// off their integers (a binary at 1 - 2.8e-7 under a curve of slope 2000)
// is none.
bool holds_as_point(const SolveProblem &p, const Lowered &m, const Lowered &held, const SolveSettings &s,
                    double time_left, const std::atomic<bool> *terminate, std::vector<double> &x);

// An OPTIMAL or SUBOPTIMAL result whose point misses one of p's general
// constraints (function constraints against m's curves; 2-norms are their
// loop's) claims no solution: NUMERIC, the point and its values dropped,
// the log naming the constraint, as the answer check does where it finds
// no evidence.  For solves whose answers do not pass through that check
// (outer approximation, the 2-norm loop).
void withdraw_missed_general(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
                             SolveResult &r);

}  // namespace vrx
