// A continuous convex problem written as a conic program for the
// interior-point method (solve/conic/conic.hpp), and its answer read back.
//
// The lowered columns are the program's columns, in their order; the
// objective is the lowered one (0.5 x'Hx + c'x, minimized).  Its rows are,
// in this order: the zero cone (equality rows, fixed columns, linear rows
// among the quadratic ones held as equalities), the non-negative orthant
// (one row for each finite side of a row, of a bound and of a linear
// quadratic row), then one second-order cone per quadratic row with
// quadratic terms:
//   - a cone row ||L(x)|| <= T(x) (qcrows.hpp) as (T(x), L(x));
//   - a convex row x'Qx + c'x <= b, Q = F'F (quad_factor.hpp), with its
//     square completed, x'Qx + c'x = ||Fx + h||^2 - h'h + r'x (r the part of
//     c that F's columns do not reach): ||Fx + h|| <= sqrt(b + h'h) where r
//     is zero and b + h'h not below zero, else ||(Fx + h, (k - beta/k) / 2)|| <= (k + beta/k) / 2 with
//     beta = b + h'h - r'x, whose square is ||Fx + h||^2 <= beta (k sets the
//     scale of the two sides).  A ball ||x - a||^2 <= r^2 so keeps its own
//     size however far a lies from zero.
#pragma once

#include <string>
#include <vector>

#include "solve/conic/conic.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

struct ConicForm {
  conic::Problem prob;
  // The conic rows of each side: a lowered row's upper side (or its
  // equality) and lower side, a column's upper bound (or its fixed value)
  // and lower bound; -1 where the side is open.
  std::vector<int> row_up, row_lo, col_up, col_lo;
  // Where each quadratic row went: a linear one's sides as above (`up` its
  // row, or its equality), one with quadratic terms its cone's first row.
  struct Place {
    int up = -1, lo = -1;
    int cone = -1, dim = 0;
    double k = 0.0;  // a convex row's scale (k above); 0 for the cone of a constant side
  };
  std::vector<Place> qplace;
};

// The conic program of m (a continuous problem) and its classified
// quadratic rows (over m's first columns).  False, with the reason in
// `why`, where a row's quadratic part cannot be written as squares.
// `sides`, where given, holds for each convex row the size its side (the
// rotated form's product) had at a point, which scales that form (0: none).
// `own`: a rotated form without such a side scaled to its row's own
// constant (k^2 = |beta| at x = 0, below 1 too), where the method's runs
// take at least 1: the limit judgement's reading of a row whose constant
// is small in its normalized units (interior_solve.cpp's Heading).
bool conic_form(const Lowered &m, const std::vector<QcRow> &rows, ConicForm &f, std::string &why,
                const std::vector<double> *sides = nullptr, bool own = false);
// The sides, as `sides` above, of the convex rows whose rotated form is far
// from balanced at the method's slacks s (one side over `far` times the
// other); empty where none is.
std::vector<double> unbalanced_sides(const std::vector<QcRow> &rows, const ConicForm &f, const std::vector<double> &s,
                                     double far = 100.0);

// The direction program of m and its classified quadratic rows: min c'd
// over the directions d the rows keep from any of their points (the
// recession cone: a row's finite side at zero, an open one open; a convex
// row's F d = 0 with Q = F'F and its linear terms not growing; a cone as
// it is), along which the objective's Hessian has no curvature (F d = 0
// of H = F'F), each entry of d within [-1, 1].  Its optimum is below zero
// where the model has a ray of unboundedness, and its d is then one, exact
// to the method's tolerances.  A new program built beside the conic form;
// false where a quadratic part is not a sum of squares, or the objective's
// Hessian is dense (more than 100 entries a column).
bool direction_program(const Lowered &m, const std::vector<QcRow> &rows, conic::Problem &p);

// The sides b of quadratic row k's cone (its first row's, and the second's
// in the rotated form) moved as the row's own side moves by d, in its
// oriented, normalized units (d > 0 looser, d < 0 tighter); `t` is the
// cone's side T(x) at the point in question, which a cone row's shift
// depends on: rfactor (||L||^2 - T^2) <= d is ||L|| <= sqrt(T^2 + d / rfactor).
void move_side(const ConicForm &f, const QcRow &q, std::size_t k, double d, double t, std::vector<double> &b);

// f's program with every inequality row's side and every quadratic row's
// (move_side at the cones' sides `s`) looser by d in the row's own units:
// a point of it misses the rows as written by d at most, the bounds not at
// all (a bound loosened would let a cone's side at zero open).  A new
// program beside f, which stays as written.
conic::Problem loosened(const ConicForm &f, const std::vector<QcRow> &rows, double d, const std::vector<double> &s);

// The program `from` (f's, or one made from it) with quadratic row k held
// tighter by by[k] (move_side; 0: as it is), `s` the cones' sides at the
// point that broke them: a new program beside f, which stays as written
// (the answer's judgement and certificates read f).
conic::Problem tightened(const ConicForm &f, const std::vector<QcRow> &rows, const std::vector<double> &by,
                         const std::vector<double> &s, const conic::Problem &from);

// An answer of the program in the engine's terms (HiGHS's convention, the
// lowered sense): x, the row prices y and reduced costs c + Hx - A'y of the
// bounds (col_dual), and for each quadratic row its multiplier lambda >= 0
// in the row's oriented, normalized units (qcrows.hpp): the stationarity
// c + Hx - A'y + sum_k lambda_k grad g_k(x) = col_dual.
struct ConicAnswer {
  std::vector<double> x, row_dual, col_dual, qmult;
};
void read_answer(const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f, const conic::Result &r,
                 ConicAnswer &a);
// The slacks b - Ax of a program's rows at the point x of its columns.
std::vector<double> slacks_at(const conic::Problem &prob, const std::vector<double> &x);
// The program's duals of an answer's prices (read_answer the other way)
// over its linear rows, bounds and linear quadratic rows; the cones' rows
// keep theirs from `z`.
void conic_duals(const ConicForm &f, const ConicAnswer &a, std::vector<double> &z);

}  // namespace vrx
