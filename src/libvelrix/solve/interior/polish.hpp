// An interior point of a convex QP moved onto the active set its prices
// name: the rows and bounds whose multiplier exceeds their slack at the
// point are held as equalities, the equality-constrained QP they leave is
// solved for the step from the point (its KKT system factored
// quasi-definite, solve/conic/quasidef.hpp), and the prices follow from the
// point.  An interior point lies off the bounds it rests on by its gap over
// their prices; this puts it on them, with prices that meet the KKT
// conditions to the factor's accuracy.
#pragma once

#include <functional>
#include <tuple>
#include <vector>

#include "solve/interior/conic_form.hpp"
#include "solve/problem.hpp"

namespace vrx {

// Which side of each column and row a working set holds: 0 none, -1 the
// lower, 1 the upper (an equality's or a fixed column's is 1).
struct Working {
  std::vector<signed char> col, row;
};

// The upper triangle by columns of the entries (row, column, value), row <=
// column, every diagonal entry present (zero where none is given), repeats
// summed; `e` is sorted in place.
conic::Csc upper_triangle(int dim, std::vector<std::tuple<int, int, double>> &e);

// The polished answer of m (linear rows only) in `a`, from the method's
// result `r` of m's program `f`: from the sides the result holds, a side the
// solution breaks (beyond FeasibilityTol) joins them and a held one whose
// price pulls away (beyond OptimalityTol) leaves, at most a few times.
// False (a as it was) where a system could not be factored, a poll stopped
// it or the working set did not settle.
// `held`, if given, receives the working set the answer settled on.
bool polish_on_active_set(const Lowered &m, const ConicForm &f, const conic::Result &r, ConicAnswer &a,
                          const SolveSettings &s, const std::function<bool()> &poll, Working *held = nullptr);

// The reduced costs c + Hx - A'y of m at (x, y).
void reduced_costs(const Lowered &m, const std::vector<double> &x, const std::vector<double> &y,
                   std::vector<double> &g);

}  // namespace vrx
