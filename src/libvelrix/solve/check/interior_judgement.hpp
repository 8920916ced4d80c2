// The judgement of the interior-point method's answers (solve/interior/)
// on the scale of the conic program it solved, as that program was written
// from the model: never a program whose rows were held tighter to bring a
// point onto them.  An optimum is judged by the measures the method's
// stopping test reads (solve/conic/residuals.hpp): the primal and dual
// residuals relative to 1 + the norms of the data they come from, the gap
// relative to 1 + the objective, so that a right answer in other units
// (an objective of 1e11, rows of 1e-12 entries, a cone's apex where a
// row's gradient vanishes) stands.  Its prices are the program's duals, a
// cone's the method's dual of that cone.  A certificate of infeasibility
// and a direction of unboundedness are checked against the model as
// written, with measures relative to their own terms.
#pragma once

#include <string>
#include <vector>

#include "solve/conic/conic.hpp"
#include "solve/engine.hpp"
#include "solve/interior/conic_form.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

// Whether (x, z) is an optimum of the program p: with s = b - Ax and z
// each taken into their cones, the primal residual within FeasibilityTol,
// the dual one within OptimalityTol and the gap within OptimalityTol (all
// relative), each at least ten times what the method was asked for
// (tol_feas, tol_gap).  Empty where it is, else what is off, with its
// figure.
std::string judge_optimum(const conic::Problem &p, const std::vector<double> &x, const std::vector<double> &z,
                          const SolveSettings &s, double tol_gap, double tol_feas);

// How far the multipliers z of an answer x have outgrown the objective:
// ||A'z|| over 1 + ||q|| + ||Px|| (infinity norms).  Where the dual has no
// optimum (rows that meet in one point) they grow without end, and the dual
// residual, relative to ||A'z||, passes a point whose objective is off.
double dual_growth(const conic::Problem &p, const std::vector<double> &x, const std::vector<double> &z);

// Whether z (the rows of f, the program as written) proves that no x
// within the bounds meets the other rows and cones, each within the
// tolerance an answer's point is held to (a point within it is an answer):
// over those rows z's >= 0 for every s in the cones, so (A'z)'x <= b'z,
// and the least (A'z)'x can be within the bounds (widened by tol) passes
// b'z by more than the rows' tolerances give.  The bound rows' multipliers
// are left out: the bounds themselves take their place.  Columns without
// the bound a certificate needs must have their entries of A'z within 1e-7
// of the separation (a point would lie ten million units out).  `s` is
// the method's last slack (the cones' sides give by what a quadratic row
// as written allows at their size).
bool certificate_holds(const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f,
                       const std::vector<double> &z, const std::vector<double> &s, double tol);

// The method's direction d as a ray of m: scaled to a largest entry of 1,
// within the bounds' recession cone (a bounded side stops it), its entries
// of at most 1e-9 (the method's rounding) zero.
std::vector<double> as_ray(const Lowered &m, const std::vector<double> &d);

// Whether the ray u is a direction along which every row, bound and
// quadratic row of the model as written stays met from any of its points
// and the objective falls: the objective's and each quadratic row's
// curvature along u below 1e-15 of its largest coefficient (1e-4 x^2
// beside 1e6 y^2 still curves along x), a row's linear terms and a cone
// (as a norm and as written, x'x <= y z) left by at most 1e-7 of their
// terms' size along u (u's largest entry 1).
// Empty where it is, else what is off, with its figure.
std::string ray_holds(const Lowered &m, const std::vector<QcRow> &rows, const std::vector<double> &u);

// Whether x, a direction or a point of f's program along which the
// iterates went without end, is a direction of unboundedness in the limit
// (the objective falls without end along a curve no ray shows, as max x
// where x^2 <= y): d, x with its entries on the side a column's bound stops
// set to zero (and first those of the objective's curved columns too),
// scaled to q'd = -1 (at least half x's fall kept), with each cone's and
// row's residual at d (Ad + s for the s of the cone nearest -Ad) and the
// objective's Pd within tol of their own terms.  Empty where it is (d then
// the direction), else what is off, with its figure.
std::string judge_limit_ray(const ConicForm &f, const std::vector<double> &x, double tol, std::vector<double> &d);

}  // namespace vrx
