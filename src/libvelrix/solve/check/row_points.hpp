// The whole points of a problem that one equality row pins down, counted
// exactly.  Where every column is integer with finite bounds and every
// column not fixed has a term in one equality row, each assignment of all
// of the row's columns but one leaves that one column the values that meet
// the row within FeasibilityTol, reckoned exactly (the row held in
// integers: solve/check/exact_rows.hpp): none or one where its coefficient
// is large beside the tolerance, a run of them where it is tiny (y + 3e-8 x
// = 5 is met within 1e-6 by x = 0..33 at y = 5).  Where those points are
// few, they are enumerated: each that meets every other row and bound
// within FeasibilityTol too is a point of the problem, and the best of them
// is the optimum.  HiGHS's search cannot be trusted on such rows: with
// terms of 1e14 its LPs work to a tolerance far below the doubles' spacing
// there (0.016), call nodes that hold whole points infeasible and prune
// them, and end "optimal" at a worse point with its bound at that point.
#pragma once

#include <cstddef>
#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/stop_check.hpp"

namespace vrx {

struct RowPoints {
  bool complete = false;  // every point the row allows was looked at
  int row = -1;           // the equality row that pins the points down
  std::size_t within = 0;  // whole points within the bounds that meet the row within FeasibilityTol
  // those of them that meet every row and bound, best first (lowered
  // objective), at most `keep` of them
  std::vector<std::vector<double>> points;
  std::vector<double> objs;
  std::size_t held = 0;  // how many meet every row and bound
};

// Empty (complete false) where m is not such a problem, where more than
// kMaxLooks points would be looked at, or once `stop` stops.
RowPoints row_points(const Lowered &m, const SolveSettings &s, StopCheck &stop, std::size_t keep);

}  // namespace vrx
