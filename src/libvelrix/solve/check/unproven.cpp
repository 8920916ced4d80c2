// A MIP answer whose bound HiGHS did not prove (solve/check/unproven.hpp).
#include "solve/check/unproven.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <interfaces/highs_c_api.h>

#include "solve/check/highs_values.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/check/integral.hpp"

namespace vrx {

namespace {

// Strengthens a MIP answer by two routes that make no search. One improves the point: columns
// standing alone are moved to their best bound, and the rest is solved again with the integer
// columns fixed. The other sums a lower bound from the row prices of a continuous LP. Both
// improvers change the outcome in place and only where the objective falls, while the bound
// touches no outcome and is -infinity where the prices give none.
constexpr double kNoBound = -std::numeric_limits<double>::infinity();

using highs_values::integral;
using highs_values::open;
using highs_values::semi;

// Reduced costs this small beside their terms are rounding noise of an
// optimal answer: toward an infinite bound they count as zero.
constexpr double kRoundingNoise = 1e-9;

bool improves(double obj, double before) { return obj < before - 1e-9 * (1.0 + std::fabs(before)); }

}  // namespace

int rowless_to_best_bounds(const Lowered &held, RunOutcome &o) {
  const int n = held.num_cols();
  if (!o.has_primal || static_cast<int>(o.col_value.size()) < n) return 0;
  std::vector<char> bound_elsewhere(n, 0);  // in a row or a Hessian term
  const int *idx = held.row_index();
  for (int i = 0; i < held.num_rows(); ++i)
    for (int k = held.start[i]; k < held.start[i + 1]; ++k) bound_elsewhere[idx[k]] = 1;
  // Both ends of a Hessian entry are marked, so a column is caught even where just one triangle is
  // stored.
  for (int j = 0; j + 1 < static_cast<int>(held.qstart.size()); ++j)
    for (int k = held.qstart[j]; k < held.qstart[j + 1]; ++k) bound_elsewhere[j] = bound_elsewhere[held.qindex[k]] = 1;
  int moved = 0;
  for (int j = 0; j < n; ++j) {
    const double c = held.cost_of(j);
    const int type = held.integrality.empty() ? kHighsVarTypeContinuous : held.integrality[j];
    // A semi column may also sit at zero, outside its bounds, so neither bound need be its best
    // value.
    if (bound_elsewhere[j] || c == 0.0 || semi(type)) continue;
    double to = c > 0.0 ? held.col_lower()[j] : held.col_upper()[j];
    if (open(to)) continue;  // an improving ray: the answer check's settle decides
    if (integral(type)) to = c > 0.0 ? std::ceil(to) : std::floor(to);
    double &x = o.col_value[j];
    // A column already slightly past its bound stays there: pulling it back would worsen the
    // objective.
    if (!(c * (to - x) < 0.0)) continue;
    o.obj += c * (to - x);
    x = to;
    ++moved;
  }
  return moved;
}

bool improve_at_integers(const Lowered &held, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, RunOutcome &o) {
  if (!o.has_primal || static_cast<int>(o.col_value.size()) < held.num_cols()) return false;
  RunOutcome c;
  if (!complete_point(held, s, kPolishTol, time_left, terminate, o.col_value, c) || !improves(c.obj, o.obj))
    return false;
  adopt_point(o, std::move(c));
  return true;
}

double relaxation_bound(const Lowered &held, const SolveSettings &s, double time_left,
                        const std::atomic<bool> *terminate) {
  if (held.is_qp()) return kNoBound;
  const Lowered relax = integrality_relaxed(held);
  SolveSettings quiet = s;
  quiet.OutputFlag = 0;
  quiet.events = nullptr;
  quiet.incumbent = nullptr;
  quiet.Method = -1;
  // A cutoff or stop value meant for the search could end this LP before it is optimal, leaving no
  // prices to use.
  quiet.Cutoff = kInfinity;
  quiet.BestObjStop = -kInfinity;
  quiet.BestBdStop = kInfinity;
  HighsRun run(s.Threads);
  if (run.load(relax) || run.configure(quiet, relax, time_left)) return kNoBound;
  const RunOutcome o = run.run(relax, quiet, nullptr, terminate);
  const int n = relax.num_cols(), rows = relax.num_rows();
  if (o.model_status != kHighsModelStatusOptimal || !o.has_dual || static_cast<int>(o.row_dual.size()) < rows)
    return kNoBound;
  // prices of the right signs only: one that presses on an open side is dropped
  std::vector<double> y(o.row_dual.begin(), o.row_dual.begin() + rows);
  double bound = relax.offset;
  for (int i = 0; i < rows; ++i) {
    // With a row between 2 and 5, a price of 3 adds 3 * 2 = 6 and a price of -3 adds -3 * 5 = -15,
    // each the least that price times activity can be.
    const double side = y[i] > 0.0 ? relax.row_lower()[i] : relax.row_upper()[i];
    if (y[i] == 0.0 || open(side)) {
      y[i] = 0.0;
      continue;
    }
    bound += y[i] * side;
  }
  std::vector<double> d(n), scale(n);
  // The reduced costs are built from the prices kept in y, since the LP's own would not match once
  // a price is dropped.
  for (int j = 0; j < n; ++j) d[j] = relax.cost_of(j), scale[j] = std::fabs(d[j]);
  const int *idx = relax.row_index();
  const double *val = relax.row_value();
  for (int i = 0; i < rows; ++i)
    for (int k = relax.start[i]; k < relax.start[i + 1]; ++k) {
      d[idx[k]] -= val[k] * y[i];
      scale[idx[k]] += std::fabs(val[k] * y[i]);
    }
  for (int j = 0; j < n; ++j) {
    const double at = d[j] > 0.0 ? relax.col_lower()[j] : relax.col_upper()[j];
    if (!open(at)) {
      bound += d[j] * at;
    } else if (std::fabs(d[j]) > kRoundingNoise * std::max(1.0, scale[j])) {
      return kNoBound;  // the Lagrangian has no finite value
    }
  }
  return std::isfinite(bound) ? bound : kNoBound;
}

}  // namespace vrx
