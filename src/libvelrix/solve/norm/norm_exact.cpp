// The refinement loop of 2-norm constraints (see norm_relax.hpp).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>

#include "solve/check/infeasible_mip.hpp"
#include "solve/check/quality.hpp"
#include "solve/norm/norm_relax.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

// Rounds of refinement before the solve gives up (each solves the whole
// relaxed problem once).
constexpr int kMaxRounds = 200;

// Whether a point of objective `other` refutes the answer `obj` of a round
// (in the problem's sense): better by more than the gap allows and more
// than 1e-6 relative.
bool refutes(const SolveProblem &p, const SolveSettings &s, double obj, double other) {
  const double allowed = std::max({s.MIPGapAbs, s.MIPGap * std::fabs(obj), 1e-6 * std::max(1.0, std::fabs(obj))});
  return p.objsense * (obj - other) > allowed;
}

// The largest |r - ||x||| beyond its tolerance over the parts at x, 0 when
// every part holds.
double worst_gap(const NormRelaxation &nr, const double *x, double feas_tol) {
  double worst = 0.0;
  for (const NormPart &part : nr.parts) {
    if (part.linear) continue;
    const double g = std::fabs(norm_gap(part, x));
    if (g > norm_tol(part, x, feas_tol)) worst = std::max(worst, g);
  }
  return worst;
}

// The result of the last round as the problem's own: its columns, rows and
// quadratic rows; without a point that keeps every norm no solution at all.
void finish(const NormRelaxation &nr, const SolveSettings &s, SolveResult &r) {
  const size_t n = nr.orig_cols, rows = nr.orig_rows, qrows = nr.orig_qrows;
  auto cut = [](auto &v, size_t size) {
    if (v.size() > size) v.resize(size);
  };
  if (!r.x.empty() && worst_gap(nr, r.x.data(), s.FeasibilityTol) > 0.0) r.x.clear();
  if (r.x.empty()) {
    r.objval = std::nan("");
    r.mipgap = std::nan("");
    r.boundvio = r.constrvio = r.intvio = 0.0;
  }
  std::vector<PoolSolution> pool;
  if (!r.x.empty())
    for (PoolSolution &sol : r.pool)
      if (worst_gap(nr, sol.x.data(), s.FeasibilityTol) == 0.0) {
        cut(sol.x, n);
        pool.push_back(std::move(sol));
      }
  r.pool = std::move(pool);
  r.solcount = static_cast<int>(r.pool.size());
  if (r.x.empty()) r.rc.clear(), r.pi.clear(), r.slack.clear(), r.vbasis.clear(), r.cbasis.clear();
  cut(r.x, n), cut(r.rc, n), cut(r.vbasis, n), cut(r.ray, n), cut(r.unbdray, n), cut(r.barx, n);
  cut(r.pi, rows), cut(r.slack, rows), cut(r.cbasis, rows);
  cut(r.qcslack, qrows), cut(r.qcpi, qrows);
  r.farkasdual.clear();
  r.farkasproof = std::nan("");
  r.sa = Sensitivity{};
}

// Whether each part's resultant appears nowhere but in its own norm and
// the linear objective: then a point of the relaxation with r set to ||x||
// keeps everything else it kept.
std::vector<char> free_resultants(const SolveProblem &p, const NormRelaxation &nr) {
  std::vector<int> uses(p.num_cols(), 0);
  auto use = [&](int j) {  // indices not yet checked: the run refuses bad ones
    if (j >= 0 && j < static_cast<int>(uses.size())) ++uses[j];
  };
  for (int j : p.rindex) use(j);
  for (const SolveQRow &q : p.qrows) {
    for (int j : q.lind) use(j);
    for (int j : q.qrow) use(j);
    for (int j : q.qcol) use(j);
  }
  for (int j : p.qrow) use(j);
  for (int j : p.qcol) use(j);
  for (const SolvePWL &f : p.pwl) use(f.col);
  for (const SolveSOS &set : p.sos)
    for (int j : set.index) use(j);
  for (const SolveGenConstr &g : p.genconstrs) {
    use(g.var1);
    use(g.var2);
    for (int j : g.vars) use(j);
  }
  std::vector<char> out(nr.parts.size(), 0);
  if (!p.objectives.empty()) return out;
  for (size_t k = 0; k < nr.parts.size(); ++k) {
    const NormPart &part = nr.parts[k];
    int own = 1;  // its place as the norm's resultant
    for (int j : p.genconstrs[part.gc].vars) own += j == part.r;
    out[k] = !part.linear && uses[part.r] == own;
  }
  return out;
}

// The best point met that keeps every norm: a round's point with each free
// resultant set to ||x|| (within its bounds, whole where it is integer).
struct Incumbent {
  std::vector<double> x;
  double obj = NAN;  // in the problem's sense
  int taken = 0;     // the incumbents met so far, each better than the last
  bool have() const { return !x.empty(); }
};

void consider(const SolveProblem &p, const NormRelaxation &nr, const std::vector<char> &free,
              const SolveSettings &s, const SolveResult &rr, Incumbent &inc) {
  if (rr.x.empty() || std::isnan(rr.objval)) return;
  std::vector<double> y = rr.x;
  double obj = rr.objval;
  const SolveProblem::Columns c = nr.q.columns();
  for (size_t k = 0; k < nr.parts.size(); ++k) {
    const NormPart &part = nr.parts[k];
    if (!free[k] || part.linear) continue;
    const double N = y[part.r] - norm_gap(part, y.data());
    if (N < c.lb[part.r] - s.FeasibilityTol || N > c.ub[part.r] + s.FeasibilityTol) return;
    const char t = c.vtype ? c.vtype[part.r] : 'C';
    if ((t == 'I' || t == 'B' || t == 'N') && std::fabs(N - std::round(N)) > s.IntFeasTol) return;
    obj += p.columns().obj[part.r] * (N - y[part.r]);
    y[part.r] = N;
  }
  if (worst_gap(nr, y.data(), s.FeasibilityTol) > 0.0) return;
  if (inc.have() && p.objsense * obj >= p.objsense * inc.obj) return;
  inc.x = std::move(y);
  inc.obj = obj;
  ++inc.taken;
}

// The incumbent as the answer of rr (status given), with rr's bound.
void take_incumbent(Incumbent &inc, int status, SolveResult &rr) {
  rr.status = status;
  rr.x = std::move(inc.x);
  rr.objval = inc.obj;
  rr.pool.assign(1, PoolSolution{inc.obj, rr.x});
  rr.rc.clear(), rr.pi.clear(), rr.slack.clear(), rr.vbasis.clear(), rr.cbasis.clear();
  rr.qcslack.clear(), rr.qcpi.clear();
  rr.mipgap = std::isnan(rr.objbound) ? NAN : relative_mip_gap(rr.objbound, rr.objval);
}

// Whether a run's status is a limit's or an interruption's.
bool stopped_by_limit(int status) {
  switch (status) {
    case kStatusIterationLimit:
    case kStatusNodeLimit:
    case kStatusTimeLimit:
    case kStatusSolutionLimit:
    case kStatusInterrupted:
    case kStatusUserObjLimit:
    case kStatusWorkLimit:
    case kStatusMemLimit:
      return true;
    default:
      return false;
  }
}

// What a step of a round leaves to do.
enum class Step {
  kOn,         // the round goes on
  kNextRound,  // a new round starts
  kEnd,        // the rounds end with the round's result
  kFailed,     // the solve fails (code and error set)
};

// The rounds of the refinement, each a run of the relaxation.
class NormLoop {
 public:
  NormLoop(const SolveProblem &p, const SolveSettings &s, const LogFn &log, const std::atomic<bool> *terminate,
           std::string &error, const NormRunFn &run)
      : p_(p), s_(s), log_(log), terminate_(terminate), error_(error), run_(run), talk_(log && s.OutputFlag != 0),
        unpresolved_(s.Presolve == 0) {}

  // The solve; 0 with the answer in r, else the error code (error set).
  int solve(SolveResult &r);

 private:
  int fail(const EngineError &e) {
    error_ = e.text;
    code_ = e.code;
    return e.code;
  }
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }
  void say(const std::string &line) const {
    if (talk_) log_(line);
  }
  // a limit ends the solve with the best point that keeps every norm
  void stop_at(int status) {
    if (inc_.have()) take_incumbent(inc_, status, rr_);
    else rr_.status = status, rr_.x.clear();
  }
  bool interrupted() {
    if (!terminate_ || !terminate_->load()) return false;
    stop_at(kStatusInterrupted);
    return true;
  }
  // The settings of a run from here on: what the rounds left of the
  // solve's limits; false (status set) where one is used up.
  bool limits_now(SolveSettings &run, int &status) const {
    status = 0;
    if (!is_infinite(s_.TimeLimit)) {
      run.TimeLimit = s_.TimeLimit - elapsed();
      if (run.TimeLimit <= 0.0) return status = kStatusTimeLimit, false;
    }
    return limits_left(s_, spent_, true, run, status);
  }
  // The stop the incumbents call for: SolutionLimit and BestObjStop count
  // the points that keep every norm, not a round's (a relaxation's), 0 where
  // none.
  int incumbents_stop() const {
    if (inc_.taken >= s_.SolutionLimit) return kStatusSolutionLimit;
    if (inc_.have() && !is_infinite(s_.BestObjStop) && p_.objsense * (inc_.obj - s_.BestObjStop) <= 0.0)
      return kStatusUserObjLimit;
    return 0;
  }
  void settings();
  Step run_round();
  Step check_unpresolved();
  Step tighten(int round);
  Step refine(int round, double worst);
  // One run of the relaxation as it stands; false (code set) on an error.
  bool run_once(const SolveSettings &with, SolveResult &out, std::string &err);

  const SolveProblem &p_;
  const SolveSettings &s_;
  const LogFn &log_;
  const std::atomic<bool> *terminate_;
  std::string &error_;
  const NormRunFn &run_;
  const bool talk_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  int code_ = 0;
  NormRelaxation nr_;
  SolveSettings rs_;        // the rounds' settings
  SolveSettings run_s_;     // this round's
  std::vector<KeptCut> kept_;
  Spent spent_;
  SolveResult rr_;          // this round's result
  double best_bound_ = NAN;
  std::vector<char> free_r_;
  Incumbent inc_;
  // HiGHS's presolve has cut the optimum off a round's relaxation (the
  // lambda form of an operand's square or of a curve feeding an operand):
  // a presolved OPTIMAL answer is checked by one run with presolve off,
  // and where that run finds a better point the rounds go on without
  // presolve, the presolved rounds' bounds dropped
  bool unpresolved_;
};

// The rounds' settings: incumbents reported only where they keep every
// norm, and the gradient cuts of a round's quadratic rows kept for every
// later round (the rows stay; breakpoints and cuts only shrink the
// relaxation): each round starts with those of the rounds before.
void NormLoop::settings() {
  rs_ = s_;
  rs_.SolutionLimit = kUnlimitedSolutions;
  rs_.BestObjStop = -kInfinity;
  if (s_.incumbent)
    rs_.incumbent = [this](const double *x, double obj) {
      if (worst_gap(nr_, x, s_.FeasibilityTol) == 0.0) s_.incumbent(x, obj);
    };
  rs_.outer_cut = [this](const std::vector<int> &idx, const std::vector<double> &val, double rhs) {
    kept_.push_back(KeptCut{idx, val, rhs});
  };
}

bool NormLoop::run_once(const SolveSettings &with, SolveResult &out, std::string &err) {
  int code = 0;
  try {
    code = run_(nr_.q, with, out, err);
  } catch (const std::bad_alloc &) {
    fail({VRX_ERROR_OUT_OF_MEMORY, "out of memory while solving"});
    return false;
  }
  spent_.iterations += out.itercount;
  spent_.bar_iterations += out.bariter;
  spent_.nodes += out.nodecount;
  code_ = code;
  return true;
}

// A round: the limits left, the run, its bound and whether its point keeps
// every norm.
Step NormLoop::run_round() {
  run_s_ = rs_;
  if (unpresolved_) run_s_.Presolve = 0;
  int status = incumbents_stop();
  if (status || !limits_now(run_s_, status)) {  // a limit met between rounds: the last round's bound stays
    stop_at(status);
    return Step::kEnd;
  }
  rr_ = SolveResult{};
  std::string err;
  try {
    add_kept_cuts(nr_, kept_);
  } catch (const std::bad_alloc &) {
    fail({VRX_ERROR_OUT_OF_MEMORY, "out of memory while solving"});
    return Step::kFailed;
  }
  if (!run_once(run_s_, rr_, err)) return Step::kFailed;
  if (code_) {
    error_ = std::move(err);
    return Step::kFailed;
  }
  // every round's bound holds for the exact problem: the best one stays
  if (!std::isnan(best_bound_) && (std::isnan(rr_.objbound) || p_.objsense * (best_bound_ - rr_.objbound) > 0.0))
    rr_.objbound = best_bound_;
  if (!std::isnan(rr_.objbound)) best_bound_ = rr_.objbound;
  if (!rr_.x.empty()) return Step::kOn;
  // no point: INFEASIBLE and CUTOFF hold for the exact problem (the
  // relaxation keeps all of its points); an open direction of the
  // relaxation is one of the exact problem only where r <= ||x|| is
  // relaxed at all
  if (rr_.status == kStatusUnbounded || rr_.status == kStatusInfOrUnbd)
    for (const NormPart &part : nr_.parts)
      if (part.unboxed >= 0) {
        fail({VRX_ERROR_NOT_SUPPORTED,
              part.who + " (NORM): the side r <= ||x||_2 needs a finite range of variable " +
                  std::to_string(part.unboxed) + " (from its bounds or rows), which it has not; give it finite bounds"});
        return Step::kFailed;
      }
  return Step::kEnd;
}

// A presolved OPTIMAL point that keeps every norm: one run with presolve
// off, whose better point sends the rounds on without presolve.
// On what the round left of the limits: where none is left, or the run
// stops at one, the claim goes unchecked and the limit's status ends the
// solve, with the best point that keeps every norm.
Step NormLoop::check_unpresolved() {
  SolveSettings check_s = rs_;
  int status = 0;
  if (!limits_now(check_s, status)) {
    consider(p_, nr_, free_r_, s_, rr_, inc_);
    stop_at(status);
    return Step::kEnd;
  }
  check_s.Presolve = 0;
  const bool own_cap = kUnpresolvedPointNodes < check_s.NodeLimit;  // a node cap of its own, no limit of the solve's
  check_s.NodeLimit = std::min(check_s.NodeLimit, kUnpresolvedPointNodes);
  check_s.incumbent = nullptr;
  SolveResult again;
  std::string err;
  if (!run_once(check_s, again, err)) return Step::kFailed;
  unpresolved_ = true;
  if (code_ == 0 && !again.x.empty() && !std::isnan(again.objval) && refutes(p_, s_, rr_.objval, again.objval)) {
    say("Norm refinement: a run with presolve off finds a better point; the rounds go on without presolve\n");
    best_bound_ = NAN;
    consider(p_, nr_, free_r_, s_, again, inc_);
    code_ = 0;
    return Step::kNextRound;
  }
  code_ = 0;
  if (stopped_by_limit(again.status) && !(again.status == kStatusNodeLimit && own_cap)) {
    consider(p_, nr_, free_r_, s_, rr_, inc_);
    stop_at(again.status);
    return Step::kEnd;
  }
  return Step::kOn;
}

// A point that keeps every norm, but further from the round's bound than
// the gap allows: the run held r <= ||x|| in squares, within a tolerance
// that near r = 0 lets r stray by its square root, and its bound comes from
// such a point.  That side is tightened in r's units and the rounds go on;
// with nothing left to tighten the point stands without a proof
// (SUBOPTIMAL).
Step NormLoop::tighten(int round) {
  consider(p_, nr_, free_r_, s_, rr_, inc_);
  const int added = round < kMaxRounds ? tighten_norm_relaxation(nr_, rr_.x, s_.FeasibilityTol) : 0;
  if (added == 0) {
    rr_.status = kStatusSuboptimal;
    return Step::kOn;
  }
  if (talk_) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "Norm refinement: round %d, objective %.10g further from its bound %.10g than the gap "
                  "allows, %d breakpoints or cuts added\n",
                  round, rr_.objval, rr_.objbound, added);
    log_(buf);
  }
  return interrupted() ? Step::kEnd : Step::kNextRound;
}

// A point that breaks a norm by `worst`: refined where the run claims an
// answer, else the limit that stopped it stands, with the best point that
// keeps every norm.
Step NormLoop::refine(int round, double worst) {
  consider(p_, nr_, free_r_, s_, rr_, inc_);
  const bool answer = rr_.status == kStatusOptimal || rr_.status == kStatusSuboptimal;
  if (!answer) {
    stop_at(rr_.status);
    return Step::kEnd;
  }
  // the best such point within the gap of this relaxation's bound
  const double bound = std::isnan(rr_.objbound) ? rr_.objval : rr_.objbound;
  if (inc_.have() && rr_.status == kStatusOptimal && !std::isnan(bound) &&
      p_.objsense * (inc_.obj - bound) <= std::max(s_.MIPGapAbs, s_.MIPGap * std::fabs(inc_.obj))) {
    rr_.objbound = bound;
    take_incumbent(inc_, kStatusOptimal, rr_);
    return Step::kEnd;
  }
  if (round >= kMaxRounds) {
    if (inc_.have()) {  // a point, but no proof that it is the best
      rr_.objbound = bound;
      take_incumbent(inc_, kStatusSuboptimal, rr_);
      say("Norm refinement: " + std::to_string(kMaxRounds) + " rounds did not settle the bound\n");
      return Step::kEnd;
    }
    fail({VRX_ERROR_NOT_SUPPORTED, "a 2-norm general constraint did not settle within " + std::to_string(kMaxRounds) +
                                       " refinement rounds (largest |r - ||x|||: " + std::to_string(worst) +
                                       "); narrow the bounds of its variables"});
    return Step::kFailed;
  }
  int added = 0;
  if (EngineError e = refine_norm_relaxation(nr_, rr_.x, s_.FeasibilityTol, added)) {
    fail(e);
    return Step::kFailed;
  }
  if (added == 0) {  // nothing left to refine
    stop_at(inc_.have() ? kStatusSuboptimal : kStatusNumeric);
    return Step::kEnd;
  }
  if (talk_) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "Norm refinement: round %d, |r - ||x||| %.3g, %d breakpoints or cuts added\n",
                  round, worst, added);
    log_(buf);
  }
  return interrupted() ? Step::kEnd : Step::kNextRound;
}

int NormLoop::solve(SolveResult &r) {
  try {
    if (EngineError e = build_norm_relaxation(p_, s_.IntFeasTol, nr_)) return fail(e);
  } catch (const std::bad_alloc &) {
    return fail({VRX_ERROR_OUT_OF_MEMORY, "out of memory while solving"});
  }
  settings();
  free_r_ = free_resultants(p_, nr_);
  for (int round = 1;; ++round) {
    Step step = run_round();
    // a round without an answer once the limits are used up (a check in it
    // that a limit cut short): the limit's status
    if ((step == Step::kOn || step == Step::kEnd) &&
        (rr_.status == kStatusSuboptimal || rr_.status == kStatusNumeric)) {
      SolveSettings after = rs_;
      int status = 0;
      if (!limits_now(after, status)) {
        consider(p_, nr_, free_r_, s_, rr_, inc_);
        stop_at(status);
        step = Step::kEnd;
      }
    }
    if (step == Step::kOn) {
      const double worst = worst_gap(nr_, rr_.x.data(), s_.FeasibilityTol);
      if (worst == 0.0 && !unpresolved_ && rr_.status == kStatusOptimal) step = check_unpresolved();
      if (step == Step::kOn && worst == 0.0 && rr_.status == kStatusOptimal && !std::isnan(rr_.objbound) &&
          refutes(p_, s_, rr_.objval, rr_.objbound))
        step = tighten(round);
      if (step == Step::kOn && worst == 0.0) {
        // a run stopped early may hold a point worse than the best met before
        if (rr_.status != kStatusOptimal && inc_.have() && p_.objsense * (inc_.obj - rr_.objval) < 0.0)
          take_incumbent(inc_, rr_.status, rr_);
        step = Step::kEnd;
      }
      if (step == Step::kOn) step = refine(round, worst);
    }
    if (step == Step::kFailed) return code_;
    if (step == Step::kEnd) break;
  }
  r = std::move(rr_);
  finish(nr_, s_, r);
  r.itercount = spent_.iterations;
  r.bariter = static_cast<int>(spent_.bar_iterations);
  r.nodecount = spent_.nodes;
  r.runtime = elapsed();
  r.work = work_units(r.itercount, r.bariter, r.nodecount);
  return 0;
}

}  // namespace

int solve_norms_exact(const SolveProblem &p, const SolveSettings &s, const LogFn &log,
                      const std::atomic<bool> *terminate, SolveResult &r, std::string &error,
                      const NormRunFn &run) {
  r = SolveResult{};
  error.clear();
  NormLoop loop(p, s, log, terminate, error, run);
  const int code = loop.solve(r);
  if (code) r = SolveResult{};
  return code;
}

}  // namespace vrx
