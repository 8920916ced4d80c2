// A MIP answer whose bound HiGHS did not prove.  When no LP solver solves
// a node whose integer columns are all fixed, HiGHS's search prunes the
// node as infeasible (RunOutcome::unproven_prunes): the optimum may lie
// there, and neither the run's bound nor its OPTIMAL says anything.  The
// evidence the library takes instead is its own: the answer's point
// improved where it can be without a search, and a bound of the relaxation
// that holds by weak duality, worked out from its row prices here.
#pragma once

#include <atomic>
#include <string>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// Moves each column of `held` in none of its rows (and without Hessian
// terms) whose cost improves toward a finite bound to that bound, an
// integer column to the last integer within it, in o's point and
// objective.  Such a column bears on nothing but the objective; HiGHS's
// presolve removes it, but a run with presolve off (solve/highs/
// presolve_rules.hpp) leaves it to the search.  Returns how many moved.
int rowless_to_best_bounds(const Lowered &held, RunOutcome &o);

// o's point with the continuous columns solved for again at its integer
// columns' values (solve/check/integral.hpp), where that LP finds a better
// point that meets the rows; true when o's point improved.
bool improve_at_integers(const Lowered &held, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, RunOutcome &o);

// A lower bound on `held` (lowered, minimizing) from its continuous
// relaxation: the Lagrangian value of the row prices of HiGHS's LP answer
// (the rows' sides times the prices, plus each reduced cost at the column's
// bound it favours), sound for any prices of the right signs.  -infinity
// where the relaxation has no optimal answer, a reduced cost favours an
// infinite bound, or the relaxation is a QP.
double relaxation_bound(const Lowered &held, const SolveSettings &s, double time_left,
                        const std::atomic<bool> *terminate);

}  // namespace vrx
