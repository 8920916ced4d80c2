// Equality rows that no point with whole integer columns meets.  HiGHS's
// branch and bound does not end on such a problem when an integer column
// has no bound: 2x + 3y - 0.5z = 1.2 with z = 0.4 fixed by another row has
// a relaxation point in every branch.  The equality rows are combined so
// that their continuous columns drop out (each continuous column, its
// bounds relaxed, eliminated by one row that holds it); a combined row with
// integer columns only, its coefficients whole after scaling by a power of
// ten, is met only where the columns with a small range reach the
// right-hand side modulo the greatest common divisor of the other columns'
// coefficients.  Every step relaxes the problem, so a row that fails proves
// it infeasible; a row that misses by no more than the rows' feasibility
// tolerance, carried through the combination, proves nothing.  Before the
// combination, a row whose continuous columns all have finite bounds is
// met only where its integer terms reach the right-hand side less a value
// between the continuous terms' least and largest (2x + 2y + z = 1 with
// z in [0.4, 0.6] has no point).
#pragma once

#include <string>
#include <vector>

#include "solve/lower/lowered.hpp"

namespace vrx {

// Empty when no combined row fails (or the problem has no integer column
// without a finite bound, where the search ends by itself); else the rows
// combined and how the combination fails.
std::string integer_rows_infeasible(const Lowered &m, const SolveSettings &s);

// An integer column whose values the combined rows narrow: at the values
// left out no combined whole-integer row reaches its right-hand side (a
// column with a small range keeps the least and largest value some
// combination reaches it with; another moves its finite bounds in to the
// nearest value that can reach it modulo the other columns' gcd).  HiGHS's search branches without end in the subtree of such a value
// where the other columns of the row are open, and at its time limit spends
// as long again putting the endless dive's nodes back in its queue.
struct NarrowedColumn {
  int col;
  double lower, upper;
};
// The narrowed columns (none where no integer column is open, as above).
std::vector<NarrowedColumn> integer_rows_narrowed(const Lowered &m, const SolveSettings &s);

}  // namespace vrx
