// Bounds for answers the masters' optima do not prove (solve/quadratic/infimum.hpp).
#include "solve/quadratic/infimum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solve/check/infeasible_mip.hpp"
#include "solve/result.hpp"

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A reduced cost this small against the terms it is summed from counts as
// zero on a column without the bound it would be charged at (rounding in
// c - A'y).
constexpr double kReducedCostNoise = 1e-13;

}  // namespace

double lagrangian_bound(const Lowered &m, const SolveSettings &s, double time_left,
                        const std::atomic<bool> *terminate, double &iterations) {
  if (m.is_qp()) return -kInf;
  const Lowered q = integrality_relaxed(m);
  SolveSettings rs = s;
  rs.OutputFlag = 0;
  rs.events = nullptr;
  HighsRun run;
  if (run.load(q) || run.configure(rs, q, time_left)) return -kInf;
  const RunOutcome o = run.run(q, rs, LogFn{}, terminate);
  iterations += o.iterations;
  if (status_of(o, rs) != kStatusOptimal || !o.has_dual || static_cast<int>(o.row_dual.size()) < q.num_rows())
    return -kInf;
  const int n = q.num_cols();
  std::vector<double> rc(n), size(n);
  for (int j = 0; j < n; ++j) rc[j] = q.cost_of(j), size[j] = std::fabs(rc[j]);
  double value = q.offset;
  for (int i = 0; i < q.num_rows(); ++i) {
    double y = o.row_dual[i];
    if (!std::isfinite(y)) return -kInf;
    // y r over the row's sides, at the side its sign asks for; a side that
    // is not there takes the row out of the sum
    const double side = y > 0.0 ? q.rlower[i] : q.rupper[i];
    if (!std::isfinite(side)) y = 0.0;
    if (y == 0.0) continue;
    value += y * side;
    for (int k = q.start[i]; k < q.start[i + 1]; ++k) {
      rc[q.index[k]] -= y * q.value[k];
      size[q.index[k]] += std::fabs(y * q.value[k]);
    }
  }
  for (int j = 0; j < n; ++j) {
    const double at = rc[j] > 0.0 ? q.lower[j] : q.upper[j];
    if (std::isfinite(at)) {
      value += rc[j] * at;
    } else if (std::fabs(rc[j]) > kReducedCostNoise * std::max(1.0, size[j])) {
      return -kInf;  // the objective falls along a column without end
    }
  }
  return value;
}

bool master_at_tolerance(HighsRun &run, int sense, const SolveSettings &s, double tol, double time_left,
                         const std::atomic<bool> *terminate, RunOutcome &out) {
  Lowered held;
  if (!run.read_model(sense, held)) return false;
  SolveSettings rs = s;
  rs.OutputFlag = 0;
  rs.events = nullptr;
  rs.Presolve = 0;
  rs.FeasibilityTol = tol;
  HighsRun again(s.Threads);
  if (again.load(held) || again.configure(rs, held, time_left)) return false;
  out = again.run(held, rs, LogFn{}, terminate);
  if (status_of(out, rs) != kStatusOptimal || !out.has_primal || !std::isfinite(out.obj)) return false;
  return std::all_of(out.col_value.begin(), out.col_value.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace vrx
