// Convex MIQCPs and MIQPs by branch-and-bound over their continuous
// relaxation: each node is the relaxation within the node's bounds on the
// integer columns, solved by the interior-point method (node_relaxation.hpp);
// its optimum bounds the node, a node whose bound is within MIPGap /
// MIPGapAbs of the incumbent (or past the Cutoff) goes, and a node whose
// optimum has a fractional integer column is split on one (pseudo-costs,
// the most fractional while they are unknown).  The search dives depth
// first until it has an incumbent, then takes the node of least bound.
// Incumbents come from the nodes' optima whose integers are whole, and from
// each such optimum rounded with the continuous columns solved again at
// the rounded integers; each holds the problem as written
// (written_rows.hpp) before it counts.
#pragma once

#include <atomic>
#include <chrono>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// Whether p (lowered into m) is solved by the branch-and-bound: integer
// columns, all with finite bounds, and no more than kBranchColumns columns;
// quadratic rows or a quadratic objective; none of the parts whose
// lowering the relaxation does not keep (semi-continuous columns, integers
// written as parts, capped columns, SOS sets, piecewise-linear terms,
// general constraints, multiple objectives, a raised diagonal), and not a
// relaxation that a 2-norm's loop refines by the outer approximation's cuts.
inline constexpr int kBranchColumns = 2000;
bool goes_conic_branch(const SolveProblem &p, const Lowered &m, const SolveSettings &s);

// Solves p by the branch-and-bound; true with the answer in r, false where
// the outer approximation decides (the log says why): a root relaxation
// the method does not answer, a quadratic row the conic form cannot hold, a
// search that ends with unsettled nodes and no point.  An unbounded root
// relaxation: unbounded_root.hpp.
bool solve_conic_branch(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
                        const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                        SolveResult &r);

}  // namespace vrx
