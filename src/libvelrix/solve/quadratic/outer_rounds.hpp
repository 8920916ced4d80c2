// The state of the outer-approximation loop (outer_approx.cpp) and the
// declarations its steps share: the loop's constants, the rows and the
// incumbent (Loop), the refining and settling rounds, the relaxation's own
// instance, a round's cuts, and the rounds themselves (Rounds), whose steps
// are defined by the files named with them.  Internal to the loop.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "solve/check/evidence.hpp"
#include "solve/engine.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/quadratic/epigraph.hpp"
#include "solve/quadratic/loose_cones.hpp"
#include "solve/quadratic/mip_master.hpp"
#include "solve/quadratic/qcrows.hpp"
#include "solve/result.hpp"

#include <interfaces/highs_c_api.h>

namespace vrx::outer {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
// Most cuts added in one round (one per violated row, the most violated first).
inline constexpr int kMaxCutsPerRound = 20000;
// Rounds on the continuous relaxation before a MIP master is solved.
inline constexpr int kRelaxRounds = 30;
// Rounds with a master's integer columns fixed.
inline constexpr int kFixedRounds = 50;
// MIP masters are solved to this gap (or MIPGap when larger) until one's
// point satisfies every row; then to MIPGap.
inline constexpr double kEarlyGap = 1e-2;
// Least time an early MIP master gets (or a tenth of what is left, if more).
inline constexpr double kEarlyRoundTime = 30.0;
// Rounds without progress (violation or bound) before the loop gives up.
inline constexpr int kStallRounds = 50;
// Box put on unbounded columns when the first master is unbounded; integer
// columns get a smaller one (HiGHS's root reduced-cost fixing runs without
// end over integer domains of 1e7).
inline constexpr double kBox = 1e7;
inline constexpr double kIntBox = 1e5;

inline double box_of(const Lowered &m, int j) {
  return !m.integrality.empty() && m.integrality[j] != kHighsVarTypeContinuous ? kIntBox : kBox;
}
// A continuous master whose point satisfies every row within FeasibilityTol
// is refined (rows violated by more than kRefineViolation cut again) until
// its bound moves by at most kObjectiveTol relative (to at least
// kObjectiveFloor) in a round, for at most kRefineRounds rounds.
inline constexpr int kRefineRounds = 30;
inline constexpr double kRefineViolation = 1e-12;
inline constexpr double kObjectiveTol = 1e-7;
inline constexpr double kObjectiveFloor = 1e-6;
// A MIP master's bound is brought within this of the incumbent (relative,
// at least absolute) where MIPGap asks less, in at most kMipSettleRounds
// rounds.
inline constexpr double kMipObjectiveTol = 5e-7;
inline constexpr int kMipSettleRounds = 10;
// A point within this (relative, at least absolute) of a supremum at
// infinity counts as optimal.
inline constexpr double kSupremumTol = 1e-6;
// How far (relative, to at least 1) the bound an LP master's prices prove
// may lie below its objective before the master is solved again.
inline constexpr double kMasterDualGap = 1e-6;
// A cut of a row a MIP master's point breaks in the row's own units is
// broken at that point by at least this many times the master's tolerance,
// its largest coefficient at most kBreachCutBig (Rounds::reach_master_tol).
inline constexpr double kBreachCutMargin = 10.0;
inline constexpr double kBreachCutBig = 1e4;


struct Loop {
  const SolveProblem &p;
  Lowered &m;
  const SolveSettings &s;
  const LogFn &log;
  std::vector<QcRow> rows{};  // user rows, then the epigraph row if any
  int nuser = 0;
  bool has_epigraph = false;
  Epigraph epi{};           // the objective's epigraph columns, if any
  int base_rows = 0;        // master rows before those of the quadratic rows
  std::vector<int> owner{}; // per master row from base_rows: its row in rows
  std::vector<double> cut_scale{};  // per such row (1 where missing): the Cut::scale of its cut
  std::map<std::size_t, double> scaled{};  // rows of owner scaled up by keep_cut_terms, by their factor
  double tol = 1e-6;
  // best point satisfying every row, in master columns, and its objective
  std::vector<double> inc{};
  double inc_obj = kInf;
  int inc_version = 0;  // counts the incumbents taken
  // cones out of the master whose side y is completed from its point
  std::vector<LooseCone> loose{};

  // (and within tol in each row's own units: every row of a continuous
  // problem, the user's rows of a MIP, whose epigraph columns are completed;
  // with `held`, in the units of the row as held, divided by its `unit`)
  bool feasible(const std::vector<double> &x, bool held = false) const {
    for (int k = 0; k < static_cast<int>(rows.size()); ++k)
      if (row_violation(rows[k], x.data()) > tol ||
          (own_units(k) && row_breach(rows[k], x.data(), held ? tol : breach_tol(rows[k])) > 0.0))
        return false;
    return true;
  }
  bool own_units(int k) const { return !m.has_integers || k < nuser; }
  // The tolerance of a breach of row r, in the units of the row as held:
  // tol in the units it was written in, or in the held ones where those are
  // the larger (a row written with small coefficients)
  double breach_tol(const QcRow &r) const { return tol / std::max(1.0, r.unit); }
  // Row k as classified, a cone taken out of the master included.
  const QcRow &classified(int k) const {
    for (const LooseCone &c : loose)
      if (c.row == k) return c.cone;
    return rows[k];
  }

  // Takes x as the incumbent when it satisfies every row and is better
  // (with `held`, in the rows' held units).
  void consider(const std::vector<double> &x, bool held = false) {
    if (static_cast<int>(x.size()) != m.num_cols()) return;
    for (double v : x)
      if (!std::isfinite(v)) return;  // HiGHS has reported solutions with infinite values
    std::vector<double> y(x);
    if (!complete_loose(loose, y) || !feasible(y, held)) return;
    if (has_epigraph) epi.complete(rows, y);  // the objective's true value
    const double obj = lowered_objective(m, y);
    if (obj < inc_obj) inc_obj = obj, inc = std::move(y), ++inc_version;
  }

  void say(const char *fmt, auto... args) const {
    if (!s.OutputFlag || !log) return;
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    log(std::string(buf) + "\n");
  }
};

EngineError not_supported(std::string text);

// Rounds that refine a continuous master's point once every row holds
// within FeasibilityTol: the objective of a point that still violates a row
// a little may lie off the optimum by more than the rows' tolerance (near a
// cone's apex, where T is small), so rows violated at all are cut again as
// long as the bound still moves.
struct Refine {
  int left = kRefineRounds;
  double from = -kInf;  // the bound when the last refining round began
  bool unsettled = false;  // the rounds ran out with the bound still moving

  bool active() const { return left < kRefineRounds; }
  // The master's feasibility tolerance: a refining round's cuts are violated
  // by little, and the master must hold them tightly or its point stays.
  double master_tol(const SolveSettings &s, bool tight = false) const {
    return active() || tight ? std::max(1e-10, 1e-3 * s.FeasibilityTol) : std::max(1e-9, 0.1 * s.FeasibilityTol);
  }
  // With no row violated beyond the tolerance at x (bound rb): the rows to
  // cut again into `violated`, none when the point is settled.
  void gather(const Loop &L, const std::vector<double> &x, double rb,
              std::vector<std::pair<double, int>> &violated) {
    const bool moved = !active() || rb - from > kObjectiveTol * std::max(std::fabs(rb), kObjectiveFloor);
    from = rb;
    if (moved)
      for (int k = 0; k < static_cast<int>(L.rows.size()); ++k)
        if (const double v = row_violation(L.rows[k], x.data()); v > kRefineViolation) violated.emplace_back(v, k);
    if (!violated.empty() && left-- == 0) {
      L.say("Outer approximation: the objective did not settle within %d rounds", kRefineRounds);
      violated.clear();
      unsettled = true;
    }
  }
};

// The state of a MIP master's closing rounds (Rounds::settle_bound).
struct MipSettle {
  int left = kMipSettleRounds;
  int polished = -1;       // the incumbent (Loop::inc_version) last polished
  bool unsettled = false;  // a polish or the bound did not settle
};

// Whether a master that HiGHS called optimal came with a point and an
// objective that are finite (outer_master.cpp).
bool finite_master_point(const RunOutcome &o);

// The loop's answer in r (outer_finish.cpp).
void assemble(Loop &L, int status, double bound, bool boxed, const std::vector<char> &box_col,
              const RunOutcome *final_master, bool isqp, SolveResult &r);

// The continuous relaxation of a MIP master in an instance of its own, for
// rounds on the relaxation (cheap: an LP restarted from its basis) and
// rounds with the integer columns fixed at a master's values, which turn a
// master's point into one that satisfies every row, and put cuts where the
// optimum of that assignment lies.
struct Relaxed {
  Lowered lp;
  std::unique_ptr<HighsRun> run;
  std::vector<int> fixable;  // integer-like columns

  bool build(const Lowered &m);  // outer_cuts.cpp
};

// Cuts of one round, added together to every instance in use.
struct CutBatch {
  std::vector<double> lo, up, value;
  std::vector<int> start{0}, index, owner;
  std::vector<double> scale;
  std::vector<char> gradient;  // a row's gradient cut (SolveSettings::outer_cut)

  void add(const Cut &c, int row, bool is_gradient = false) {
    gradient.push_back(is_gradient ? 1 : 0);
    lo.push_back(-kInf), up.push_back(c.rhs);
    index.insert(index.end(), c.idx.begin(), c.idx.end());
    value.insert(value.end(), c.val.begin(), c.val.end());
    start.push_back(static_cast<int>(index.size()));
    owner.push_back(row);
    scale.push_back(c.scale);
  }
  int size() const { return static_cast<int>(lo.size()); }

  // to the instances and the loop's rows; the gradient cuts passed on
  // (outer_cuts.cpp)
  void flush(Loop &L, HighsRun *main_run, HighsRun *relaxed_run);
  void pass_on(const Loop &L) const;
};

// Rounds on the relaxation, with the integer columns fixed at the values of
// fix when given.  A point satisfying every row becomes a candidate for the
// incumbent.  Any trouble just ends these rounds.
template <class TimeLeft>
void continuous_rounds(Loop &L, Relaxed &R, int max_rounds, const std::vector<double> *fix,
                       HighsRun *main_run, const std::atomic<bool> *terminate, TimeLeft time_left,
                       double &iters, Refine *polish = nullptr) {
  HighsRun &run = *R.run;
  if (fix) {
    std::vector<double> lo, up;
    for (int j : R.fixable) {
      const double v = L.m.integrality[j] == kHighsVarTypeInteger ? std::round((*fix)[j]) : (*fix)[j];
      lo.push_back(v), up.push_back(v);
    }
    run.set_col_bounds(R.fixable, lo, up);
  }
  SolveSettings rs = L.s;
  rs.OutputFlag = 0;
  const LogFn quiet;
  Cut cut;
  std::vector<std::pair<double, int>> violated;
  for (int round = 1; round <= max_rounds; ++round) {
    if ((terminate && terminate->load()) || time_left() <= 0.0) break;
    rs.FeasibilityTol = polish ? polish->master_tol(L.s) : Refine{}.master_tol(L.s);
    if (run.configure(rs, R.lp, time_left())) break;
    RunOutcome o = run.run(R.lp, rs, quiet, terminate);
    iters += o.iterations;
    if (o.callback_failed || status_of(o, rs) != kStatusOptimal) break;
    violated.clear();
    for (int k = 0; k < static_cast<int>(L.rows.size()); ++k) {
      // with the integers fixed, a row the point breaks in its own units
      // too: the point is to be an incumbent, which must hold them so
      const double v = row_violation(L.rows[k], o.col_value.data());
      if (v > L.tol || (fix && L.own_units(k) &&
                        row_breach(L.rows[k], o.col_value.data(), L.breach_tol(L.rows[k])) > 0.0))
        violated.emplace_back(v, k);
    }
    if (!fix)
      L.say("Relaxation round %3d  bound %.10g  violated rows %d", round, L.m.sense * o.obj,
            static_cast<int>(violated.size()));
    if (violated.empty() && polish) polish->gather(L, o.col_value, o.obj, violated);
    if (violated.empty()) {
      if (polish) L.inc.clear(), L.inc_obj = kInf;  // the settled point replaces the one polished
      // (HiGHS has ended such a run "optimal" with a model's row broken
      // by 4e-3 where cuts scaled up to 1e4 sat beside it)
      if (fix && check_point(L.m, o.col_value, L.s, L.base_rows).empty()) L.consider(o.col_value);
      break;
    }
    std::sort(violated.begin(), violated.end(), [](auto &a, auto &b) { return a.first > b.first; });
    CutBatch batch;
    for (auto &[v, k] : violated) {
      if (batch.size() >= kMaxCutsPerRound) break;
      if (make_cut(L.rows[k], o.col_value.data(), cut)) batch.add(cut, k, true);
    }
    if (batch.size() == 0) break;
    batch.flush(L, main_run, R.run.get());
  }
  if (fix) {
    std::vector<double> lo, up;
    for (int j : R.fixable) lo.push_back(R.lp.lower[j]), up.push_back(R.lp.upper[j]);
    run.set_col_bounds(R.fixable, lo, up);
  }
}

// The state of the rounds of one outer approximation, phase by phase.
struct Rounds {
  Loop &L;
  const std::atomic<bool> *terminate;
  std::chrono::steady_clock::time_point started;
  Relaxed relaxed{};
  bool have_relaxed = false;
  std::unique_ptr<HighsRun> run{};
  bool first_master_recedes = false;
  std::vector<double> ray{};  // a direction the first master and every row admit
  MasterBox box{};            // the box on unbounded columns, when one is on
  bool boxed = false;
  bool seeking = false;       // a direction shows the problem unbounded if it is feasible
  bool presolve_off = false;  // after an infeasible master without a certificate
  int beyond_box = kStatusInfOrUnbd;  // the status where the box holds the incumbent (box_binds)
  std::vector<double> master_start{};  // a point of such a MIP master, found by a search
  size_t first_cuts = 0;      // rows before the rounds add cuts
  double iters = 0.0, bound = -kInf, nodes = 0.0, best_viol = kInf, master_gap = 0.0;
  int bar = 0, status = kStatusLoaded, round = 0, quiet = 0;
  RunOutcome last{};
  bool have_final = false;
  RunOutcome within{};       // the last continuous master refined at a point within every row's tolerance
  bool have_within = false;
  std::vector<std::pair<double, int>> violated{};
  std::vector<char> probed{};  // cone sides probed by cut_forced_apex
  std::set<std::pair<int, int>> faces{};  // cone faces probed by cut_forced_face
  bool breaching = false;      // the rows cut are those breaches() found
  int breach_rounds = 0;
  bool mip_breaching = false;  // the rows cut are those mip_breaches() found
  Refine refine{};             // a continuous master's point, or the incumbent of a MIP's
  LiftOffZero lift{};          // loose cones' z lifted off zero
  std::vector<double> lifted_at{};  // the master's point the last lift followed
  Cut cut{};
  MipSettle settle{};          // a MIP master's incumbent polished, its bound closed
  const Lowered *own_qp = nullptr;  // a MIQP as lowered, before the epigraph (polish_incumbent)
  const Lowered *own_qcp = nullptr;  // a MIQCP as lowered, before any cut (settle_assignment)
  const Lowered *own_kkt = nullptr;  // a continuous QP's own rows and Hessian, before any cut (finish_kkt)

  double time_left() const {
    return is_infinite(L.s.TimeLimit)
               ? kInfinity
               : L.s.TimeLimit - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  auto clock() const {
    return [this] { return time_left(); };
  }

  // the master runs and their proofs (outer_master.cpp)
  EngineError start();
  bool settings(SolveSettings &rs, double left);
  bool qp_master_misjudged(bool known_to_recede);
  bool qp_master_proven(const RunOutcome &o, const SolveSettings &rs);
  bool lp_master_proven(RunOutcome &o, const SolveSettings &rs);
  bool held_lp_master(Lowered &held) const;
  bool run_fresh(const Lowered &held, const SolveSettings &rs, std::unique_ptr<HighsRun> &fresh, RunOutcome &again);
  bool lp_master_retried(RunOutcome &o, const SolveSettings &rs);
  EngineError recede_or_box();
  bool failed_master_infeasible(int st);

  // the box put on unbounded columns (outer_box.cpp)
  int infimum_beyond_box();
  void pull_off_box();
  bool box_binds();
  bool open_infeasible();

  // the cuts at a master's point (outer_cuts.cpp)
  bool breaches(const std::vector<double> &x, double rb, RunOutcome &o);
  void mip_breaches(const std::vector<double> &x);
  void reach_master_tol(const std::vector<double> &x, Cut &c) const;
  bool repaired(const std::vector<double> &x, std::vector<double> &y) const;
  bool cut_at(const std::vector<double> &x);

  // the endings: gaps, incumbents settled, points that stand (outer_settle.cpp)
  bool incumbent_meets_bound() const;
  bool within_gap() const;
  bool end_within_gap();
  void polish_incumbent();
  void settle_bound(const std::vector<double> &x);
  void settle_assignment();
  void gap_kept();
  void refute_bound();
  void hold_within(const RunOutcome &o);
  bool end_at_within();
  bool whole_holds(const std::vector<double> &y) const;
  bool end_at_tolerance();

  // one round (outer_one_round.cpp)
  bool one_round(EngineError &e);
  bool take_optimal(RunOutcome &o);

  // the answer (outer_finish.cpp)
  void finish_kkt();
  void finish(bool isqp, SolveResult &r);
};

}  // namespace vrx::outer
