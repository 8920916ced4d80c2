// A second search with presolve off after a presolved MIP search ends
// OPTIMAL.  HiGHS's presolve can remove a column the optimum needs (a
// segment binary of a piecewise-linear term, the binary HiGHS gives a
// semi-integer column, an integer column on a zero-cost ray), and the
// answer then passes every check: the point is feasible and the bound is
// that of the reduced problem.  The coefficients it strengthens in a row
// whose entries lie far apart (RowSums::strengthened) have cut off optima
// too: 1e-7 x + 9.5 y <= 10 over whole y in [0, 10] and x up to a little
// past 1e8, optimal at y = 0, came back OPTIMAL at y = 1, x = 0.  Only a
// search on the problem as handed over shows it.  The search is bounded (a
// node limit tied to the first run's nodes, within what the first left of
// the caller's NodeLimit) and made where such reductions strike: problems
// carrying lowered structures (helper columns or rows of piecewise-linear
// terms, SOS sets and general constraints; semi-continuous columns) or rows
// of entries that far apart.  A NodeLimit the solve does not reach leaves
// the answer as it is without one.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "solve/check/evidence.hpp"
#include "solve/engine.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// Whether a point of lowered objective obj refutes a run's claim that none
// lies below `bound`: below it by more than the gap allows and more than
// what the tolerances buy (1e-4 relative).
bool refutes_bound(double obj, double bound, const SolveSettings &s);

// Whether `held` (read back, orig_cols and orig_rows set) carries lowered
// structures: helper columns or rows of piecewise-linear terms, SOS sets or
// general constraints (an indicator, or an OR of one operand, adds rows
// only), or semi-continuous columns.
bool has_lowered_structures(const Lowered &held);

// Whether the OPTIMAL outcome `o` of `held` (the model HiGHS holds, read
// back) gets the second search; rows_far_apart: held has a row of entries
// far apart (RowSums::strengthened).
bool wants_unpresolved_search(const Lowered &held, const SolveSettings &s, const RunOutcome &o,
                              bool rows_far_apart);

// The status checks of a run's outcome (confirm_answer's).
using OutcomeCheck = std::function<Verdict(HighsRun &, RunOutcome &)>;

// What the second search found.
enum class Unpresolved {
  kNothing,    // no point refutes the first search's claim
  kCompleted,  // a better point, and the search completed with its evidence
  kShort,      // a better point from a search that did not complete: no optimum, no bound
};

// Searches `held` again with presolve off on `run`, the instance that holds
// it and ran the first search, started at o's point; afterwards `run` has
// s's options again.  Where the second search finds a point better than
// o's bound that holds (with its integer columns rounded too), the claim
// of `o` is refuted: its outcome goes to `found`, counting the first
// search's iterations and nodes too, and the log says why.  The caller
// takes it in o's place (kShort, where the search did not complete or its
// own answer fails the checks: as SUBOPTIMAL, or with the status of the
// solve's limit that stopped it).  A point past o's bound
// that holds only through integer columns off their integers has the
// search made once more with integer columns held to 1e-9.
Unpresolved search_unpresolved(HighsRun &run, const Lowered &held, const SolveSettings &s, const LogFn &log,
                               const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                               double time_left, const OutcomeCheck &check, const RunOutcome &o, RunOutcome &found);

}  // namespace vrx
