// Unboundedness shown by the library itself: a direction d along which the
// objective falls without limit and that every row and bound admits, found
// by one LP over the recession cones, together with a point of the rows.
//
// For a convex objective c'x + 0.5 x'Qx, f(x + t d) = f(x) + t (c + Qx)'d +
// 0.5 t^2 d'Qd; with Qd = 0 (for a positive semi-definite Q the same as
// d'Qd = 0) this is f(x) + t c'd, so c'd < 0 and a feasible x make the
// problem unbounded, and a convex QP that is feasible and unbounded has such
// a d.  The direction LP
//   minimise c'd  s.t.  Q d = 0,  d_j >= 0 where only column j's lower bound
//   is finite, <= 0 where only its upper, = 0 where both;  (A d)_i likewise
//   by row i's sides;  -1 <= d_j <= 1
// finds one when there is one.
#pragma once

#include <atomic>
#include <vector>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

// HiGHS's QP solver may cycle at one point without end (and calls some
// bounded QPs unbounded): a continuous QP's run, and a QP master's, has an
// iteration cap of its own, per column and row and at least 100000.
double qp_iteration_cap(const Lowered &m);

// Whether any column of m has an infinite bound: without one no direction
// leaves the box of the bounds, and the LP below need not run.
bool may_recede(const Lowered &m);

// The direction LP of m (columns as m's; rows: m's rows with their sides
// turned into their recession cones, then Q d = 0; integer columns held at
// zero, so that the integer points of a line stay integer, unless
// hold_integers is false: the data are rational, so a direction with
// integer parts is a multiple of one whose integer parts are integers).
// Callers may add rows (the recession cones of quadratic rows) before
// solving it.
Lowered direction_lp(const Lowered &m, bool hold_integers = true);

// Adds to a direction LP what the recession cones of quadratic rows ask of
// d: Q d = 0 and c'd <= 0 for a convex row x'Qx + c'x <= b; for a cone
// ||L(x)|| <= T(x), sum_k |L_k(d)| <= T(d) over its forms, a part of the
// cone that keeps its edges (every d it admits the cone admits), with a
// column of its own per form after the direction's.
void add_qrow_recession(Lowered &lp, const std::vector<QcRow> &rows);

// Solves a direction LP; true with d (its first orig_cols columns, |d|_inf = 1) when its optimum c'd is
// below zero by more than the rounding of its terms.  The caller verifies d
// against the problem (check_ray).
bool improving_direction(const Lowered &lp, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, std::vector<double> &d, double &iterations);

// A point of m's rows and bounds, objective and integrality set aside; true
// when the LP finds one that passes check_point.
bool point_of_rows(const Lowered &m, const SolveSettings &s, double time_left,
                   const std::atomic<bool> *terminate, std::vector<double> &x, double &iterations);

// For a continuous convex QP before its run: where a verified direction
// and a point of the rows show it unbounded, fills r (UNBOUNDED, the ray
// in r.ray) and returns true; otherwise leaves r alone.
bool settle_unbounded_qp(const Lowered &m, const SolveSettings &s, const LogFn &log, double time_left,
                         const std::atomic<bool> *terminate, SolveResult &r);

}  // namespace vrx
