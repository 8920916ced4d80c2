// Rows whose terms reach 1e14 are met only to within their size: the
// nearest double to a whole point's activity misses it by up to half a
// unit in the last place (0.25 at 3.6e15), and HiGHS, which holds rows to
// an absolute tolerance, calls such a problem infeasible or fails its own
// check of the point it found.  The answer check allows a row 1e-9 of the
// size of its terms (solve/check/evidence.hpp).  The problem with each
// row's sides moved out by half of that, taken at the least size its terms
// can have within the columns' bounds, is a relaxation of the problem, and
// every point HiGHS finds in it meets the rows within the check's
// tolerance: its optimum bounds the problem's, and its point is checked
// on the rows themselves.
#pragma once

#include <atomic>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/stop_check.hpp"

namespace vrx {

// m with each row's finite sides moved out by 5e-10 of the least size of
// its terms: the larger of the distance of its sides from 0 and the sum
// of |a_j| times the distance of column j's bounds from 0.
Lowered widened_rows(const Lowered &m);

// A lower bound on the objective of `wide` (widened_rows of `held`, linear
// objective, lowered terms), not taken from a HiGHS search: the Lagrangian
// bound of its continuous relaxation (solve/quadratic/infimum.hpp) once
// the integer columns are narrowed, to the values at which held's equality
// rows combined can hold (solve/check/integer_rows.hpp) and to the
// Lagrangian bounds of +-x_j over that relaxation, rounded inwards (up to
// kMaxProbed columns).  -infinity where none is found.
double widened_bound(const Lowered &held, const Lowered &wide, const SolveSettings &s, StopCheck &stop,
                     double time_left, const std::atomic<bool> *terminate, double &iterations);

}  // namespace vrx
