// Rows widened to the answer check's tolerance (solve/check/widened_rows.hpp).
#include "solve/check/widened_rows.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/check/answer_steps.hpp"
#include "solve/check/highs_values.hpp"
#include "solve/check/integer_rows.hpp"
#include "solve/highs/presolve_rules.hpp"
#include "solve/quadratic/infimum.hpp"

namespace vrx {

namespace {

using highs_values::open;

// 64 units in the last place of a row's size (its largest side or term):
// the rounding of its side (half a unit) and of HiGHS's sums of its terms,
// and no more, so that a row of 1e15 is held to 14 and its terms of 6.1
// still count.
constexpr double kWiden = 0x1p-46;

// At most this many integer columns get their range from the relaxation
// (two LPs each).
constexpr int kMaxProbed = 64;

}  // namespace

Lowered widened_rows(const Lowered &m, double feas_tol) {
  Lowered w = m;
  w.own_row_sides();
  w.own_entries();
  const int *idx = m.row_index();
  const double *val = m.row_value();
  const double *lo = m.col_lower(), *up = m.col_upper();
  std::vector<int> start{0}, index;
  std::vector<double> value;
  index.reserve(m.num_entries()), value.reserve(m.num_entries());
  for (int i = 0; i < m.num_rows(); ++i) {
    double size = std::max(finite_size(m.row_lower()[i]), finite_size(m.row_upper()[i])), most = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      size = std::max(size, term_size(val[k], lo[idx[k]], up[idx[k]]));
      most = std::max(most, std::fabs(val[k]));
    }
    const double by = kWiden * size;
    // a tiny entry whose term spans no more than the tolerance over its
    // column's bounds goes into the sides, at its least and largest
    double least = 0.0, largest = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const int j = idx[k];
      const double a = val[k];
      const bool moved = std::fabs(a) < RowSums::kTinyBeside * most && !open(lo[j]) && !open(up[j]) &&
                         std::fabs(a) * (up[j] - lo[j]) <= feas_tol;
      if (!moved) {
        index.push_back(j), value.push_back(a);
        continue;
      }
      least += std::min(a * lo[j], a * up[j]);
      largest += std::max(a * lo[j], a * up[j]);
    }
    start.push_back(static_cast<int>(index.size()));
    if (!open(w.rlower[i])) w.rlower[i] -= by + largest;
    if (!open(w.rupper[i])) w.rupper[i] += by - least;
  }
  w.start = std::move(start);
  w.index = std::move(index);
  w.value = std::move(value);
  return w;
}

double widened_bound(const Lowered &held, const Lowered &wide, const SolveSettings &s, StopCheck &stop,
                     double time_left, const std::atomic<bool> *terminate, double &iterations) {
  Lowered q = wide;
  q.own_columns();
  const IntegerRows rows = integer_rows(held, s, stop, true);
  if (!rows.infeasible.empty()) return -std::numeric_limits<double>::infinity();  // the point says otherwise
  for (const NarrowedColumn &c : rows.narrowed) {
    q.lower[c.col] = std::max(q.lower[c.col], c.lower);
    q.upper[c.col] = std::min(q.upper[c.col], c.upper);
  }
  const auto integer = [&q](int j) { return !q.integrality.empty() && q.integrality[j] == kHighsVarTypeInteger; };
  int integers = 0;
  for (int j = 0; j < q.num_cols(); ++j) integers += integer(j);
  const std::vector<double> cost = q.cost;
  const double offset = q.offset;
  // each LP gets what the ones before left of time_left and of s's
  // counting limits, and none starts once the solve's limits or terminate
  // stop it
  const auto entered = std::chrono::steady_clock::now();
  const auto left = [&] {
    return time_left - std::chrono::duration<double>(std::chrono::steady_clock::now() - entered).count();
  };
  const double entered_iterations = iterations;
  SolveSettings rs = s;
  const auto limits = [&] {
    int status = 0;
    rs = s;
    return limits_left(s, Spent{iterations - entered_iterations, 0.0, 0.0}, false, rs, status);
  };
  // (a problem of more integer columns gets none probed)
  for (int j = 0; j < q.num_cols() && integers <= kMaxProbed; ++j) {
    if (!integer(j)) continue;
    for (const double side : {1.0, -1.0}) {
      if (stop(StopCheck::kOpsPerLook) || left() <= 0.0 || !limits()) break;
      std::fill(q.cost.begin(), q.cost.end(), 0.0);
      q.offset = 0.0;
      q.cost[j] = side;  // a bound on side * x_j, whole within IntFeasTol
      const double least = lagrangian_bound(q, rs, left(), terminate, iterations);
      if (!std::isfinite(least)) continue;
      const double whole = std::ceil(least - s.IntFeasTol);
      if (side > 0.0) q.lower[j] = std::max(q.lower[j], whole);
      else q.upper[j] = std::min(q.upper[j], -whole);
    }
  }
  q.cost = cost;
  q.offset = offset;
  if (!limits()) return -std::numeric_limits<double>::infinity();
  return lagrangian_bound(q, rs, std::max(0.0, left()), terminate, iterations);
}

}  // namespace vrx
