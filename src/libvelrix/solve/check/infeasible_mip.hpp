// HiGHS's MIP solver says INFEASIBLE without a certificate, and its
// presolve has called feasible problems infeasible.  The evidence the
// library takes instead: the continuous relaxation infeasible with a Farkas
// certificate it verifies (no integer point then exists either), or a
// second search for any point at all (no objective, a fresh HiGHS instance
// at its default tolerances) that finds none.  A point that search finds,
// and that passes the point check, refutes the first answer.  The search
// keeps HiGHS's presolve: without it a problem infeasible only over the
// integers (2x + 2y = 7) branches without end, and most wrong answers seen
// came from presolve reductions driven by the objective.  A search with
// presolve off, under a node limit, follows where the presolved one finds
// none: HiGHS's presolve has called a piecewise-linear constraint's lambda
// form infeasible with or without the objective (a jump in the curve, the
// only point on a segment between two binaries it dropped), and decimal
// rows with a whole-integer point.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "solve/lower/lowered.hpp"

namespace vrx {

// m (lowered terms, helper rows included) with every column continuous,
// each semi-continuous one over the hull of zero and its range, and no
// objective: its feasible set holds every point of m's.
Lowered relaxation_of(const Lowered &m);
// m likewise relaxed, its objective kept.
Lowered integrality_relaxed(Lowered m);

// m with only the rows `keep` marks (one per row of m), their order kept:
// its feasible set holds every point of m's.
Lowered rows_kept(const Lowered &m, const std::vector<char> &keep);

// Whether m's relaxation is infeasible with a certificate check_farkas
// accepts.  False when it is feasible, has no such certificate, or does
// not settle within time_left.
bool relaxation_infeasible(const Lowered &m, const SolveSettings &s, double time_left,
                           const std::atomic<bool> *terminate);

// What a search for any point of m finds (no objective, HiGHS at its
// default tolerances, a fresh instance); with presolve unless `presolve` is
// 0, within node_limit nodes.  Without `jump`, HiGHS's feasibility jump
// heuristic stays off: a search under no limit of its own that checks an
// INFEASIBLE finds any point by branching all the same, and on the
// infeasible problems it mostly meets the heuristic's work is spent in vain
// (half the search on a 38-row MIP).
enum class PointSearch {
  kNone,       // HiGHS says infeasible as well
  kFound,      // x holds a point that passes check_point
  kUnsettled,  // a limit, an interruption, a failed run or a point that fails the check
};
PointSearch search_point(const Lowered &m, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, std::vector<double> &x, int presolve = -1,
                         double node_limit = kInfinity, bool jump = true);

// The node limit of a search for any point with presolve off: such a
// search may branch without end on open integer columns.  The answer check
// holds its work to kUnpresolvedWorkTimes the run it checks, and at least
// kUnpresolvedWorkSteps (work steps: solve/problem.hpp).
constexpr double kUnpresolvedPointNodes = 5000.0;
// HiGHS's default MIP feasibility tolerance, with which the search for any
// point runs (its primal one, 1e-7, is tighter still).
constexpr double kHighsDefaultTolerance = 1e-6;
constexpr std::int64_t kUnpresolvedWorkTimes = 4;
constexpr std::int64_t kUnpresolvedWorkSteps = 5000;

// Whether the searches find no point of m: the presolved search finds
// none, and neither does one with presolve off within
// kUnpresolvedPointNodes nodes (unsettled there, the presolved search
// decides).  A point either finds goes to x.
bool no_point_found(const Lowered &m, const SolveSettings &s, double time_left,
                    const std::atomic<bool> *terminate, std::vector<double> &x);

}  // namespace vrx
