// The sparse elimination of the semi-definiteness test (solve/qrows/psd.hpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace vrx {

// A block, or the rows an elimination has left, goes dense once its entries
// pass this share of its square, if that square has at most kDenseMax rows
// (a dense array of 512 MB).
constexpr double kDenseShare = 0.2;
constexpr int kDenseMax = 8192;

// One connected block: its diagonal and, per variable, its off-diagonal
// entries (both halves of the symmetric pattern) sorted by column.
struct SparseBlock {
  std::vector<double> diag;
  std::vector<std::vector<std::pair<int, double>>> rows;
};

// A sparse row or column as (index, value) pairs: sorted by index, the
// values of a repeated index summed into one.
inline void sum_repeats(std::vector<std::pair<int, double>> &r) {
  std::sort(r.begin(), r.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
  std::size_t w = 0;
  for (std::size_t t = 0; t < r.size(); ++t) {
    if (w > 0 && r[w - 1].first == r[t].first) r[w - 1].second += r[t].second;
    else r[w++] = r[t];
  }
  r.resize(w);
}

// Row u of the Schur complement once v is eliminated: r (u's row, sorted)
// less f times the pivot's row nb (sorted; u's own entry in it skipped),
// v's entry dropped.  `merged` is scratch.
inline void schur_row(std::vector<std::pair<int, double>> &r, const std::vector<std::pair<int, double>> &nb, int u,
                      int v, double f, std::vector<std::pair<int, double>> &merged) {
  merged.clear();
  auto it = r.begin();
  for (const auto &[w, xw] : nb) {
    if (w == u) continue;
    for (; it != r.end() && it->first < w; ++it)
      if (it->first != v) merged.push_back(*it);
    if (it != r.end() && it->first == w) {
      merged.emplace_back(w, it->second - f * xw);
      ++it;
    } else {
      merged.emplace_back(w, -f * xw);
    }
  }
  for (; it != r.end(); ++it)
    if (it->first != v) merged.push_back(*it);
  r.swap(merged);
}

// Whether the block is positive semi-definite under the rule of psd.hpp:
// eliminated in minimum-degree order (ties to the lower number), rows kept
// as sorted arrays; once the remaining rows fill past a fifth of their square
// (and that square fits in memory), the rest goes to the dense elimination.
// `definite` (if given) tells whether every pivot passed tol.
bool sparse_is_psd(SparseBlock b, double tol, double offtol, bool *definite = nullptr);

}  // namespace vrx
