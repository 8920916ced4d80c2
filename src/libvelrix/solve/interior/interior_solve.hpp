// Continuous convex problems by the interior-point method: convex quadratic
// rows (cones written as quadratic rows among them) and convex QPs of any
// size.  The method's answer stands only where it passes the checks against
// the problem as the user wrote it: an optimum's point holds every row,
// bound and quadratic row to FeasibilityTol, with prices that meet the KKT
// conditions; an infeasible problem's certificate and an unbounded one's
// direction hold (the direction with a point of the rows).  Where the
// method ends without such an answer, the solve ends NUMERIC (or
// SUBOPTIMAL with a point that holds the model), saying why: no weaker
// path answers in its place.
#pragma once

#include <atomic>
#include <chrono>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// Whether a continuous problem is solved by the interior-point method: one
// with quadratic rows, or a convex QP.
bool goes_interior(const SolveProblem &p, const Lowered &m);

// Solves p (lowered into m) by the method; true with the answer in r (a
// NUMERIC one among them), false only for a quadratic row the method
// cannot classify (not convex), whose error the caller's path gives.  A
// cone with a side that grows without end at no cost is left out of the
// program and completed from its point (loose_sides.hpp).
bool solve_interior(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
                    const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                    SolveResult &r);

}  // namespace vrx
