#include "solve/interior/quad_factor.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <queue>
#include <unordered_map>

#include "solve/qrows/psd_sparse.hpp"

namespace vrx {

namespace {

using Row = std::vector<std::pair<int, double>>;

// A pivot within this share of its column's own diagonal is zero: what
// the elimination leaves of a column that depends on the others is the
// rounding of that diagonal's size.
constexpr double kZeroPivot = 1e-12;

}  // namespace

bool square_root_rows(const std::vector<int> &qi, const std::vector<int> &qj, const std::vector<double> &qv,
                      std::vector<FactorRow> &rows) {
  rows.clear();
  // the variables, numbered by first appearance
  std::unordered_map<int, int> local;
  std::vector<int> column;
  auto at = [&](int j) {
    auto [it, fresh] = local.emplace(j, static_cast<int>(column.size()));
    if (fresh) column.push_back(j);
    return it->second;
  };
  double scale = 0.0;
  for (double v : qv) scale = std::max(scale, std::fabs(v));
  if (scale == 0.0) return true;
  std::vector<std::tuple<int, int, double>> entries;
  entries.reserve(qv.size());
  for (std::size_t t = 0; t < qv.size(); ++t)
    if (qv[t] != 0.0) entries.emplace_back(at(qi[t]), at(qj[t]), qv[t]);
  const int n = static_cast<int>(column.size());
  SparseBlock b;
  b.diag.assign(n, 0.0);
  b.rows.assign(n, Row());
  for (const auto &[a, c, v] : entries) {
    if (a == c) {
      b.diag[a] += v;
    } else {
      b.rows[a].emplace_back(c, 0.5 * v);
      b.rows[c].emplace_back(a, 0.5 * v);
    }
  }
  for (Row &r : b.rows) sum_repeats(r);
  // A negative pivot and a zero one's remaining entries are judged as the
  // convexity test judges them, against the largest entry; whether a
  // pivot is zero, against its own column's diagonal as written (the
  // elimination only lowers it): 1e-4 x^2 beside 1e6 y^2 is curvature, and
  // dropping it would let x run off along the row.
  const double tol = 1e-9 * scale, offtol = 1e-7 * scale;
  const std::vector<double> own = b.diag;
  std::vector<char> gone(n, 0);
  using Item = std::pair<std::size_t, int>;  // (degree, variable)
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> order;
  for (int v = 0; v < n; ++v) order.emplace(b.rows[v].size(), v);
  Row merged;
  while (!order.empty()) {
    const auto [deg, v] = order.top();
    order.pop();
    if (gone[v] || deg != b.rows[v].size()) continue;  // an outdated degree
    gone[v] = 1;
    const double p = b.diag[v];
    const Row nb = std::move(b.rows[v]);
    b.rows[v] = Row();
    if (p < -tol) return false;
    if (p <= kZeroPivot * own[v] || own[v] <= 0.0) {
      for (const auto &[u, x] : nb)
        if (std::fabs(x) > offtol) return false;
      for (const auto &[u, x] : nb) {
        Row &r = b.rows[u];
        r.erase(std::lower_bound(r.begin(), r.end(), std::pair<int, double>(v, -HUGE_VAL)));
        order.emplace(r.size(), u);
      }
      continue;
    }
    const double root = std::sqrt(p);
    FactorRow f;
    f.reserve(nb.size() + 1);
    f.emplace_back(column[v], root);
    for (const auto &[u, xu] : nb) f.emplace_back(column[u], xu / root);
    rows.push_back(std::move(f));
    for (const auto &[u, xu] : nb) {
      const double g = xu / p;
      b.diag[u] -= g * xu;
      schur_row(b.rows[u], nb, u, v, g, merged);
      order.emplace(b.rows[u].size(), u);
    }
  }
  return true;
}

}  // namespace vrx
