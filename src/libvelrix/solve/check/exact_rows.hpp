// Equality rows held exactly.  A double is an integer times a power of two,
// so a row whose coefficients and right-hand side are all brought to one
// power of two is a row of integers with nothing rounded: 2.37a - 4f =
// -28.51 is 2.37a * 2^50 - 4f * 2^50 = -28.51 * 2^50 with each side an
// exact 128-bit integer.  Rows combine by integer multiples of each other,
// so a combined row is exactly the combination of the problem's rows.
// Whatever would not fit in 125 bits is not held: the row goes (which only
// relaxes what the rows say).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "solve/lower/lowered.hpp"

namespace vrx {

using Int128 = __int128;

// Checked arithmetic: `ok` is cleared where a result does not fit.
Int128 exact_add(Int128 x, Int128 y, bool &ok);
Int128 exact_sub(Int128 x, Int128 y, bool &ok);
Int128 exact_mul(Int128 x, Int128 y, bool &ok);
// x * 2^bits (bits >= 0).
Int128 exact_shift(Int128 x, int bits, bool &ok);
Int128 exact_gcd(Int128 x, Int128 y);  // of the magnitudes (below 2^127); 0 when both are 0
Int128 floor_div(Int128 x, Int128 d);  // d > 0
Int128 floor_mod(Int128 x, Int128 d);  // d > 0: in [0, d)

// v = mantissa * 2^exponent, the mantissa odd (or 0 with exponent 0);
// false for an infinite or undefined v.
bool split_double(double v, Int128 &mantissa, int &exponent);

// sum over the columns of a[j] x[j] = rhs, every number times 2^scale.
struct ExactRow {
  std::map<int, Int128> a;
  Int128 rhs = 0;
  int scale = 0;
  // How far the row may miss where each problem row combined misses by 1
  // (in the row's own units): the sum of the multipliers' magnitudes.
  double weight = 1.0;
  // The least size (sum of |terms|) a point meeting the row gives the rows
  // combined, in the row's own units, combined as weight is: each row's
  // right-hand side's and those of its columns fixed by their bounds (moved
  // to the right-hand side, which no longer shows them).  A point's rows
  // are read to FeasibilityTol plus 1e-9 of that size.
  double reach = 0.0;
  std::vector<int> rows;  // the problem's rows combined
  double real(Int128 v) const;  // v / 2^scale
};

// The row brought to a larger scale; false where it does not fit (its
// numbers are held to 125 bits).
bool rescale(ExactRow &r, int scale);

// Charged with the operations of each step; true: the caller's work ends
// here (what is done so far stands).
using Spend = std::function<bool(std::int64_t ops)>;

// The problem's equality rows, each column fixed by its bounds (not a
// semi-continuous or semi-integer one) moved to the right-hand side; rows
// that do not fit are left out, as are those after the work ends.
std::vector<ExactRow> exact_equality_rows(const Lowered &m, const Spend &spend);

// Each continuous column eliminated by the shortest row that holds it; that
// row then goes (the column, its bounds relaxed, meets it).  A row grown
// beyond max_length columns, or whose combination does not fit, goes too.
// Where the work ends, the rows are left as they are.
void eliminate_continuous(const Lowered &m, std::vector<ExactRow> &rows, std::size_t max_length,
                          const Spend &spend);

// Rows over whole columns only, each column taken out of all but one of
// the rows that hold it by whole multiples of one row from another
// (Euclid's steps on its coefficients), and that row set aside: the rows
// that result meet the same whole points as those given (each step can be
// undone by whole multiples), and a parity or common divisor that only
// their combination shows (x + y = 2e9 and x - y = 1 give 2y = 2e9 - 1)
// lies in one row.  The rows changed on the way are returned; a row grown
// beyond max_length columns, or whose combination does not fit, goes.
std::vector<ExactRow> eliminate_integers(std::vector<ExactRow> rows, std::size_t max_length, const Spend &spend);

}  // namespace vrx
