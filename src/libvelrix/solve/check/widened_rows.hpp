// Rows whose terms reach 1e14 are met only to within the rounding of
// their size: the nearest double to a whole point's activity misses it by
// up to half a unit in the last place (0.25 at 3.6e15), and HiGHS, which
// holds rows to an absolute tolerance, calls such a problem infeasible or
// fails its own check of the point it found.  The answer check allows a
// row 1e-9 of its terms' size for such rounding (solve/check/evidence.hpp).
// The problem with each row's sides moved out by a few units in the last
// place of its size is a relaxation of the problem that HiGHS can meet; a
// point it finds there is checked on the rows themselves, and its bound
// comes from the relaxation's prices, not from HiGHS's search.
#pragma once

#include <atomic>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/stop_check.hpp"

namespace vrx {

// m with each row's finite sides moved out by 2^-46 (64 units in the last
// place) of its size: its largest side or term (a coefficient times its
// column's largest finite bound).  An entry below RowSums::kTinyBeside of
// its row's largest whose term spans no more than feas_tol over its
// column's finite bounds goes into the row's sides at its least and
// largest value (1e-9 x with x in [-5, 2] beside 4.1 and 6.1): HiGHS's
// searches have called rows with such entries infeasible, with presolve
// and without, where a whole point meets them exactly.
Lowered widened_rows(const Lowered &m, double feas_tol);

// A lower bound on the objective of `wide` (widened_rows of `held`, linear
// objective, lowered terms), not taken from a HiGHS search: the Lagrangian
// bound of its continuous relaxation (solve/quadratic/infimum.hpp) once
// the integer columns are narrowed, to the values at which held's equality
// rows combined can hold (solve/check/integer_rows.hpp) and to the
// Lagrangian bounds of +-x_j over that relaxation, rounded inwards (up to
// kMaxProbed columns).  Its LPs take, one after the other, what is left of
// s's IterationLimit and WorkLimit (the caller's limits_for_check), their
// iterations added to `iterations`.  -infinity where none is found.
double widened_bound(const Lowered &held, const Lowered &wide, const SolveSettings &s, StopCheck &stop,
                     double time_left, const std::atomic<bool> *terminate, double &iterations);

}  // namespace vrx
