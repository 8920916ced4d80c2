// Bounds on the objective's open columns from a point's objective
// (solve/check/objective_bounds.hpp).
#include "solve/check/objective_bounds.hpp"

#include <algorithm>
#include <cmath>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/result.hpp"
#include "solve/stop_check.hpp"

namespace vrx {

namespace {

// The outward margin on an LP's value: one unit and this much relative,
// far beyond what its tolerances may have cost the least value.  Any
// finite bound keeps HiGHS off the faulty path; a bound this loose is never
// active at the point, where tight ones have left HiGHS's postsolve 1e-5
// off a row of a piecewise-linear term (a solve error).
constexpr double kBoundMargin = 1e-3;
// The objective cut's margin over U, relative (at least absolute).
constexpr double kCutMargin = 1e-6;

bool continuous_or_integer(int type) { return type == kHighsVarTypeContinuous || type == kHighsVarTypeInteger; }

}  // namespace

std::vector<int> open_objective_columns(const Lowered &m) {
  std::vector<int> cols;
  bool branched = false;
  for (int j = 0; j < m.num_cols(); ++j) {
    const double c = m.cost_of(j);
    const int type = m.integrality.empty() ? kHighsVarTypeContinuous : m.integrality[j];
    if (continuous_or_integer(type) && ((c > 0.0 && is_infinite(m.col_lower()[j])) ||
                                        (c < 0.0 && is_infinite(m.col_upper()[j]))))
      cols.push_back(j), branched = branched || type == kHighsVarTypeInteger;
  }
  if (!branched) cols.clear();
  return cols;
}

ObjectiveBoundsResult bound_open_objective(const Lowered &m, const std::vector<int> &cols,
                                           const std::vector<double> &x, const SolveSettings &s, const Spent &spent,
                                           const std::atomic<bool> *terminate,
                                           std::chrono::steady_clock::time_point started) {
  ObjectiveBoundsResult r;
  const int n = m.num_cols();
  if (static_cast<int>(x.size()) < n) return r;
  StopCheck stop(s, terminate, started);
  Lowered lp = integrality_relaxed(m);  // the objective kept
  HighsRun run(s.Threads);
  if (run.load(lp)) return r;
  Spent used = spent;
  // one LP on `run`; false where it was not run or a limit stopped it
  auto solve = [&](RunOutcome &o) {
    if (stop(StopCheck::kOpsPerLook)) {  // a look at the clock and the callback before each LP
      r.what = ObjectiveBounds::kStopped;
      r.stop_status = stop.status();
      return false;
    }
    SolveSettings quiet = s;
    quiet.OutputFlag = 0;
    quiet.events = nullptr;
    quiet.incumbent = nullptr;
    quiet.Cutoff = kInfinity;
    quiet.BestObjStop = -kInfinity;
    quiet.BestBdStop = kInfinity;
    int status = 0;
    if (!limits_left(s, used, false, quiet, status)) {
      r.what = ObjectiveBounds::kStopped;
      r.stop_status = status;
      return false;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (run.configure(quiet, lp, is_infinite(s.TimeLimit) ? kInfinity : s.TimeLimit - elapsed)) {
      r.what = ObjectiveBounds::kUnsettled;
      return false;
    }
    o = run.run(lp, quiet, nullptr, terminate);
    used.iterations += o.iterations;
    r.iterations += o.iterations;
    const int st = o.run_failed ? kStatusNumeric : status_of(o, quiet);
    if (o.stop_status != 0 || st == kStatusTimeLimit || st == kStatusIterationLimit || st == kStatusWorkLimit ||
        st == kStatusInterrupted || st == kStatusMemLimit) {
      r.what = ObjectiveBounds::kStopped;
      r.stop_status = o.stop_status != 0 ? o.stop_status : st;
      return false;
    }
    return true;
  };
  auto proven = [&](const RunOutcome &o) {
    return !o.run_failed && o.model_status == kHighsModelStatusOptimal && o.has_primal &&
           static_cast<int>(o.col_value.size()) >= n;
  };

  // x's objective, and the relaxation's optimum against it
  std::vector<int> idx;
  std::vector<double> val;
  double u = 0.0;
  for (int j = 0; j < n; ++j)
    if (const double c = m.cost_of(j); c != 0.0) idx.push_back(j), val.push_back(c), u += c * x[j];
  RunOutcome o;
  if (!solve(o)) return r;
  if (proven(o)) r.relaxation = o.obj;
  if (proven(o) && (o.obj >= u + m.offset || check_mip_gap(u + m.offset, o.obj, s).empty())) {
    r.what = ObjectiveBounds::kRelaxationReaches;
    return r;
  }

  // c'x <= U, and each column's least or greatest value under it
  const double cut = u + kCutMargin * std::max(1.0, std::fabs(u));
  lp.add_row(-kInfinity, cut, idx, val);
  if (run.add_row(-kInfinity, cut, idx, val) == kHighsStatusError) return r;  // HiGHS cannot hold it: nothing backs the claim
  std::fill(lp.cost.begin(), lp.cost.end(), 0.0);
  lp.offset = 0.0;
  r.bounded = m;
  r.bounded.own_columns();
  const int tried = std::min(static_cast<int>(cols.size()), kMostBoundedColumns);
  r.still_open = static_cast<int>(cols.size()) - tried;
  for (int k = 0; k < tried; ++k) {
    const int j = cols[k];
    const bool lower = m.cost_of(j) > 0.0;  // the side the objective improves toward
    lp.cost[j] = lower ? 1.0 : -1.0;
    run.set_objective(lp);
    const bool ran = solve(o);
    lp.cost[j] = 0.0;
    if (!ran) return r;
    if (!proven(o)) {
      ++r.still_open;
      continue;
    }
    const double v = o.col_value[j];
    const double margin = 1.0 + kBoundMargin * std::fabs(v);
    const bool integer = !m.integrality.empty() && m.integrality[j] == kHighsVarTypeInteger;
    double b = 0.0;
    if (lower) {
      b = integer ? std::ceil(v - margin) : v - margin;
      b = std::min({b, integer ? std::floor(x[j]) : x[j], m.col_upper()[j]});
    } else {
      b = integer ? std::floor(v + margin) : v + margin;
      b = std::max({b, integer ? std::ceil(x[j]) : x[j], m.col_lower()[j]});
    }
    // an integer column bounded beyond HiGHS's integers would stall the
    // search at its root: it stays open
    if (integer && beyond_highs_integers(b)) {
      ++r.still_open;
      continue;
    }
    (lower ? r.bounded.lower : r.bounded.upper)[j] = b;
  }
  r.what = ObjectiveBounds::kBounded;
  return r;
}

}  // namespace vrx
