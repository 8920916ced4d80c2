// Hand-over of a model that needs no lowering (no SOS constraints,
// piecewise-linear terms, general or quadratic constraints, multiple
// objectives, nor a quadratic objective with discrete columns): the store's rows are written once, straight into the arrays
// HiGHS takes, instead of into the engine's problem first and lowered from
// there (solve_given_rows).
#pragma once

#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"
#include "store/model.hpp"

namespace vrx {

// Fills `problem` with everything but its row matrix and `rows` with the
// committed rows as HiGHS takes them; the problem's columns and its rows'
// senses and right-hand sides are read in place from the store's arrays, and
// the rows' entries may be read in place
// from its row pool, which must then stay unchanged until the solve ends
// (the solve's claim on the model refuses every change).  False when the model needs lowering
// (or its rows cannot go over as they are): the caller then hands over
// through problem_from_store, and problem and rows are to be dropped.
bool problem_and_rows_from_store(VRXmodel *m, SolveProblem &problem, Lowered &rows);

}  // namespace vrx
