// Quadratic constraints prepared for outer approximation: classification,
// the convexity test, violations and linear cuts.
//
// Every row is kept in "oriented" form  g(x) <= 0: a '>' row is negated.
// A row is one of
//   kLinear  no quadratic terms left: c'x <= b, a plain row of the master;
//   kConvex  x'Qx + c'x <= b with Q positive semi-definite; cut at x*:
//            (2Qx* + c)'x <= b + x*'Qx*  (the gradient cut of g);
//   kCone    ||L(x)|| <= T(x) with L linear forms and T a linear form that
//            the row keeps non-negative; cut for a unit vector u:
//            u'L(x) <= T(x), the gradient cut of ||L(x)|| - T(x) at x*
//            with u = L(x*)/||L(x*)||.  Written by the user as
//              sum d_i x_i^2 <= a y^2   (d, a > 0, lb(y) >= 0), or
//              sum d_i x_i^2 <= a y z   (d, a > 0, lb(y), lb(z) >= 0),
//            the latter as ||(2 sqrt(d) x, a y - z)|| <= a y + z.
#pragma once

#include <string>
#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"

namespace vrx {

struct QcRow {
  enum Kind { kLinear, kConvex, kCone };
  Kind kind = kLinear;
  int orient = 1;  // 1 for a '<' row, -1 for a '>' row (negated)
  bool equality = false;  // kLinear: c'x = b
  // kLinear / kConvex: quadratic terms v * x_i * x_j (i <= j, one entry per
  // pair), linear terms and right-hand side, all oriented; a kCone row keeps
  // its quadratic terms too, to be measured as written
  std::vector<int> qi, qj;
  std::vector<double> qv;
  std::vector<int> li;
  std::vector<double> lv;
  double b = 0.0;
  // The row as written (oriented) is `unit` times the row held here: a row
  // with quadratic terms is divided by its largest quadratic coefficient, so
  // that a row and its multiple by a positive constant are held alike and
  // their violations, breaches and cuts come out the same.
  double unit = 1.0;
  // kCone: the forms L_k (CSR by form) and T; the row's own quadratic
  // activity is rfactor * (||L||^2 - T^2)
  std::vector<int> fstart{0}, fidx;
  std::vector<double> fval;
  std::vector<int> tidx;
  std::vector<double> tval;
  double rfactor = 1.0;
  // kCone: the columns on the right (y, or y and z of a product), each of
  // which at zero forces every column of the squares (`squares`) to zero
  std::vector<int> sides, squares;

  int num_forms() const { return static_cast<int>(fstart.size()) - 1; }
  // T(x) of a cone row
  double cone_t(const double *x) const;
  // ||L(x)|| of a cone row
  double cone_norm(const double *x) const;
};

// One linear cut: idx.val <= rhs.  A cut of make_cut is divided by
// `scale` from the units its multiplier is read in: the gradient of g for
// a convex row, of ||L|| - T for a cone.
struct Cut {
  std::vector<int> idx;
  std::vector<double> val;
  double rhs = 0.0;
  double scale = 1.0;
};

// Classifies the problem's quadratic rows (row k of p.qrows becomes rows[k]);
// refuses a row that is not convex with VRX_ERROR_NOT_SUPPORTED and a text
// naming it and the reason, and malformed data with its own code.
EngineError classify_qrows(const SolveProblem &p, std::vector<QcRow> &rows);

// The convex row 0.5 x'Hx - eta <= 0 of a lowered Hessian (lower triangle by
// columns), for a quadratic objective moved into an epigraph column.
QcRow epigraph_row(const Lowered &m, int eta);

// Whether the symmetric matrix with x'Sx = sum v_k x_{i_k} x_{j_k} (pairs
// given once, i <= j) is positive semi-definite.  Tested per connected block
// of variables: exactly for blocks of one or two, otherwise by the test of
// solve/qrows/psd.hpp with tolerances relative to the block's largest
// entry, with no size limit.
bool is_psd_terms(const std::vector<int> &qi, const std::vector<int> &qj,
                  const std::vector<double> &qv);

// Violation of the row at x, relative to the row's size (0 when it holds):
// the magnitudes of its side and terms at x, a convex row's quadratic part
// taken as the one value x'Qx (its terms may cancel).  A cone row is
// measured both as a cone, relative to T, and as written, relative to its
// terms: far out along a rotated cone's edge (y = 0, x large) the first is
// small where the second is not.
double row_violation(const QcRow &r, const double *x);

// How far x breaks the row in the row's own units (a cone's ||L|| - T, any
// other row's activity as written less its side), where that is beyond tol
// and beyond what rounding in a sum of terms of the row's size can hide; 0
// otherwise.  Far out on a cone, where its terms are large, a point may
// break the row by much more than tol although row_violation, relative to
// those terms, is small.
double row_breach(const QcRow &r, const double *x, double tol);

// Whether the row holds with equality at x, within tol relative to its size
// (as row_violation measures it); a violated row is tight too.
bool row_tight(const QcRow &r, const double *x, double tol);

// The cut of a violated row at x (false when there is none to make): for
// a cone the gradient of ||L|| - T, of the size of L and T; for a rotated
// cone its tangent and for a convex row its gradient cut, in the row's own
// units and divided by their largest coefficient, though by no more than
// the row's size at x where that keeps the largest at most 100 (so that
// cuts taken far out, whose coefficients grow with the point, stay of one
// size with the rest of the master, and a cut broken beyond the tolerance
// stays so after the division).
bool make_cut(const QcRow &r, const double *x, Cut &cut);

// Cuts added before the first round: for a cone +-L_k <= T for each form
// (when there are few), which bound the master near the apex, and with
// octagon a cone of two forms gets the eight cuts at 45 degrees instead
// (worth it where master solves are costly, as MIP masters are); for a
// convex row with linear terms its gradient cut at zero.
void initial_cuts(const QcRow &r, bool octagon, std::vector<Cut> &cuts);

// rhs - activity of a quadratic row of the problem at x, summed in twice the
// working precision (solve/compensated.hpp).
double qrow_slack(const SolveQRow &q, const double *x);

// How far x misses a quadratic row of the problem as written (the amount
// its activity passes the side of a '<' row, falls short of a '>' one's,
// or lies off an '=' one's; negative where it holds with room), summed
// compensated: each product split exactly and the sum carried with its
// rounding error, so terms that cancel leave no noise of their size.
double qrow_excess(const SolveQRow &q, const double *x);

// Every quadratic row's slack at x (qrow_slack) into slack, and the most x
// misses one of them by (qrow_excess; 0 where it meets them all).
double qrow_slacks(const std::vector<SolveQRow> &rows, const double *x, std::vector<double> &slack);

// The name of quadratic row k in messages.
std::string qrow_name(const SolveProblem &p, int k);

}  // namespace vrx
