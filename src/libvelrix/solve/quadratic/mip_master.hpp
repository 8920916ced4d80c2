// What the outer approximation asks of its MIP masters beyond a run: whether
// a master improves without end (HiGHS's MIP solver may call such a master
// optimal), whether one held within the box on unbounded columns still needs
// it, and the continuous part of a convex MIQP at an integer assignment.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "solve/engine.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

#include <interfaces/highs_c_api.h>

namespace vrx {

// Whether the relaxation of the MIP master m (no Hessian) has an improving
// direction.  The data are rational, so the recession cone of the hull of
// the integer points is the relaxation's: a feasible master with such a
// direction is unbounded, whatever HiGHS's run says.
bool master_recedes(const Lowered &m, const SolveSettings &s, double time_left,
                    const std::atomic<bool> *terminate, double &iterations);

// The box put on unbounded columns of a master and the bounds it replaced.
struct MasterBox {
  std::vector<char> col;          // boxed columns
  std::vector<double> lower, upper;  // their bounds before the box
  std::vector<double> centre;     // per column, the point its box is put around

  bool on() const { return !col.empty(); }
  // Boxes every column of `used` with an infinite bound at box(j) from its
  // anchor: around at (zero where at is empty), within the column's own
  // bounds (a column in [2e5, inf) is held within [2e5, 2e5 + box(j)]); an
  // integer column's sides stay within HiGHS's integers.
  template <class Box>
  void put(Lowered &m, const std::vector<char> &used, Box box, const std::vector<double> &at) {
    m.own_columns();
    col.assign(m.num_cols(), 0);
    lower.assign(m.lower.begin(), m.lower.end());
    upper.assign(m.upper.begin(), m.upper.end());
    centre.assign(m.num_cols(), 0.0);
    for (int j = 0; j < m.num_cols(); ++j) {
      if (!used[j]) continue;  // it goes wherever: no box
      if (j < static_cast<int>(at.size()) && std::isfinite(at[j])) {
        const bool whole = !m.integrality.empty() && m.integrality[j] != kHighsVarTypeContinuous;
        // an integer column's sides whole: a point can rest on them
        const double reach = whole ? kHighsIntegerReach / 2 - box(j) : kInfinity;
        centre[j] = std::clamp(whole ? std::round(at[j]) : at[j], -reach, reach);
      }
      if (is_infinite(m.lower[j])) m.lower[j] = anchor(j) - box(j), col[j] = 1;
      if (is_infinite(m.upper[j])) m.upper[j] = anchor(j) + box(j), col[j] = 1;
    }
  }
  // The point the box of column j is measured from: its centre within the
  // column's own bounds.
  double anchor(int j) const {
    return std::clamp(centre[j], is_infinite(lower[j]) ? -kInfinity : lower[j],
                      is_infinite(upper[j]) ? kInfinity : upper[j]);
  }
  // Whether v sits on a side of the box of column j (m holding the box).
  bool on_box(const Lowered &m, int j, double v) const;
  // m with the box taken off again (its cuts stay).
  Lowered opened(const Lowered &m) const;
  // m with the box's sides scaled by factor.
  Lowered scaled(const Lowered &m, double factor) const;
  // Whether x has a boxed column on the box.
  bool reached(const Lowered &m, const std::vector<double> &x) const;
  // Moves each boxed column of x that sits on the box, has no cost, no
  // Hessian entry and no place in the rows from `rows` on (cuts) nor where
  // `fixed` is set (columns of quadratic rows), to the value nearest zero
  // that its bounds before the box and the first `rows` rows allow with the
  // other columns as they are: the objective and every row stay as they
  // were, and such a column no longer rests on the box.  A column written
  // as parts (Lowered::wide) gets the value of its parts as moved.
  void pull_in(const Lowered &m, int rows, const std::vector<char> &fixed, std::vector<double> &x) const;
};

// The continuous part of a convex MIQP at the integer assignment of x: the
// QP `qp` (the problem's own columns, rows and Hessian, before any cut)
// with its integer and semi-integer columns fixed at x's values, the other
// columns within `lower`/`upper` (the master's bounds, a box included),
// solved by HiGHS's QP solver at tight tolerances.  True with the point in
// `out` (qp's columns) when the run ends optimal and the point passes the
// check of qp's rows and bounds.
bool polish_qp(const Lowered &qp, const std::vector<double> &x, const std::vector<double> &lower,
               const std::vector<double> &upper, const SolveSettings &s, double time_left,
               const std::atomic<bool> *terminate, std::vector<double> &out, double &iterations);

// A point of the continuous relaxation of the convex MIQP `qp` (its
// integer columns continuous, a semi-continuous one over its range with
// zero) at its optimum: solved on its active set from zero where it is
// small (solve/quadratic/active_set.hpp), else (or where that does not
// settle) by HiGHS's QP solver, its open sides held 1e9 from zero or the
// column's other bound, and finished on the active set.  True with the
// point in `out` (qp's columns) where one of them gives one.  For a qp
// shown bounded below first.
bool relaxed_qp_point(const Lowered &qp, const SolveSettings &s, double time_left,
                      const std::atomic<bool> *terminate, std::vector<double> &out, double &iterations);

}  // namespace vrx
