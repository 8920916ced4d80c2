// Bounds the outer approximation can stand on where a master's own optimum
// is no proof: an infimum approached as a column grows without end, and a
// master left without a point by cuts that hold only within the tolerance.
#pragma once

#include <atomic>
#include <vector>

#include "solve/engine.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// A lower bound on the objective of m (linear objective, no Hessian) over
// its continuous relaxation, from the duals of one run of that relaxation:
// the Lagrangian value c'x + y'(r - Ax) minimised over the rows' sides and
// the columns' bounds, with the reduced costs c - A'y worked out here.
// Valid for any y, so a run stopped by its dual tolerance where the
// objective still falls along a column without a bound (an infimum at
// infinity) gives no bound rather than a wrong one: -infinity then, and
// whenever the run has no optimum or the objective is quadratic.
double lagrangian_bound(const Lowered &m, const SolveSettings &s, double time_left,
                        const std::atomic<bool> *terminate, double &iterations);

// The master HiGHS holds (`run`) solved once more in an instance of its own,
// with presolve off and HiGHS's feasibility tolerance at `tol`: cuts at a
// point that breaks a row by less than FeasibilityTol may leave no point at
// the master's tighter tolerance.  True with the outcome in `out` when that
// run ends optimal at a finite point.
bool master_at_tolerance(HighsRun &run, int sense, const SolveSettings &s, double tol, double time_left,
                         const std::atomic<bool> *terminate, RunOutcome &out);

}  // namespace vrx
