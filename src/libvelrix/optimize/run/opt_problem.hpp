// Hand-over from the model store to the solve engine.
#pragma once

#include <vector>

#include "store/model.hpp"
#include "solve/problem.hpp"

namespace vrx {

// The committed model as engine arrays.  A range row kept two-sided goes as
// a two-sided row (SolveProblem::rlo).  `rangerows` lists rows solved
// through a slack column of the hand-over; none are made any more, so it
// comes back empty (kept for store_solution's signature).
SolveProblem problem_from_store(VRXmodel *m, std::vector<int> &rangerows);

// Per-column values of a stored attribute (Start, VarHintVal): kUndefined
// past the stored ones; empty when the attribute was never set.
std::vector<double> column_values(const VRXmodel *m, int attr, int ncols);
// The basis the caller set (VBasis for every column and CBasis for every
// row) into p.vbasis/p.cbasis; nothing when either is missing.
void set_basis_of(const VRXmodel *m, SolveProblem &p);

// The parameters of `env` that steer a solve.
SolveSettings settings_from_env(const VRXenv *env);

// Records a finished solve as the model's solution.  `rangerows` as given
// by problem_from_store (empty).
void store_solution(VRXmodel *m, SolveResult &r, const std::vector<int> &rangerows);
// The sensitivity ranges of the stored optimal LP basis into `sol`
// (Solution::sensitivity); nothing when they cannot be had.
void compute_sensitivity(VRXmodel *m, Solution &sol);
// Kappa of an LP run whose estimate waits for its first read
// (Solution::kappa); nothing when it cannot be had.
void compute_kappa(VRXmodel *m, Solution &sol);
// Each column's presolve fate (VarPreStat, optimize/run/presolve_map.hpp)
// into `sol` (Solution::prestat); nothing for a model presolve does not take.
void compute_prestat(VRXmodel *m, Solution &sol);

}  // namespace vrx
