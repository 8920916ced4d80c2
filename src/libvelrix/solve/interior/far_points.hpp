// Points of the rows far out along a direction that is a ray only in the
// limit.
//
// Where the objective falls without end along a curve (max x over
// x^2 <= y), no ray shows it: the method's iterates head out along a
// direction that holds the cones only in the limit.  A direction can hold
// in that sense where the objective is bounded all the same: with the side
// z of x^2 <= y z held at zero, directions with y huge and z tiny hold it
// to any tolerance, yet x = 0 at every point of the rows.  So the limit's
// direction answers UNBOUNDED only where the rows as written bear it out:
// from a point of the rows, points ever farther along the direction, each
// moved onto the rows it misses, hold every row and have the objective
// fall further at each decade of distance, until it lies a thousand times
// the objective's size at the point below the point's, or, where the
// straight line leaves the curve it touches before that (a parabola's
// tangent), until the fall has grown as the distance does (5 to 20 times
// a decade) over five decades in a row and lies ten times that size below.
// A bounded objective stops falling once the points pass its optimum's
// distance; at the held side above, the points' x stays within the
// tolerance's reach.
#pragma once

#include <functional>

#include <vector>

#include "solve/engine.hpp"
#include "solve/interior/loose_sides.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"

namespace vrx {

// Whether the objective of m falls without end along `ray` from `point`
// (a point of the rows as written) as above; not where `poll` (the solve's
// stop request and time limit, read at each point) says stop.
bool falls_without_end(const SolveProblem &p, const Lowered &m, const LooseSides &loose, const SolveSettings &s,
                       const std::vector<double> &point, const std::vector<double> &ray,
                       const std::function<bool()> &poll);

}  // namespace vrx
