#include "solve/lower/semi_cap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "solve/result.hpp"
#include "solverapi/velrix_c.h"

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Least lowered objective over the points with column `at` at or above its
// cap, by the LP relaxation: integrality dropped, semi-continuous columns
// over [0, upper], capped columns up to their own upper bound.  +inf when
// there is no such point, -inf when nothing is known; `stopped` is the
// status of a limit or terminate that stopped the run, else stays 0.
double beyond_cap(const Lowered &m, size_t at, const SolveSettings &lp, double time_left,
                  const std::atomic<bool> *terminate, double &iterations, int &stopped) {
  Lowered b = m;
  b.has_integers = false;
  for (int j = 0; j < b.num_cols(); ++j) {
    const int t = b.integrality[j];
    if (t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger)
      b.lower[j] = std::min(b.lower[j], 0.0);
    b.integrality[j] = kHighsVarTypeContinuous;
  }
  for (const Lowered::Capped &c : m.capped) {
    b.upper[c.col] = c.upper;
    if (c.row >= 0) b.rupper[c.row] = kInf;
  }
  b.lower[m.capped[at].col] = m.upper[m.capped[at].col];

  HighsRun run(lp.Threads);
  if (run.load(b) || run.configure(lp, b, time_left)) return -kInf;
  const RunOutcome r = run.run(b, lp, LogFn{}, terminate);
  iterations += r.iterations;
  if (r.model_status == kHighsModelStatusInfeasible) return kInf;
  if (r.model_status == kHighsModelStatusOptimal) return r.obj;
  const int status = status_of(r, lp);
  if (status == kStatusTimeLimit || status == kStatusWorkLimit || status == kStatusIterationLimit ||
      status == kStatusInterrupted)
    stopped = status;
  return -kInf;
}

}  // namespace

EngineError confirm_capped(const Lowered &m, const SolveSettings &s, const std::function<double()> &time_left,
                           const std::atomic<bool> *terminate, RunOutcome &o) {
  if (m.capped.empty()) return {};
  // each relaxation runs on what the runs before left of the solve's limits
  SolveSettings lp = s;
  lp.OutputFlag = 0;
  lp.Method = -1;
  double beyond = kInf;
  int stopped = 0;
  for (size_t k = 0; k < m.capped.size() && beyond > -kInf && !stopped; ++k) {
    SolveSettings left = lp;
    if (!limits_left(s, Spent{o.iterations, static_cast<double>(o.bar_iterations), o.nodes}, false, left, stopped))
      break;
    const double t = time_left();
    if (t <= 0.0) {
      stopped = kStatusTimeLimit;
      break;
    }
    beyond = std::min(beyond, beyond_cap(m, k, left, t, terminate, o.iterations, stopped));
  }
  if (terminate && terminate->load()) stopped = kStatusInterrupted;
  if (stopped) {
    // stopped while checking: the run's solution stands, its claim and bound do not
    o.model_status = kHighsModelStatusInterrupt;
    o.stop_status = stopped;
    o.bound = -kInf;
    return {};
  }
  if (beyond < o.bound || std::isnan(o.bound)) o.bound = beyond;

  const int status = status_of(o, s);
  bool confirmed = true;
  if (status == kStatusInfeasible || status == kStatusInfOrUnbd) {
    confirmed = beyond == kInf;
  } else if (status == kStatusCutoff) {
    // nothing better than the cutoff below the cap; beyond it neither?
    confirmed = !is_infinite(s.Cutoff) && beyond >= m.sense * s.Cutoff;
  } else if (status == kStatusOptimal) {
    // the answer stays optimal when the bound keeps it within the gap
    const double gap = o.obj - o.bound;
    const double slack = 1e-9 * std::max(1.0, std::fabs(o.obj));
    confirmed = gap <= s.MIPGapAbs + slack || gap <= s.MIPGap * std::fabs(o.obj) + slack;
  }
  if (confirmed) return {};
  const Lowered::Capped &c = m.capped.front();
  char cap[32];
  std::snprintf(cap, sizeof cap, "%g", m.upper[c.col]);
  return {VRX_ERROR_NOT_SUPPORTED,
          "semi-continuous column " + std::to_string(c.col) +
              (m.capped.size() > 1 ? " (and others)" : "") +
              " has no finite upper bound and the solve could not rule out a better solution "
              "above " + cap + "; give such columns finite upper bounds"};
}

}  // namespace vrx
