// A convex QP whose optimum is not unique: its optimal set is a face, the
// feasible points x with Hx = Hx* and c'x = c'x* for any optimum x* (every
// optimum has the same Hx and c'x), and the answer is the face's point of
// smallest size.  From a polished optimum the point walks toward it, the
// primal active-set method of min 0.5||x||^2 over the face: each step goes
// to the least-norm point of the face within the rows and bounds held so
// far (a solve of the held system, face_system.hpp: Fd = 0 with H = F'F,
// c'd = 0, the held rows and bounds kept), as far as the rows and bounds not held let it; one
// that stops it is held from then on, and at a least-norm point every held
// side whose multiplier pulls away leaves (a side held with a price of the
// first solve stays: it holds on the whole face).  Any optimum's prices are
// prices of every optimum, so the first solve's stay, and the point is
// checked with them.
#pragma once

#include <functional>

#include "solve/interior/conic_form.hpp"
#include "solve/interior/polish.hpp"

namespace vrx {

// Whether m (a QP) may have an optimum that is not unique: some column free
// at the optimum (held by no bound in `held`) lies outside the Hessian's
// definite blocks.  False for a problem without a Hessian.
bool face_may_be_wide(const Lowered &m, const Working &held);

// The face's point of smallest size in place of a.x (an optimum of m, a QP
// with linear rows, polished on the working set `held`, with its prices),
// where it is found and passes the checks of an optimum with a's prices;
// true then.
bool smallest_on_face(const Lowered &m, Working held, ConicAnswer &a, const SolveSettings &s,
                      const std::function<bool()> &poll);

}  // namespace vrx
