// A problem's whole points that one equality row pins down (solve/check/row_points.hpp).
#include "solve/check/row_points.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/check/exact_rows.hpp"
#include "solve/check/highs_values.hpp"

namespace vrx {

namespace {

// At most this many points (assignments of a row's other columns, times
// the values of the column solved for at each) are looked at.
constexpr double kMaxLooks = 1 << 20;
constexpr double kInf = std::numeric_limits<double>::infinity();

using highs_values::open;

// A column's whole values [lo, up]; false where its bounds are open or too
// large to count in.
bool whole_range(double lower, double upper, int64_t &lo, int64_t &up) {
  if (open(lower) || open(upper) || std::fabs(lower) >= kExactWholes || std::fabs(upper) >= kExactWholes) return false;
  lo = static_cast<int64_t>(std::ceil(lower));
  up = static_cast<int64_t>(std::floor(upper));
  return true;
}

// Whether every column is integer (not semi-integer), and the model one
// whose points this step can read.
bool pure_integer(const Lowered &m) {
  if (!m.has_integers || m.is_qp() || static_cast<int>(m.integrality.size()) < m.num_cols()) return false;
  for (int j = 0; j < m.num_cols(); ++j)
    if (m.integrality[j] != kHighsVarTypeInteger) return false;
  return true;
}

// The values v of a column with coefficient a (a != 0) that leave `rest`
// within w of a v: |rest - a v| <= w, as [lo, up].
void window(Int128 rest, Int128 a, Int128 w, Int128 &lo, Int128 &up) {
  if (a < 0) a = -a, rest = -rest;
  lo = -floor_div(w - rest, a);  // ceil((rest - w) / a)
  up = floor_div(rest + w, a);
}

// The row's other columns and the one solved for, and how many points the
// enumeration looks at; false where some column not fixed is not in the
// row.
struct Plan {
  std::vector<int> cols;  // the row's columns but the one solved for
  std::vector<Int128> coef;
  std::vector<int64_t> lo, up;
  int solved = -1;
  Int128 solved_coef = 0;
  int64_t solved_lo = 0, solved_up = 0;
  Int128 within = 0;  // FeasibilityTol in the row's units
  double looks = 1.0;
};

// The column solved for is the one that leaves the fewest points to look
// at: the assignments of the others, times the values of its own within
// FeasibilityTol of the row at each (one, or none, where its coefficient
// is large beside the tolerance; many where it is tiny).
bool plan(const Lowered &m, const ExactRow &r, const SolveSettings &s, Plan &p) {
  std::vector<char> in_row(m.num_cols(), 0);
  for (const auto &[j, a] : r.a) in_row[j] = 1;
  for (int j = 0; j < m.num_cols(); ++j)
    if (!in_row[j] && m.col_lower()[j] != m.col_upper()[j]) return false;
  const double within = std::ldexp(s.FeasibilityTol * r.weight, r.scale);
  if (!(within < 0x1p120)) return false;
  p.within = static_cast<Int128>(std::floor(within));
  double all = 1.0;
  for (const auto &[j, a] : r.a) {
    int64_t lo = 0, up = 0;
    if (!whole_range(m.col_lower()[j], m.col_upper()[j], lo, up) || lo > up) return false;
    all *= static_cast<double>(up - lo) + 1.0;
  }
  double fewest = kInf;
  for (const auto &[j, a] : r.a) {
    int64_t lo = 0, up = 0;
    whole_range(m.col_lower()[j], m.col_upper()[j], lo, up);
    const double range = static_cast<double>(up - lo) + 1.0;
    const double values = std::min(range, std::floor(2.0 * within / std::fabs(static_cast<double>(a))) + 1.0);
    const double looks = all / range * values;
    if (looks < fewest) fewest = looks, p.solved = j;
  }
  for (const auto &[j, a] : r.a) {
    int64_t lo = 0, up = 0;
    whole_range(m.col_lower()[j], m.col_upper()[j], lo, up);
    if (j == p.solved) {
      p.solved_coef = a, p.solved_lo = lo, p.solved_up = up;
      continue;
    }
    p.cols.push_back(j), p.coef.push_back(a), p.lo.push_back(lo), p.up.push_back(up);
  }
  p.looks = fewest;
  return p.solved >= 0 && p.looks <= kMaxLooks;
}

}  // namespace

RowPoints row_points(const Lowered &m, const SolveSettings &s, StopCheck &stop, std::size_t keep) {
  RowPoints out;
  if (!pure_integer(m) || m.num_rows() == 0) return out;
  // fixed columns sit at a whole value, or no whole point exists (nothing said)
  for (int j = 0; j < m.num_cols(); ++j) {
    const double lo = m.col_lower()[j];
    if (lo == m.col_upper()[j] && (lo != std::round(lo) || std::fabs(lo) >= kExactWholes)) return out;
  }
  bool ended = false;
  const Spend spend = [&](std::int64_t ops) { return ended = ended || stop(ops); };
  const std::vector<ExactRow> rows = exact_equality_rows(m, spend);
  if (ended) return out;
  // the row that leaves the fewest points to look at
  Plan best;
  const ExactRow *row = nullptr;
  for (const ExactRow &r : rows) {
    Plan p;
    if (r.rows.size() == 1 && !r.a.empty() && plan(m, r, s, p) && (!row || p.looks < best.looks))
      best = std::move(p), row = &r;
  }
  if (!row) return out;
  // each assignment of the other columns, in odometer order, with the sum of
  // their terms kept exactly
  const Plan &p = best;
  const std::size_t k = p.cols.size();
  std::vector<int64_t> at(p.lo);
  std::vector<double> x(m.num_cols());
  for (int j = 0; j < m.num_cols(); ++j) x[j] = m.col_lower()[j];
  bool ok = true;
  Int128 sum = 0;
  for (std::size_t t = 0; t < k; ++t) sum = exact_add(sum, exact_mul(p.coef[t], at[t], ok), ok);
  const auto cost = static_cast<std::int64_t>(k + 4), check_cost = static_cast<std::int64_t>(m.num_entries() + m.num_cols());
  std::vector<std::pair<double, std::vector<double>>> held;
  for (;;) {
    if (stop(cost)) return out;
    const Int128 rest = exact_sub(row->rhs, sum, ok);
    if (!ok) return out;
    // the solved column's values within FeasibilityTol of the row, exactly
    Int128 from = 0, to = 0;
    window(rest, p.solved_coef, p.within, from, to);
    from = std::max<Int128>(from, p.solved_lo);
    to = std::min<Int128>(to, p.solved_up);
    if (from <= to)
      for (std::size_t t = 0; t < k; ++t) x[p.cols[t]] = static_cast<double>(at[t]);
    for (Int128 v = from; v <= to; ++v) {
      ++out.within;
      x[p.solved] = static_cast<double>(static_cast<int64_t>(v));
      if (stop(check_cost)) return out;
      if (check_point(m, x, s, -1, 1.0).empty()) {
        ++out.held;
        held.emplace_back(lowered_objective(m, x), x);
        if (held.size() > 2 * keep + 16) {
          std::sort(held.begin(), held.end());
          held.resize(keep);
        }
      }
    }
    // the next assignment
    std::size_t t = 0;
    for (; t < k; ++t) {
      if (at[t] < p.up[t]) {
        ++at[t];
        sum = exact_add(sum, p.coef[t], ok);
        break;
      }
      sum = exact_sub(sum, exact_mul(p.coef[t], at[t] - p.lo[t], ok), ok);
      at[t] = p.lo[t];
    }
    if (t == k) break;
  }
  if (!ok) return out;
  std::sort(held.begin(), held.end());
  if (held.size() > keep) held.resize(keep);
  for (auto &[obj, point] : held) out.objs.push_back(obj), out.points.push_back(std::move(point));
  out.row = row->rows.front();
  out.complete = true;
  return out;
}

}  // namespace vrx
