// The 2-norm general constraint r = ||x||_2 over two or more operands,
// solved as the exact relation by refining a relaxation.
//
// r = sqrt(sum c_i x_i^2) (c_i an operand's count) is split into its sides:
//   r >= ||x||   a second-order cone  sum c_i x_i^2 <= r^2, r >= 0, solved
//                by outer approximation like any quadratic cone row;
//   r <= ||x||   relaxed as r^2 <= sum c_i y_i (a convex row) with each
//                helper y_i the secant interpolation of x_i^2 over
//                breakpoints on x_i's box (y_i >= x_i^2 on the box, so the
//                relaxation keeps every point of r = ||x||), and where every
//                operand keeps its sign r <= sum sqrt(c_i) |x_i| too.
// The relaxed problem is solved; where its point breaks r = ||x|| beyond
// FeasibilityTol, x_i's value at the point becomes a breakpoint (the
// interpolation is exact there from then on) or, where the breakpoints are
// exact already, a linear cut of either side is added, and the problem is
// solved again.  Every round's problem is a relaxation of the exact one, so
// its bound holds for it, and a point that keeps r = ||x|| within the
// tolerance is the exact problem's answer; so is the best incumbent (a
// round's point with each resultant used nowhere else set to ||x||) once it
// is within the MIP gap of a round's bound.
//
// An operand's box: its bounds, narrowed by |x_i| <= ub(r)/sqrt(c_i) and by
// what the linear rows imply.  Without a box for every operand there is no
// relaxation of r <= ||x||; the problem is solved with the cone side only,
// and refused (VRX_ERROR_NOT_SUPPORTED, naming the variable) only where an
// answer needs the other side.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"

namespace vrx {

// Whether p has a 2-norm constraint over two or more distinct operands
// (one operand is |x| times a constant, lowered exactly as it is).
bool has_refined_norms(const SolveProblem &p);

// One 2-norm constraint in the relaxation.
struct NormPart {
  int gc = -1;                // its index among the problem's general constraints
  int r = -1;                 // the resultant
  std::vector<int> x;         // distinct operands
  std::vector<double> c;      // their counts
  bool linear = false;        // r among its operands: rows only, exact
  bool whole = false;         // binary operands: r a PWL of their sum, exact
  int unboxed = -1;           // an operand without a finite box (-1: none)
  std::vector<int> y;         // helpers y_i, when every operand has a box
  std::vector<int> pwl;       // their interpolations among q's general constraints
  int concave_row = -1;       // r^2 <= sum c_i y_i among q's quadratic rows
  bool tangents = false;      // tighten_norm_relaxation's tangents are in
  bool one_norm = false;      // r <= sum sqrt(c_i) |x_i| is among q's rows
  std::string who;            // the constraint in messages
};

struct NormRelaxation {
  SolveProblem q;             // the relaxed problem (p's columns and rows first)
  std::vector<NormPart> parts;
  int orig_cols = 0, orig_rows = 0, orig_qrows = 0;
};

// Builds the first relaxation of p.  Fails with the code and text of a
// malformed constraint (an unknown column, a bad operand list).
EngineError build_norm_relaxation(const SolveProblem &p, double int_tol, NormRelaxation &nr);

// r - ||x|| of a part at x (the relaxation's columns or p's own).
double norm_gap(const NormPart &part, const double *x);

// The tolerance r = ||x|| is held to: FeasibilityTol plus 1e-9 of the size.
double norm_tol(const NormPart &part, const double *x, double feas_tol);

// Refines the relaxation at x (a point of q): breakpoints and cuts for
// every part whose gap exceeds the tolerance.  Returns how many were added;
// fails (VRX_ERROR_NOT_SUPPORTED) where a part needs its r <= ||x|| side
// and has no box for it.
EngineError refine_norm_relaxation(NormRelaxation &nr, const std::vector<double> &x, double feas_tol,
                                   int &added);

// Tightens the side r <= ||x|| of every part near x, a point that keeps
// r = ||x|| but whose round's bound lies further from it than the gap
// allows: the outer approximation holds r^2 <= sum c_i y_i within a
// tolerance in squares, which near r = 0 lets r stray by its square root.
// x's operand values become breakpoints (graded around them) and the
// r <= sum sqrt(c_i) |x_i| and the tangents of r <= sqrt(sum c_i y_i) at
// t = 16 sqrt(feas_tol), halved down to 16 feas_tol, rows in r's units, go
// in once per part.  Returns how many
// were added.
int tighten_norm_relaxation(NormRelaxation &nr, const std::vector<double> &x, double feas_tol);

// A linear row sum val[k] x[idx[k]] <= rhs over q's columns that holds for
// every relaxation (a gradient cut of one of its quadratic rows), kept
// from one round for the next.
struct KeptCut {
  std::vector<int> idx;
  std::vector<double> val;
  double rhs = 0.0;
};

// Appends cuts to q as rows, and empties it.
void add_kept_cuts(NormRelaxation &nr, std::vector<KeptCut> &cuts);

// Solves p, which has_refined_norms, by the refinement above; `run` solves
// one relaxation (p's other parts lowered as usual).  Counts, runtime and
// limits cover all rounds; the result describes p's own columns, rows and
// quadratic rows.
using NormRunFn =
    std::function<int(const SolveProblem &, const SolveSettings &, SolveResult &, std::string &)>;
int solve_norms_exact(const SolveProblem &p, const SolveSettings &s, const LogFn &log,
                      const std::atomic<bool> *terminate, SolveResult &r, std::string &error,
                      const NormRunFn &run);

}  // namespace vrx
