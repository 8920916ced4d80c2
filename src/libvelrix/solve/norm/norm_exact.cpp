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

}  // namespace

int solve_norms_exact(const SolveProblem &p, const SolveSettings &s, const LogFn &log,
                      const std::atomic<bool> *terminate, SolveResult &r, std::string &error,
                      const NormRunFn &run) {
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  r = SolveResult{};
  error.clear();
  NormRelaxation nr;
  auto fail = [&](const EngineError &e) {
    r = SolveResult{};
    error = e.text;
    return e.code;
  };
  try {
    if (EngineError e = build_norm_relaxation(p, s.IntFeasTol, nr)) return fail(e);
  } catch (const std::bad_alloc &) {
    return fail({VRX_ERROR_OUT_OF_MEMORY, "out of memory while solving"});
  }
  const bool talk = log && s.OutputFlag != 0;
  SolveSettings rs = s;
  if (s.incumbent)  // new incumbents are reported only where they keep every norm
    rs.incumbent = [&nr, &s](const double *x, double obj) {
      if (worst_gap(nr, x, s.FeasibilityTol) == 0.0) s.incumbent(x, obj);
    };
  // the gradient cuts of a round's quadratic rows hold for every later
  // round (the rows stay; breakpoints and cuts only shrink the relaxation):
  // each round starts with those of the rounds before
  std::vector<KeptCut> kept;
  rs.outer_cut = [&kept](const std::vector<int> &idx, const std::vector<double> &val, double rhs) {
    kept.push_back(KeptCut{idx, val, rhs});
  };
  Spent spent;
  SolveResult rr;
  double best_bound = NAN;
  const std::vector<char> free_r = free_resultants(p, nr);
  Incumbent inc;
  // HiGHS's presolve has cut the optimum off a round's relaxation (the
  // lambda form of an operand's square or of a curve feeding an operand):
  // a presolved OPTIMAL answer is checked by one run with presolve off,
  // and where that run finds a better point the rounds go on without
  // presolve, the presolved rounds' bounds dropped
  bool unpresolved = s.Presolve == 0;
  // a limit ends the solve with the best point that keeps every norm
  auto stop_at = [&](int status) {
    if (inc.have()) take_incumbent(inc, status, rr);
    else rr.status = status, rr.x.clear();
  };
  for (int round = 1;; ++round) {
    SolveSettings run_s = rs;
    if (unpresolved) run_s.Presolve = 0;
    int status = 0;
    if (!is_infinite(s.TimeLimit)) {
      run_s.TimeLimit = s.TimeLimit - elapsed();
      if (run_s.TimeLimit <= 0.0) status = kStatusTimeLimit;
    }
    if (!status) limits_left(s, spent, true, run_s, status);
    if (status) {  // a limit met between rounds: the last round's bound stays
      stop_at(status);
      break;
    }
    rr = SolveResult{};
    std::string err;
    int code = 0;
    try {
      add_kept_cuts(nr, kept);
      code = run(nr.q, run_s, rr, err);
    } catch (const std::bad_alloc &) {
      return fail({VRX_ERROR_OUT_OF_MEMORY, "out of memory while solving"});
    }
    spent.iterations += rr.itercount;
    spent.bar_iterations += rr.bariter;
    spent.nodes += rr.nodecount;
    if (code) {
      r = SolveResult{};
      error = std::move(err);
      return code;
    }
    // every round's bound holds for the exact problem: the best one stays
    if (!std::isnan(best_bound) && (std::isnan(rr.objbound) || p.objsense * (best_bound - rr.objbound) > 0.0))
      rr.objbound = best_bound;
    if (!std::isnan(rr.objbound)) best_bound = rr.objbound;
    if (rr.x.empty()) {
      // no point: INFEASIBLE and CUTOFF hold for the exact problem (the
      // relaxation keeps all of its points); an open direction of the
      // relaxation is one of the exact problem only where r <= ||x|| is
      // relaxed at all
      if (rr.status == kStatusUnbounded || rr.status == kStatusInfOrUnbd)
        for (const NormPart &part : nr.parts)
          if (part.unboxed >= 0)
            return fail({VRX_ERROR_NOT_SUPPORTED,
                         part.who + " (NORM): the side r <= ||x||_2 needs a finite range of variable " +
                             std::to_string(part.unboxed) +
                             " (from its bounds or rows), which it has not; give it finite bounds"});
      break;
    }
    const double worst = worst_gap(nr, rr.x.data(), s.FeasibilityTol);
    if (worst == 0.0 && !unpresolved && rr.status == kStatusOptimal) {
      SolveSettings check_s = run_s;
      check_s.Presolve = 0;
      check_s.NodeLimit = std::min(run_s.NodeLimit, kUnpresolvedPointNodes);
      check_s.incumbent = nullptr;
      SolveResult again;
      std::string err;
      int code = 0;
      try {
        code = run(nr.q, check_s, again, err);
      } catch (const std::bad_alloc &) {
        return fail({VRX_ERROR_OUT_OF_MEMORY, "out of memory while solving"});
      }
      spent.iterations += again.itercount;
      spent.bar_iterations += again.bariter;
      spent.nodes += again.nodecount;
      unpresolved = true;
      if (code == 0 && !again.x.empty() && !std::isnan(again.objval) && refutes(p, s, rr.objval, again.objval)) {
        if (talk) log("Norm refinement: a run with presolve off finds a better point; the rounds go on without presolve\n");
        best_bound = NAN;
        consider(p, nr, free_r, s, again, inc);
        continue;
      }
    }
    if (worst == 0.0 && rr.status == kStatusOptimal && !std::isnan(rr.objbound) &&
        refutes(p, s, rr.objval, rr.objbound)) {
      // a point that keeps every norm, but further from the round's bound
      // than the gap allows: the run held r <= ||x|| in squares, within a
      // tolerance that near r = 0 lets r stray by its square root, and its
      // bound comes from such a point.  That side is tightened in r's units
      // and the rounds go on; with nothing left to tighten the point stands
      // without a proof (SUBOPTIMAL)
      consider(p, nr, free_r, s, rr, inc);
      const int added = round < kMaxRounds ? tighten_norm_relaxation(nr, rr.x, s.FeasibilityTol) : 0;
      if (added > 0) {
        if (talk) {
          char buf[200];
          std::snprintf(buf, sizeof buf,
                        "Norm refinement: round %d, objective %.10g further from its bound %.10g than the gap "
                        "allows, %d breakpoints or cuts added\n",
                        round, rr.objval, rr.objbound, added);
          log(buf);
        }
        if (terminate && terminate->load()) {
          stop_at(kStatusInterrupted);
          break;
        }
        continue;
      }
      rr.status = kStatusSuboptimal;
    }
    if (worst == 0.0) {
      // a run stopped early may hold a point worse than the best met before
      if (rr.status != kStatusOptimal && inc.have() && p.objsense * (inc.obj - rr.objval) < 0.0)
        take_incumbent(inc, rr.status, rr);
      break;
    }
    consider(p, nr, free_r, s, rr, inc);
    // a point that breaks a norm: refined where the run claims an answer,
    // else the limit that stopped it stands, with the best point that
    // keeps every norm
    const bool answer = rr.status == kStatusOptimal || rr.status == kStatusSuboptimal ||
                        rr.status == kStatusUserObjLimit;
    if (!answer) {
      stop_at(rr.status);
      break;
    }
    // the best such point within the gap of this relaxation's bound
    const double bound = std::isnan(rr.objbound) ? rr.objval : rr.objbound;
    if (inc.have() && rr.status == kStatusOptimal && !std::isnan(bound) &&
        p.objsense * (inc.obj - bound) <= std::max(s.MIPGapAbs, s.MIPGap * std::fabs(inc.obj))) {
      rr.objbound = bound;
      take_incumbent(inc, kStatusOptimal, rr);
      break;
    }
    if (round >= kMaxRounds) {
      if (inc.have()) {  // a point, but no proof that it is the best
        rr.objbound = bound;
        take_incumbent(inc, kStatusSuboptimal, rr);
        if (talk) log("Norm refinement: " + std::to_string(kMaxRounds) + " rounds did not settle the bound\n");
        break;
      }
      return fail({VRX_ERROR_NOT_SUPPORTED,
                   "a 2-norm general constraint did not settle within " + std::to_string(kMaxRounds) +
                       " refinement rounds (largest |r - ||x|||: " + std::to_string(worst) +
                       "); narrow the bounds of its variables"});
    }
    int added = 0;
    if (EngineError e = refine_norm_relaxation(nr, rr.x, s.FeasibilityTol, added)) return fail(e);
    if (added == 0) {  // nothing left to refine
      stop_at(inc.have() ? kStatusSuboptimal : kStatusNumeric);
      break;
    }
    if (talk) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "Norm refinement: round %d, |r - ||x||| %.3g, %d breakpoints or cuts added\n",
                    round, worst, added);
      log(buf);
    }
    if (terminate && terminate->load()) {
      stop_at(kStatusInterrupted);
      break;
    }
  }
  r = std::move(rr);
  finish(nr, s, r);
  r.itercount = spent.iterations;
  r.bariter = static_cast<int>(spent.bar_iterations);
  r.nodecount = spent.nodes;
  r.runtime = elapsed();
  r.work = work_units(r.itercount, r.bariter, r.nodecount);
  return 0;
}

}  // namespace vrx
