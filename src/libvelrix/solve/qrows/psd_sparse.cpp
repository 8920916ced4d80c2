#include "solve/qrows/psd_sparse.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <queue>

#include "solve/qrows/psd_dense.hpp"

namespace vrx {

namespace {

using Row = std::vector<std::pair<int, double>>;

// The rows still in the elimination, as a dense lower triangle.
bool finish_dense(const SparseBlock &b, const std::vector<char> &gone, double tol, double offtol, bool *definite) {
  const int n = static_cast<int>(b.diag.size());
  std::vector<int> at(n, -1);
  int k = 0;
  for (int v = 0; v < n; ++v)
    if (!gone[v]) at[v] = k++;
  std::vector<double> a(static_cast<std::size_t>(k) * k, 0.0);
  for (int v = 0; v < n; ++v) {
    if (gone[v]) continue;
    const std::size_t c = static_cast<std::size_t>(at[v]);
    a[c * k + c] = b.diag[v];
    for (const auto &[u, x] : b.rows[v])
      if (at[u] > at[v]) a[c * k + at[u]] = x;
  }
  bool all = true;
  const bool psd = dense_is_psd(a.data(), k, tol, offtol, &all);
  if (definite) *definite = *definite && all;
  return psd;
}

}  // namespace

bool sparse_is_psd(SparseBlock b, double tol, double offtol, bool *definite) {
  if (definite) *definite = true;
  const int n = static_cast<int>(b.diag.size());
  std::vector<char> gone(n, 0);
  std::size_t entries = 0;  // off-diagonal entries of the rows left
  using Item = std::pair<std::size_t, int>;  // (degree, variable)
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> order;
  for (int v = 0; v < n; ++v) entries += b.rows[v].size(), order.emplace(b.rows[v].size(), v);
  int left = n;
  Row merged;
  while (!order.empty()) {
    const auto [deg, v] = order.top();
    order.pop();
    if (gone[v] || deg != b.rows[v].size()) continue;  // an outdated degree
    if (left <= kDenseMax && left > 1 &&
        static_cast<double>(entries) > kDenseShare * left * static_cast<double>(left - 1))
      return finish_dense(b, gone, tol, offtol, definite);
    gone[v] = 1;
    --left;
    const double p = b.diag[v];
    const Row nb = std::move(b.rows[v]);
    b.rows[v] = Row();
    entries -= nb.size();
    if (p < -tol) return false;
    if (p <= tol) {
      if (definite) *definite = false;
      // a zero pivot: its row must be zero as well; it is not eliminated
      for (const auto &[u, x] : nb)
        if (std::fabs(x) > offtol) return false;
      for (const auto &[u, x] : nb) {
        Row &r = b.rows[u];
        r.erase(std::lower_bound(r.begin(), r.end(), std::pair<int, double>(v, -HUGE_VAL)));
        --entries;
        order.emplace(r.size(), u);
      }
      continue;
    }
    for (const auto &[u, xu] : nb) {
      const double f = xu / p;
      b.diag[u] -= f * xu;
      Row &r = b.rows[u];
      const std::size_t before = r.size();
      schur_row(r, nb, u, v, f, merged);
      entries += r.size();
      entries -= before;
      order.emplace(r.size(), u);
    }
  }
  return true;
}

}  // namespace vrx
