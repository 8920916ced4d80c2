// Continuous columns of a MIP that HiGHS's presolve must not see open.
//
// HiGHS 1.15.1's MIP presolve substitutes the columns of an equation whose
// integer columns fix the others (a binary at one bound forces every other
// column to a bound) using each column's range: with a column open on one
// side (a continuous x >= 0 in x = b1 + b2, its upper bound implied only by
// the rows) the substitution has no range to work with, leaves the equation
// deleted but still listed among the equations, and its loop over them runs
// on without end, past TimeLimit and interrupts.
#pragma once

#include "solve/lower/lowered.hpp"

namespace vrx {

// Gives each continuous column of a MIP that lies in an equation with an
// integer column, and has an infinite bound that one of its rows bounds
// given the other columns' bounds, a finite bound well beyond the implied
// one (by at least its own size and 1, plus a unit of the row over the
// column's coefficient), so that no point of the problem, none within
// the rows' tolerances either, is cut off.  The rows are read with the
// columns' whole ranges: 0 besides a semi-continuous column's bounds, and
// no upper bound for a capped column.  Bounds beyond 1e12 stay open.
// Returns the number of bounds closed.
int close_open_columns(Lowered &m);

}  // namespace vrx
