// The squares of integer columns in a convex MIQCP's or MIQP's continuous
// relaxation replaced by their integer hull.  An integer column x within
// [l, u] (at most kSquareWidth apart) whose only quadratic terms are its
// own square, in the objective and in convex quadratic rows, gets a column
// s in place of x^2, held above the secants through consecutive whole
// values, s >= (2k + 1) x - k (k + 1) for k = l .. u - 1: they meet x^2 at
// every whole x and lie above it between, so the relaxation keeps every
// integer point with its objective and loses the points between (x^2 over
// whole x is the secants' maximum).  The new columns come after m's.
#pragma once

#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx::branch {

inline constexpr double kSquareWidth = 64.0;

// One secant row: s >= (2k + 1) x - k (k + 1) for column x, row `row` of
// the problem it was added to.
struct Secant {
  int col, row;
  double k;
};

// m and rows with such squares replaced (a copy of both; nothing replaced
// where no column qualifies), and the secant rows added.
void replace_integer_squares(const Lowered &m, const std::vector<QcRow> &rows, Lowered &out,
                             std::vector<QcRow> &out_rows, std::vector<Secant> &secants);

// Within [lo, up] of its column only the secants from lo - 1 to up count
// (the others lie below them there): the rest get no side in `out`, so the
// conic form leaves them out.
void hold_secants(const std::vector<Secant> &secants, Lowered &out);

}  // namespace vrx::branch
