// The domain of a semi-continuous or semi-integer column, x = 0 or
// lb <= x <= ub, held at the answer as the caller wrote it.  The lowering
// writes a column whose range lies beyond what HiGHS takes with a binary z
// and lb z <= x <= ub z; with ub = 3e9 a z of 3e-10 passes as whole within
// IntFeasTol and lets x take any value up to 1, which no check of the
// lowered model sees.  The result of every solve path is held to the
// domain here, last, on the caller's own bounds.
#pragma once

#include <vector>

#include "solve/engine.hpp"
#include "solve/problem.hpp"

namespace vrx {

// A semi-continuous ('S') or semi-integer ('N') column of the caller's
// problem, with its own bounds.
struct SemiColumn {
  int col;
  double lo, up;
  bool integer;
};

// The semi-continuous and semi-integer columns of p whose domain leaves out
// part of [min(0, lb), max(0, ub)] (0 lies outside [lb, ub]); empty for most
// problems.
std::vector<SemiColumn> semi_columns(const SolveProblem &p);

// The first column of `semi` that x (the problem's own columns first) has
// outside its domain: more than FeasibilityTol from 0 and from [lb, ub]
// (each with the rounding noise of its size), or, semi-integer, more than
// IntFeasTol from a whole value; -1 where there is none.
int outside_semi_domain(const std::vector<SemiColumn> &semi, const std::vector<double> &x, const SolveSettings &s);

// The result held to the semi columns' domains: solutions of its pool
// outside one leave the pool; where its own point is outside one, the
// result claims no solution -- OPTIMAL and SUBOPTIMAL become NUMERIC
// without a bound, a limit's status stands with its bound, and the point,
// its values and the pool go -- and the log names the column.  Returns
// that column where the result claimed the point, else -1.
int withdraw_outside_semi(const std::vector<SemiColumn> &semi, const SolveSettings &s, const LogFn &log,
                           SolveResult &r);

}  // namespace vrx
