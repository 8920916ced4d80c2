// The interior-point method's direction of unboundedness is exact only to
// its tolerances: an entry of 3e-9 on a fixed row's column, a Hessian
// column met by 1.4e-7, a row's curvature of 4e-11 along it.  The
// equations an exact ray keeps (rows with two sides, the one-sided rows,
// bounds and cone sides it lies on within its noise, the objective's and
// each convex quadratic row's Hessian times d = 0, and a cone's squares at
// zero where the projection leaves its side there) are known from the
// model: the ray projected onto them, where they leave one, is a ray to
// the rounding of its own terms, which the judgement then checks as
// strictly as before (interior_judgement.hpp).  Nothing is assumed of the
// projection: a wrong guess of the equations only gives a ray that fails.
#pragma once

#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

// u (scaled to a largest entry of 1) projected onto the equations it keeps
// within its noise, scaled to a largest entry of 1 again; empty where
// there is nothing left, or the model is too large for the dense
// projection (a few hundred million operations).
std::vector<double> projected_ray(const Lowered &m, const std::vector<QcRow> &rows, const std::vector<double> &u);

}  // namespace vrx
