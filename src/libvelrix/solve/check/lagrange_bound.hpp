// A lower bound on the optimum of a convex QCP as written, from its
// Lagrangian, for answers whose conic dual has no optimum.
//
// Where rows meet in one point (a disk and its tangent) no point holds them
// strictly and the dual's multipliers grow without end as the iterates near
// the optimum: the method's dual residual stays large in the model's units
// though its point is the optimum.  Weak duality still bounds the optimum:
// for multipliers lambda >= 0 of the quadratic rows g_k(x) <= 0 and mu of the
// rows and bounds with the sign of their side,
//
//   L(x) = f(x) + sum lambda_k g_k(x) + sum mu_i (a_i'x - beta_i)
//
// is at most f(x) at every point of the model, so min_x L is at most its
// optimum.  Its Hessian is the objective's plus lambda_k times each row's:
// large multipliers take the place of the dual's optimum, their curvature
// absorbing what the linear terms leave (the gap falls as 1/lambda).  For
// each multiplier of the quadratic rows on a scale about the method's own
// (and, where the method's ratios leave the rows' curvatures indefinite,
// about the nearest ratios that sum them to a convex one:
// convex_weights.hpp), the rows and bounds met at the point are held as
// equations, which gives mu and the minimizer of L (a dense KKT system,
// equilibrated; columns fixed by their bounds are constants).  A bound
// counts where L is convex over the free columns and mu has the sign of
// its side; its value is min L at its minimizer (L at the minimizer
// rounded, summed compensated, less what its gradient there could still
// gain: the rounding is counted).  A column L is level along rests at the
// value of its bounds nearest zero.
#pragma once

#include <limits>
#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

// A bound and the minimizer of its Lagrangian (as the multipliers grow,
// the point where the rows meet: found as the minimum of a row over the
// others, which a tangent leaves well posed, where their intersection is
// not).  Where L is level along columns, the bound comes twice: with its
// minimizer's level columns at rest, then at the point's values.
struct LagrangeBound {
  double bound = -std::numeric_limits<double>::infinity();
  std::vector<double> point;
};

// The bounds on the lowered objective of m with the quadratic rows `rows`
// (oriented, normalized) about the point x, one for each scale of lambda
// that gives one, lambda's scale from `qmult` (the method's multipliers of
// the rows, in their normalized units): none where more than a few hundred
// free columns and rows are met at x, or where the Lagrangian is not
// convex.  Each is a dual bound; a point of the rows whose objective lies
// within a tolerance of one is optimal to that tolerance (where the rows
// as written meet in no point, their rounding apart, the bounds grow with
// lambda past every point's objective).
std::vector<LagrangeBound> lagrange_bounds(const Lowered &m, const std::vector<QcRow> &rows,
                                           const std::vector<double> &x, const std::vector<double> &qmult);

// Whether weak duality for the rows alone proves that no point within the
// bounds meets them within tol (a quadratic row as written within tol, a
// row or bound within what check_point allows): for multipliers lambda >= 0
// of the quadratic rows (from `qmult`, the method's, in their normalized
// units) and mu of the rows and bounds met at a point, with the sign of
// their side, the least of sum lambda_k g_k + sum mu_i (a_i'x - beta_i)
// over all x (where it is convex; its rounding counted as above) passes
// what the tolerances let a point lower it by, sum lambda_k tol +
// sum |mu_i| tol_i, kRefuted times over (`times` takes by how much).  The
// point is x, then the Lagrangian's minimizer put within the bounds (the
// bounds it passed are then met, and held).  The rows as written may have
// no point where their conic form has points within any tolerance far out
// (x2^2 + x4^2 <= x3^2 and x1^2 + x3^2 <= x4^2 with x2 kept off zero: along
// x3 = x4 both cones' misses fall like 1/x3), and the method's certificate
// of infeasibility cannot hold.
bool rows_refuted(const Lowered &m, const std::vector<QcRow> &rows, const std::vector<double> &x,
                  const std::vector<double> &qmult, double tol, double &times);

}  // namespace vrx
