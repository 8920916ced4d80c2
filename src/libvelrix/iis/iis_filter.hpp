// Irreducible infeasible subsystems over plain engine arrays.
//
// Members of a problem: its rows, quadratic rows and general constraints,
// the finite lower and upper bounds of its columns, and its SOS sets.  A
// subsystem keeps some members; a dropped constraint or SOS set is left out,
// a dropped bound becomes infinite.  An IIS is an
// infeasible subsystem that turns feasible when any one member is dropped.
//
// LP: the rows of a certificate of infeasibility (HiGHS's dual ray of the
// relaxation, one solve) narrow the rows when they are infeasible by
// themselves; otherwise an elastic filter does (every row gets elastic columns, the
// total violation is minimised and the violated rows are made hard, until
// the hard rows alone are infeasible); the bounds of the columns those rows
// touch join them.  A deletion filter then drops, in blocks that are halved
// on failure, every candidate whose removal keeps the rest infeasible.
//
// MIP (integer, semi-continuous columns, SOS sets): when the continuous
// relaxation is infeasible, its narrowed candidates seed the deletion filter
// (a subsystem infeasible as an LP is infeasible as a MIP); otherwise every
// member is a candidate.  Each test is solved as the model kind requires.
//
// Quadratic rows and general constraints: each test keeps the user's own
// constraints of the subsystem (never their lowered rows) and goes through
// the engine's solve, so quadratic rows are solved by outer approximation
// and general constraints by their lowering.  The relaxation narrows as
// above when its linear rows alone are infeasible; otherwise an additive
// filter finds, by bisection over the candidates in order, the shortest
// infeasible prefix, whose last candidate is a member, and repeats with the
// members found as a base until the base alone is infeasible; the deletion
// filter then confirms every member.  The formulations of general
// constraints need finite bounds: a dropped bound of one of their columns
// becomes +-wide (as for SOS members).  Bounds that belong to a
// constraint's form -- a cone side's lower bound >= 0, the domain of x of a
// function constraint (POLY .. LOGISTIC), over which its approximation is
// built -- stay in every test that holds the constraint and are members
// along with it unless forced out.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "solve/engine.hpp"

namespace vrx {

// Member forcing: 1 always kept, 0 left out from the start, -1 filtered.
struct IisForce {
  std::vector<int> row, lb, ub, sos, qrow, gen;  // empty: all -1
};

struct IisResult {
  std::vector<char> row, lb, ub, sos, qrow, gen;  // 1 for members of the subsystem
  bool minimal = false;                // false when stopped early
  int solves = 0;
};

// Fills result and returns 0: an IIS, or, when stopped by terminate or the
// time limit, the infeasible subsystem reached so far (minimal false).  A
// feasible problem fails with VRX_ERROR_IIS_NOT_INFEASIBLE; a failure of the
// engine returns its code and text.  The objective of `problem` is ignored.
//
// method (the parameter IISMethod): -1 or 0 narrow by the certificate, then
// by the elastic filter when there is none; 1 by the elastic filter only;
// 2 or 3 do not narrow (the deletion filter tests every member).
int compute_iis(const SolveProblem &problem, const IisForce &force, const SolveSettings &settings,
                int method, const LogFn &log, const std::atomic<bool> *terminate, IisResult &result,
                std::string &error);

}  // namespace vrx
