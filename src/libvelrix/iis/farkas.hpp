// A certificate of infeasibility of an LP: the rows it combines.
#pragma once

#include <atomic>
#include <vector>

#include "solve/problem.hpp"

namespace vrx {

enum class FarkasOutcome { kRay, kFeasible, kNoRay };

// Solves the LP q (its objective and column types are ignored) without
// presolve.  kRay: infeasible, `rows` lists the rows (positions in q) with a
// nonzero multiplier in HiGHS's dual ray; those rows with the column bounds
// are infeasible (up to tolerances: the caller checks).  kFeasible: q has a
// solution.  kNoRay: anything else (stopped, time limit, no ray).
FarkasOutcome farkas_rows(const SolveProblem &q, double time_left,
                          const std::atomic<bool> *terminate, std::vector<int> &rows);

}  // namespace vrx
