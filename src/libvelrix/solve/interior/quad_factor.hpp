// A positive semi-definite quadratic form written as a sum of squares:
// x'Sx = ||F x||^2, so that a convex quadratic row becomes a cone.
#pragma once

#include <utility>
#include <vector>

namespace vrx {

// One row of F: (column, coefficient) pairs.
using FactorRow = std::vector<std::pair<int, double>>;

// The rows of F with x'Sx = ||F x||^2 for the form sum v_k x_{i_k} x_{j_k}
// (pairs given once, i <= j; S_ii = v, S_ij = S_ji = v / 2): an LDL'
// elimination in minimum-degree order, each pivot p giving the row
// sqrt(p) (e_v + sum_u (s_uv / p) e_u).  A pivot within 1e-12 of its own
// column's diagonal as written (or below it, down to -tol) gives none, and
// its row must then be zero within offtol; tol and offtol are 1e-9 and 1e-7
// of the largest entry, as in the convexity test.  False where the form is
// not positive semi-definite by that rule.
bool square_root_rows(const std::vector<int> &qi, const std::vector<int> &qj, const std::vector<double> &qv,
                      std::vector<FactorRow> &rows);

}  // namespace vrx
