// The caller's MIP start, kept for a solve that stops before it has a
// point of its own.  HiGHS reads the start only once its search is set up:
// a stop before that (terminate at once, a time limit spent by the
// library's own steps, a stop during HiGHS's presolve) would otherwise end
// with no solution although the caller gave one that holds.
#pragma once

#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"

namespace vrx {

struct HeldStart {
  std::vector<double> x;  // the start on m's columns; empty: none holds
  double obj = 0.0;       // m's objective at x (a single objective's)
};

// The caller's start where it is a point of the problem m lowers: every
// column given (helper columns from the start too), integer columns
// exactly whole, every bound, row and general constraint met within
// FeasibilityTol.  Checked before the solve: the hand-over frees the
// arrays the check reads once HiGHS holds them.
HeldStart start_that_holds(const SolveProblem &p, const Lowered &m, const SolveSettings &s);

// A result stopped at a limit or by terminate without a solution takes
// `start` as its solution where one holds and the Cutoff admits it; the
// status, bound and counts stay.  True where it did.
bool keep_start(const SolveProblem &p, const Lowered &m, const SolveSettings &s, HeldStart &&start,
                SolveResult &r);

}  // namespace vrx
