// Evidence of a MIP's UNBOUNDED or INF_OR_UNBD answer (solve/check/open_mip.hpp).
#include "solve/check/open_mip.hpp"

#include "solve/check/evidence.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/check/mip_ray.hpp"

namespace vrx {

OpenAnswer settle_open_mip(const Lowered &held, const Lowered &open, const RunOutcome &o, const SolveSettings &s,
                           const SolveSettings *unpresolved, double time_left, const std::atomic<bool> *terminate,
                           std::vector<double> &point, double &iterations) {
  std::vector<double> d;
  const Recession r = recession_of(open, s, time_left, terminate, d, &iterations);
  if (r == Recession::kUnsettled) return OpenAnswer::kUnsettled;
  if (r == Recession::kRefused) return OpenAnswer::kRefused;
  // the run's own point where it holds (HiGHS may keep one it found before
  // the relaxation turned out open), else a search for any point
  point.clear();
  PointSearch found = PointSearch::kUnsettled;
  if (o.has_primal && check_point(held, o.col_value, s).empty()) {
    point.assign(o.col_value.begin(), o.col_value.begin() + held.num_cols());
    found = PointSearch::kFound;
  } else {
    found = search_point(held, s, time_left, terminate, point);
    // a presolved search that fails (HiGHS's presolve has left a point 149
    // off a row of 3e8 and ended in a solve error) settles nothing either
    if (found != PointSearch::kFound && unpresolved)
      found = search_point(held, *unpresolved, time_left, terminate, point, 0, kUnpresolvedPointNodes);
  }
  if (r == Recession::kImproves)
    return found == PointSearch::kFound  ? OpenAnswer::kUnbounded
           : found == PointSearch::kNone ? OpenAnswer::kOpenEmpty
                                         : OpenAnswer::kInfOrUnbd;
  if (found == PointSearch::kNone) return OpenAnswer::kInfeasible;
  if (found != PointSearch::kFound) point.clear();
  return OpenAnswer::kNotOpen;
}

}  // namespace vrx
