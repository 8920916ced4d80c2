// A problem lowered to what HiGHS solves directly: a minimization with
// column bounds, integrality, two-sided rows and an optional convex Hessian.
// SOS constraints and piecewise-linear objectives become extra columns and
// rows after the problem's own; the original columns and rows keep their
// positions, so a solution of the lowered problem starts with the original
// one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "solve/problem.hpp"

namespace vrx {

struct Lowered {
  int orig_cols = 0, orig_rows = 0;
  int sense = 1;  // the problem's sense: lowered objective = sense * original

  // columns
  std::vector<double> cost, lower, upper;
  std::vector<int> integrality;  // HiGHS variable types
  double offset = 0.0;

  // rows, compressed sparse rows
  std::vector<int> start{0};
  std::vector<int> index;
  std::vector<double> value, rlower, rupper;
  // The entries of the problem's own rows may instead be read in place from
  // the caller's arrays, which then outlive the solve unchanged (index and
  // value stay empty until a row is added, which copies them first).  Read
  // the entries through row_index() and row_value().
  const int *borrowed_index = nullptr;
  const double *borrowed_value = nullptr;
  const int *row_index() const { return borrowed_index ? borrowed_index : index.data(); }
  // Their sides likewise (rlower and rupper then stay empty until a row is
  // added, which copies them first: own_row_sides); read them through
  // row_lower() and row_upper().
  const double *borrowed_rlower = nullptr;
  const double *borrowed_rupper = nullptr;
  const double *row_lower() const { return borrowed_rlower ? borrowed_rlower : rlower.data(); }
  const double *row_upper() const { return borrowed_rupper ? borrowed_rupper : rupper.data(); }
  void own_row_sides();
  const double *row_value() const { return borrowed_value ? borrowed_value : value.data(); }
  std::size_t num_entries() const { return static_cast<std::size_t>(start.back()); }
  void own_entries();  // copies borrowed entries into index and value
  // The problem's own columns' bounds may likewise be read in place
  // (lower_columns, for a problem whose columns are in place and pass to
  // HiGHS as they are): lower and upper then stay empty, and so does
  // integrality when no column is discrete, until a column is added, which
  // copies them first (own_columns).  HiGHS reads them through col_lower()
  // and col_upper(); nothing else reads a lowered problem's bounds on this
  // path.
  const double *borrowed_lower = nullptr;
  const double *borrowed_upper = nullptr;
  // The costs too: with borrowed_obj, the problem's own objective
  // coefficients (in its own sense, as HiGHS takes them) are read in place,
  // cost stays empty and reads as sense * borrowed_obj through cost_of().
  // Only the columns in place have them; own_columns copies them into cost.
  const double *borrowed_obj = nullptr;
  double cost_of(int j) const { return borrowed_obj ? sense * borrowed_obj[j] : cost[j]; }
  const double *col_lower() const { return borrowed_lower ? borrowed_lower : lower.data(); }
  const double *col_upper() const { return borrowed_upper ? borrowed_upper : upper.data(); }
  void own_columns();
  // Frees what only loading HiGHS reads -- column bounds and types -- once
  // HiGHS holds its own copy.  The rows stay (the answer check measures the
  // point against them, not against what HiGHS holds), and so do costs, the
  // Hessian, the counts (orig_cols, orig_rows) and the helper values.  Not
  // for a problem with capped columns, whose check reads the bounds after
  // the run.
  void release_loaded();

  // Hessian of 0.5 x'Hx, lower triangle by columns; empty when linear
  std::vector<int> qstart, qindex;
  std::vector<double> qvalue;
  // Per column (or empty): 1 where the column lies in a block of the Hessian
  // that the convexity test found definite, so that H d = 0 asks d to be 0
  // there; set with the Hessian by lower_quadratic.
  std::vector<char> qdefinite;
  // What the Hessian's diagonal was raised by (lowered terms, so twice the
  // user's Q's amount) for the test to pass within PSDTol; 0 when it passed
  // as given.
  double qshift = 0.0;
  // With a shift: the columns whose diagonal it raised (each with a Hessian
  // entry), and the most sum x_j^2 over them that their bounds allow
  // (infinite where one lacks a bound).  A run's objective and bound are
  // those of the raised objective; unshift_objective (solve/result.hpp)
  // turns them into the model's own.
  std::vector<int> qshift_cols;
  double qshift_reach = 0.0;

  bool has_integers = false;

  // A model read back from a HiGHS instance that a callback's rows were
  // added to: how many of the callback's lazy rows and cuts (the first so
  // many of each, in the order it added them) its rows hold.  An instance
  // that loads it holds them too (HighsRun::callback_rows).
  std::size_t lazy_held = 0, cuts_held = 0;

  // Values of helper columns (from orig_cols on) that follow from the MIP
  // start (or else the hints) of the problem's own columns; undefined where
  // they do not.  Empty when there are none.
  std::vector<double> helper_start;

  // Semi-continuous / semi-integer columns (lower bound above zero) without
  // a finite upper bound, held at a cap (the column's upper bound here):
  // HiGHS silently caps such columns, so the engine caps them itself and
  // checks afterwards that nothing better lies beyond.
  struct Capped {
    int col;
    double upper;  // the column's own upper bound
    int row;       // the row holding it at the cap, or -1 (its bound does)
  };
  std::vector<Capped> capped;

  // Semi-continuous / semi-integer columns whose domain leaves out part of
  // their range (0 outside [lo, up]), with their own bounds.  A binary that
  // writes such a column passes as whole within IntFeasTol, and may then
  // leave the column between 0 and its range (in_semi_domain).
  struct SemiDomain {
    int col;
    double lo, up;
  };
  std::vector<SemiDomain> semi_domains;

  // Piecewise-linear objective terms: the column, its helper columns
  // [first, last) and the lowered curve (values in the lowered sense, the
  // column's finite bounds as end points, end slopes where it runs on).  The
  // helpers' cost at a solution may stray from the curve at the solution's
  // column value by the run's tolerances; the reported objective takes the
  // curve's own value (pwl_objective_shift).
  struct PwlTerm {
    int col, first, last;
    std::vector<double> x, g;
    double s_left, s_right;
  };
  std::vector<PwlTerm> pwl_terms;
  // Integer columns written as two whole parts (solve/lower/wide_integers.hpp):
  // column `col` is `weight` times column `high` plus column `low`.  The
  // parts take its place in every row and in the objective; the column
  // itself stays, continuous, in no row and without cost, and its value is
  // worked out from theirs (fill_wide_columns).  A `linked` column instead
  // keeps its rows and cost, continuous, and a helper row holds it equal to
  // weight * high + low (the parts in its rows would need entries beyond
  // what HiGHS takes).
  struct WideSplit {
    int col, high, low;
    double weight;  // a power of two
    bool linked = false;
    double shift = 0.0;  // low's least value: low in [shift, shift + weight - 1]
  };
  std::vector<WideSplit> wide;
  int wide_bounded = 0;  // integer columns the same step bounded by their rows
  // whether one of them was open on a side the rows bound (the problem as
  // given has an integer column without a finite bound there: the integer
  // rows' check before the run reads it so, solve/check/integer_rows.hpp)
  bool wide_opened = false;
  // whether a column open on a side was written as parts: HiGHS may still
  // bound it there through chains of rows, and its runs go without the
  // heuristics that solve sub-MIPs (highs_load.cpp)
  bool wide_open_parts = false;

  // Whether some helper columns are lambda weights of a piecewise-linear
  // curve (an objective term or a general constraint's): such weights can
  // duplicate each other or a column of the problem (an end ray and its
  // column, weights on collinear points), see highs_configure.
  bool lambda_weights = false;

  // The breakpoints each function constraint (POLY and the fixed functions)
  // was approximated by, by the general constraint's index: the curve an
  // answer's point is held to.  Empty for the other kinds.
  struct Curve {
    std::vector<double> x, y;
  };
  std::vector<Curve> gen_curves;

  int num_cols() const { return borrowed_obj ? orig_cols : static_cast<int>(cost.size()); }
  int num_rows() const { return static_cast<int>(start.size()) - 1; }
  bool is_qp() const { return !qvalue.empty(); }

  int add_col(double c, double lo, double up, bool integer);
  void add_row(double lo, double up, const std::vector<int> &idx, const std::vector<double> &val);
};

// Error code and text of a failed lowering or check.
struct EngineError {
  int code = 0;
  std::string text;
  explicit operator bool() const { return code != 0; }
};

// Columns, rows and the linear objective (obj, objcon); checks sizes and
// indices.  Nonzero code on failure.  The bounds of integer, binary and
// semi-integer columns are rounded inward with tolerance int_tol
// (IntFeasTol); a semi-integer column without an integer in its range is
// held at zero.
EngineError lower_base(const SolveProblem &p, Lowered &m, double int_tol);
// Columns and the linear objective of a problem whose own rows m holds
// already (start, index, value, rlower, rupper, one entry per row and no
// repeated column in a row); appends the helper rows of semi-continuous
// columns.  No checks: lower_base and lower_given_rows check.
EngineError lower_columns(const SolveProblem &p, Lowered &m, double int_tol);
// The same after checking the columns and that m's rows match the problem's
// row count; p's own row matrix (rstart, rindex, rvalue) is not read.
EngineError lower_given_rows(const SolveProblem &p, Lowered &m, double int_tol);
// Sets the lowered linear objective from an objective in original terms
// (coefficients of the original columns, constant).
void set_linear_objective(Lowered &m, const std::vector<double> &obj, double objcon);
void set_linear_objective(Lowered &m, const double *obj, double objcon);
// The quadratic objective terms, as a Hessian; refuses (Q_NOT_PSD) what is
// not convex.  A Q whose most negative eigenvalue (of the symmetric matrix
// of x'Qx, in the objective's sense) lies within psd_tol is taken with its
// diagonal raised by the least amount up to psd_tol that makes it pass
// (Lowered::qshift).  `built`, if given, runs once the Hessian's arrays are
// made from p's terms and before the convexity test (a caller that needs
// the terms no more may free them there).
EngineError lower_quadratic(const SolveProblem &p, Lowered &m, double psd_tol,
                            const std::function<void()> &built = {});
// SOS constraints, as binaries and big-M rows from the members' bounds.
EngineError lower_sos(const SolveProblem &p, Lowered &m);
// Piecewise-linear objective terms.
EngineError lower_pwl(const SolveProblem &p, Lowered &m);

// General constraints: exact reformulations and piecewise-linear
// approximations (lower_genconstr.cpp).
EngineError lower_genconstr(const SolveProblem &p, const SolveSettings &s, Lowered &m);
// The largest residual of the general constraints at x (the problem's own
// columns, approximation error included), and the constraint where it occurs
// (-1: none).
double genconstr_residual(const SolveProblem &p, const SolveSettings &s, const std::vector<double> &x,
                          int &where);
// The general constraint that x (the problem's own columns first) misses by
// more than FeasibilityTol (and rounding noise of its values), each function
// constraint measured against the curve m approximated it by, and by how
// much (-1: none).  The 2-norm is not measured here.
int genconstr_breach(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const std::vector<double> &x,
                     double &by);

// The start values handed to HiGHS: the problem's start (or else its hints)
// followed by the helper values derived from it.
std::vector<double> lowered_start(const SolveProblem &p, const Lowered &m);

// The whole problem lowered as a solve lowers it, refusals included.
EngineError lower_problem(const SolveProblem &p, const SolveSettings &s, Lowered &m);

// Whether any column of m is semi-continuous or semi-integer.
bool has_semi_columns(const Lowered &m);
// Whether v is 0 or in [lo, up], each within tol and the rounding noise
// of the bound's size.
bool in_semi_domain(double v, double lo, double up, double tol);
// Whether x keeps every column of m.semi_domains in its domain (tol as in_semi_domain).
bool keeps_semi_domains(const Lowered &m, const double *x, double tol);

// Lowered objective value (sense applied) of a lowered solution.
double lowered_objective(const Lowered &m, const std::vector<double> &x);
// What the raised diagonal (Lowered::qshift) adds to the lowered objective
// at x: 0.5 qshift sum x_j^2 over the raised columns (0 without a raise).
double psd_raise(const Lowered &m, const std::vector<double> &x);

// What to add to the lowered objective of a lowered solution x so that each
// piecewise-linear term counts the curve's value at its column's value in
// place of its helpers' cost (lowered sense; 0 without such terms); a
// breakpoint within tol (relative, at least absolute) of the column's value
// counts as the value.
double pwl_objective_shift(const Lowered &m, const std::vector<double> &x, double tol);

}  // namespace vrx
