// The refinement loop of 2-norm constraints (see norm_relax.hpp).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>

#include "solve/norm/norm_relax.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

// Rounds of refinement before the solve gives up (each solves the whole
// relaxed problem once).
constexpr int kMaxRounds = 200;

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
  if (!r.x.empty() && worst_gap(nr, r.x.data(), s.FeasibilityTol) > 0.0) {
    r.x.clear();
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
  Spent spent;
  SolveResult rr;
  for (int round = 1;; ++round) {
    SolveSettings run_s = rs;
    int status = 0;
    if (!is_infinite(s.TimeLimit)) {
      run_s.TimeLimit = s.TimeLimit - elapsed();
      if (run_s.TimeLimit <= 0.0) status = kStatusTimeLimit;
    }
    if (!status) limits_left(s, spent, true, run_s, status);
    if (status) {  // a limit met between rounds: the last round's bound stays
      rr.status = status;
      rr.x.clear();
      break;
    }
    const double bound_before = rr.objbound;
    rr = SolveResult{};
    std::string err;
    int code = 0;
    try {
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
    if (std::isnan(rr.objbound)) rr.objbound = bound_before;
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
    if (worst == 0.0) break;
    // a point that breaks a norm: refined where the run claims an answer,
    // else the limit that stopped it stands, without the point
    const bool answer = rr.status == kStatusOptimal || rr.status == kStatusSuboptimal ||
                        rr.status == kStatusUserObjLimit;
    if (!answer) break;
    if (round >= kMaxRounds)
      return fail({VRX_ERROR_NOT_SUPPORTED,
                   "a 2-norm general constraint did not settle within " + std::to_string(kMaxRounds) +
                       " refinement rounds (largest |r - ||x|||: " + std::to_string(worst) +
                       "); narrow the bounds of its variables"});
    int added = 0;
    if (EngineError e = refine_norm_relaxation(nr, rr.x, s.FeasibilityTol, added)) return fail(e);
    if (added == 0) {  // nothing left to refine: no answer
      rr.status = kStatusNumeric;
      rr.x.clear();
      break;
    }
    if (talk) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "Norm refinement: round %d, |r - ||x||| %.3g, %d breakpoints or cuts added\n",
                    round, worst, added);
      log(buf);
    }
    if (terminate && terminate->load()) {
      rr.status = kStatusInterrupted;
      rr.x.clear();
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
