// The solve engine: one call from a SolveProblem to a SolveResult.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "solve/problem.hpp"

namespace vrx {

// Receives solver log text, whole lines ending in '\n'.  May be called from
// a thread other than the caller's.
using LogFn = std::function<void(std::string_view)>;

// Solves the problem.  Returns 0 and fills result (a result with a non-optimal
// status, such as infeasible or time limit, is a success); otherwise returns
// a VRX_ERROR_* code with its text in error and leaves result's status
// LOADED.  terminate, when not null, is polled throughout the solve and may
// be set from any thread: the solve then stops with the interrupted status
// (HiGHS's QP solver does not poll it; a QP runs to its end).
//
// General constraints are lowered into rows, helper columns and binaries
// (lower_genconstr.cpp); those whose formulation needs a bound that is
// infinite, or whose function cannot be approximated over x's bounds, are
// refused with VRX_ERROR_NOT_SUPPORTED and a text naming the constraint.
// A 2-norm over several operands is solved as the exact relation by
// refining relaxations instead (solve/norm/norm_relax.hpp).
// Quadratic constraints and a quadratic objective with integer parts go
// through the outer-approximation loop (solve/quadratic/outer_approx.hpp),
// but for convex MIQCPs and MIQPs that the branch-and-bound over their
// continuous relaxation settles (solve/branch/conic_branch.hpp).
//
// Refused with VRX_ERROR_NOT_SUPPORTED: quadratic constraints that are not
// convex (or are equalities), or given as a count only, a quadratic
// objective that is not convex (in the objective's sense),
// SOS members without finite big-M bounds, non-convex piecewise-linear terms
// on columns unbounded beyond their breakpoints, multiple objectives
// with quadratic or piecewise-linear terms, and semi-continuous columns
// without a finite upper bound when the solve cannot show that nothing
// better lies above 1e5 (or ten times their lower bound), or when they are
// SOS members, carry a piecewise-linear term or meet multiple objectives.
//
// level_settings, for a multi-objective problem, gives the settings of the
// priority levels in solving order (highest priority first); a level without
// an entry uses settings.  settings.TimeLimit still bounds the whole solve.
int solve(const SolveProblem &problem, const SolveSettings &settings, const LogFn &log,
          const std::atomic<bool> *terminate, SolveResult &result, std::string &error,
          const std::vector<SolveSettings> &level_settings = {});

struct Lowered;
struct WarmSlot;

// The sensitivity ranges of an LP from its optimal basis: the problem is
// loaded with the basis (Basis codes of VBasis/CBasis, one per column and
// row; a nonbasic row's side from its slack), solved again (no iteration
// when the basis is still optimal) and HiGHS's ranging read.  Fails with
// VRX_ERROR_DATA_NOT_AVAILABLE for a problem that is no plain LP or whose
// run ends without an optimal basis.  solve/sensitivity.cpp
// Basis codes (VBasis/CBasis) as HiGHS's statuses; a nonbasic two-sided
// row at the side its slack (when given) says.
void highs_basis(const SolveProblem &p, const std::vector<int> &vbasis, const std::vector<int> &cbasis,
                 const std::vector<double> *slack, std::vector<int> &cols, std::vector<int> &rows);
// PStart (and DStart) as HiGHS's solution start of an LP: an undefined
// column value at the bound nearest zero, an undefined row dual zero; false
// (nothing set) without a PStart value.
bool highs_point_start(const SolveProblem &p, const Lowered &m, std::vector<double> &x, std::vector<double> &y);
int lp_sensitivity(const SolveProblem &p, const SolveSettings &s, const std::vector<int> &vbasis,
                   const std::vector<int> &cbasis, const std::vector<double> &slack, Sensitivity &sa);

// The same solve for a problem without SOS constraints, piecewise-linear
// terms, general or quadratic constraints and multiple objectives, whose own
// rows the caller wrote straight into `rows` as HiGHS takes them (start,
// index, value, rlower, rupper: one entry per row, no column twice in a row,
// nothing else set).  `problem` carries everything else: its row matrix
// (rstart, rindex, rvalue, rlo) stays empty, its senses and right-hand sides
// give the row count and the slacks; its columns and sides may be read in
// place (SolveProblem::in_place, sides_in_place), and then HiGHS reads the
// bounds from there too where they pass as they stand.  Saves building the
// rows twice; the result is the one solve gives.  Once HiGHS holds the
// model, the problem's own column arrays (lb, ub, obj, start, hint, the
// quadratic objective terms), the rows' arrays and, without integer
// columns, the Hessian's starts and indices are freed before the run, so
// that they do not add to HiGHS's own peak; the bound and integrality
// figures (boundvio, intvio) are then measured only for columns in place.
// `rows` is used up.  With a slot (the model's own, solve/warm.hpp), a
// single solve runs on the instance kept there and leaves it there: a
// problem of the same shape as the one it holds reaches it as changes and
// starts from its last basis, unless settings.LPWarmStart is 0.
int solve_given_rows(SolveProblem &problem, Lowered &rows, const SolveSettings &settings,
                     const LogFn &log, const std::atomic<bool> *terminate, SolveResult &result,
                     std::string &error, WarmSlot *warm = nullptr);

}  // namespace vrx
