// Convex quadratic constraints and convex MIQP by outer approximation.
#pragma once

#include <atomic>
#include <chrono>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// Whether the lowered problem needs the outer-approximation loop: it has
// quadratic constraints, or a quadratic objective with integer parts.
bool needs_outer_approx(const SolveProblem &p, const Lowered &m);

// Solves p (lowered into m, objective included) by Kelley's cutting planes:
// each convex quadratic row is replaced by linear cuts, the master (LP, QP
// or MIP) is solved, and cuts at the master's optimum are added until every
// row holds within FeasibilityTol.  A quadratic objective with integer parts
// moves into an epigraph column with its own cuts.  Refuses rows that are
// not convex.  m is changed (cuts, epigraph column).  The objective is that
// of m (p.objectives is not read).  With objective_by_cuts a continuous
// problem's quadratic objective moves into the epigraph too, so that every
// master is an LP (the other path of a QP that HiGHS's QP solver fails on).
EngineError solve_outer_approx(const SolveProblem &p, Lowered &m, const SolveSettings &s,
                               const LogFn &log, const std::atomic<bool> *terminate,
                               std::chrono::steady_clock::time_point started, SolveResult &r,
                               bool objective_by_cuts = false);

// Multiple objectives with quadratic constraints: the loop above once per
// priority level (highest first), each level kept within its tolerances in
// the levels below by a linear row, as for a problem without them.
EngineError solve_outer_approx_multiobjective(const SolveProblem &p, Lowered &m, const SolveSettings &s,
                                              const std::vector<SolveSettings> &level_settings,
                                              const LogFn &log, const std::atomic<bool> *terminate,
                                              std::chrono::steady_clock::time_point started,
                                              SolveResult &r);

}  // namespace vrx
