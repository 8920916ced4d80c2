// The outer-approximation loop: master solves, violation checks, cuts.
//
// The master is the lowered problem with the rows of the quadratic
// constraints replaced by linear cuts; it is a relaxation, so its optimum is
// a bound and its infeasibility proves the problem infeasible.  All rounds
// use one HiGHS instance: cuts are appended as rows (an LP master restarts
// from its last basis, a MIP master from the best feasible point known).
// The loop ends when the master's optimum satisfies every row within
// FeasibilityTol (relative to the row's size), when a MIP's best feasible
// point is within the gap of the bound, at a limit, or when the violation
// stalls (NUMERIC).
#include "solve/quadratic/outer_approx.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "solve/check/integer_rows.hpp"
#include "solve/check/user_model.hpp"
#include "solve/events.hpp"
#include "solve/quadratic/assignment.hpp"
#include "solve/quadratic/outer_columns.hpp"
#include "solve/quadratic/outer_rounds.hpp"
#include "solve/quadratic/row_range.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace outer {

EngineError not_supported(std::string text) { return {VRX_ERROR_NOT_SUPPORTED, std::move(text)}; }

namespace {

// No columns: nothing to choose, every row must hold at zero.
void solve_without_columns(const Loop &L, SolveResult &r) {
  const SolveProblem &p = L.p;
  const Lowered &m = L.m;
  bool holds = true;
  for (int i = 0; i < m.num_rows(); ++i) holds &= m.rlower[i] <= 0.0 && m.rupper[i] >= 0.0;
  for (const QcRow &q : L.rows) holds &= q.equality ? q.b == 0.0 : q.b >= 0.0;
  r.status = holds ? kStatusOptimal : kStatusInfeasible;
  if (holds) {
    r.objval = r.objbound = p.objcon;
    r.solcount = 1;
    r.pool.push_back(PoolSolution{p.objcon, {}});
    r.slack = p.rhs;
    r.qcslack.resize(p.qrows.size());
    for (size_t k = 0; k < p.qrows.size(); ++k) r.qcslack[k] = p.qrows[k].rhs;
  }
}

// The first master: the objective moved into an epigraph where asked (its
// convexity was tested as it was lowered), rows without quadratic terms and
// the initial cuts of every quadratic row added to m.
EngineError set_up_master(Loop &L, bool objective_by_cuts) {
  Lowered &m = L.m;
  const bool isqp = m.is_qp();
  if (isqp && (m.has_integers || objective_by_cuts)) L.has_epigraph = true;
  std::vector<std::pair<Cut, int>> epi_cuts;
  if (L.has_epigraph) L.epi = build_epigraph(m, L.rows, epi_cuts);

  // rows without quadratic terms and the initial cuts go into the master
  L.base_rows = m.num_rows();
  std::vector<Cut> cuts;
  for (int k = 0; k < static_cast<int>(L.rows.size()); ++k) {
    const QcRow &q = L.rows[k];
    if (q.kind == QcRow::kLinear) {
      m.add_row(q.equality ? q.b : -kInf, q.b, q.li, q.lv);
      L.owner.push_back(k);
      continue;
    }
    if (k >= L.nuser) continue;  // the epigraph's rows have their own
    cuts.clear();
    initial_cuts(q, m.has_integers, cuts);
    for (const Cut &c : cuts) {
      m.add_row(-kInf, c.rhs, c.idx, c.val);
      L.owner.push_back(k);
    }
  }
  for (auto &[c, k] : epi_cuts) {
    m.add_row(-kInf, c.rhs, c.idx, c.val);
    L.owner.push_back(k);
  }
  int ncones = 0;
  for (const QcRow &q : L.rows) ncones += q.kind == QcRow::kCone;
  L.say("Outer approximation: %d quadratic constraints (%d cones)%s, %s master",
        L.nuser, ncones, L.has_epigraph ? ", objective by epigraph" : "",
        m.has_integers ? "MIP" : isqp && !L.has_epigraph ? "QP" : "LP");
  return {};
}

// A continuous problem with a quadratic objective whose quadratic rows
// (if any) have no quadratic terms: the QP itself, its rows those of
// m followed by such rows in the order the master takes them (so that a
// row's price is read where the master's would be), for its answer to be
// finished on its active set; empty (no Hessian) for any other problem.
Lowered continuous_qp(const Loop &L) {
  if (!L.loose.empty()) return {};  // a cone out of the master (its row is left without terms)
  for (const QcRow &q : L.rows)
    if (q.kind != QcRow::kLinear) return {};
  Lowered qp = L.m;
  for (const QcRow &q : L.rows) qp.add_row(q.equality ? q.b : -kInf, q.b, q.li, q.lv);
  return qp;
}

// Equality rows no whole-integer point meets, and the columns they narrow
// (solve/check/integer_rows.hpp), checked once as for a first run: the
// rounds add cuts and epigraph rows, never an equality row, and change no
// coefficient of the problem's rows, so what the check finds holds for
// every master.  The narrowed bounds go into the master's own (intersected
// with them), and so into every load of it (the box, the relaxation's
// instance, the polishing models) -- HiGHS's MIP search would branch
// without end below a value no whole-integer point has.  False where the
// loop's answer is settled in r (infeasible, or the check stopped at a
// limit or terminate).
bool settle_integer_rows(Loop &L, const SolveSettings &s, const std::atomic<bool> *terminate,
                         std::chrono::steady_clock::time_point started, bool isqp, SolveResult &r) {
  Lowered &m = L.m;
  StopCheck stop(s, terminate, started);
  const IntegerRows equations = integer_rows(m, s, stop);
  if (stop.stopped()) {
    assemble(L, stop.status(), -kInf, false, {}, nullptr, isqp, r);
    return false;
  }
  if (!equations.infeasible.empty()) {
    L.say("Integer rows: %s; the problem is infeasible", equations.infeasible.c_str());
    assemble(L, kStatusInfeasible, -kInf, false, {}, nullptr, isqp, r);
    return false;
  }
  if (equations.narrowed.empty()) return true;
  m.own_columns();
  for (const NarrowedColumn &c : equations.narrowed) {
    m.lower[c.col] = std::max(m.lower[c.col], c.lower);
    m.upper[c.col] = std::min(m.upper[c.col], c.upper);
  }
  L.say("Equality rows: %d column(s) narrowed to the values at which the equality rows can hold",
        static_cast<int>(equations.narrowed.size()));
  return true;
}

// A point the loop counted, shown as a solution of the MIP: to the
// callback as MIPSOL (the user's columns, figures in the problem's sense)
// and to SolFiles.
void show_solution(const Loop &L, const SolveSettings &s, const std::vector<double> &x, double obj) {
  const double sense = L.m.sense == 1 ? 1.0 : -1.0;
  if (s.incumbent) s.incumbent(x.data(), sense * obj);
  if (!s.events) return;
  EventSink &ev = *s.events;
  Event e(kWhereMipSol);
  e.array.assign(x.begin(), x.begin() + L.m.orig_cols);
  e.set(4002, EventSink::finite(sense * obj))
      .set(4003, EventSink::finite(sense * std::min(ev.best_lowered.load(), obj)))
      .set(4004, EventSink::finite(sense * L.shown_bound))
      .set(4005, L.shown_nodes)
      .set(4006, ev.solutions + 1);
  ev.raise(e);
  ev.record_incumbent(obj);
}

}  // namespace

}  // namespace outer

bool needs_outer_approx(const SolveProblem &p, const Lowered &m) {
  return !p.qrows.empty() || (m.is_qp() && m.has_integers);
}

EngineError solve_outer_approx(const SolveProblem &p, Lowered &m, const SolveSettings &s,
                               const LogFn &log, const std::atomic<bool> *terminate,
                               std::chrono::steady_clock::time_point started, SolveResult &r,
                               bool objective_by_cuts) {
  using namespace outer;
  // the loop's runs go without SolutionLimit and BestObjStop, which count
  // its incumbents (a MIQP ended SOLUTION_LIMIT and USER_OBJ_LIMIT on its
  // masters' points, without a point of its own)
  SolveSettings runs = s;
  runs.SolutionLimit = kUnlimitedSolutions;
  runs.BestObjStop = -kInfinity;
  // nor do they show their points, a relaxation's; the loop shows those it counts
  runs.hides_solutions = true;
  Loop L{p, m, runs, log};
  if (m.has_integers && !s.hides_solutions && (s.events || s.incumbent))
    L.show = [&L, &s](const std::vector<double> &x, double obj) { show_solution(L, s, x, obj); };
  L.solution_limit = s.SolutionLimit;
  L.best_obj_stop = is_infinite(s.BestObjStop) ? -kInf : m.sense * s.BestObjStop;
  if (EngineError e = classify_qrows(p, L.rows)) return e;
  L.nuser = static_cast<int>(L.rows.size());
  L.tol = s.FeasibilityTol;
  if (!m.capped.empty())
    return not_supported(
        "a semi-continuous column without a finite upper bound together with quadratic constraints or a "
        "quadratic objective with integer parts is not supported; give it a finite upper bound");
  if (m.num_cols() == 0) {
    solve_without_columns(L, r);
    return {};
  }
  const bool isqp = m.is_qp();
  if (const int k = row_out_of_reach(m, L.rows, L.tol); k >= 0) {
    L.say("Quadratic constraint %s exceeds its right-hand side wherever the columns' bounds allow: infeasible",
          qrow_name(p, k).c_str());
    assemble(L, kStatusInfeasible, -kInf, false, {}, nullptr, isqp, r);
    return {};
  }
  if (const auto pins = pinned_columns(m, L.rows); !pins.empty()) {
    L.say("Outer approximation: %d columns held by a quadratic constraint at its least activity",
          static_cast<int>(pins.size()));
    m.own_columns();
    for (const auto &[j, v] : pins) m.lower[j] = m.upper[j] = v;
  }
  if (m.has_integers && !settle_integer_rows(L, s, terminate, started, isqp, r)) return {};
  if (!m.has_integers) {
    const auto left = [&] {
      return is_infinite(s.TimeLimit) ? kInfinity
                                      : s.TimeLimit - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    L.loose = take_loose_cones(m, L.rows, [&](int z) { return !forced_zero(m, z, s, left()); });
    if (!L.loose.empty()) L.say("Outer approximation: %d cones with a side that grows without end", static_cast<int>(L.loose.size()));
  }
  Lowered own_qp, own_qcp, own_kkt;
  if (m.has_integers && m.is_qp() && L.nuser == 0) own_qp = m;
  if (m.has_integers && L.nuser > 0 && only_parts_as_helpers(m)) own_qcp = m;
  if (!m.has_integers && m.is_qp()) own_kkt = continuous_qp(L);
  if (EngineError e = set_up_master(L, objective_by_cuts)) return e;
  Rounds R{L, terminate, started,
           OwnModels{own_qp.is_qp() ? &own_qp : nullptr, own_qcp.num_cols() > 0 ? &own_qcp : nullptr,
                     own_kkt.is_qp() ? &own_kkt : nullptr}};
  // a large continuous QP (its rows linear) is solved on its active set
  // first: HiGHS's QP solver takes minutes there
  if (!R.settle_on_active_set(L)) {
    if (EngineError e = R.start(L)) return e;
    EngineError e;
    while (R.one_round(L, e)) {
    }
    if (!e && R.again_unpresolved(L))
      while (R.one_round(L, e)) {
      }
    if (e) return e;
  }
  R.finish(L, isqp, r);
  // the 2-norm loop's relaxations carry curves it refines itself, and it
  // holds the caller's constraints to its own final answer
  if (!s.outer_cut) withdraw_missed_general(p, m, s, log, r);
  return {};
}

}  // namespace vrx
