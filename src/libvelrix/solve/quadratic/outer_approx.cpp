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
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "solve/quadratic/assignment.hpp"
#include "solve/quadratic/cut_terms.hpp"
#include "solve/quadratic/epigraph.hpp"
#include "solve/quadratic/infimum.hpp"
#include "solve/quadratic/loose_cones.hpp"
#include "solve/quadratic/master_bound.hpp"
#include "solve/quadratic/mip_master.hpp"
#include "solve/quadratic/outer_columns.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/quadratic/qcrows.hpp"
#include "solve/check/quality.hpp"
#include "solve/check/evidence.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/check/integral.hpp"
#include "solve/check/user_model.hpp"
#include "solve/quadratic/recession.hpp"
#include "solve/quadratic/row_range.hpp"
#include "solve/result.hpp"
#include "solverapi/velrix_c.h"

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Most cuts added in one round (one per violated row, the most violated first).
constexpr int kMaxCutsPerRound = 20000;
// Rounds on the continuous relaxation before a MIP master is solved.
constexpr int kRelaxRounds = 30;
// Rounds with a master's integer columns fixed.
constexpr int kFixedRounds = 50;
// MIP masters are solved to this gap (or MIPGap when larger) until one's
// point satisfies every row; then to MIPGap.
constexpr double kEarlyGap = 1e-2;
// Least time an early MIP master gets (or a tenth of what is left, if more).
constexpr double kEarlyRoundTime = 30.0;
// Rounds without progress (violation or bound) before the loop gives up.
constexpr int kStallRounds = 50;
// Box put on unbounded columns when the first master is unbounded; integer
// columns get a smaller one (HiGHS's root reduced-cost fixing runs without
// end over integer domains of 1e7).
constexpr double kBox = 1e7;
constexpr double kIntBox = 1e5;

double box_of(const Lowered &m, int j) {
  return !m.integrality.empty() && m.integrality[j] != kHighsVarTypeContinuous ? kIntBox : kBox;
}
// A continuous master whose point satisfies every row within FeasibilityTol
// is refined (rows violated by more than kRefineViolation cut again) until
// its bound moves by at most kObjectiveTol relative (to at least
// kObjectiveFloor) in a round, for at most kRefineRounds rounds.
constexpr int kRefineRounds = 30;
constexpr double kRefineViolation = 1e-12;
constexpr double kObjectiveTol = 1e-7;
constexpr double kObjectiveFloor = 1e-6;
// A MIP master's bound is brought within this of the incumbent (relative,
// at least absolute) where MIPGap asks less, in at most kMipSettleRounds
// rounds.
constexpr double kMipObjectiveTol = 5e-7;
constexpr int kMipSettleRounds = 10;
// A point within this (relative, at least absolute) of a supremum at
// infinity counts as optimal.
constexpr double kSupremumTol = 1e-6;
// How far (relative, to at least 1) the bound an LP master's prices prove
// may lie below its objective before the master is solved again.
constexpr double kMasterDualGap = 1e-6;
// A cut of a row a MIP master's point breaks in the row's own units is
// broken at that point by at least this many times the master's tolerance,
// its largest coefficient at most kBreachCutBig (Rounds::reach_master_tol).
constexpr double kBreachCutMargin = 10.0;
constexpr double kBreachCutBig = 1e4;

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

EngineError not_supported(std::string text) { return {VRX_ERROR_NOT_SUPPORTED, std::move(text)}; }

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

// Whether the continuous master's optimum stays optimal without the box on
// column j: the column's reduced cost is zero, so the box's row carries no
// price and removing it leaves the master's bound as it is.
bool box_idle(const RunOutcome *final_master, int j) {
  if (!final_master || !final_master->has_dual || j >= static_cast<int>(final_master->col_dual.size()))
    return false;
  return std::fabs(final_master->col_dual[j]) <= 1e-9;
}

// Whether a master that HiGHS called optimal came with a point and an
// objective that are finite (its QP solver has ended "optimal" on NaN, and
// NaN passes every check of a row's violation).
bool finite_master_point(const RunOutcome &o) {
  if (!o.has_primal || !std::isfinite(o.obj)) return false;
  return std::all_of(o.col_value.begin(), o.col_value.end(), [](double v) { return std::isfinite(v); });
}

// Whether every column of m has finite bounds (its master then has an
// optimum or is infeasible, never unbounded).
bool every_column_bounded(const Lowered &m) {
  for (int j = 0; j < m.num_cols(); ++j)
    if (!std::isfinite(m.col_lower()[j]) || !std::isfinite(m.col_upper()[j])) return false;
  return true;
}

// Whether x has every integer and semi-integer column of m within tol of
// a whole number.
bool whole_integers(const Lowered &m, const std::vector<double> &x, double tol) {
  for (std::size_t j = 0; j < m.integrality.size() && j < x.size(); ++j) {
    const int t = m.integrality[j];
    if ((t == kHighsVarTypeInteger || t == kHighsVarTypeSemiInteger) && std::fabs(x[j] - std::round(x[j])) > tol)
      return false;
  }
  return true;
}

void assemble(Loop &L, int status, double bound, bool boxed, const std::vector<char> &box_col,
              const RunOutcome *final_master, bool isqp, SolveResult &r) {
  const SolveProblem &p = L.p;
  const Lowered &m = L.m;
  const int n = m.orig_cols, sense = m.sense;
  r.status = status;
  r.ismip = m.has_integers || p.is_mip();
  r.isqp = isqp;
  // NUMERIC carries no solution: a point with a gap is SUBOPTIMAL
  bool solved = !L.inc.empty() && status != kStatusInfeasible && status != kStatusInfOrUnbd &&
                status != kStatusUnbounded && status != kStatusNumeric;
  if (solved && !whole_integers(m, L.inc, L.s.IntFeasTol)) {
    // no status stands on a point whose integer columns are fractional
    L.say("Answer check: the outer approximation's point has fractional integer columns; the status says so "
          "(NUMERIC)");
    solved = false;
    r.status = kStatusNumeric;
    bound = -kInf;
  }
  if (solved) {
    // nor on a point that misses a linear row or a bound of the model (a
    // master's solver may end "optimal" off its own rows); the cuts a MIP
    // loop keeps in m after them are not the model's (the point holds the
    // quadratic rows they approximate in the rows' own units), and scaled
    // up they would count a breach within tolerance many times over
    if (const std::string off = check_point(m, L.inc, L.s, L.base_rows); !off.empty()) {
      L.say("Answer check: the outer approximation's point misses the %s; the status says so (NUMERIC)", off.c_str());
      solved = false;
      r.status = kStatusNumeric;
      bound = -kInf;
    }
  }
  for (int k = 0; solved && k < L.nuser; ++k) {
    // nor on a point that breaks a quadratic row, a cone completed outside
    // the master included, by more than the tolerance of the row as held
    if (const double by = row_breach(L.classified(k), L.inc.data(), L.tol); by > 0.0) {
      L.say("Answer check: the outer approximation's point breaks quadratic constraint %s by %.3g; the status says "
            "so (NUMERIC)",
            qrow_name(p, k).c_str(), by);
      solved = false;
      r.status = kStatusNumeric;
      bound = -kInf;
    }
  }
  if (solved && boxed) {
    // a point on the box put on unbounded columns proves nothing, unless
    // the column could leave the box without changing anything
    const std::vector<char> held = held_by_value(m, L.rows, L.inc, L.tol);
    for (int j = 0; j < m.num_cols(); ++j)
      if (box_col[j] && held[j] && std::fabs(L.inc[j]) >= box_of(m, j) * (1.0 - 1e-9) && !box_idle(final_master, j)) {
        solved = false;
        r.status = kStatusInfOrUnbd;
        bound = -kInf;
        break;
      }
  }
  const double cutoff = is_infinite(L.s.Cutoff) ? kInf : sense * L.s.Cutoff;
  if (solved && L.inc_obj > cutoff) {
    solved = false;
    if (r.status == kStatusOptimal) r.status = kStatusCutoff;
  }
  if (std::isfinite(bound) && r.status != kStatusInfeasible && r.status != kStatusInfOrUnbd)
    r.objbound = sense * bound;
  if (!solved) {
    if (m.has_integers) r.mipgap = kInf;
    return;
  }
  r.x.assign(L.inc.begin(), L.inc.begin() + n);
  r.objval = sense * L.inc_obj;
  if (!std::isnan(r.objbound) && (r.status == kStatusOptimal) &&
      (sense == 1 ? r.objbound > r.objval : r.objbound < r.objval))
    r.objbound = r.objval;  // the master's bound may pass the point by rounding
  r.solcount = 1;
  r.pool.push_back(PoolSolution{r.objval, r.x});
  const int rows = p.num_rows();
  r.slack.resize(rows);
  for (int i = 0; i < rows; ++i) {
    double a = 0.0;
    for (int64_t k = p.rstart[i]; k < p.rstart[i + 1]; ++k) a += p.rvalue[k] * r.x[p.rindex[k]];
    r.slack[i] = p.rhs[i] - a;
  }
  r.qcslack.resize(p.qrows.size());
  double qvio = 0.0;
  for (size_t k = 0; k < p.qrows.size(); ++k) {
    const double sl = qrow_slack(p.qrows[k], r.x.data());
    r.qcslack[k] = sl;
    qvio = std::max(qvio, p.qrows[k].sense == '<' ? -sl : p.qrows[k].sense == '>' ? sl : std::fabs(sl));
  }
  if (!m.has_integers && final_master && final_master->has_dual) {
    const RunOutcome &o = *final_master;
    r.pi.resize(rows);
    r.rc.resize(n);
    for (int i = 0; i < rows; ++i) r.pi[i] = sense * o.row_dual[i];
    for (int j = 0; j < n; ++j) r.rc[j] = sense * o.col_dual[j];
    r.qcpi.assign(p.qrows.size(), 0.0);
    for (size_t t = 0; t < L.owner.size(); ++t) {
      const int k = L.owner[t];
      const size_t at = L.base_rows + t;
      if (k >= L.nuser || at >= o.row_dual.size()) continue;
      const QcRow &q = L.rows[k];
      double d = sense * o.row_dual[at] / (t < L.cut_scale.size() ? L.cut_scale[t] : 1.0);
      if (const auto f = L.scaled.find(t); f != L.scaled.end()) d *= f->second;  // the dual of the cut as made
      if (q.kind == QcRow::kCone) {
        const double tv = q.cone_t(L.inc.data());
        if (tv > 1e-12) r.qcpi[k] += q.orient * d / (2.0 * q.rfactor * tv * q.unit);
      } else {
        r.qcpi[k] += q.orient * d / q.unit;  // the price of the row as written
      }
    }
  }
  if (m.has_integers) r.mipgap = relative_mip_gap(r.objbound, r.objval);
  const Violations v = measure_violations(p, r.x);
  r.boundvio = v.bound;
  r.constrvio = std::max(v.constr, qvio);
  r.intvio = v.integrality;
}

// The continuous relaxation of a MIP master in an instance of its own, for
// rounds on the relaxation (cheap: an LP restarted from its basis) and
// rounds with the integer columns fixed at a master's values, which turn a
// master's point into one that satisfies every row, and put cuts where the
// optimum of that assignment lies.
struct Relaxed {
  Lowered lp;
  std::unique_ptr<HighsRun> run;
  std::vector<int> fixable;  // integer-like columns

  bool build(const Lowered &m) {
    lp = m;
    lp.has_integers = false;
    fixable.clear();
    for (int j = 0; j < m.num_cols(); ++j) {
      if (m.integrality[j] == kHighsVarTypeContinuous) continue;
      fixable.push_back(j);
      if (m.integrality[j] != kHighsVarTypeInteger) lp.lower[j] = std::min(lp.lower[j], 0.0);  // semi
      lp.integrality[j] = kHighsVarTypeContinuous;
    }
    run = std::make_unique<HighsRun>();
    return !run->load(lp);
  }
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

  void flush(Loop &L, HighsRun *main_run, HighsRun *relaxed_run) {
    if (L.s.outer_cut) pass_on(L);
    const std::vector<double> factor = keep_cut_terms(L.m, up, lo, start, index, value);
    for (int k = 0; k < size(); ++k)
      if (factor[k] != 1.0) L.scaled[L.owner.size() + k] = factor[k];
    std::vector<int> starts(start.begin(), start.end() - 1);
    if (main_run) main_run->add_rows(lo, up, starts, index, value);
    if (relaxed_run) relaxed_run->add_rows(lo, up, starts, index, value);
    // a MIP loop loads instances from m again (the relaxation's); a
    // continuous one never does, and keeps its cuts in HiGHS only
    if (L.m.has_integers)
      for (int k = 0; k < size(); ++k) {
        std::vector<int> idx(index.begin() + start[k], index.begin() + start[k + 1]);
        std::vector<double> val(value.begin() + start[k], value.begin() + start[k + 1]);
        L.m.add_row(lo[k], up[k], idx, val);
      }
    L.cut_scale.resize(L.owner.size(), 1.0);
    L.owner.insert(L.owner.end(), owner.begin(), owner.end());
    L.cut_scale.insert(L.cut_scale.end(), scale.begin(), scale.end());
    lo.clear(), up.clear(), value.clear(), index.clear(), owner.clear(), scale.clear(), gradient.clear();
    start.assign(1, 0);
  }

  // The gradient cuts of the problem's own rows over its own columns, as
  // made, to SolveSettings::outer_cut.
  void pass_on(const Loop &L) const {
    const int n = L.p.num_cols();
    for (int k = 0; k < size(); ++k) {
      if (!gradient[k] || owner[k] >= L.nuser || !std::isfinite(up[k])) continue;
      std::vector<int> idx(index.begin() + start[k], index.begin() + start[k + 1]);
      if (std::any_of(idx.begin(), idx.end(), [n](int j) { return j < 0 || j >= n; })) continue;
      std::vector<double> val(value.begin() + start[k], value.begin() + start[k + 1]);
      L.s.outer_cut(idx, val, up[k]);
    }
  }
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
      const double v = row_violation(L.rows[k], o.col_value.data());
      if (v > L.tol) violated.emplace_back(v, k);
    }
    if (!fix)
      L.say("Relaxation round %3d  bound %.10g  violated rows %d", round, L.m.sense * o.obj,
            static_cast<int>(violated.size()));
    if (violated.empty() && polish) polish->gather(L, o.col_value, o.obj, violated);
    if (violated.empty()) {
      if (polish) L.inc.clear(), L.inc_obj = kInf;  // the settled point replaces the one polished
      if (fix) L.consider(o.col_value);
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

// Whether the direction d improves the lowered objective and every
// quadratic row (oriented, convex) admits it: d'Qd = 0 and c'd <= 0 for a
// convex row, ||L(d)|| <= T(d) for a cone.  The master's own rows and bounds
// admit a ray HiGHS reports.
bool ray_admitted(const Loop &L, const std::vector<double> &d) {
  double scale = 0.0, slope = 0.0;
  for (double v : d) scale = std::max(scale, std::fabs(v));
  if (!(scale > 0.0)) return false;
  for (int j = 0; j < L.m.num_cols(); ++j) slope += L.m.cost[j] * d[j] / scale;
  if (!(slope < -1e-9)) return false;
  std::vector<double> u(d);
  for (double &v : u) v /= scale;
  for (const QcRow &r : L.rows) {
    if (r.kind == QcRow::kCone) {
      if (r.cone_norm(u.data()) > r.cone_t(u.data()) + 1e-9) return false;
      continue;
    }
    double q = 0.0, c = 0.0;
    for (size_t k = 0; k < r.qv.size(); ++k) q += r.qv[k] * u[r.qi[k]] * u[r.qj[k]];
    for (size_t k = 0; k < r.lv.size(); ++k) c += r.lv[k] * u[r.li[k]];
    if (std::fabs(q) > 1e-9 || c > 1e-9) return false;
  }
  return true;
}

// An improving direction of the master that every quadratic row's
// recession cone admits too (solve/recession.hpp), verified against the
// master's rows and bounds and against the quadratic rows themselves.
bool admitted_direction(const Loop &L, double time_left, const std::atomic<bool> *terminate,
                        std::vector<double> &d, double &iterations) {
  Lowered lp = direction_lp(L.m, false);
  add_qrow_recession(lp, L.rows);
  return improving_direction(lp, L.s, time_left, terminate, d, iterations) && check_ray(L.m, d).empty() &&
         ray_admitted(L, d);
}

// Whether the master HiGHS holds has a Farkas certificate of its
// infeasibility that the library verifies (HiGHS's presolve may call a
// feasible master infeasible).  A MIP master's evidence is its
// relaxation's certificate or searches for any point, presolved and not,
// that find none (solve/check/infeasible_mip.hpp: the presolved search
// alone has called a piecewise-linear term's lambda form infeasible); a
// point a search finds goes to `point`, for the next run to start from.
bool infeasibility_shown(HighsRun &run, int sense, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, std::vector<double> &point) {
  Lowered held;
  if (!run.read_model(sense, held)) return false;
  if (held.has_integers)
    return relaxation_infeasible(held, s, time_left, terminate) ||
           no_point_found(held, s, time_left, terminate, point);
  std::vector<double> y;
  return run.dual_ray(y) && check_farkas(held, y).empty();
}

// The master of a problem shown to recede along a direction: only a point
// satisfying every row is sought, so the objective goes (linear and
// quadratic; the epigraph's rows stay, their columns free of cost).
void drop_objective(Lowered &m) {
  m.own_columns();
  std::fill(m.cost.begin(), m.cost.end(), 0.0);
  m.qstart.clear(), m.qindex.clear(), m.qvalue.clear(), m.qdefinite.clear();
}

// A cone whose right side is zero at the master's point while its squares
// are not: where the problem's linear part holds that side at zero, the
// squares are zero too, which no finite set of cuts says (along the edge
// y = 0 of z^2 <= x y the cuts only push x out).  Adds the rows
// "square = 0" to the batch for such a side, probed once per column.
void cut_forced_apex(Loop &L, const QcRow &r, int k, const double *x, std::vector<char> &probed,
                     double time_left, CutBatch &batch) {
  if (r.kind != QcRow::kCone) return;
  for (int side : r.sides) {
    if (probed[side] || std::fabs(x[side]) > L.tol) continue;
    probed[side] = 1;
    if (!forced_zero(L.m, side, L.s, time_left)) continue;
    L.say("Cone side column %d is zero throughout: its squares are held at zero", side);
    for (int j : r.squares)
      for (double sign : {1.0, -1.0}) batch.add(Cut{{j}, {sign}, 0.0}, k);
  }
}

// A cone ||L|| <= T broken at a point on the face s L_f = T of one of its
// forms: where the problem's linear part holds T - s L_f at zero, the row
// leaves the other forms nothing, which no finite set of cuts says (along
// x1 = x2 of x1^2 + x3^2 <= x2^2 the cuts only push the point further
// out, where the row's terms grow and its relative violation shrinks).
// Adds the rows "L_g = 0" of the other forms to the batch; each face is
// probed once.
void cut_forced_face(Loop &L, const QcRow &r, int k, const double *x, std::set<std::pair<int, int>> &probed,
                     double time_left, CutBatch &batch) {
  if (r.kind != QcRow::kCone || r.num_forms() < 2) return;
  const double t = r.cone_t(x);
  for (int f = 0; f < r.num_forms(); ++f) {
    double v = 0.0;
    for (int i = r.fstart[f]; i < r.fstart[f + 1]; ++i) v += r.fval[i] * x[r.fidx[i]];
    const double sign = v >= 0.0 ? 1.0 : -1.0;
    if (sign * v < t - L.tol * std::max(1.0, std::fabs(t)) || !probed.insert({k, 2 * f + (sign > 0.0)}).second)
      continue;
    std::map<int, double> gap;  // T - s L_f
    for (size_t i = 0; i < r.tidx.size(); ++i) gap[r.tidx[i]] += r.tval[i];
    for (int i = r.fstart[f]; i < r.fstart[f + 1]; ++i) gap[r.fidx[i]] -= sign * r.fval[i];
    Cut g;
    for (auto &[j, c] : gap)
      if (c != 0.0) g.idx.push_back(j), g.val.push_back(c);
    if (!forced_nonpositive(L.m, g.idx, g.val, L.s, time_left)) continue;
    L.say("Quadratic constraint %s: one of its forms equals its side throughout; the others are held at zero",
          qrow_name(L.p, k).c_str());
    for (int h = 0; h < r.num_forms(); ++h) {
      if (h == f) continue;
      for (double s : {1.0, -1.0}) {
        Cut c;
        for (int i = r.fstart[h]; i < r.fstart[h + 1]; ++i) c.idx.push_back(r.fidx[i]), c.val.push_back(s * r.fval[i]);
        batch.add(c, k);
      }
    }
    return;
  }
}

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
        m.has_integers ? "MIP" : isqp ? "QP" : "LP");
  return {};
}

}  // namespace

bool needs_outer_approx(const SolveProblem &p, const Lowered &m) {
  return !p.qrows.empty() || (m.is_qp() && m.has_integers);
}

namespace {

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
  Cut cut{};
  MipSettle settle{};          // a MIP master's incumbent polished, its bound closed
  const Lowered *own_qp = nullptr;  // a MIQP as lowered, before the epigraph (polish_incumbent)
  const Lowered *own_qcp = nullptr;  // a MIQCP as lowered, before any cut (settle_assignment)

  double time_left() const {
    return is_infinite(L.s.TimeLimit)
               ? kInfinity
               : L.s.TimeLimit - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  auto clock() const {
    return [this] { return time_left(); };
  }

  // The instances, and whether a first QP or MIP master recedes: HiGHS's QP
  // solver does not detect unboundedness, and its MIP solver has called such
  // masters optimal, so such a master is taken as unbounded without a run.
  EngineError start() {
    Lowered &m = L.m;
    have_relaxed = m.has_integers && relaxed.build(m);
    if (have_relaxed && L.has_epigraph)
      continuous_rounds(L, relaxed, kRelaxRounds, nullptr, nullptr, terminate, clock(), iters);
    run = std::make_unique<HighsRun>(L.s.Threads);
    if (EngineError e = run->load(m)) return e;
    first_master_recedes = m.has_integers ? master_recedes(m, L.s, time_left(), terminate, iters)
                           : m.is_qp() && may_recede(m) &&
                                 improving_direction(direction_lp(m), L.s, time_left(), terminate, ray, iters);
    ray.clear();
    first_cuts = L.owner.size();
    probed.assign(m.num_cols(), 0);
    master_gap = m.has_integers ? std::max(L.s.MIPGap, kEarlyGap) : L.s.MIPGap;
    return {};
  }

  // The settings of the next master (left: the time left); false (status
  // set) at a limit.
  bool settings(SolveSettings &rs, double left) {
    const SolveSettings &s = L.s;
    if (terminate && terminate->load()) {
      status = kStatusInterrupted;
      return false;
    }
    if (left <= 0.0) {
      status = kStatusTimeLimit;
      return false;
    }
    rs = s;
    rs.OutputFlag = 0;
    rs.FeasibilityTol = refine.master_tol(s, breach_rounds > 0);
    rs.MIPGap = master_gap;
    if (presolve_off) rs.Presolve = 0;
    return limits_left(s, Spent{iters, static_cast<double>(bar), nodes}, L.m.has_integers, rs, status);
  }

  // Whether HiGHS's QP solver called a continuous QP master unbounded (or
  // infeasible or unbounded) where no direction improves its objective
  // within its bounds and rows: it misjudged a bounded master (or an
  // infeasible one, which the other path tells).
  bool qp_master_misjudged(bool known_to_recede) {
    Lowered &m = L.m;
    if (!m.is_qp() || m.has_integers || known_to_recede) return false;
    std::vector<double> d;
    return !may_recede(m) || !improving_direction(direction_lp(m), L.s, time_left(), terminate, d, iters);
  }

  // Rows that x breaks by more than the tolerance in their own units,
  // though within it relative to their terms (far out on a cone), into
  // `violated`: they are cut again and their faces probed, for at most
  // kRefineRounds rounds; false (status set) when the loop ends.  x
  // repaired (`repaired`) may become the incumbent, which ends the loop
  // when it is within kSupremumTol of the bound rb.
  bool breaches(const std::vector<double> &x, double rb, RunOutcome &o) {
    breaching = false;
    double worst = 0.0;
    int at = -1;
    for (int k = 0; k < static_cast<int>(L.rows.size()); ++k)
      if (const double b = row_breach(L.rows[k], x.data(), L.breach_tol(L.rows[k])); b > 0.0) {
        violated.emplace_back(row_violation(L.rows[k], x.data()), k);
        if (b > worst) worst = b, at = k;
      }
    if (violated.empty()) return true;
    breaching = true;
    if (std::vector<double> y; repaired(x, y)) L.consider(y);
    if (!L.inc.empty() && L.inc_obj - rb <= kSupremumTol * std::max(1.0, std::fabs(rb))) {
      last = std::move(o);
      have_final = true;
      status = refine.unsettled ? kStatusSuboptimal : kStatusOptimal;
      return false;
    }
    if (++breach_rounds <= kRefineRounds) return true;
    L.say("Outer approximation: the master's point breaks %s by %.3g, and %d rounds of cuts did not mend it",
          at < L.nuser ? ("quadratic constraint " + qrow_name(L.p, at)).c_str() : "the objective's epigraph", worst,
          kRefineRounds);
    // a point within every row's tolerance in the units the row is held in
    // (a row of large coefficients, divided by them) stands where it meets
    // the bound: a row's multiple by a constant ends as the row does
    L.consider(x, true);
    if (!L.inc.empty() && L.inc_obj - rb <= kSupremumTol * std::max(1.0, std::fabs(rb))) {
      L.say("Outer approximation: the point holds every row within its tolerance in the row's own scale and "
            "meets the bound");
      last = std::move(o);
      have_final = true;
      status = refine.unsettled ? kStatusSuboptimal : kStatusOptimal;
      return false;
    }
    status = L.inc.empty() ? kStatusNumeric : kStatusSuboptimal;
    return false;
  }

  // The rows a MIP master's point x breaks by more than the tolerance in
  // their own units, though within it relative to their terms, into
  // `violated`, to be cut as any violated row: the incumbent must hold the
  // user's rows as a continuous point must.  Far out along the edge of
  // x0^2 >= 1 + x3^2 with integer x0 = -x3 = 130562 the row as written is
  // broken by 1, 3e-11 of its terms, and ||L|| - T by 3.8e-6.
  void mip_breaches(const std::vector<double> &x) {
    for (int k = 0; k < L.nuser; ++k)
      if (row_breach(L.rows[k], x.data(), L.breach_tol(L.rows[k])) > 0.0)
        violated.emplace_back(row_violation(L.rows[k], x.data()), k);
    mip_breaching = !violated.empty();
  }

  // A cut of a row that a MIP master's point breaks in the row's own units
  // only, scaled up (its price with it) until x breaks it by kBreachCutMargin
  // times the tolerance the next master holds its rows to, though to a
  // largest coefficient of at most kBreachCutBig.  A cut divided by its
  // largest coefficient, the slope of a row of steep terms, may be broken
  // at x by less than that tolerance where the row is broken beyond its
  // own: r^2 <= y1 + y2 broken by 2.9e-6 at r = 29.3 has a cut broken by
  // 5e-8, and the master kept its point round after round.
  void reach_master_tol(const std::vector<double> &x, Cut &c) const {
    double act = 0.0, big = 0.0;
    for (size_t k = 0; k < c.idx.size(); ++k)
      act += c.val[k] * x[c.idx[k]], big = std::max(big, std::fabs(c.val[k]));
    const double v = act - c.rhs, want = kBreachCutMargin * refine.master_tol(L.s, breach_rounds > 0);
    if (!(v > 0.0) || v >= want || !(big > 0.0)) return;
    const double f = std::min(want / v, kBreachCutBig / big);
    if (!(f > 1.0)) return;
    for (double &a : c.val) a *= f;
    c.rhs *= f;
    c.scale /= f;
  }

  // x with the side y of each second-order cone it breaks (T = c y, c > 0)
  // raised until the cone holds, in y; whether y then breaks no row and
  // misses no linear row or bound.
  bool repaired(const std::vector<double> &x, std::vector<double> &y) const {
    y = x;
    for (const QcRow &r : L.rows)
      if (r.kind == QcRow::kCone && r.tidx.size() == 1 && r.tval[0] > 0.0 && row_breach(r, y.data(), L.breach_tol(r)) > 0.0)
        y[r.tidx[0]] = std::max(y[r.tidx[0]], r.cone_norm(y.data()) / r.tval[0]);
    for (const QcRow &r : L.rows)
      if (row_breach(r, y.data(), L.breach_tol(r)) > 0.0) return false;
    return check_point(L.m, y, L.s).empty();
  }

  // Whether a continuous QP master's optimum has its evidence (the KKT
  // conditions of the master HiGHS holds): HiGHS's QP solver may end
  // "optimal" at a point that is not, whose objective is then no bound
  // (the rounds would cut from it and end above the optimum).  A master
  // without it ends the loop NUMERIC, which sends the problem the other
  // path (the objective by cuts, LP masters).
  bool qp_master_proven(const RunOutcome &o, const SolveSettings &rs) {
    const Lowered &m = L.m;
    if (!m.is_qp() || m.has_integers) return true;
    Lowered held;
    if (!run->read_model(m.sense, held)) return true;
    const std::string off = o.has_dual ? check_kkt(held, o.col_value, o.row_dual, rs) : "dual values: none";
    if (off.empty()) return true;
    L.say("Outer approximation: HiGHS's QP solver ended master %d optimal at a point that is not (%s)", round,
          off.c_str());
    return false;
  }

  // Whether a continuous LP master's optimum has its evidence: the bound
  // its row prices prove (weak duality, solve/quadratic/master_bound.hpp)
  // meets its objective.  HiGHS has ended a master "optimal" at a vertex
  // whose price on a cut with coefficients of 1e7 was off by less than its
  // tolerance, yet by 6 in the reduced cost of a column: its objective was
  // then no bound, and the loop ended on that vertex far below the
  // optimum; the same instance, even from the slack basis, kept to it.
  // Such a master is solved again on a fresh instance of the rows HiGHS
  // holds (cuts included), which takes the place of the old one where its
  // run proves its bound or is better (o replaced); false when that run
  // ends otherwise.
  bool lp_master_proven(RunOutcome &o, const SolveSettings &rs) {
    const Lowered &m = L.m;
    if (m.is_qp() || m.has_integers) return true;
    Lowered held;
    if (!run->read_model(m.sense, held)) return true;
    auto gap = [&](const RunOutcome &r) {
      const double v = lp_primal_value(held, r.col_value);
      return r.has_dual ? (v - lp_dual_bound(held, r.row_dual)) / std::max(1.0, std::fabs(v)) : kInf;
    };
    const double first = gap(o);
    if (first <= kMasterDualGap) return true;
    L.say("Outer approximation: the prices of LP master %d prove a bound %.3g below its objective (relative); "
          "solving it again on a fresh instance",
          round, first);
    auto fresh = std::make_unique<HighsRun>(L.s.Threads);
    if (fresh->load(held) || fresh->configure(rs, held, time_left())) return true;
    RunOutcome again = fresh->run(held, rs, L.log, terminate);
    iters += again.iterations;
    if (status_of(again, rs) != kStatusOptimal || !finite_master_point(again)) return false;
    if (gap(again) <= kMasterDualGap ||
        lp_primal_value(held, again.col_value) < lp_primal_value(held, o.col_value)) {
      o = std::move(again);
      run = std::move(fresh);
    }
    return true;
  }

  // An unbounded first master: a direction every row admits makes the
  // rounds look for a point of the rows only; else the columns without
  // bounds are boxed, and the answer checked afterwards not to lie on the box.
  EngineError recede_or_box() {
    Lowered &m = L.m;
    if (admitted_direction(L, time_left(), terminate, ray, iters)) {
      L.say("Master unbounded along a direction every row admits: looking for a point of the rows");
      drop_objective(m);
      seeking = true;
    } else {
      ray.clear();
      box.put(m, used_columns(m, L.rows), [&m](int j) { return box_of(m, j); });
      boxed = true;
      L.say("Master unbounded: columns without bounds held within +-%g (integer columns +-%g)", kBox, kIntBox);
    }
    run.reset();
    if (have_relaxed) have_relaxed = relaxed.build(m);
    // the rows cut first on the boxed relaxation (cheap LPs): from cuts at
    // the box alone the MIP masters come in by halves
    if (have_relaxed && boxed)
      continuous_rounds(L, relaxed, kRelaxRounds, nullptr, nullptr, terminate, clock(), iters);
    run = std::make_unique<HighsRun>(L.s.Threads);
    if (EngineError e = run->load(m)) return e;
    return {};
  }

  // Whether the incumbent meets the bound within kSupremumTol (a MIP's
  // within the gap asked for too): a loop that ends without a point within
  // every row then still ends OPTIMAL on its incumbent.
  bool incumbent_meets_bound() const {
    if (L.inc.empty() || !std::isfinite(bound)) return false;
    return L.inc_obj - bound <= kSupremumTol * std::max(1.0, std::fabs(bound)) || (L.m.has_integers && within_gap());
  }

  bool within_gap() const {
    const SolveSettings &s = L.s;
    return !L.inc.empty() && L.inc_obj - bound <= std::max(s.MIPGapAbs, s.MIPGap * std::fabs(L.inc_obj));
  }

  // The cuts at the master's point x (and, for a MIP, the rounds with its
  // integer assignment fixed); false (status set) when the loop ends.
  bool cut_at(const std::vector<double> &x) {
    std::sort(violated.begin(), violated.end(), [](auto &a, auto &b) { return a.first > b.first; });
    CutBatch batch;
    for (auto &[v, k] : violated) {
      if (batch.size() >= kMaxCutsPerRound) break;
      cut_forced_apex(L, L.rows[k], k, x.data(), probed, time_left(), batch);
      // (a refining round's row broken in its own units: far out along a
      // face, where its relative violation fades)
      if (breaching || (refine.active() && row_breach(L.rows[k], x.data(), L.breach_tol(L.rows[k])) > 0.0))
        cut_forced_face(L, L.rows[k], k, x.data(), faces, time_left(), batch);
      if (!make_cut(L.rows[k], x.data(), cut)) continue;
      if (mip_breaching) reach_master_tol(x, cut);
      batch.add(cut, k, true);
    }
    const int added = batch.size();
    if (added > 0) batch.flush(L, run.get(), have_relaxed ? relaxed.run.get() : nullptr);
    if (have_relaxed) {
      continuous_rounds(L, relaxed, kFixedRounds, &x, run.get(), terminate, clock(), iters);
      if (within_gap()) return end_within_gap();
    }
    if (added == 0) {
      L.say("Outer approximation: no cut separates the master's point");
      status = incumbent_meets_bound() ? kStatusOptimal : kStatusNumeric;
      return false;
    }
    return true;
  }

  // A MIP loop that ends within the gap: OPTIMAL, unless the incumbent lies
  // on a box that binds.
  bool end_within_gap() {
    status = box_binds() ? beyond_box : kStatusOptimal;
    return false;
  }

  // The status of an incumbent on a box that holds it where the master
  // without the box has no improving direction: the problem is feasible
  // and its objective bounded below, with an infimum the box only
  // approaches (reached as a column grows without end, or not at all).
  // OPTIMAL when the Lagrangian bound of the master without the box comes
  // within kSupremumTol of the incumbent (or within the gap MIPGap and
  // MIPGapAbs allow), else SUBOPTIMAL; that bound replaces the boxed
  // master's, which holds only within the box.
  int infimum_beyond_box() {
    const SolveSettings &s = L.s;
    const double lb = lagrangian_bound(box.opened(L.m), s, time_left(), terminate, iters);
    // the loop ends here: the box comes off the model's bounds, so that a
    // point the incumbent's polishing finds beyond it is one of the model
    for (int j = 0; j < static_cast<int>(box.col.size()); ++j)
      if (box.col[j]) L.m.lower[j] = box.lower[j], L.m.upper[j] = box.upper[j];
    boxed = false;
    bound = lb;
    const double tol = std::max({kSupremumTol * std::max(1.0, std::fabs(lb)), s.MIPGapAbs,
                                 s.MIPGap * std::fabs(L.inc_obj)});
    if (L.inc_obj - lb <= tol) {
      L.say("Outer approximation: the point lies on the box put on unbounded columns, which holds it; the "
            "objective without the box is bounded by %.10g, within the tolerance of the point",
            L.m.sense * lb);
      return kStatusOptimal;
    }
    L.say("Outer approximation: the point lies on the box put on unbounded columns, which holds it, though no "
          "direction improves the objective without end: its infimum lies beyond the box and no bound within "
          "the tolerance of the point is shown (SUBOPTIMAL)");
    return kStatusSuboptimal;
  }

  // A boxed column of the incumbent that rests on the box only because
  // nothing moved it there (no cost, no quadratic term, no cut) is moved to
  // where its linear rows let it rest nearest zero: the point, its
  // objective and its rows stay what they were.
  void pull_off_box() {
    std::vector<char> in_quadratic(L.m.num_cols(), 0);
    const auto mark = [&in_quadratic](int j) {
      if (j >= 0 && j < static_cast<int>(in_quadratic.size())) in_quadratic[j] = 1;
    };
    for (const SolveQRow &q : L.p.qrows) {
      for (int j : q.lind) mark(j);
      for (int j : q.qrow) mark(j);
      for (int j : q.qcol) mark(j);
    }
    box.pull_in(L.m, L.base_rows, in_quadratic, L.inc);
  }

  // Whether the MIP incumbent lies on the box put on unbounded columns where
  // the box may hold the answer: the master without the box has an
  // improving direction, or the master with the box halved has a worse
  // optimum (more than MIPGap relative or MIPGapAbs, at least 1e-9
  // relative).  The optimum of a
  // convex program as a function of its box is convex and does not rise as
  // the box grows: equal at half the box and at the box, it stays so beyond.
  // Where the box does not bind, the point on it stands and the box is no
  // longer looked at.
  bool box_binds() {
    if (!boxed || L.inc.empty()) return false;
    pull_off_box();
    if (!box.reached(L.m, L.inc)) return false;
    const bool receded = master_recedes(box.opened(L.m), L.s, time_left(), terminate, iters);
    bool binds = receded;
    if (!binds) {
      const Lowered half = box.scaled(L.m, 0.5);
      SolveSettings rs = L.s;
      rs.OutputFlag = 0;
      rs.FeasibilityTol = refine.master_tol(L.s);
      if (presolve_off) rs.Presolve = 0;
      HighsRun hr(L.s.Threads);
      RunOutcome o;
      if (!hr.load(half) && !hr.configure(rs, half, time_left())) o = hr.run(half, rs, LogFn{}, terminate);
      iters += o.iterations;
      // MIPGap relative to the bound itself, as the gap is measured (no
      // floor of 1: a small objective's infimum beyond the box would pass)
      const double tol = std::max({L.s.MIPGapAbs, L.s.MIPGap * std::fabs(bound), 1e-9 * std::max(1.0, std::fabs(bound))});
      binds = status_of(o, rs) != kStatusOptimal || !(o.obj - bound <= tol);
    }
    if (binds && !receded) {
      beyond_box = infimum_beyond_box();
      return true;
    }
    if (binds) {
      L.say("Outer approximation: the point lies on the box put on unbounded columns, and the box holds it");
      return true;
    }
    L.say("Outer approximation: the point lies on the box put on unbounded columns, which does not hold it");
    boxed = false;
    return false;
  }

  // Whether a boxed MIP master found infeasible is so without the box too
  // (its relaxation's certificate, or a search for any point that finds
  // none): then the problem is infeasible, not just its part in the box.
  bool open_infeasible() {
    if (!L.m.has_integers) return false;
    const Lowered open = box.opened(L.m);
    std::vector<double> point;
    return relaxation_infeasible(open, L.s, time_left(), terminate) ||
           no_point_found(open, L.s, time_left(), terminate, point);
  }

  // The incumbent's continuous part at its integer assignment, once per
  // incumbent: by HiGHS's QP solver for a MIQP (polish_qp), else by rounds
  // refining its rows as a continuous master's point is (without quadratic
  // rows the incumbent holds every row exactly: its epigraph columns are
  // completed).
  void polish_incumbent() {
    if (L.inc.empty() || settle.polished == L.inc_version) return;
    if (L.nuser > 0 && have_relaxed) {
      Refine polish;
      const std::vector<double> fix = L.inc;
      continuous_rounds(L, relaxed, kFixedRounds, &fix, nullptr, terminate, clock(), iters, &polish);
      if (L.inc.empty()) L.consider(fix);  // the rounds broke off: the point as it was
      settle.unsettled |= polish.unsettled;
    } else if (own_qp) {
      std::vector<double> y;
      if (polish_qp(*own_qp, L.inc, L.m.lower, L.m.upper, L.s, time_left(), terminate, y, iters)) {
        std::vector<double> at = L.inc;
        std::copy(y.begin(), y.end(), at.begin());
        L.epi.complete(L.rows, at);  // the epigraph columns at the new point
        L.consider(at);
      }
    }
    settle.polished = L.inc_version;
  }

  // With the MIP master's point x of a MIQP within every row: the
  // incumbent polished, and where the bound stays further from it than
  // MIPGap asks (at least kMipObjectiveTol relative), the rows x violates at
  // all go to `violated` and the rows tight at the incumbent are cut there,
  // so that the next master's bound comes closer; after kMipSettleRounds
  // such rounds the status says the bound did not settle.  (With quadratic
  // rows a point within FeasibilityTol of them may be better than any that
  // holds them exactly: the bound then stays below the polished incumbent,
  // and the answer is the master's point, as for a continuous master.)
  void settle_bound(const std::vector<double> &x) {
    if (L.nuser > 0) return;
    polish_incumbent();
    if (L.inc.empty()) return;
    const SolveSettings &s = L.s;
    const double target =
        std::max(s.MIPGapAbs, std::max(s.MIPGap, kMipObjectiveTol) * std::max(1.0, std::fabs(L.inc_obj)));
    if (L.inc_obj - bound <= target) return;
    for (int k = 0; k < static_cast<int>(L.rows.size()); ++k)
      if (const double v = row_violation(L.rows[k], x.data()); v > kRefineViolation) violated.emplace_back(v, k);
    if (violated.empty()) return;
    if (settle.left-- == 0) {
      L.say("Outer approximation: the bound stayed %.3e from the incumbent after %d rounds", L.inc_obj - bound,
            kMipSettleRounds);
      violated.clear();
      settle.unsettled = true;
      return;
    }
    CutBatch batch;
    for (int k = 0; k < static_cast<int>(L.rows.size()); ++k)
      if (L.rows[k].kind != QcRow::kLinear && row_tight(L.rows[k], L.inc.data(), L.tol) &&
          make_cut(L.rows[k], L.inc.data(), cut))
        batch.add(cut, k, true);
    if (batch.size() > 0) batch.flush(L, run.get(), have_relaxed ? relaxed.run.get() : nullptr);
  }

  // A MIQCP's OPTIMAL end: the incumbent's continuous part solved again at
  // its integer assignment as a continuous problem (solve_at_assignment),
  // and, where integer columns lack a bound, with those left open and the
  // point found rounded and solved again; the points may replace the
  // incumbent.  HiGHS's MIP solver may end a master "optimal" with a bound
  // that is only its own incumbent where the master reaches further (a cone
  // side growing without end towards an infimum): a point beating the
  // master's bound by more than the tolerance refutes it, and the bounds of
  // the assignments solved stand for it (the fixed assignment's also where
  // its solve is optimal: its point is then within the tolerance of it).
  // The open solve's bound, which counts the integrality gap of the open
  // columns, only where the incumbent comes within the tolerance of it.
  // Where the master's bound was refuted, an incumbent still further from
  // the bound than MIPGap asks (at least kSupremumTol relative) makes the
  // status SUBOPTIMAL; elsewhere the master's end stands (its point, within
  // the rows' tolerance, may pass the polished one by that tolerance's
  // worth, which no closing of the bound removes).
  void settle_assignment() {
    const auto take = [this](const std::vector<double> &x) {
      if (x.empty() || !check_point(*own_qcp, x, L.s).empty()) return;
      std::vector<double> at = L.inc;
      std::copy(x.begin(), x.end(), at.begin());
      if (L.has_epigraph) L.epi.complete(L.rows, at);
      L.consider(at);
    };
    AssignmentAnswer fixed, open, rounded;
    const bool have_fixed = solve_at_assignment(L.p, *own_qcp, L.inc, L.s, terminate, started, fixed, iters);
    take(fixed.x);
    const bool have_open = has_open_integers(*own_qcp) &&
                           solve_at_assignment(L.p, *own_qcp, L.inc, L.s, terminate, started, open, iters, true);
    // the open point with its integers rounded, as it is and polished (far
    // out, where the fixed side's cuts may no longer settle, as it is)
    const std::vector<double> near = have_open ? round_integers(*own_qcp, open.x) : std::vector<double>{};
    take(near);
    const bool have_rounded =
        !near.empty() && solve_at_assignment(L.p, *own_qcp, near, L.s, terminate, started, rounded, iters);
    if (have_rounded) take(rounded.x);
    const SolveSettings &s = L.s;
    const auto target = [&s](double b) {
      return std::max(s.MIPGapAbs, std::max(s.MIPGap, kSupremumTol) * std::max(1.0, std::fabs(b)));
    };
    // a solve's bound where it has one (its master's, optimal or not settled)
    const auto bound_of = [](bool have, const AssignmentAnswer &a) {
      return have && (a.status == kStatusOptimal || a.status == kStatusSuboptimal) ? a.bound : kInf;
    };
    const bool refuted = L.inc_obj < bound - target(bound);
    double to = bound;
    if (refuted || (have_fixed && fixed.status == kStatusOptimal)) to = std::min(to, bound_of(have_fixed, fixed));
    if (refuted) to = std::min(to, bound_of(have_rounded, rounded));
    if (const double b = bound_of(have_open, open); std::isfinite(b) && L.inc_obj - b <= target(b))
      to = std::min(to, b);
    if (refuted && !(to <= L.inc_obj)) to = -kInf;  // no bound left below the incumbent
    bound = std::min(bound, to);
    if (!refuted || L.inc_obj - bound <= target(bound)) return;
    L.say("Outer approximation: the incumbent stays %.3e from the bound %.10g, more than the objective's "
          "tolerance %.1e (SUBOPTIMAL)",
          L.inc_obj - bound, L.m.sense * bound, target(bound));
    status = kStatusSuboptimal;
  }

  // A MIP's OPTIMAL end whose incumbent (polished: its rows held more
  // tightly than the master held them) lies further from the bound than
  // MIPGap and MIPGapAbs allow is SUBOPTIMAL: the master's point within
  // FeasibilityTol of a quadratic row may beat every point that holds the
  // row more tightly, and its bound then stays below the incumbent.  The
  // gap allowed is at least kSupremumTol relative (an infimum the loop only
  // approaches counts as reached there).
  void gap_kept() {
    if (L.inc.empty() || !std::isfinite(bound) || within_gap() ||
        L.inc_obj - bound <= kSupremumTol * std::max(1.0, std::fabs(bound)))
      return;
    L.say("Outer approximation: the incumbent stays %.3e from the bound %.10g, more than MIPGap and MIPGapAbs "
          "allow (SUBOPTIMAL)",
          L.inc_obj - bound, L.m.sense * bound);
    status = kStatusSuboptimal;
  }

  // A continuous problem's OPTIMAL end whose incumbent passes the last
  // master's bound by more than the tolerance: the bound does not hold (a
  // cut taken far out lost a term to rounding, or the rows' tolerance lets
  // points past the model's own optimum), so it proves nothing of the
  // incumbent and the status is SUBOPTIMAL, with no bound.
  void refute_bound() {
    if (L.inc.empty() || !std::isfinite(bound)) return;
    const double tol = kSupremumTol * std::max(1.0, std::fabs(bound));
    if (L.inc_obj >= bound - tol) return;
    L.say("Outer approximation: the point passes the master's bound %.10g by %.3e, more than the tolerance %.1e; "
          "the bound does not hold (SUBOPTIMAL)",
          L.m.sense * bound, bound - L.inc_obj, tol);
    status = kStatusSuboptimal;
    bound = -kInf;
  }

  // A continuous master's point that holds every row within its tolerance
  // and is refined further: kept, since the refining cuts are violated by
  // no more than the tolerance and may leave the next master infeasible.
  void hold_within(const RunOutcome &o) {
    std::vector<double> y(o.col_value);
    if (!complete_loose(L.loose, y) || !L.feasible(y)) return;
    within = o;
    have_within = true;
  }

  // A master left infeasible by cuts at a point within every row's
  // tolerance: that point is the answer (its objective is the bound of the
  // master it came from), not infeasibility, which would claim that no
  // point holds the rows within FeasibilityTol.
  bool end_at_within() {
    L.say("Outer approximation: the cuts refining a point within FeasibilityTol left master %d infeasible; "
          "that point stands",
          round);
    L.inc.clear(), L.inc_obj = kInf;
    L.consider(within.col_value);
    last = std::move(within);
    have_within = false;
    have_final = true;
    status = refine.unsettled ? kStatusSuboptimal : kStatusOptimal;
    return false;
  }

  // Whether the caller's general constraints hold at y with its integer
  // columns whole: a point found only at FeasibilityTol may stand on an
  // integer column IntFeasTol off its integer, which a curve of slope 700
  // turns into a piecewise-linear constraint missed by 1e-3.
  bool whole_holds(const std::vector<double> &y) const {
    if (!L.m.has_integers || L.p.genconstrs.empty()) return true;
    double by = 0.0;
    return genconstr_breach(L.p, L.m, L.s, rounded(L.m, y), by) < 0;
  }

  // A master infeasible at its own feasibility tolerance (tighter than
  // FeasibilityTol) that has, at FeasibilityTol, a point within every row's
  // tolerance and the model's bounds: that point is the answer, with the
  // objective of that master as its bound (cuts at a point that breaks a
  // row by less than the tolerance, or the first cuts with every column
  // fixed there, leave no point at the tighter one).  True when it ends the
  // loop so; a box or a sought direction keeps the verdicts they have.
  bool end_at_tolerance() {
    if (boxed || seeking) return false;
    RunOutcome o;
    const bool ran = master_at_tolerance(*run, L.m.sense, L.s, L.tol, time_left(), terminate, o);
    iters += o.iterations;
    if (!ran) return false;
    std::vector<double> y(o.col_value);
    if (!complete_loose(L.loose, y) || !L.feasible(y) || !check_point(L.m, y, L.s).empty() || !whole_holds(y))
      return false;
    L.say("Outer approximation: master %d has no point at its own tolerance; at FeasibilityTol it has one "
          "within every row's tolerance, which stands",
          round);
    L.inc.clear(), L.inc_obj = kInf;
    L.consider(o.col_value);
    const double rb = L.m.has_integers ? o.bound : o.obj;
    if (std::isfinite(rb)) bound = std::max(bound, rb);
    last = std::move(o);
    have_final = true;
    status = kStatusOptimal;
    return true;
  }

  // A master solved to optimality: its bound, its point's violations and
  // the tests that end the loop; false (status set) when it ends.
  bool take_optimal(RunOutcome &o) {
    const SolveSettings &s = L.s;
    Lowered &m = L.m;
    const double rb = m.has_integers ? o.bound : o.obj;
    bool progress = false;
    if (std::isfinite(rb) && rb > bound + 1e-9 * std::max(1.0, std::fabs(bound))) progress = true;
    if (std::isfinite(rb)) bound = std::max(bound, rb);
    const std::vector<double> &x = o.col_value;
    double maxv = 0.0;
    violated.clear();
    mip_breaching = false;
    for (int k = 0; k < static_cast<int>(L.rows.size()); ++k) {
      const double v = row_violation(L.rows[k], x.data());
      maxv = std::max(maxv, v);
      if (v > L.tol) violated.emplace_back(v, k);
    }
    L.say("Round %5d  bound %.10g  max violation %.3e  cuts %d", round, m.sense * bound, maxv,
          static_cast<int>(L.owner.size()));
    if (violated.empty() && master_gap > s.MIPGap) {
      // the master was solved loosely: solve it again to the gap asked for
      L.consider(x);
      master_gap = s.MIPGap;
      if (!within_gap()) return true;
    }
    if (violated.empty() && !m.has_integers && !seeking) {
      refine.gather(L, x, rb, violated);
      if (!violated.empty()) hold_within(o);
    }
    if (violated.empty() && !m.has_integers && !breaches(x, rb, o)) return false;
    if (violated.empty() && m.has_integers && !seeking) mip_breaches(x);
    if (violated.empty() && m.has_integers && !seeking) {
      L.consider(x);
      if (box_binds()) {
        status = beyond_box;
        return false;
      }
      settle_bound(x);
    }
    if (violated.empty() && !L.loose.empty() && lift.again(L.loose, m, *run, x, rb, o.col_dual)) {
      L.say("Cones whose side grows without end: their other side held at %g or more", lift.eps());
      return true;
    }
    if (violated.empty()) {
      // the master's last point (a continuous master's bound moves up as it
      // is refined: the first point within the tolerances is not the best)
      if (!m.has_integers) L.inc.clear(), L.inc_obj = kInf;
      L.consider(x);
      last = std::move(o);
      have_final = true;
      status = refine.unsettled || settle.unsettled ? kStatusSuboptimal : kStatusOptimal;
      return false;
    }
    if (m.has_integers && within_gap()) return end_within_gap();
    const double obj_stop = is_infinite(s.BestObjStop) ? -kInf : m.sense * s.BestObjStop;
    const double bd_stop = is_infinite(s.BestBdStop) ? kInf : m.sense * s.BestBdStop;
    if ((!L.inc.empty() && L.inc_obj <= obj_stop) || bound >= bd_stop) {
      status = kStatusUserObjLimit;
      return false;
    }
    if (maxv < 0.99 * best_viol) progress = true;
    best_viol = std::min(best_viol, maxv);
    quiet = progress ? 0 : quiet + 1;
    if (quiet >= kStallRounds) {
      L.say("Outer approximation stalled: neither the violation (%.3e) nor the bound improved in %d rounds",
            maxv, kStallRounds);
      status = incumbent_meets_bound() ? kStatusOptimal : kStatusNumeric;
      return false;
    }
    return cut_at(o.col_value);
  }

  // One round: the master's run and what its status says; false when the
  // loop ends (status set), an error in e.
  bool one_round(EngineError &e) {
    Lowered &m = L.m;
    ++round;
    SolveSettings rs;
    const double left = time_left();
    if (!settings(rs, left)) return false;
    // an early MIP master gets a share of the time: its best point serves
    // for cuts when it runs out
    const bool early = m.has_integers && master_gap > L.s.MIPGap;
    const double share = is_infinite(left) ? kEarlyRoundTime : std::max(kEarlyRoundTime, 0.1 * left);
    const double round_time = early ? std::min(left, share) : left;
    RunOutcome o;
    if (round == 1 && first_master_recedes) {
      o.model_status = kHighsModelStatusUnbounded;
    } else {
      // a QP master runs under the QP solver's own iteration cap; reaching
      // it sends the problem the other path (the objective by cuts)
      const double qp_cap = qp_iteration_cap(m);
      const bool qp_capped = m.is_qp() && !m.has_integers && qp_cap < rs.IterationLimit;
      if (qp_capped) rs.IterationLimit = qp_cap;
      if ((e = run->configure(rs, m, round_time))) return false;
      if (m.has_integers && !(L.inc.empty() && master_start.empty()))
        run->set_start(L.inc.empty() ? master_start : L.inc);
      o = run->run(m, rs, L.log, terminate);
      if (qp_capped && o.model_status == kHighsModelStatusIterationLimit) {
        o.run_failed = true;
        o.highs_said = "its QP solver did not finish within " + std::to_string(static_cast<long long>(qp_cap)) +
                       " iterations";
      }
    }
    iters += o.iterations;
    nodes += o.nodes;
    bar += o.bar_iterations;
    if (o.callback_failed) {
      e = {VRX_ERROR_OUT_OF_MEMORY, "out of memory during the solve"};
      return false;
    }
    if (o.run_failed && m.is_qp()) {
      e = not_supported("HiGHS could not solve the quadratic objective" +
                        (o.highs_said.empty() ? std::string() : " (HiGHS: \"" + o.highs_said + "\")"));
      return false;
    }
    int st = status_of(o, rs);
    for (const FoundSolution &f : o.found) L.consider(f.x);
    if (m.has_integers && o.model_status == kHighsModelStatusSolveError && !presolve_off) {
      // seen where its check after postsolve finds a row off by its tolerance
      L.say("MIP master: HiGHS ended with a solve error; solving it again with presolve off");
      presolve_off = true;
      return true;
    }
    const bool certified = failed_master_infeasible(st);
    if (certified) st = kStatusInfeasible;
    if (st == kStatusInfeasible && !presolve_off && !certified &&
        !infeasibility_shown(*run, m.sense, rs, time_left(), terminate, master_start)) {
      L.say("Master infeasible without a Farkas certificate: solving it again with presolve off");
      presolve_off = true;
      return true;
    }
    if (st == kStatusInfeasible && lift.active()) {
      if (lift.shrink(m, *run)) return true;
      L.say("Outer approximation: no lift of the cones' sides off zero keeps the master feasible");
      status = kStatusNumeric;
      return false;
    }
    if (st == kStatusInfeasible && have_within) return end_at_within();
    if (st == kStatusInfeasible && rs.FeasibilityTol < L.tol && end_at_tolerance()) return false;
    if (st == kStatusInfeasible) {
      if (boxed) L.say("Outer approximation: master %d with the box is infeasible", round);
      status = boxed && !open_infeasible() ? kStatusInfOrUnbd : kStatusInfeasible;
      return false;
    }
    if (st == kStatusInfOrUnbd || st == kStatusUnbounded) {
      if (qp_master_misjudged(round == 1 && first_master_recedes)) {
        e = not_supported("HiGHS could not solve the quadratic objective (HiGHS: \"its QP solver called a master "
                          "unbounded along which no direction improves\")");
        return false;
      }
      if (m.has_integers && round > 1 && !presolve_off &&
          !master_recedes(m, L.s, time_left(), terminate, iters)) {
        L.say("MIP master called unbounded, though its relaxation has no improving direction: solving it again "
              "with presolve off");
        presolve_off = true;
        return true;
      }
      if (boxed || seeking || L.owner.size() > first_cuts) {
        if (every_column_bounded(m)) {
          // a master with every column bounded has an optimum or none
          L.say("Outer approximation: HiGHS called master %d unbounded though every column is bounded", round);
          status = kStatusNumeric;
          return false;
        }
        L.say("Outer approximation: master %d is %s", round, st == kStatusUnbounded ? "unbounded" : "infeasible or unbounded");
        status = kStatusInfOrUnbd;
        return false;
      }
      e = recede_or_box();
      return !e;
    }
    const bool cut_short = early && round_time < left && st == kStatusTimeLimit && o.has_primal;
    if (st != kStatusOptimal && !cut_short) {
      if (m.has_integers && std::isfinite(o.bound)) bound = std::max(bound, o.bound);
      if (o.has_primal) L.consider(o.col_value);
      status = st == kStatusSuboptimal ? kStatusNumeric : st;
      if (status == kStatusNumeric && breach_rounds > 0 && !L.inc.empty()) status = kStatusSuboptimal;
      if (status == kStatusNumeric)
        L.say("Outer approximation: master %d ended without an optimum (HiGHS model status %d)", round,
              o.model_status);
      return false;
    }
    if (st == kStatusOptimal && !finite_master_point(o)) {
      L.say("Outer approximation: HiGHS ended master %d optimal without a finite point and objective", round);
      status = kStatusNumeric;
      return false;
    }
    if (!qp_master_proven(o, rs) || !lp_master_proven(o, rs)) {
      status = kStatusNumeric;
      return false;
    }
    return take_optimal(o);
  }

  // Whether a master that HiGHS ended without an answer (st NUMERIC or
  // SUBOPTIMAL: a solve error, seen on an LP both infeasible and unbounded,
  // where its simplex meets the ray on the way) is infeasible: its rows
  // and bounds alone, in a fresh instance, infeasible with a Farkas
  // certificate the library verifies.
  bool failed_master_infeasible(int st) {
    if (st != kStatusNumeric && st != kStatusSuboptimal) return false;
    Lowered held;
    if (!run->read_model(L.m.sense, held) || !relaxation_infeasible(held, L.s, time_left(), terminate)) return false;
    L.say("Outer approximation: HiGHS ended master %d without an answer; its rows and bounds alone have a Farkas "
          "certificate of infeasibility",
          round);
    return true;
  }

  // The answer: a sought point with the direction is unboundedness, a MIP's
  // incumbent is polished, and the result assembled.
  void finish(bool isqp, SolveResult &r) {
    if (seeking) {
      // a point of the rows and the direction: unbounded; no solution counts
      if (status == kStatusOptimal) status = L.inc.empty() ? kStatusInfOrUnbd : kStatusUnbounded;
      L.inc.clear(), L.inc_obj = kInf;
      bound = -kInf;
      have_final = false;
    }
    if (status == kStatusOptimal && have_relaxed && !L.inc.empty()) {
      polish_incumbent();
      if (settle.unsettled) status = kStatusSuboptimal;
      if (own_qcp && status == kStatusOptimal) settle_assignment();
    }
    if (status == kStatusOptimal && L.m.has_integers) gap_kept();
    if (status == kStatusOptimal && !L.m.has_integers) refute_bound();
    if (lift.active() && !seeking && status == kStatusOptimal) {
      // the bound is the unlifted master's; the point is near it or the
      // status says it is not
      bound = std::min(bound, lift.closure());
      if (L.inc.empty() || L.inc_obj - lift.closure() > kSupremumTol * std::max(1.0, std::fabs(lift.closure()))) {
        L.say("Outer approximation: the supremum lies at infinity and no point came within the tolerance of it");
        status = L.inc.empty() ? kStatusNumeric : kStatusSuboptimal;
      }
    }
    r.itercount = iters;
    r.nodecount = nodes;
    r.bariter = bar;
    assemble(L, status, bound, boxed, box.col, have_final ? &last : nullptr, isqp, r);
    if (r.status == kStatusUnbounded) {
      ray.resize(L.m.orig_cols);
      r.ray = std::move(ray);
    }
    L.say("Outer approximation finished after %d rounds with %d cuts", round, static_cast<int>(L.owner.size()));
  }
};

}  // namespace

EngineError solve_outer_approx(const SolveProblem &p, Lowered &m, const SolveSettings &s,
                               const LogFn &log, const std::atomic<bool> *terminate,
                               std::chrono::steady_clock::time_point started, SolveResult &r,
                               bool objective_by_cuts) {
  Loop L{p, m, s, log};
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
  if (!m.has_integers) {
    const auto left = [&] {
      return is_infinite(s.TimeLimit) ? kInfinity
                                      : s.TimeLimit - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    L.loose = take_loose_cones(m, L.rows, [&](int z) { return !forced_zero(m, z, s, left()); });
    if (!L.loose.empty()) L.say("Outer approximation: %d cones with a side that grows without end", static_cast<int>(L.loose.size()));
  }
  Lowered own_qp, own_qcp;
  if (m.has_integers && m.is_qp() && L.nuser == 0) own_qp = m;
  if (m.has_integers && L.nuser > 0 && m.num_cols() == m.orig_cols) own_qcp = m;
  if (EngineError e = set_up_master(L, objective_by_cuts)) return e;
  Rounds R{L, terminate, started};
  if (own_qp.is_qp()) R.own_qp = &own_qp;
  if (own_qcp.num_cols() > 0) R.own_qcp = &own_qcp;
  if (EngineError e = R.start()) return e;
  EngineError e;
  while (R.one_round(e)) {
  }
  if (e) return e;
  R.finish(isqp, r);
  // the 2-norm loop's relaxations carry curves it refines itself, and it
  // holds the caller's constraints to its own final answer
  if (!s.outer_cut) withdraw_missed_general(p, m, s, log, r);
  return {};
}

}  // namespace vrx
