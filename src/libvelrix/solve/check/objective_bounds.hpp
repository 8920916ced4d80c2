// HiGHS's MIP search has ended OPTIMAL short of the optimum where the
// objective has two or more columns without a bound on the side that
// improves it (a cost > 0 and no lower bound, a cost < 0 and no upper bound,
// lowered terms): its conflict analysis explains a bound the objective's
// propagation derived from the objective's least value over the global
// bounds, and with two or more infinite terms it leaves them out, so the
// conflict comes out empty and prunes the whole search
// (HighsDomain::ConflictSet::explainBoundChange).  With at most one such
// term it explains soundly or not at all.  A column without a global bound
// comes to have a local one, from which such a bound is derived, by a
// branching choice (HiGHS's own note on the case): where every such column
// is continuous, none is branched on, and the check is not made (on the
// instance issue-2446, 64 continuous ones, it tripled the solve).
//
// The bounds that close those columns come from the point the search found
// (objective U): every point at least as good lies in the relaxation with
// c'x <= U, and the least (greatest) value of such a column there, an LP
// solved to proven optimality, bounds it on its open side without cutting
// off any point as good as U.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// The columns of m (lowered terms) whose cost improves toward an infinite
// bound; none where none of them is integer (nothing branches on them).
std::vector<int> open_objective_columns(const Lowered &m);

// At most this many columns get an LP each; a problem with more keeps them
// open.
constexpr int kMostBoundedColumns = 100;

// The least work (steps) the search again of the problem so bounded may
// take: a MIP of eight columns whose first run restarted at its root
// needed 2 work units to prove its optimum there.
constexpr std::int64_t kOpenSearchWorkSteps = 50000;

// What bound_open_objective found.
enum class ObjectiveBounds {
  kRelaxationReaches,  // the relaxation's optimum reaches U within the gap: x is optimal
  kBounded,            // `bounded` is m with the new bounds; still_open columns kept theirs
  kStopped,            // a limit or an interruption (stop_status) ended the LPs
  kUnsettled,          // the relaxation's LP failed, or HiGHS refused the LP
};

struct ObjectiveBoundsResult {
  ObjectiveBounds what = ObjectiveBounds::kUnsettled;
  Lowered bounded;
  int still_open = 0;   // improving-open columns left without a bound
  int stop_status = 0;  // with kStopped: the limit's status
  double iterations = 0.0;  // the LPs' simplex iterations
  // the relaxation's proven optimum (lowered terms), else -infinity
  double relaxation = -std::numeric_limits<double>::infinity();
};

// For the columns `cols` (open_objective_columns of m, a MIP without a
// Hessian) and a point x of m: first the relaxation's optimum, then for
// each column the LP over the relaxation with c'x <= U (U: x's objective)
// for its bound on the open side, within what `spent` left of s's limits
// (the time limit from `started`).  Each bound lies an outward margin (one
// unit and more) beyond the LP's value, an integer column's then rounded
// inward; x stays within every bound.
ObjectiveBoundsResult bound_open_objective(const Lowered &m, const std::vector<int> &cols,
                                           const std::vector<double> &x, const SolveSettings &s, const Spent &spent,
                                           const std::atomic<bool> *terminate,
                                           std::chrono::steady_clock::time_point started);

}  // namespace vrx
