// Equality rows that no point with whole integer columns meets.  HiGHS's
// branch and bound does not end on such a problem when an integer column
// has no bound: 2x + 3y - 0.5z = 1.2 with z = 0.4 fixed by another row has
// a relaxation point in every branch.
//
// Every number is taken as exactly what the double holds, and every step is
// exact (solve/check/exact_rows.hpp): a double is an integer times a power
// of two, so a row brought to one power of two is a row of integers.  The
// equality rows are combined so that their continuous columns drop out
// (each continuous column, its bounds relaxed, eliminated by one row that
// holds it, by integer multiples of the rows).  A combined row with integer
// columns only is met only where the sum of the terms of its columns with a
// small range reaches the right-hand side modulo the greatest common
// divisor g of the other columns' coefficients; the sums are enumerated,
// one list of the distinct sums for the proof and the narrowing alike.  Two
// coefficients with no common measure short of the doubles' last bit (2 and
// 2000.000001) leave g that bit, so nearly every value is reached within
// the rows' feasibility tolerance and nothing is proven: nothing is rounded
// to a neighbouring whole number, which with open columns would change the
// problem.  Every step relaxes the problem, so a row that fails proves it
// infeasible; a row that misses by no more than the rows' tolerance as the
// answer check reads them (FeasibilityTol plus 1e-9 of the size of their
// terms, the terms moved to the right-hand side or enumerated included),
// carried through the combination, proves nothing.  Before the
// combination, a row whose continuous columns all have finite bounds of
// their own is met only where its integer terms reach the right-hand side
// less a value between the continuous terms' least and largest (2x + 2y + z
// = 1 with z in [0.4, 0.6] has no point).  A cap the lowering put on a
// column without an upper bound (Lowered::capped) is no bound here.
#pragma once

#include <string>
#include <vector>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/stop_check.hpp"

namespace vrx {

// An integer column whose values the combined rows narrow: at the values
// left out no combined whole-integer row reaches its right-hand side (a
// column with a small range keeps the least and largest value some
// combination reaches it with; another moves its own finite bounds in to
// the nearest value that can reach it modulo the other columns' gcd).
// HiGHS's search branches without end in the subtree of such a value where
// the other columns of the row are open, and at its time limit spends as
// long again putting the endless dive's nodes back in its queue.
struct NarrowedColumn {
  int col;
  double lower, upper;
};

struct IntegerRows {
  // Empty when no row fails; else the rows combined and how the combination
  // fails: the problem is infeasible.
  std::string infeasible;
  // The narrowed columns, where no row fails.
  std::vector<NarrowedColumn> narrowed;
};

// Nothing where the problem has no integer column without a finite bound
// (the search then ends by itself), unless `any_bounds`: then the rows are
// read whatever the bounds (the evidence of an INFEASIBLE answer).  The check
// charges its work to `stop` and ends once it stops (nothing proven;
// stop.status() says why), or proves nothing more past a bound of its own
// (kMaxOps operations).
IntegerRows integer_rows(const Lowered &m, const SolveSettings &s, StopCheck &stop, bool any_bounds = false);

// The narrowed columns' bounds handed to the model `run` holds (HiGHS's
// search would branch without end below a value no whole-integer point has).
void narrow_integer_rows(const IntegerRows &rows, const SolveSettings &s, const LogFn &log, HighsRun &run);

}  // namespace vrx
