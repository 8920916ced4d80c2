// A convex QP whose optimum is not unique: its optimal set is a face, the
// feasible points x with Fx = Fx* and c'x = c'x* for any optimum x* (Q =
// F'F: every optimum has the same Qx and c'x), and the answer is the face's
// point of smallest size.  That point solves the strictly convex QP
//     minimize 0.5 ||x||^2 over the face,
// solved by the same interior-point method and polished on its active set.
// Any optimum's prices are prices of every optimum, so the first solve's
// stay and the point is checked with them.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "solve/engine.hpp"
#include "solve/interior/conic_form.hpp"

namespace vrx {

// Whether m (a QP) may have an optimum that is not unique: some column lies
// outside the Hessian's definite blocks.  False for a problem without a
// Hessian.
bool face_may_be_wide(const Lowered &m);

// The face's point of smallest size in place of a.x (an optimum of m, a QP
// with linear rows, polished, with its prices), where it is found and
// passes the checks of an optimum with a's prices; true then.  `spent`
// counts the solve's iterations so far and takes this one's.
bool smallest_on_face(const Lowered &m, ConicAnswer &a, const SolveSettings &s,
                      const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                      Spent &spent, const std::function<bool()> &poll);

}  // namespace vrx
