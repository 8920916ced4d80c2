// A simplex run of an LP that PreDual asks to solve through its dual starts
// from the basis that an optimal run of the dual leaves (dual_start.cpp).
//
// HiGHS's own dualization before simplex (simplex_dualize_strategy) is never
// asked for: HiGHS 1.15 goes back to the LP from a dual run that did not end
// optimal (an infeasible or unbounded LP) with data kept from the dual --
// edge weights and factor work arrays of the dual's size -- and writes past
// them.  Here the dual is a problem of its own on an instance of its own;
// its optimal basis, turned into the LP's, is all the LP's instance is
// given, and the LP's own run then settles statuses, values and
// certificates.  When the dual does not end optimal the LP runs as if
// nothing was tried.
#pragma once

namespace vrx::highs_detail {

struct CallbackState;

// Whether a run goes through the dual first: an LP run by simplex (any
// Method but the barrier) with PreDual 1, or 2 when the LP has at least ten
// times as many rows as columns (HiGHS's own rule for its choice).
bool wants_dual_start(int pre_dual, int method, bool lp, int rows, int cols);

// Solves the dual of the LP that `highs` holds, on a new instance with the
// run's options and `st` as its callback's state, and gives `highs` the
// basis it leaves when it ends optimal.  Nothing happens when `highs` holds
// a basis or a point to start from.  Adds the dual run's simplex iterations
// to `iterations`; true when `highs` was given a basis.
bool start_from_dual(void *highs, CallbackState *st, double &iterations);

}  // namespace vrx::highs_detail
