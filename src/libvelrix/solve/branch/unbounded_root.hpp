// A branch-and-bound whose root relaxation is unbounded (conic_branch.hpp).
//
// The integer columns have finite bounds, so the relaxation's direction
// leaves them where they are.  Where it holds for the model as written
// (every row, bound and quadratic row along it from any of their points,
// the objective falling), the model is unbounded exactly when it has a
// point: the search looks for one, over the model without its objective
// (its first point ends that search).  Where the direction does not hold,
// the search goes on over the nodes.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx::branch {

enum class RootRay {
  kAnswered,  // r holds the answer: UNBOUNDED with the ray, INFEASIBLE, or a limit's status without a point
  kSearchOn,  // the direction does not hold for the model as written
  kNoAnswer,  // the search for a point ended without one or a proof of none
};

// The answer of p (lowered into m, `rows` its classified quadratic rows)
// whose root relaxation is unbounded along d (m's columns).  `nodes` and
// `bar` are what the search so far spent, counted into r.
RootRay unbounded_root(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows,
                       const std::vector<double> &d, const SolveSettings &s, const LogFn &log,
                       const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                       double nodes, double bar, SolveResult &r);

}  // namespace vrx::branch
