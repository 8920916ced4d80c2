// MIP masters of the outer approximation (solve/quadratic/mip_master.hpp).
#include "solve/quadratic/mip_master.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/quadratic/active_set.hpp"
#include "solve/quadratic/assignment.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/lower/wide_integers.hpp"
#include "solve/quadratic/recession.hpp"
#include "solve/result.hpp"

namespace vrx {

bool master_recedes(const Lowered &m, const SolveSettings &s, double time_left,
                    const std::atomic<bool> *terminate, double &iterations) {
  std::vector<double> d;
  return may_recede(m) && improving_direction(direction_lp(m, false), s, time_left, terminate, d, iterations) &&
         check_ray(m, d).empty();
}

Lowered MasterBox::opened(const Lowered &m) const {
  Lowered open = m;
  open.own_columns();
  for (int j = 0; j < static_cast<int>(col.size()) && j < open.num_cols(); ++j)
    if (col[j]) open.lower[j] = lower[j], open.upper[j] = upper[j];
  return open;
}

Lowered MasterBox::scaled(const Lowered &m, double factor) const {
  Lowered out = m;
  out.own_columns();
  for (int j = 0; j < static_cast<int>(col.size()) && j < out.num_cols(); ++j) {
    if (!col[j]) continue;
    const double a = anchor(j);
    if (is_infinite(lower[j])) out.lower[j] = a + (out.lower[j] - a) * factor;
    if (is_infinite(upper[j])) out.upper[j] = a + (out.upper[j] - a) * factor;
  }
  return out;
}

bool MasterBox::on_box(const Lowered &m, int j, double v) const {
  return col[j] && ((is_infinite(lower[j]) && v <= m.lower[j] + 1e-9 * std::fabs(m.lower[j])) ||
                    (is_infinite(upper[j]) && v >= m.upper[j] - 1e-9 * std::fabs(m.upper[j])));
}

bool MasterBox::reached(const Lowered &m, const std::vector<double> &x) const {
  for (int j = 0; j < static_cast<int>(col.size()) && j < static_cast<int>(x.size()); ++j)
    if (on_box(m, j, x[j])) return true;
  return false;
}

void MasterBox::pull_in(const Lowered &m, int rows, const std::vector<char> &fixed, std::vector<double> &x) const {
  const int n = std::min(static_cast<int>(col.size()), static_cast<int>(x.size()));
  std::vector<char> movable(n, 0);
  bool any = false;
  for (int j = 0; j < n; ++j) {
    const bool held = j < static_cast<int>(fixed.size()) && fixed[j];
    movable[j] = on_box(m, j, x[j]) && m.cost_of(j) == 0.0 && !held;
    any = any || movable[j];
  }
  if (!any) return;
  for (int j = 0; j + 1 < static_cast<int>(m.qstart.size()); ++j)
    for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k) {
      if (j < n) movable[j] = 0;
      if (m.qindex[k] < n) movable[m.qindex[k]] = 0;
    }
  // each movable column's entries in the first rows, and the rows' activities
  const int nrows = m.num_rows();
  const int *ri = m.row_index();
  const double *rv = m.row_value();
  std::vector<double> act(std::min(rows, nrows), 0.0);
  std::vector<std::vector<std::pair<int, double>>> entries(n);
  for (int r = 0; r < nrows; ++r)
    for (int k = m.start[r]; k < m.start[r + 1]; ++k) {
      const int j = ri[k];
      if (r >= rows) {
        if (j < n) movable[j] = 0;
        continue;
      }
      act[r] += rv[k] * x[j];
      if (j < n && movable[j]) entries[j].push_back({r, rv[k]});
    }
  for (int j = 0; j < n; ++j) {
    if (!movable[j]) continue;
    double lo = lower[j], hi = upper[j];
    for (const auto &[r, a] : entries[j]) {
      // rl <= rest + a v <= ru
      const double rest = act[r] - a * x[j];
      const double rl = m.row_lower()[r], ru = m.row_upper()[r];
      const double below = is_infinite(a > 0 ? rl : ru) ? -kInfinity : ((a > 0 ? rl : ru) - rest) / a;
      const double above = is_infinite(a > 0 ? ru : rl) ? kInfinity : ((a > 0 ? ru : rl) - rest) / a;
      lo = std::max(lo, below), hi = std::min(hi, above);
    }
    const int type = j < static_cast<int>(m.integrality.size()) ? m.integrality[j] : kHighsVarTypeContinuous;
    if (type == kHighsVarTypeSemiContinuous || type == kHighsVarTypeSemiInteger) continue;
    if (type == kHighsVarTypeInteger) lo = std::ceil(lo - 1e-9), hi = std::floor(hi + 1e-9);
    if (!(lo <= hi)) continue;
    const double v = std::clamp(0.0, lo, hi);
    if (!std::isfinite(v)) continue;
    for (const auto &[r, a] : entries[j]) act[r] += a * (v - x[j]);
    x[j] = v;
  }
  fill_wide_columns(m, x);  // a column written as parts takes its value from them again
}

namespace {

constexpr double kRelaxedQpBox = 1e9;

// HiGHS's settings for a QP of the outer approximation's own: quiet, at
// tight tolerances, under the QP solver's iteration cap (it may cycle).
SolveSettings own_qp_settings(const Lowered &q, const SolveSettings &s) {
  SolveSettings qs = s;
  qs.OutputFlag = 0;
  qs.events = nullptr;
  qs.Method = -1;
  qs.IterationLimit = std::min(s.IterationLimit, qp_iteration_cap(q));
  qs.FeasibilityTol = std::min(s.FeasibilityTol, 1e-9);
  qs.OptimalityTol = std::min(s.OptimalityTol, 1e-9);
  return qs;
}

// q's run under qs; true with its first n values in out when it ends
// optimal at a finite point.
bool own_qp_run(const Lowered &q, const SolveSettings &qs, double time_left, const std::atomic<bool> *terminate,
                int n, std::vector<double> &out, double &iterations) {
  HighsRun run;
  if (run.load(q) || run.configure(qs, q, time_left)) return false;
  const RunOutcome o = run.run(q, qs, LogFn{}, terminate);
  iterations += o.iterations;
  if (o.run_failed || status_of(o, qs) != kStatusOptimal || !o.has_primal) return false;
  out.assign(o.col_value.begin(), o.col_value.begin() + n);
  return std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

bool relaxed_qp_point(const Lowered &qp, const SolveSettings &s, double time_left,
                      const std::atomic<bool> *terminate, std::vector<double> &out, double &iterations) {
  const auto started = std::chrono::steady_clock::now();
  const Lowered q = integrality_relaxed(qp);
  // small ones on the active set from zero first: HiGHS's QP solver has
  // run into its iteration cap on a relaxation of two columns
  KktPoint k;
  std::string why;
  const auto left = [&] {
    return time_left - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  const auto take = [&] {
    if (static_cast<int>(k.x.size()) < qp.num_cols()) return false;
    out.assign(k.x.begin(), k.x.begin() + qp.num_cols());
    return true;
  };
  const bool from_zero = q.num_cols() < 1000 || solved_first_on_active_set(q);
  if (from_zero && solve_on_active_set(q, s, time_left, terminate, k, why)) return take();
  // else HiGHS's run with the open sides boxed (its QP solver has called
  // such a bounded QP unbounded at its first iteration: a singular
  // Hessian, free columns, and "optimal" at a point whose gradient is far
  // from zero), under an iteration cap of its size, finished on the
  // active set, where the KKT conditions are checked
  Lowered boxed = q;
  MasterBox{}.put(boxed, std::vector<char>(boxed.num_cols(), 1), [](int) { return kRelaxedQpBox; }, {});
  SolveSettings qs = own_qp_settings(boxed, s);
  qs.IterationLimit = std::min(qs.IterationLimit, 100.0 * (boxed.num_cols() + boxed.num_rows()) + 1000.0);
  std::vector<double> near;
  if (left() <= 0.0 || !own_qp_run(boxed, qs, left(), terminate, qp.num_cols(), near, iterations)) return false;
  if (left() > 0.0 && finish_on_active_set(q, near, s, left(), terminate, k, why)) return take();
  out = std::move(near);
  return true;
}

bool polish_qp(const Lowered &qp, const std::vector<double> &x, const std::vector<double> &lower,
               const std::vector<double> &upper, const SolveSettings &s, double time_left,
               const std::atomic<bool> *terminate, std::vector<double> &out, double &iterations) {
  const int n = qp.num_cols();
  if (static_cast<int>(x.size()) < n || static_cast<int>(lower.size()) < n || static_cast<int>(upper.size()) < n)
    return false;
  const Lowered q = fixed_assignment(qp, x, lower.data(), upper.data());
  const SolveSettings qs = own_qp_settings(q, s);
  return own_qp_run(q, qs, time_left, terminate, n, out, iterations) && check_point(q, out, s).empty();
}

}  // namespace vrx
