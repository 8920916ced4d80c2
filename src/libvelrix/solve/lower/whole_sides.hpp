// The sides of rows of whole columns held to what whole points reach.
//
// A row whose columns are all whole (integer, binary, semi-integer) and
// whose coefficients are whole numbers takes, at every whole point, a
// multiple of the coefficients' greatest common divisor g.  Each finite
// side moves in to the nearest such multiple (a lower side up, an upper
// side down) that keeps every whole point within FeasibilityTol of the
// row, a side within its own noise of a whole number taken as that number
// (noise_to_whole): x <= 0.57 * 100 is x <= 57, not 56.  The problem
// keeps every whole point that holds the row, and HiGHS's tolerances find
// nothing left to round.  HiGHS read
// 1.8e9 x1 - 9e8 x0 >= 6 as 2 x1 - x0 >= 0 within its tolerance, not >= 1,
// and called a point 4 worse than the optimum optimal; its search, with
// presolve off, did the same with 8e7 x1 - 8e7 x0 + 1.2e8 x2 <= 12519999997
// (12480000000 for whole points).  A side of 6 is 6 beside terms of 9e8:
// the tolerance is the row's as written, the noise the side's own.
#pragma once

#include "solve/lower/lowered.hpp"

namespace vrx {

// Moves the sides in (feas_tol: FeasibilityTol); a row with no multiple
// of g between its sides (no whole point meets it) stays as it is, for the
// answer check's integer rows to prove.  Sides and terms beyond 2^53, where doubles no longer
// hold every whole number, are left alone.  Returns the number of rows
// whose sides moved.
int move_whole_sides(Lowered &m, double feas_tol);

}  // namespace vrx
