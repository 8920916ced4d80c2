// Multipliers of quadratic rows whose curvatures sum to a convex one.
//
// A cone's row x'x - y^2 <= 0 curves down along y; a Lagrangian that weighs
// such rows is convex only where the weights make up for it, and where
// rows meet only on a ray or a face that may take exact ratios: x0^2 + x1^2
// <= x2^2, x2^2 <= x1^2 and x1^2 + x3^2 <= x2^2 meet only where x1 = x2, and
// only lambda1 = lambda0 + lambda2 cancels the terms in x1^2 and x2^2.  The
// method's multipliers meet such a ratio only to its tolerance, and the
// Lagrangian they give, scaled up, is not convex.  Here the weights are
// moved, each by a share of itself as small as it can be, until the sum of
// the curvatures has no eigenvalue below the rounding of its largest: a
// Newton step on each negative eigenvalue at once, the eigenvalues of the
// dense sum by Jacobi rotations.
#pragma once

#include <optional>
#include <vector>

namespace vrx {

// One row's curvature: the entries (i, j, v) of its Hessian over the
// columns 0..n-1, i <= j (an entry off the diagonal stands for both).
struct Curvature {
  std::vector<int> i, j;
  std::vector<double> v;
};

// Weights near w (each >= 0, moved by a share of itself) with which the
// weighted sum of the rows' curvatures is positive semi-definite to its
// rounding; none where that of w already is, or where no such weights were
// found.
std::optional<std::vector<double>> convex_weights(int n, const std::vector<Curvature> &rows,
                                                  const std::vector<double> &w);

}  // namespace vrx
