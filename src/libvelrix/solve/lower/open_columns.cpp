#include "solve/lower/open_columns.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

// HiGHS takes every bound from 1e20 on as infinite.
constexpr double kOpen = 1e20;
// A closed bound farther out than this stays open: HiGHS's substitutions
// with a range that wide lose more than they keep.
constexpr double kWidest = 1e12;

bool open_below(double v) { return v <= -kOpen; }
bool open_above(double v) { return v >= kOpen; }

// Sum of a row's smallest (or largest) terms a_k x_k over the column
// bounds, with the count of infinite terms kept apart.
struct Activity {
  double finite = 0.0;
  int infinite = 0;
  void add(double a, double bound) {
    if (std::isinf(bound) || std::fabs(bound) >= kOpen) ++infinite;
    else finite += a * bound;
  }
  // the activity without the term a * bound; false when it is infinite
  bool without(double a, double bound, double &rest) const {
    const bool own_infinite = std::isinf(bound) || std::fabs(bound) >= kOpen;
    if (infinite - (own_infinite ? 1 : 0) > 0) return false;
    rest = own_infinite ? finite : finite - a * bound;
    return true;
  }
};

}  // namespace

int close_open_columns(Lowered &m) {
  if (!m.has_integers) return 0;
  const int n = m.num_cols(), rows = m.num_rows();
  if (static_cast<int>(m.integrality.size()) < n) return 0;
  const double *lo = m.col_lower(), *up = m.col_upper();
  const int *idx = m.row_index();
  const double *val = m.row_value();
  const double *rlo = m.row_lower(), *rup = m.row_upper();
  auto continuous = [&](int j) { return m.integrality[j] == kHighsVarTypeContinuous; };

  // the candidates: open continuous columns in an equation with an integer column
  std::vector<char> candidate(n, 0);
  bool any = false;
  for (int i = 0; i < rows; ++i) {
    if (rlo[i] != rup[i]) continue;
    bool integer = false;
    for (int k = m.start[i]; k < m.start[i + 1] && !integer; ++k)
      integer = m.integrality[idx[k]] == kHighsVarTypeInteger;
    if (!integer) continue;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const int j = idx[k];
      if (continuous(j) && val[k] != 0.0 && (open_below(lo[j]) || open_above(up[j]))) candidate[j] = 1, any = true;
    }
  }
  if (!any) return 0;

  // The ranges the columns' values lie in: a semi-continuous or
  // semi-integer column's takes in 0, and a capped column's cap is no bound
  // of the problem (confirm_capped looks beyond it), so it is open above
  // here and never closed.
  std::vector<double> low(lo, lo + n), high(up, up + n);
  for (int j = 0; j < n; ++j)
    if (m.integrality[j] == kHighsVarTypeSemiContinuous || m.integrality[j] == kHighsVarTypeSemiInteger)
      low[j] = std::min(low[j], 0.0), high[j] = std::max(high[j], 0.0);
  for (const Lowered::Capped &c : m.capped) high[c.col] = kOpen, candidate[c.col] = 0;

  // the bound each candidate's rows imply on its open side, with the
  // coefficient of the row that gave it
  std::vector<double> new_lo(n, -kOpen), new_up(n, kOpen);
  for (int i = 0; i < rows; ++i) {
    Activity least, most;
    bool has = false;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const int j = idx[k];
      const double a = val[k];
      if (a == 0.0) continue;
      has = has || candidate[j];
      least.add(a, a > 0.0 ? low[j] : high[j]);
      most.add(a, a > 0.0 ? high[j] : low[j]);
    }
    if (!has) continue;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const int j = idx[k];
      const double a = val[k];
      if (!candidate[j] || a == 0.0) continue;
      const double slack = 1.0 / std::fabs(a);
      // a x <= rup - (least of the others), a x >= rlo - (most of the others)
      double rest = 0.0;
      if (!open_above(rup[i]) && least.without(a, a > 0.0 ? low[j] : high[j], rest)) {
        const double b = (rup[i] - rest) / a;  // x <= b for a > 0, x >= b for a < 0
        const double widened = b + (a > 0.0 ? 1.0 : -1.0) * (std::max(1.0, std::fabs(b)) + slack);
        if (a > 0.0 && open_above(up[j])) new_up[j] = std::min(new_up[j], widened);
        if (a < 0.0 && open_below(lo[j])) new_lo[j] = std::max(new_lo[j], widened);
      }
      if (!open_below(rlo[i]) && most.without(a, a > 0.0 ? high[j] : low[j], rest)) {
        const double b = (rlo[i] - rest) / a;  // x >= b for a > 0, x <= b for a < 0
        const double widened = b + (a > 0.0 ? -1.0 : 1.0) * (std::max(1.0, std::fabs(b)) + slack);
        if (a > 0.0 && open_below(lo[j])) new_lo[j] = std::max(new_lo[j], widened);
        if (a < 0.0 && open_above(up[j])) new_up[j] = std::min(new_up[j], widened);
      }
    }
  }

  int closed = 0;
  for (int j = 0; j < n; ++j) {
    if (!candidate[j]) continue;
    const bool close_lo = std::fabs(new_lo[j]) <= kWidest, close_up = std::fabs(new_up[j]) <= kWidest;
    if (!close_lo && !close_up) continue;
    if (closed == 0) m.own_columns();  // the bounds may be the caller's arrays
    if (close_lo) m.lower[j] = new_lo[j], ++closed;
    if (close_up) m.upper[j] = new_up[j], ++closed;
  }
  return closed;
}

}  // namespace vrx
