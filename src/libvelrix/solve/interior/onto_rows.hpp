// An interior-point optimum that misses a row as written moved onto it:
// Gauss-Newton steps of least size onto the rows it rests against.
//
// The method holds its rows to a tolerance relative to their size, so a
// row whose terms are large (a disk of radius 17,000, a ball far from zero
// written expanded) may be missed by more than FeasibilityTol, though the
// point is as near the optimum as the method can tell.  Each step takes the
// rows the point breaks or holds at a side (equality rows that share its
// columns among them), linearised at the point with their gradients
// normalised, and moves the point by the least correction that puts each
// on its side; a row that depends on the others (within rounding) is left
// to them.  Rows are evaluated with compensated sums, so terms that cancel
// leave no noise of their size.  Columns that reach a bound stay on it.
// Where a disk meets its tangent in one point the rows' gradients grow
// parallel and the steps halve the distance each time; a few dozen reach
// FeasibilityTol.  Once the rows hold, the steps go on while they shrink:
// the point of contact, not merely a point within the tolerance of it.
#pragma once

#include <functional>
#include <vector>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"

namespace vrx {

// Moves x onto the rows of m and the quadratic rows of p it misses.  True
// where the point reached holds every bound, row and quadratic row as
// written within FeasibilityTol; x is then that point (else unchanged).
// False also where the rows to hold at once are too many for the dense
// steps (a few hundred), and where `poll` (read before each step: the
// solve's stop request and time limit) says stop.
bool move_onto_rows(const SolveProblem &p, const Lowered &m, const SolveSettings &s, std::vector<double> &x,
                    const std::function<bool()> &poll);
// The largest amount by which x misses a row of m or a quadratic row of p
// as written (compensated sums; not relative to the size of the terms).
double largest_row_miss(const SolveProblem &p, const Lowered &m, const std::vector<double> &x);

}  // namespace vrx
