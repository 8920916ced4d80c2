// From a HiGHS run to the caller's result: status, solution, duals, basis,
// pool and quality, all in the problem's own terms.
#pragma once

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"

namespace vrx {

// The Status code of a run.
int status_of(const RunOutcome &o, const SolveSettings &s);
// Whether the run's work reached WorkLimit (which bounds the iterations of
// HiGHS's simplex and QP solver): a run that stopped there ends WORK_LIMIT.
bool work_limit_reached(const RunOutcome &o, const SolveSettings &s);
// Whether a run with this status carries a usable primal solution.
bool has_solution(const RunOutcome &o, int status);
// The words the log and the answer check use for o's unproven pruning.
std::string unproven_text(const RunOutcome &o);
// v (lowered, minimizing) in the model's sense; a zero reads +0.0 in
// both senses.
inline double in_sense(int sense, double v) { return sense * v + 0.0; }
// The Cutoff in lowered (minimizing) terms: infinite where none is set.
double lowered_cutoff(const SolveSettings &s, int sense);
// Whether a point whose objective is `obj` meets the Cutoff (both lowered):
// at or below it, up to the doubles' noise in the objective's last digits
// (1e-12 of the Cutoff's size: an optimum of 192.22 meets a Cutoff written
// as 192.22000000000003).  The one test of a point, and of a bound, against
// the Cutoff: a bound past it shows that no point meets it.  A point
// within the tolerances above the Cutoff meets it nowhere, though a search
// below the Cutoff, its objective row held at the Cutoff, may take one
// (solve/check/answer_ends.cpp).
inline bool meets_cutoff(double obj, double cutoff) { return !(obj > cutoff + 1e-12 * std::fabs(cutoff)); }
// The status of an answer whose point is worse than the Cutoff (lowered
// terms): an OPTIMAL, and a SUBOPTIMAL whose bound is no better than the
// Cutoff either (past it), become CUTOFF; a SUBOPTIMAL whose bound leaves
// room for a point that meets the Cutoff becomes NUMERIC: its point goes, and nothing shows that no
// point is better than the Cutoff.  Other statuses stay.
int cut_off_status(int status, double bound, double cutoff);
// A SUBOPTIMAL answer whose point meets BestObjStop, or whose bound meets
// BestBdStop: the search would have stopped there (USER_OBJ_LIMIT).
int stop_status(int status, double obj, double bound, int sense, const SolveSettings &s);
// Fills result from a run (status decided by status_of, then Cutoff).  The
// run's value arrays (col_value, col_dual, row_value, row_dual, col_basis,
// row_basis) are taken over into the result, not copied: o holds them no
// more afterwards.
void fill_result(const SolveProblem &p, const Lowered &m, RunOutcome &o,
                 const SolveSettings &s, SolveResult &r);
// The objective's value and bound in the model's own terms where its Q was
// taken with a raised diagonal (Lowered::qshift): every value (ObjVal, the
// pool's) is the model's objective at its point, and the bound the raised
// problem's less the most the raise adds within the columns' bounds, none
// (-inf minimizing, +inf maximizing) where a raised column lacks a bound;
// a MIP's gap follows from the two, and its OPTIMAL becomes SUBOPTIMAL
// where that gap passes MIPGap and MIPGapAbs (true when it does).
bool unshift_objective(const Lowered &m, const SolveSettings &s, SolveResult &r);
// The run's LP extras (read_lp_extras) and barrier point as the result's,
// in the problem's own terms; called by fill_result before the solution's
// arrays move.  solve/lp_extras.cpp
void fill_lp_extras(const SolveProblem &p, const Lowered &m, const RunOutcome &o, SolveResult &r);
// The ranges of the run's optimal basis (its extras hold HiGHS's ranging)
// in the problem's own terms; left empty without them.
void fill_sensitivity(const SolveProblem &p, const Lowered &m, const RunOutcome &o, Sensitivity &sa);

}  // namespace vrx
