// A semi-continuous or semi-integer column that an answer left outside its
// domain (solve/check/semi_domain.hpp), taken case by case: the problem is
// solved again twice, once with the column at 0 and once with it a plain
// column over [lb, ub], neither of which holds the column by a binary.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "solve/engine.hpp"
#include "solve/problem.hpp"

namespace vrx {

// Solves one of the two problems (through the engine, its own answer held
// to every check): 0 or an error code.
using SolveHalf = std::function<int(const SolveProblem &, const SolveSettings &, SolveResult &, std::string &)>;

// p solved as the two problems of column `col` (a column of
// semi_columns(p)), within what the solve has left of its time, iteration,
// node and work limits (r holds what it spent so far, started its start).
// Where each ends OPTIMAL or INFEASIBLE, r becomes their combined answer --
// the better optimum with the weaker bound, or INFEASIBLE -- with the runs
// counted, and true is returned; else r stays as it is.  A problem with a
// callback or multiple objectives is not split.
bool solve_semi_cases(const SolveProblem &p, int col, const SolveSettings &s, const LogFn &log,
                      std::chrono::steady_clock::time_point started, const SolveHalf &half, SolveResult &r);

}  // namespace vrx
