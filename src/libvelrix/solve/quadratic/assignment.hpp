// A mixed-integer problem's continuous part at one integer assignment: the
// problem with its integer-like columns fixed, for polishing an incumbent of
// the outer approximation's MIP masters and for bounding what that
// assignment can reach.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// m with its integer and semi-integer columns fixed at x's values rounded,
// its semi-continuous columns at x's values, and every column continuous;
// the other columns within `lower`/`upper`.  With open_unbounded, integer
// columns with an infinite bound are not fixed but kept within theirs.
// m's columns must be within x's and the bounds' sizes.
Lowered fixed_assignment(const Lowered &m, const std::vector<double> &x, const double *lower,
                         const double *upper, bool open_unbounded = false);

// Whether m has an integer column with an infinite bound.
bool has_open_integers(const Lowered &m);

// x with m's integer and semi-integer columns rounded, and the columns
// linked to their parts with them (empty stays empty).
std::vector<double> round_integers(const Lowered &m, std::vector<double> x);

// What the continuous problem at an integer assignment reached (lowered
// terms: a minimization).
struct AssignmentAnswer {
  int status = 0;            // the continuous solve's status
  std::vector<double> x;     // its point (m's columns), empty when it has none
  double obj = 0.0;          // the point's objective
  double bound = 0.0;        // its master's bound, -inf when it gives none
};

// Whether m's only helper columns are the parts of columns written as
// parts and linked to them (each part fixed with its column at an
// assignment, the column kept in its rows).
bool only_parts_as_helpers(const Lowered &m);

// The problem p (lowered into m, before any cut; m's only helper columns
// parts, see only_parts_as_helpers)
// at the integer assignment of x, solved by the outer approximation of a
// continuous problem (every row cut until it holds, the objective refined,
// cones whose side grows without end lifted to within the tolerance of
// their infimum), within what is left of p's time.  With open_unbounded,
// integer columns with an infinite bound stay open (continuous): the bound
// is then one of every assignment that agrees with x on the others.  False
// when that solve fails.
bool solve_at_assignment(const SolveProblem &p, const Lowered &m, const std::vector<double> &x,
                         const SolveSettings &s, const std::atomic<bool> *terminate,
                         std::chrono::steady_clock::time_point started, AssignmentAnswer &out,
                         double &iterations, bool open_unbounded = false);

}  // namespace vrx
