// Hand-over from the model store to the solve engine.
#pragma once

#include <vector>

#include "store/model.hpp"
#include "solve/problem.hpp"

namespace vrx {

// The committed model as engine arrays.  A range row kept two-sided gets a
// slack column appended after the model's columns (row - s = 0 with s in
// [lower, upper]); their rows are listed in `rangerows`, in column order.
SolveProblem problem_from_store(VRXmodel *m, std::vector<int> &rangerows);

// The parameters of `env` that steer a solve.
SolveSettings settings_from_env(const VRXenv *env);

// Records a finished solve as the model's solution.  `rangerows` as given
// by problem_from_store; their slack columns are dropped from the result.
void store_solution(VRXmodel *m, SolveResult &r, const std::vector<int> &rangerows);

}  // namespace vrx
