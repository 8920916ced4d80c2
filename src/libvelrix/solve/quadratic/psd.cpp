/*
 * Decides whether a sparse symmetric matrix is positive semi-definite within tolerances scaled to
 * its largest absolute value. All-zero and diagonal input is settled directly; otherwise is_psd
 * numbers the variables with nonzero entries, joins linked ones by union-find and spreads the
 * entries into row maps per block. Blocks of one variable need only a sign check, while larger
 * ones go to block_is_psd, which stops at the first pivot or row that fails.
 */
#include "solve/quadratic/psd.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <unordered_map>
#include <vector>

namespace vrx {

namespace {

// Points visited nodes at their grandparents while climbing, so later lookups are shorter.
int find_root(std::vector<int> &parent, int v) {
  while (parent[v] != v) v = parent[v] = parent[parent[v]];
  return v;
}

// One connected block, rows as maps (full symmetric pattern), eliminated in
// minimum-degree order.
bool block_is_psd(std::vector<std::unordered_map<int, double>> a, double tol, double offtol) {
  const int n = static_cast<int>(a.size());
  std::vector<char> gone(n, 0);
  std::set<std::pair<std::size_t, int>> order;  // (off-diagonal count, vertex)
  auto degree = [&](int v) { return a[v].size() - (a[v].count(v) ? 1 : 0); };
  for (int v = 0; v < n; ++v) order.emplace(degree(v), v);
  while (!order.empty()) {
    const int v = order.begin()->second;
    order.erase(order.begin());
    gone[v] = 1;
    const auto diag = a[v].find(v);
    // A diagonal that was never stored counts as a zero pivot.
    const double p = diag == a[v].end() ? 0.0 : diag->second;
    std::vector<std::pair<int, double>> nb;
    for (const auto &[u, x] : a[v])
      if (u != v && !gone[u]) nb.emplace_back(u, x);
    if (p < -tol) return false;
    // With a zero diagonal, a nonzero x in the row gives a 2x2 minor of -x*x, so the matrix is
    // indefinite.
    if (p <= tol) {
      // a zero pivot: its row must be zero as well
      for (const auto &[u, x] : nb)
        if (std::fabs(x) > offtol) return false;
    } else {
      // Keys contain the degree, so neighbours must leave the set before fill-in changes it, or
      // stale keys would remain.
      for (const auto &[u, xu] : nb) order.erase({degree(u), u});
      for (const auto &[u, xu] : nb) {
        const double f = xu / p;
        // For rows (4, 2) and (2, 1), pivot 4 gives f = 0.5 and leaves 1 - 0.5 * 2 = 0, which
        // passes.
        for (const auto &[w, xw] : nb) a[u][w] -= f * xw;  // u == w: the diagonal
      }
    }
    for (const auto &[u, xu] : nb) {
      order.erase({degree(u), u});  // no-op when taken out above
      a[u].erase(v);
      order.emplace(degree(u), u);
    }
    a[v].clear();
  }
  return true;
}

}  // namespace

bool is_psd(const std::vector<LowerEntry> &lower) {
  double scale = 0.0;
  for (const LowerEntry &e : lower) scale = std::max(scale, std::fabs(e.val));
  // Also covers an empty list.
  if (scale == 0.0) return true;
  const double tol = 1e-9 * scale, offtol = 1e-7 * scale;

  // Diagonal (separable) matrices: entry by entry.
  bool diagonal = true;
  for (const LowerEntry &e : lower)
    if (e.col != e.row && e.val != 0.0) diagonal = false;
  if (diagonal) {
    for (const LowerEntry &e : lower)
      if (e.val < -tol) return false;
    return true;
  }

  // Blocks of variables linked by nonzero off-diagonal entries.
  std::unordered_map<int, int> local;  // variable -> dense number
  auto num = [&](int col) {
    // A variable seen before keeps its number, as emplace leaves existing keys alone.
    const auto [it, fresh] = local.emplace(col, static_cast<int>(local.size()));
    return it->second;
  };
  for (const LowerEntry &e : lower)
    if (e.val != 0.0) num(e.col), num(e.row);
  const int k = static_cast<int>(local.size());
  std::vector<int> parent(k);
  std::iota(parent.begin(), parent.end(), 0);
  for (const LowerEntry &e : lower)
    if (e.val != 0.0 && e.col != e.row)
      parent[find_root(parent, local[e.col])] = find_root(parent, local[e.row]);
  std::unordered_map<int, int> block_of;  // root -> block number
  std::vector<int> pos(k);                // position inside its block
  std::vector<std::vector<std::unordered_map<int, double>>> blocks;
  for (int v = 0; v < k; ++v) {
    const auto [it, fresh] = block_of.emplace(find_root(parent, v), static_cast<int>(blocks.size()));
    if (fresh) blocks.emplace_back();
    pos[v] = static_cast<int>(blocks[it->second].size());
    blocks[it->second].emplace_back();
  }
  for (const LowerEntry &e : lower) {
    const double v = e.val;
    if (v == 0.0) continue;
    const int a = local[e.col], b = local[e.row];
    auto &rows = blocks[block_of[find_root(parent, a)]];
    rows[pos[a]][pos[b]] += v;
    // The elimination reads whole rows, so off-diagonal entries are mirrored; a diagonal one must
    // be added once.
    if (a != b) rows[pos[b]][pos[a]] += v;
  }
  for (auto &rows : blocks) {
    if (rows.size() == 1) {
      const auto d = rows[0].find(0);
      if (d != rows[0].end() && d->second < -tol) return false;
      continue;
    }
    if (!block_is_psd(std::move(rows), tol, offtol)) return false;
  }
  return true;
}

}  // namespace vrx
