// The sparse elimination of the semi-definiteness test (solve/quadratic/psd.hpp).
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

// Whether the block is positive semi-definite under the rule of psd.hpp:
// eliminated in minimum-degree order (ties to the lower number), rows kept
// as sorted arrays; once the remaining rows fill past a fifth of their square
// (and that square fits in memory), the rest goes to the dense elimination.
// `definite` (if given) tells whether every pivot passed tol.
bool sparse_is_psd(SparseBlock b, double tol, double offtol, bool *definite = nullptr);

}  // namespace vrx
