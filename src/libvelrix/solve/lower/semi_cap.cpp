#include "solve/lower/semi_cap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
// there is no such point, -inf when nothing is known.
double beyond_cap(const Lowered &m, size_t at, const SolveSettings &s, double time_left,
                  const std::atomic<bool> *terminate) {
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

  SolveSettings lp = s;
  lp.OutputFlag = 0;
  lp.Method = -1;
  lp.IterationLimit = kInfinity;
  HighsRun run(lp.Threads);
  if (run.load(b) || run.configure(lp, b, time_left)) return -kInf;
  const RunOutcome r = run.run(b, lp, LogFn{}, terminate);
  if (r.model_status == kHighsModelStatusInfeasible) return kInf;
  if (r.model_status == kHighsModelStatusOptimal) return r.obj;
  return -kInf;
}

}  // namespace

EngineError confirm_capped(const Lowered &m, const SolveSettings &s, double time_left,
                           const std::atomic<bool> *terminate, RunOutcome &o) {
  if (m.capped.empty()) return {};
  double beyond = kInf;
  for (size_t k = 0; k < m.capped.size() && beyond > -kInf; ++k)
    beyond = std::min(beyond, beyond_cap(m, k, s, time_left, terminate));
  if (beyond < o.bound || std::isnan(o.bound)) o.bound = beyond;

  if (terminate && terminate->load()) {
    // stopped while checking: the run's solution stands, its claim does not
    o.model_status = kHighsModelStatusInterrupt;
    o.stop_status = kStatusInterrupted;
    return {};
  }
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
