// A convex QP's optimum finished on its active set: from a point near the
// optimum (the outer approximation's, whose objective is close while the
// point and its prices may not be), the rows and bounds the point meets are
// held as equalities and the equality-constrained QP they leave is solved
// exactly (its KKT system, factored sparse); a row or bound the solution
// breaks joins them, one whose price has the wrong sign leaves (in the first
// changes every such one at once), until the point and its
// prices satisfy the KKT conditions within FeasibilityTol and OptimalityTol.
// Each held system's solution is the one nearest an anchor: from a given
// point, the last point whose held system had a solution (the given one at
// first), so that the working set settles near it; from zero, zero (or the
// bound nearest it).  Where the optimum is not unique (Q singular: a face
// along directions d with Qd = 0, Ad = 0, c'd = 0), the settled point then
// moves toward zero along the face as far as the rows and bounds let it.
// The factor of a held system takes at most the time left.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// The answer, in lowered terms and HiGHS's convention: the reduced costs
// z = c + Hx - A'y with y the row prices.
struct KktPoint {
  std::vector<double> x, row_dual, col_dual;
};

// The optimum of the continuous convex QP `qp` (its own rows, bounds and
// Hessian), from the rows and bounds `near` meets (qp's columns first);
// true with it in `out` when
// the point holds every row and bound within FeasibilityTol and its prices
// the KKT conditions within OptimalityTol (the check of an answer HiGHS
// gives, solve/check/evidence.hpp, passes too).  False, with the reason in
// `why`, where the working set does not settle, the system is larger than
// a solve affords, or a limit comes first.
bool finish_on_active_set(const Lowered &qp, const std::vector<double> &near, const SolveSettings &s,
                          double time_left, const std::atomic<bool> *terminate, KktPoint &out,
                          std::string &why);

// The same from the point nearest zero within the bounds, for a QP too
// large for HiGHS's QP solver, whose reduced Hessian is dense (n^2 doubles,
// updated once per column that ends free: a quarter hour and 800 MB with
// 4,900 of 5,000 free, past its null-space limit of 4,000 unless raised).
bool solve_on_active_set(const Lowered &qp, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, KktPoint &out, std::string &why);

// Whether a continuous convex QP is solved on its active set before HiGHS's
// QP solver is tried: from 1,000 columns (HiGHS's solver takes 15-60 s
// with 1,700 free at the optimum) up to 10,000 (the held system's factor,
// by a basis factor's Markowitz search, takes seconds at 5,000 columns
// free over a random sparse Hessian and grows past a minute beyond 10,000),
// with a sparse Hessian (at most 32 entries a column in its lower triangle).
bool solved_first_on_active_set(const Lowered &qp);

}  // namespace vrx
