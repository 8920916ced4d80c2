// Integer columns kept within HiGHS's 32-bit integers.
//
// HiGHS's MIP search (1.15) holds an integer column's values in 32-bit
// integers where it fixes columns by reduced cost at a root: it walks the
// values between the column's bounds there, in steps it works out from
// their difference, without reading its clock.  A bound beyond those
// integers -- the user's own, or one its propagation gives a free column
// from rows with terms of 1e14 -- overflows that walk, and the search
// stalls for minutes (in the top search, and in the sub-MIPs of its
// heuristics).  No option of HiGHS's reaches that walk, so no integer
// column HiGHS sees may have a bound beyond kHighsIntegerReach, nor be
// able to get one from its rows:
//
//   - where the rows bound such a column within reach, it gets those bounds;
//   - where they bound it beyond, it is written as weight * high + low with
//     two whole parts: low in [0, weight - 1], high in bounds within reach
//     (weight a power of two, the least that brings them there; where the
//     rows leave the column open on a side, the least that brings the other
//     within 2^20, as HiGHS may bound it there all the same).  The parts
//     are helper columns after the problem's own, and take the column's
//     place in every row and in the objective; a bound of the user's own
//     that the parts' ranges do not meet exactly becomes a helper row.
//     Where HiGHS's tolerances times the weight reach half a unit, such a
//     row could leave the column a unit short: low then lies in [shift,
//     shift + weight - 1] instead, shift the bound's remainder, and the
//     parts meet that bound themselves.  The
//     column stays in its place, continuous, in no row and without cost:
//     HiGHS never works with it, and its value is worked out from the
//     parts' (fill_wide_columns);
//   - where the parts in its rows would need entries beyond what HiGHS
//     takes (the weight times its largest coefficient from 1e15 on, or
//     times its cost from 1e20), the column keeps its rows, bounds and
//     cost, continuous, and a helper row column - weight * high - low = 0
//     ties it to the parts (linked): rows added later stay on the column,
//     and its value is again worked out from the parts'.
//
// A column kept as one (not writing it as a pair of columns tied by an
// equation) because HiGHS's presolve would find it integer through that
// equation and give it the bounds back.  A column no row bounds on a side
// that is open stays as it is: HiGHS's runs then go without the
// heuristics that solve sub-MIPs (highs_load.cpp, wide_integers).
#pragma once

#include <cstddef>
#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"

namespace vrx {

// The lowering step, on a MIP: columns bounded, columns written as parts
// (Lowered::wide, Lowered::wide_bounded), the parts' start values from the
// problem's start or hints.  A column written as parts with an entry in
// the Hessian has its terms moved to the parts (the Hessian over every
// column); in a problem with quadratic rows, whose outer approximation
// builds its cuts on the columns themselves, every such column is linked.
// The outer approximation's columns (those with an entry in the Hessian,
// or any beside quadratic rows) stay as they are where their range is open
// on a side or a semi-integer column's, and a Hessian column where its own
// objective terms stay at 1e18 or more.  The rows are read to within
// FeasibilityTol and a billionth of their size, widened so that no point
// within that is cut off.
// A column with a bound of its own at 2^58 or beyond that its rows do not
// bring within two such parts is refused (VRX_ERROR_NOT_SUPPORTED): HiGHS
// would get it whole, and neither its time limit nor an interrupt stops
// its root there.
EngineError split_wide_integers(const SolveProblem &p, const SolveSettings &s, Lowered &m);

// The values of the columns written as parts, worked out from the parts'
// values in x (at least m.num_cols() of them): from the parts at their
// nearest integers where m is a MIP whose parts are integer, else as they
// are (a relaxation's point).
void fill_wide_columns(const Lowered &m, double *x);
inline void fill_wide_columns(const Lowered &m, std::vector<double> &x) {
  if (!m.wide.empty() && x.size() >= static_cast<std::size_t>(m.num_cols())) fill_wide_columns(m, x.data());
}

// A row's terms with each column written as parts replaced by the parts'
// terms (a row added after the lowering, in the problem's own columns).
void expand_wide_terms(const std::vector<Lowered::WideSplit> &wide, std::vector<int> &idx, std::vector<double> &val);

// The objective's coefficients of the columns written as parts moved to
// the parts (the column's own then zero), after costs were set anew.
void move_wide_costs(Lowered &m);

// Part values for a whole value v of the column split as w: (high, low).
void wide_parts_of(const Lowered::WideSplit &w, double v, double &high, double &low);

}  // namespace vrx
