// The bound of weak duality of a continuous LP master.
#include "solve/quadratic/master_bound.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vrx {

namespace {

// Prices the rows first, adding p times its side to the bound and taking p times the row out of
// the reduced costs, then adds the least each column can contribute. For min x with x >= 0 and a
// row x >= 2, y = 0.5 proves 1 + 0.5 * 0 = 1, below the optimum 2.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Reduced costs within this much of their terms' size are roundoff.
constexpr double kRoundoff = 1e-12;

bool open_side(double v) { return !std::isfinite(v) || std::fabs(v) >= 1e20; }

}  // namespace

double lp_dual_bound(const Lowered &m, const std::vector<double> &y) {
  const int n = m.num_cols(), rows = m.num_rows();
  if (static_cast<int>(y.size()) < rows) return -kInf;
  std::vector<double> d(n), size(n);
  for (int j = 0; j < n; ++j) d[j] = m.cost_of(j), size[j] = std::fabs(d[j]);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  const double *rlo = m.row_lower(), *rup = m.row_upper();
  double bound = 0.0;
  for (int i = 0; i < rows; ++i) {
    double p = y[i];
    // Weak duality holds for a zero price too, so dropping this one keeps the bound valid.
    if ((p > 0.0 && open_side(rlo[i])) || (p < 0.0 && open_side(rup[i]))) p = 0.0;
    if (p == 0.0) continue;
    bound += p * (p > 0.0 ? rlo[i] : rup[i]);
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      d[idx[k]] -= p * val[k];
      size[idx[k]] += std::fabs(p * val[k]);
    }
  }
  const double *lo = m.col_lower(), *up = m.col_upper();
  for (int j = 0; j < n; ++j) {
    // Cancellation is judged by scale: with size 2e6, a d of up to 2e-6 counts as zero instead of
    // forcing -inf on an open column.
    if (std::fabs(d[j]) <= kRoundoff * size[j]) continue;
    const double side = d[j] > 0.0 ? lo[j] : up[j];
    if (open_side(side)) return -kInf;
    bound += d[j] * side;
  }
  return bound;
}

double lp_primal_value(const Lowered &m, const std::vector<double> &x) {
  double v = 0.0;
  for (int j = 0; j < m.num_cols() && j < static_cast<int>(x.size()); ++j) v += m.cost_of(j) * x[j];
  return v;
}

}  // namespace vrx
