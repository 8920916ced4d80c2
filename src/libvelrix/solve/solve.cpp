// The engine's entry: check, lower, run, read back.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "solve/branch/conic_branch.hpp"
#include "solve/check/semi_domain.hpp"
#include "solve/check/user_model.hpp"
#include "solve/check/answer_steps.hpp"
#include "solve/check/confirm.hpp"
#include "solve/check/evidence.hpp"
#include "solve/check/integer_rows.hpp"
#include "solve/check/kept_start.hpp"
#include "solve/engine.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/highs/memory_use.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/lower/open_columns.hpp"
#include "solve/lower/whole_sides.hpp"
#include "solve/lower/wide_integers.hpp"
#include "solve/multiobj.hpp"
#include "solve/norm/norm_relax.hpp"
#include "solve/quadratic/active_set.hpp"
#include "solve/quadratic/outer_approx.hpp"
#include "solve/quadratic/recession.hpp"
#include "solve/result.hpp"
#include "solve/semi_split.hpp"
#include "solve/highs/root_node.hpp"
#include "solve/interior/interior_solve.hpp"
#include "solve/stop_check.hpp"
#include "solverapi/velrix_c.h"

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

EngineError not_supported(std::string text) { return {VRX_ERROR_NOT_SUPPORTED, std::move(text)}; }

// The outer approximation of a continuous model with a quadratic objective
// hands HiGHS's QP solver masters with that objective.  Where that solver
// fails on a master, the model is solved again with the objective taken by
// cuts, so that every master is an LP.
EngineError solve_outer_approx_qp_masters(const SolveProblem &p, Lowered &m, const SolveSettings &s,
                                          const LogFn &log, const std::atomic<bool> *terminate,
                                          std::chrono::steady_clock::time_point started,
                                          SolveResult &r) {
  std::optional<Lowered> kept;
  if (m.is_qp() && !m.has_integers) kept.emplace(m);
  EngineError e = solve_outer_approx(p, m, s, log, terminate, started, r);
  static const std::string kQpFailed = "HiGHS could not solve the quadratic objective";
  const bool qp_failed = e && e.code == VRX_ERROR_NOT_SUPPORTED && e.text.rfind(kQpFailed, 0) == 0;
  // a NUMERIC end (a point the answer check refused among them) also gets
  // the other path
  const bool numeric = !e && r.status == kStatusNumeric;
  if (!kept || !(qp_failed || numeric)) return e;
  if (log && s.OutputFlag)
    log("Outer approximation: " + (qp_failed ? e.text : std::string("no answer with QP masters")) +
        "; solving again with the objective taken by cuts\n");
  m = std::move(*kept);
  const bool ismip = r.ismip, isqp = r.isqp;
  r = SolveResult{};
  r.ismip = ismip;
  r.isqp = isqp;
  return solve_outer_approx(p, m, s, log, terminate, started, r, true);
}

EngineError refuse_miqp(const Lowered &m) {
  if (m.is_qp() && m.has_integers)
    return not_supported(
        "a quadratic objective with integer, binary, semi-continuous or semi-integer variables, "
        "SOS constraints or non-convex piecewise-linear objectives (MIQP) is not supported");
  return {};
}

EngineError prepare(const SolveProblem &p, const SolveSettings &s, Lowered &m) {
  if (p.num_qconstrs > static_cast<int>(p.qrows.size()))
    return not_supported("quadratic constraints are not supported without their rows");
  // the lowering steps below read the columns' and rows' arrays
  if (p.columns_in_place() || p.sides_are_in_place())
    return {VRX_ERROR_INTERNAL, "internal error: the problem's columns are in place"};
  if (EngineError e = lower_base(p, m, s.IntFeasTol)) return e;
  if (!p.objectives.empty()) {
    if (!p.qval.empty()) return not_supported("multiple objectives with a quadratic objective are not supported");
    if (!p.pwl.empty())
      return not_supported("multiple objectives with piecewise-linear objectives are not supported");
  }
  if (!m.capped.empty()) {
    // the check of a capped column relies on nothing else bounding it
    const std::string what = "a semi-continuous column without a finite upper bound";
    if (!p.objectives.empty()) return not_supported("multiple objectives with " + what + " are not supported");
    for (const Lowered::Capped &c : m.capped) {
      for (const SolveSOS &set : p.sos)
        for (int j : set.index)
          if (j == c.col) return not_supported(what + " as an SOS member is not supported");
      for (const SolvePWL &f : p.pwl)
        if (f.col == c.col) return not_supported(what + " with a piecewise-linear objective is not supported");
    }
  }
  if (EngineError e = lower_genconstr(p, s, m)) return e;
  if (EngineError e = lower_sos(p, m)) return e;
  if (EngineError e = lower_pwl(p, m)) return e;
  if (EngineError e = lower_quadratic(p, m, s.PSDTol)) return e;
  move_whole_sides(m, s.FeasibilityTol);
  if (EngineError e = split_wide_integers(p, s, m)) return e;
  close_open_columns(m);
  return {};
}

// A problem whose own rows come lowered already (solve_given_rows).
// The objective's terms are freed once the Hessian's arrays hold them,
// before its convexity test: nothing after reads them.
EngineError prepare_given_rows(SolveProblem &p, const SolveSettings &s, Lowered &m) {
  if (p.num_qconstrs > 0 || !p.genconstrs.empty() || !p.objectives.empty() ||
      !p.sos.empty() || !p.pwl.empty())
    return {VRX_ERROR_INTERNAL, "internal error: the problem needs lowering"};
  if (EngineError e = lower_given_rows(p, m, s.IntFeasTol)) return e;
  if (EngineError e = lower_quadratic(p, m, s.PSDTol, [&p] {
        std::vector<int>().swap(p.qrow);
        std::vector<int>().swap(p.qcol);
        std::vector<double>().swap(p.qval);
      }))
    return e;
  if (EngineError e = refuse_miqp(m)) return e;
  move_whole_sides(m, s.FeasibilityTol);
  if (EngineError e = split_wide_integers(p, s, m)) return e;
  close_open_columns(m);
  return {};
}

void log_genconstr_residual(const SolveProblem &p, const SolveSettings &s, const std::vector<double> &x,
                            const LogFn &log) {
  int where = -1;
  const double r = genconstr_residual(p, s, x, where);
  if (where < 0) return;
  const std::string &name = p.genconstrs[where].name;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g", r);
  log(std::string("Largest general constraint residual ") + buf + " (general constraint " +
      (name.empty() ? std::to_string(where) : "'" + name + "'") + ")\n");
}

// The diagonal shift the objective's Q was taken with (PSDTol), in the
// user's terms: half the Hessian's.
void log_psd_shift(const Lowered &m, const SolveSettings &s, const LogFn &log) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "Objective Q matrix not %s semi-definite by at most %.3g (PSDTol %.3g): its diagonal "
                "shifted by %.3g\n",
                m.sense == 1 ? "positive" : "negative", 0.5 * m.qshift, s.PSDTol, m.sense * 0.5 * m.qshift);
  log(buf);
}

// No columns: every row must hold at zero activity.
void solve_empty(const SolveProblem &p, const Lowered &m, SolveResult &r) {
  const double *lo = m.row_lower(), *up = m.row_upper();
  for (int i = 0; i < m.num_rows(); ++i)
    if (lo[i] > 0.0 || up[i] < 0.0) {
      r.status = kStatusInfeasible;
      return;
    }
  r.status = kStatusOptimal;
  r.objval = r.objbound = p.objcon;
  r.solcount = 1;
  r.pool.push_back(PoolSolution{p.objcon, {}});
  const SolveProblem::Sides sd = p.sides();
  r.slack.assign(sd.rhs, sd.rhs + sd.n);
  r.pi.assign(m.num_rows(), 0.0);
}

// One run of the pool's search, on what the runs before left of the limits
// (spent).  A presolved run that pruned nodes unproven
// (RunOutcome::unproven_prunes) runs once more with presolve off: HiGHS
// rejects a point its presolve's reductions do not carry back and prunes
// its node all the same, and without presolve there are no such reductions.
// False where no run was made.
bool pool_run(HighsRun &run, const Lowered &m, const SolveSettings &s, const SolveSettings &q,
              const std::atomic<bool> *terminate, const std::function<double()> &time_left, Spent &spent,
              RunOutcome &o) {
  for (int presolve : {q.Presolve, 0}) {
    SolveSettings qs = q;
    qs.Presolve = presolve;
    int used_up = 0;
    if (!limits_left(s, spent, true, qs, used_up) || run.configure(qs, m, time_left())) return false;
    o = run.run(m, qs, LogFn(), terminate);
    spent.iterations += o.iterations;
    spent.bar_iterations += o.bar_iterations;
    spent.nodes += o.nodes;
    if (presolve == 0 || o.unproven_prunes == 0) return true;
  }
  return true;
}

// PoolSearchMode 2 on a problem whose discrete columns are all binary: the
// pool becomes the PoolSolutions best solutions, found one at a time, each
// run cutting off every assignment of the binaries found so far
// (sum of x_j over the zeros - sum over the ones >= 1 - ones), within
// PoolGap and PoolGapAbs of the best.  Solutions differ in their binaries.
// Each run's point passes the answer check's test of a point (its binaries
// whole, the continuous columns solved again where they are not) and its
// objective is worked out at that point; an assignment whose point fails is
// cut off and left out.  A run that ends otherwise than OPTIMAL with its
// claim proven ends the search: the next best is then not known.  The pool
// after the returned solution is ordered best first (each run is optimal
// within the MIP gap only).
void search_pool(HighsRun &run, const SolveProblem &p, const Lowered &m, const SolveSettings &s,
                 const std::atomic<bool> *terminate, const std::function<double()> &time_left, double best_obj,
                 std::vector<double> best_x, SolveResult &r) {
  const std::size_t limit = static_cast<std::size_t>(std::max(s.PoolSolutions, 1));
  Lowered held;
  if (limit < 2 || r.status != kStatusOptimal || r.pool.empty() || !run.read_model(m, held)) return;
  held.orig_cols = m.orig_cols;
  held.orig_rows = m.orig_rows;
  std::vector<int> binary;
  for (int j = 0; j < held.num_cols(); ++j) {
    if (held.integrality[j] == kHighsVarTypeContinuous) continue;
    if (held.integrality[j] != kHighsVarTypeInteger || held.col_lower()[j] < 0.0 || held.col_upper()[j] > 1.0) return;
    binary.push_back(j);
  }
  if (binary.empty()) return;
  const double gap_abs = is_infinite(s.PoolGapAbs) ? kInfinity : s.PoolGapAbs;
  const double gap_rel = is_infinite(s.PoolGap) ? kInfinity : s.PoolGap * std::fabs(best_obj);
  const double worst = best_obj + std::min(gap_abs, gap_rel);  // lowered
  SolveSettings q = s;
  q.events = nullptr;
  q.incumbent = nullptr;
  q.SolutionLimit = 2000000000;
  Spent spent{r.itercount, static_cast<double>(r.bariter), r.nodecount};
  std::vector<double> cut_at = std::move(best_x);
  r.pool.resize(1);
  // assignments left out (their points failed, or repeat a solution's own
  // columns): at most as many as the pool may hold
  std::size_t left_out = 0;
  while (r.pool.size() < limit && left_out < limit && !(terminate && terminate->load()) && time_left() > 0.0) {
    std::vector<int> idx;
    std::vector<double> val;
    double ones = 0.0;
    for (int j : binary) {
      const bool one = cut_at[j] > 0.5;
      idx.push_back(j);
      val.push_back(one ? -1.0 : 1.0);
      ones += one ? 1.0 : 0.0;
    }
    // (binaries only: entries of one, which HiGHS holds; refused all the
    // same, the pool ends)
    if (run.add_row(1.0 - ones, std::numeric_limits<double>::infinity(), idx, val) == kHighsStatusError) break;
    RunOutcome o;
    if (!pool_run(run, m, s, q, terminate, time_left, spent, o)) break;
    // HiGHS's objective carries its arithmetic's rounding (-283.9999999999996
    // for a packing of profit 284 at the gap's edge)
    if (o.model_status != kHighsModelStatusOptimal || !o.has_primal || o.unproven_prunes > 0 ||
        static_cast<int>(o.col_value.size()) < held.num_cols() || o.obj > worst + 1e-9 * (1.0 + std::fabs(worst)))
      break;
    cut_at = o.col_value;
    std::vector<double> x = std::move(o.col_value);
    // each run's point meets the model's rows, bounds and integers, as the
    // answer's does (the pool's row of solve/check/answer_steps.hpp)
    if (!holds_as_point(p, m, held, s, time_left(), terminate, x)) {
      ++left_out;
      continue;
    }
    const double obj = lowered_objective(m, x);
    const double shown = obj + pwl_objective_shift(m, x, s.FeasibilityTol);
    x.resize(m.orig_cols);
    bool seen = false;
    for (const PoolSolution &had : r.pool) {
      double d = 0.0;
      for (int j = 0; j < m.orig_cols; ++j) d = std::max(d, std::fabs(had.x[j] - x[j]));
      seen = seen || d <= 1e-9;
    }
    if (seen || obj > worst + 1e-9 * (1.0 + std::fabs(worst))) {
      ++left_out;
      continue;
    }
    r.pool.push_back(PoolSolution{in_sense(m.sense, shown), std::move(x)});
  }
  std::stable_sort(r.pool.begin() + 1, r.pool.end(), [&m](const PoolSolution &a, const PoolSolution &b) {
    return m.sense * a.objval < m.sense * b.objval;
  });
  r.solcount = static_cast<int>(r.pool.size());
  // the counts are the solve's, the search's runs included
  r.itercount = spent.iterations;
  r.bariter = static_cast<int>(spent.bar_iterations);
  r.nodecount = spent.nodes;
}

// Equality rows that no whole-integer point meets make the problem
// infeasible before any run: HiGHS's search need not end on them when an
// integer column has no bound (solve/check/integer_rows.hpp).
bool settle_integer_rows(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const IntegerRows &rows,
                         const LogFn &log, SolveResult &r) {
  if (rows.infeasible.empty()) return false;
  if (log && s.OutputFlag) log("Integer rows: " + rows.infeasible + "; the problem is infeasible\n");
  RunOutcome o;
  o.model_status = kHighsModelStatusInfeasible;
  o.bound = std::numeric_limits<double>::infinity();
  fill_result(p, m, o, s, r);
  return true;
}

// A solve whose own steps before the run stopped at a limit or at
// terminate: the status a run would have ended with, and no solution.
void settle_stopped(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const StopCheck &stop,
                    SolveResult &r) {
  RunOutcome o;
  o.model_status = kHighsModelStatusInterrupt;
  o.stop_status = stop.status();
  o.bound = -std::numeric_limits<double>::infinity();
  fill_result(p, m, o, s, r);
}

// Row entries too small for HiGHS to keep (solve/highs/tiny_terms.hpp).
void log_tiny_terms(const HighsRun &run, const SolveSettings &s, const LogFn &log) {
  if (!log || !s.OutputFlag || (run.tiny_moved() == 0 && run.tiny_kept() == 0)) return;
  std::string line = "Row entries too small for HiGHS (at most 1e-12):";
  if (run.tiny_moved() > 0)
    line += " " + std::to_string(run.tiny_moved()) + " moved into their rows' sides at their columns' bounds";
  if (run.tiny_kept() > 0)
    line += std::string(run.tiny_moved() > 0 ? ";" : "") + " " + std::to_string(run.tiny_kept()) +
            " left out by HiGHS (columns without finite bounds)";
  log(line + "; the answer is checked against the rows as given\n");
}

// Integer columns kept within HiGHS's 32-bit integers (solve/lower/wide_integers.hpp).
void log_wide_integers(const Lowered &m, const SolveSettings &s, const LogFn &log) {
  if (!log || !s.OutputFlag || (m.wide.empty() && m.wide_bounded == 0)) return;
  std::string line = "Integer columns beyond HiGHS's 32-bit integers:";
  if (!m.wide.empty()) line += " " + std::to_string(m.wide.size()) + " written as two whole parts";
  if (m.wide_bounded > 0)
    line += std::string(m.wide.empty() ? "" : ",") + " " + std::to_string(m.wide_bounded) + " bounded by their rows";
  log(line + "\n");
}

// Hook of a solve whose caller frees what only loading HiGHS reads: loaded
// runs once HiGHS holds the model and its start, before the run.
struct LoadHooks {
  std::function<void()> loaded;
  WarmSlot *warm = nullptr;  // the model's kept instance, if any
};

// A large continuous convex QP the interior-point method did not answer,
// solved on its active set before HiGHS's QP solver is tried
// (solve_on_active_set); whether it was, its answer in r.
// Under an iteration limit HiGHS's solver runs, whose iterations it counts.
bool settle_on_active_set(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
                          double time_left, const std::atomic<bool> *terminate, SolveResult &r) {
  if (!solved_first_on_active_set(m) || !m.capped.empty() || !is_infinite(s.IterationLimit))
    return false;
  KktPoint k;
  std::string why;
  const bool solved = solve_on_active_set(m, s, time_left, terminate, k, why);
  if (log && s.OutputFlag)
    log(solved ? std::string("QP solved on its active set: the point meets the KKT conditions\n")
               : "QP not solved on its active set (" + why + "); HiGHS's QP solver follows\n");
  if (!solved) return false;
  RunOutcome o;
  o.model_status = kHighsModelStatusOptimal;
  o.has_primal = o.has_dual = true;
  o.obj = lowered_objective(m, k.x);
  o.col_value = std::move(k.x);
  o.col_dual = std::move(k.col_dual);
  o.row_dual = std::move(k.row_dual);
  fill_result(p, m, o, s, r);
  return true;
}

// The nodes a MIP search on rows of wide integers (RowSums::wide) may take
// without meeting a point before the search about the relaxation's optimum
// goes first (solve_single).  On generated models of 12 to 40 columns, a
// third or more near 2^31, a first search ran 56,000 nodes to a false
// INFEASIBLE, and that search found the optimum in 1 to 3 s.
constexpr double kPointlessNodes = 2000.0;

EngineError solve_single(const SolveProblem &p, const Lowered &m, const SolveSettings &s,
                         const LogFn &log, const std::atomic<bool> *terminate,
                         std::chrono::steady_clock::time_point started, SolveResult &r,
                         const LoadHooks *hooks = nullptr) {
  auto time_left = [&] {
    return is_infinite(s.TimeLimit)
               ? kInfinity
               : s.TimeLimit - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  // a continuous convex QP: the interior-point method's checked answer
  if (goes_interior(p, m) && solve_interior(p, m, s, log, terminate, started, r)) return {};
  // HiGHS's QP solver does not detect unboundedness: a direction shows it first
  if (settle_unbounded_qp(m, s, log, time_left(), terminate, r)) return {};
  if (settle_on_active_set(p, m, s, log, time_left(), terminate, r)) return {};
  StopCheck stop(s, terminate, started);
  const IntegerRows equations = integer_rows(m, s, stop);
  if (stop.stopped()) return settle_stopped(p, m, s, stop, r), EngineError{};
  if (settle_integer_rows(p, m, s, equations, log, r)) return {};
  raise_root_node(m, s, time_left(), terminate);
  HighsRun run(s.Threads, hooks ? hooks->warm : nullptr);
  if (EngineError e = run.load(m, s.LPWarmStart != 0)) return e;
  log_tiny_terms(run, s, log);
  log_wide_integers(m, s, log);
  narrow_integer_rows(equations, s, log, run);
  // HiGHS's QP solver may cycle at one point without end: a continuous QP
  // runs under an iteration cap of its own, and a run that reaches it where
  // the user's limit would not have stopped it goes the other path
  SolveSettings rs = s;
  const double qp_cap = qp_iteration_cap(m);
  const bool qp_capped = m.is_qp() && !m.has_integers && qp_cap < s.IterationLimit;
  if (qp_capped) rs.IterationLimit = qp_cap;
  // the time limit counts from the start of the engine, lowering included
  if (EngineError e = run.configure(rs, m, time_left())) return e;
  if (m.has_integers) {
    // confirm_answer settles the point with whole integers; IntegralityFocus
    // keeps the search itself to the smaller tolerance
    if (s.IntegralityFocus == 0) run.use_int_feas_tol(s);
    run.set_start(lowered_start(p, m));
  }
  // LPWarmStart: an LP starts from the basis the caller set, else from the
  // point (PStart, DStart)
  const bool own_shape = !m.has_integers && !m.is_qp() && m.num_cols() == p.num_cols() && m.num_rows() == p.num_rows();
  std::vector<double> start_x, start_y;
  if (s.LPWarmStart != 0 && own_shape && static_cast<int>(p.vbasis.size()) == p.num_cols() &&
      static_cast<int>(p.cbasis.size()) == p.num_rows()) {
    std::vector<int> cols, rows;
    highs_basis(p, p.vbasis, p.cbasis, nullptr, cols, rows);
    run.set_basis(cols, rows);  // refused: HiGHS starts from its own
  } else if (s.LPWarmStart != 0 && own_shape && highs_point_start(p, m, start_x, start_y)) {
    run.set_point(start_x, start_y);  // refused: likewise
  }
  // the search ends once its bound passes the Cutoff, where that bound is
  // evidence (the answer check's kEvidence checks it where presolve is doubtful)
  SolveSettings first = s;
  first.stop_past_cutoff = cutoff_stop_holds(m, s);
  // on rows of integer columns near 2^31 HiGHS's sums cannot resolve, its
  // search may branch for long without a point and then call a feasible
  // problem infeasible, which is no evidence there: a search that meets no
  // point within kPointlessNodes stops, and the answer check's search about
  // the relaxation's optimum (kWidenedShort) goes first; an optimum there
  // is the answer, else HiGHS's search goes on as it would have
  const bool watched = m.has_integers && !s.events && !stops_on_solutions(s) && RowSums().wide(m);
  if (watched) run.stop_without_point_after(kPointlessNodes);
  // a capped column's check reads the bounds after the run: nothing is freed
  const bool released = hooks && m.capped.empty();
  if (released) hooks->loaded();
  RunOutcome o = run_with_callback_rows(run, m, first, log, terminate, started);
  run.stop_without_point_after(kInfinity);
  if (o.callback_failed) return {VRX_ERROR_OUT_OF_MEMORY, "out of memory during the solve"};
  Confirmed confirmed;
  bool checked = false;
  if (o.pointless) {
    RunOutcome stopped = o;
    SolveResult tried = r;
    Confirmed c;
    if (EngineError e = confirm_answer(p, m, s, log, terminate, started, run, stopped, tried, c)) return e;
    const int status = c.filled ? tried.status : status_of(stopped, s);
    if (status == kStatusOptimal || time_left() <= 0.0 || (terminate && terminate->load())) {
      // an optimum, or the solve's limits reached: that answer stands
      o = std::move(stopped), r = std::move(tried), confirmed = std::move(c), checked = true;
    } else {
      // no optimum about the relaxation's optimum: the search again, without
      // the cap, on what the first left of the limits, from the point found
      if (log && s.OutputFlag) log("No optimum about the relaxation's optimum: the search goes on without a node cap\n");
      if (!c.filled && stopped.has_primal && static_cast<int>(stopped.col_value.size()) == m.num_cols())
        run.set_start(stopped.col_value);
      SolveSettings rest = first;
      if (limits_after(first, o, true, rest) && !run.configure(rest, m, time_left())) {
        RunOutcome again = run_with_callback_rows(run, m, rest, log, terminate, started);
        again.iterations += o.iterations;
        again.nodes += o.nodes;
        o = std::move(again);
        if (o.callback_failed) return {VRX_ERROR_OUT_OF_MEMORY, "out of memory during the solve"};
      }
    }
  }
  // (one that WorkLimit stopped ends with the limit's status)
  if (qp_capped && o.model_status == kHighsModelStatusIterationLimit && !work_limit_reached(o, s)) {
    o.run_failed = true;
    o.has_primal = o.has_dual = o.has_basis = false;
    o.highs_said = "its QP solver did not finish within " + std::to_string(static_cast<long long>(qp_cap)) +
                   " iterations";
  }
  // the steps after the search (solve/check/answer_steps.hpp), but the pool's
  if (!checked)
    if (EngineError e = confirm_answer(p, m, s, log, terminate, started, run, o, r, confirmed)) return e;
  if (confirmed.filled) return {};
  HighsRun &active = confirmed.fresh ? *confirmed.fresh : run;
  // the ranging is worked out when first read (lp_sensitivity): it costs
  // HiGHS a solve per column and row
  if (!m.has_integers && !m.is_qp()) active.read_lp_extras(s, o, false, time_left(), terminate);
  const bool pool_search = s.PoolSearchMode == 2 && m.has_integers && o.has_primal;
  std::vector<double> best_x = pool_search ? o.col_value : std::vector<double>();
  fill_result(p, m, o, s, r);  // takes o's arrays
  // the pool's row of the steps after the search, on the filled result
  if (pool_search) search_pool(active, p, m, s, terminate, time_left, o.obj, std::move(best_x), r);
  return {};
}

}  // namespace

EngineError lower_problem(const SolveProblem &p, const SolveSettings &s, Lowered &m) {
  return prepare(p, s, m);
}

namespace {

// Lowers the problem into m with `lower`, then solves it.  own_problem: the
// problem is the caller's own, not a relaxation that a loop refines (its
// general constraints' residual is logged, its start kept on a stop).
template <class Lower>
int run_engine(const SolveProblem &problem, const SolveSettings &settings, const LogFn &log,
               const std::atomic<bool> *terminate, SolveResult &result, std::string &error,
               const std::vector<SolveSettings> &level_settings, Lowered &m, Lower &&lower,
               const LoadHooks *hooks = nullptr, bool own_problem = true, int *outside_semi = nullptr) {
  const auto started = std::chrono::steady_clock::now();
  result = SolveResult{};
  error.clear();
  EngineError e;
  try {
    // read before the lowering: a solve of given rows frees the bounds once HiGHS holds them
    const std::vector<SemiColumn> semi = semi_columns(problem);
    e = lower();
    if (!e && m.qshift > 0.0 && log && settings.OutputFlag != 0) log_psd_shift(m, settings, log);
    // the caller's start, checked while the lowered arrays are all there
    const bool outer = !e && needs_outer_approx(problem, m);
    HeldStart start = e || outer || !own_problem ? HeldStart{} : start_that_holds(problem, m, settings);
    if (!e) {
      result.ismip = m.has_integers || problem.is_mip();
      result.isqp = m.is_qp();
      if (terminate && terminate->load()) {
        result.status = kStatusInterrupted;
      } else if (past_memory_limit(std::min(settings.MemLimit, settings.SoftMemLimit))) {
        result.status = kStatusMemLimit;  // before the hand-over to HiGHS
      } else if (outer && goes_interior(problem, m) &&
                 solve_interior(problem, m, settings, log, terminate, started, result)) {
        // a continuous problem with quadratic rows: the interior-point method's checked answer
      } else if (outer && goes_conic_branch(problem, m, settings) &&
                 solve_conic_branch(problem, m, settings, log, terminate, started, result)) {
        // a convex MIQCP or MIQP: branch-and-bound over its continuous relaxation
      } else if (outer) {
        e = problem.objectives.empty()
                ? solve_outer_approx_qp_masters(problem, m, settings, log, terminate, started, result)
                : solve_outer_approx_multiobjective(problem, m, settings, level_settings, log, terminate,
                                                    started, result);
      } else if (m.num_cols() == 0) {
        solve_empty(problem, m, result);
      } else if (problem.objectives.empty()) {
        e = solve_single(problem, m, settings, log, terminate, started, result, hooks);
      } else {
        e = solve_multiobjective(problem, m, settings, level_settings, log, terminate, started, result);
      }
    }
    // the rows of the steps after a search that run on the result (solve/check/answer_steps.hpp)
    int was = result.status;
    // a stop before any point of the solve's own keeps the caller's start
    if (!e && keep_start(problem, m, settings, std::move(start), result) && log && settings.OutputFlag != 0)
      log("Stopped before a solution of its own: the MIP start, which holds the model, is kept\n");
    result_written(AnswerStep::kKeptStart, was, result.status);
    // the domains of semi columns as the caller wrote them, on every path's answer
    if (!e) {
      was = result.status;
      const int j = withdraw_outside_semi(semi, settings, log, result);
      if (outside_semi) *outside_semi = j;
      result_written(AnswerStep::kOutsideSemi, was, result.status);
    }
    // SUBOPTIMAL names a solution: without one, nothing is claimed
    if (!e && result.status == kStatusSuboptimal && result.solcount == 0) {
      result.status = kStatusNumeric;
      result_written(AnswerStep::kNoSolution, kStatusSuboptimal, result.status);
    }
    // a run's objective is that of the raised diagonal (PSDTol); the
    // result's is the model's
    was = result.status;
    if (!e && unshift_objective(m, settings, result) && log && settings.OutputFlag != 0) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "Raised diagonal: the model's own bound %.10g stays %.3e from the objective, more than MIPGap "
                    "and MIPGapAbs allow (SUBOPTIMAL)\n",
                    result.objbound, std::fabs(result.objval - result.objbound));
      log(line);
    }
    result_written(AnswerStep::kRaisedDiagonal, was, result.status);
    // a stop at the memory limits (the smaller of the two) is MemLimit's
    // error where the process's memory is past MemLimit still
    if (!e && result.status == kStatusMemLimit && past_memory_limit(settings.MemLimit))
      e = {VRX_ERROR_OUT_OF_MEMORY, "Exhausted available memory: the process's resident memory passed MemLimit"};
  } catch (const std::bad_alloc &) {
    e = {VRX_ERROR_OUT_OF_MEMORY, "out of memory while solving"};
  } catch (const std::exception &ex) {
    e = {VRX_ERROR_INTERNAL, std::string("internal error while solving: ") + ex.what()};
  }
  if (own_problem && !e && !problem.genconstrs.empty() && !result.x.empty() && settings.OutputFlag != 0 && log)
    log_genconstr_residual(problem, settings, result.x, log);
  result.runtime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.work = work_units(result.itercount, result.bariter, result.nodecount);
  if (e) {
    result.status = kStatusLoaded;
    error = std::move(e.text);
    return e.code;
  }
  return 0;
}

// How many semi columns deep one solve takes its columns case by case.
constexpr int kSemiCaseDepth = 4;

// After an answer that left semi column `outside` of p outside its domain:
// p's two cases, each solved by `half`, in r where they give an answer.
void take_cases(const SolveProblem &p, int outside, const SolveSettings &s, const LogFn &log,
                std::chrono::steady_clock::time_point started, const SolveHalf &half, SolveResult &r) {
  try {
    const int was = r.status;
    if (!solve_semi_cases(p, outside, s, log, started, half, r)) return;
    result_written(AnswerStep::kSemiCases, was, r.status);
    r.runtime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    r.work = work_units(r.itercount, r.bariter, r.nodecount);
  } catch (const std::bad_alloc &) {
    // the answer without the cases stands: it claims no solution
  }
}

// Solves the problem; where its answer left a semi column outside the
// column's domain (and `depth` is left), solves it again case by case.
int solve_cases(const SolveProblem &problem, const SolveSettings &settings, const LogFn &log,
                const std::atomic<bool> *terminate, SolveResult &result, std::string &error,
                const std::vector<SolveSettings> &level_settings, int depth) {
  const auto started = std::chrono::steady_clock::now();
  int outside = -1;
  {
    std::optional<Lowered> m;
    try {
      m.emplace();
    } catch (const std::bad_alloc &) {
      result = SolveResult{};
      error = "out of memory while solving";
      return VRX_ERROR_OUT_OF_MEMORY;
    }
    const int code = run_engine(problem, settings, log, terminate, result, error, level_settings, *m,
                                [&] { return prepare(problem, settings, *m); }, nullptr, true, &outside);
    if (code != 0 || outside < 0 || depth <= 0 || (terminate && terminate->load())) return code;
  }
  take_cases(problem, outside, settings, log, started,
             [&](const SolveProblem &q, const SolveSettings &s, SolveResult &r, std::string &err) {
               return solve_cases(q, s, log, terminate, r, err, level_settings, depth - 1);
             },
             result);
  return 0;
}

// The same for a problem whose own rows `rows` holds (solve_given_rows).
// A problem with semi columns keeps a copy of itself and of its rows for
// the cases: the solve frees and lowers them.
int solve_cases(SolveProblem &problem, Lowered &rows, const SolveSettings &settings, const LogFn &log,
                const std::atomic<bool> *terminate, SolveResult &result, std::string &error,
                const LoadHooks *hooks, int depth) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<SolveProblem> kept;
  std::optional<Lowered> kept_rows;
  if (depth > 0 && !semi_columns(problem).empty()) kept.emplace(problem), kept_rows.emplace(rows);
  int outside = -1;
  const int code = run_engine(problem, settings, log, terminate, result, error, {}, rows,
                              [&] { return prepare_given_rows(problem, settings, rows); }, hooks, true, &outside);
  if (code != 0 || outside < 0 || !kept || (terminate && terminate->load())) return code;
  take_cases(*kept, outside, settings, log, started,
             [&](const SolveProblem &q, const SolveSettings &s, SolveResult &r, std::string &err) {
               SolveProblem own = q;
               Lowered own_rows = *kept_rows;
               return solve_cases(own, own_rows, s, log, terminate, r, err, nullptr, depth - 1);
             },
             result);
  return 0;
}

}  // namespace

int solve(const SolveProblem &problem, const SolveSettings &settings, const LogFn &log,
          const std::atomic<bool> *terminate, SolveResult &result, std::string &error,
          const std::vector<SolveSettings> &level_settings) {
  if (has_refined_norms(problem)) {
    // 2-norms over several operands: relaxations solved and refined
    const int code = solve_norms_exact(
        problem, settings, log, terminate, result, error,
        [&](const SolveProblem &q, const SolveSettings &s, SolveResult &r, std::string &err) {
          std::optional<Lowered> m;
          m.emplace();
          return run_engine(q, s, log, terminate, r, err, level_settings, *m,
                            [&] { return prepare(q, s, *m); }, nullptr, false);
        });
    if (code == 0 && !result.x.empty() && settings.OutputFlag != 0 && log)
      log_genconstr_residual(problem, settings, result.x, log);
    // the caller's other general constraints at the loop's answer (function
    // constraints, held to their curves inside the loop's solves, aside)
    if (code == 0) withdraw_missed_general(problem, Lowered{}, settings, log, result);
    if (code == 0) withdraw_outside_semi(semi_columns(problem), settings, log, result);
    return code;
  }
  return solve_cases(problem, settings, log, terminate, result, error, level_settings, kSemiCaseDepth);
}

int solve_given_rows(SolveProblem &problem, Lowered &rows, const SolveSettings &settings,
                     const LogFn &log, const std::atomic<bool> *terminate, SolveResult &result,
                     std::string &error, WarmSlot *warm) {
  // Once HiGHS holds the model, the arrays only the loading read go, so that
  // they are not held next to HiGHS's own copies while it runs.
  LoadHooks hooks;
  hooks.warm = warm;
  hooks.loaded = [&] {
    // (a MIP whose stops count its solutions keeps the bounds and types they are checked against)
    if (!(rows.has_integers && stops_on_solutions(settings))) {
      rows.release_loaded();
      std::vector<double>().swap(problem.lb);
      std::vector<double>().swap(problem.ub);
    }
    if (!rows.has_integers) {  // the Hessian's values stay: is_qp() reads them
      std::vector<int>().swap(rows.qstart);
      std::vector<int>().swap(rows.qindex);
    }
    std::vector<double>().swap(problem.obj);
    std::vector<double>().swap(problem.start);
    std::vector<double>().swap(problem.hint);
    std::vector<int>().swap(problem.qrow);
    std::vector<int>().swap(problem.qcol);
    std::vector<double>().swap(problem.qval);
  };
  return solve_cases(problem, rows, settings, log, terminate, result, error, &hooks, kSemiCaseDepth);
}

}  // namespace vrx
