// HiGHS's MIP solver says UNBOUNDED without a ray, and INF_OR_UNBD where
// its presolve finds the relaxation open; its presolve has also called
// bounded problems so.  The evidence the library takes instead: a point
// that passes the point check and an improving direction of the relaxation
// (solve/check/mip_ray.hpp) make the problem unbounded, since the data are
// rational and the recession cone of the hull of the integer points is the
// relaxation's.  Without such a direction the problem is not unbounded.
#pragma once

#include <atomic>
#include <vector>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

enum class OpenAnswer {
  kUnbounded,   // a point and a direction
  kInfOrUnbd,   // a direction, and the search for a point did not settle
  kOpenEmpty,   // a direction, and a search for any point finds none
  kInfeasible,  // no direction, and a search for any point finds none
  kNotOpen,     // no direction: a bounded problem, `point` holds one of its points if one was found
  kUnsettled,   // the search for a direction did not settle
  kRefused,     // the direction found does not hold (check_ray): no evidence either way
};

// What the evidence says of the outcome `o` of `held` (a problem with
// integer columns and no Hessian) that claims UNBOUNDED or INF_OR_UNBD.
// `open` is held with nothing that only the lowering put in the way of a
// direction (the caps of semi-continuous columns without an upper bound).
// The iterations of the direction's program are added to `iterations`.
// Where the search for a point, with presolve, finds none or fails and
// `unpresolved` is given (a model on which HiGHS's presolve is doubtful), a
// search with presolve off under those settings decides instead.
OpenAnswer settle_open_mip(const Lowered &held, const Lowered &open, const RunOutcome &o, const SolveSettings &s,
                           const SolveSettings *unpresolved, double time_left, const std::atomic<bool> *terminate,
                           std::vector<double> &point, double &iterations);

}  // namespace vrx
