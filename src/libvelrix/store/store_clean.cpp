// In-place compaction of term lists (VRXclean2, VRXclean3) and the shared
// merge of quadratic triples.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "store/model.hpp"

namespace vrx {

namespace {

// Sorts [first, last) stably by merging its ascending runs pairwise: a
// product's terms come in a run or two (a matrix's row and its column).
template <class It, class Less>
void sort_runs(It first, It last, Less less) {
  std::vector<It> runs{first};
  for (It it = first; it != last; ++it)
    if (it + 1 != last && less(*(it + 1), *it)) runs.push_back(it + 1);
  runs.push_back(last);
  while (runs.size() > 2) {
    std::vector<It> next{runs[0]};
    for (std::size_t r = 0; r + 2 < runs.size(); r += 2) {
      std::inplace_merge(runs[r], runs[r + 1], runs[r + 2], less);
      next.push_back(runs[r + 2]);
    }
    if (runs.size() % 2 == 0) next.push_back(runs.back());
    runs.swap(next);
  }
}

}  // namespace

// Merges triples naming one product ((i,j) and (j,i) alike) into the first
// occurrence, summing coefficients in their order, and drops those that sum
// to zero.  Terms are placed by their lower index (a stable counting sort)
// and, within one, by the higher (its ascending runs merged), so that a dense
// matrix of millions of terms merges in a few linear passes.
void merge_qterms(std::vector<QTerm> &t) {
  const std::size_t n = t.size();
  if (n == 0) return;
  auto lo = [&t](std::size_t k) { return std::min(t[k].row, t[k].col); };
  auto hi = [&t](std::size_t k) { return std::max(t[k].row, t[k].col); };
  // products strictly increasing in (lo, hi): nothing to merge
  bool increasing = true;
  for (std::size_t k = 1; k < n && increasing; ++k)
    increasing = lo(k - 1) < lo(k) || (lo(k - 1) == lo(k) && hi(k - 1) < hi(k));
  if (!increasing) {
    std::vector<std::uint32_t> order(n);  // term numbers by (lo, then hi, then k)
    Index bottom = lo(0), top = lo(0);
    for (std::size_t k = 0; k < n; ++k) bottom = std::min(bottom, lo(k)), top = std::max(top, lo(k));
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(top) - bottom) + 1;
    auto by_hi = [&](std::uint32_t x, std::uint32_t y) { return hi(x) < hi(y); };
    if (span <= 4 * static_cast<std::uint64_t>(n) + 1024) {
      std::vector<std::size_t> start(span + 1, 0);
      for (std::size_t k = 0; k < n; ++k) ++start[static_cast<std::size_t>(lo(k) - bottom) + 1];
      for (std::size_t a = 0; a < span; ++a) start[a + 1] += start[a];
      std::vector<std::size_t> fill(start.begin(), start.end() - 1);
      for (std::size_t k = 0; k < n; ++k)
        order[fill[static_cast<std::size_t>(lo(k) - bottom)]++] = static_cast<std::uint32_t>(k);
      for (std::size_t a = 0; a < span; ++a) {
        const auto first = order.begin() + static_cast<std::ptrdiff_t>(start[a]);
        const auto last = order.begin() + static_cast<std::ptrdiff_t>(start[a + 1]);
        sort_runs(first, last, by_hi);
      }
    } else {  // indices spread far apart (any int may come through VRXclean3)
      for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(k);
      std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        return lo(x) != lo(y) ? lo(x) < lo(y) : hi(x) < hi(y);
      });
    }
    // each run of one product summed into its first term (the lowest k, as
    // the sorts were stable), in the order of k; the others marked gone
    std::vector<char> gone(n, 0);
    for (std::size_t r = 0; r < n;) {
      std::size_t e = r + 1;
      while (e < n && lo(order[e]) == lo(order[r]) && hi(order[e]) == hi(order[r])) ++e;
      for (std::size_t q = r + 1; q < e; ++q) t[order[r]].val += t[order[q]].val, gone[order[q]] = 1;
      r = e;
    }
    std::size_t w = 0;
    for (std::size_t k = 0; k < n; ++k)
      if (!gone[k]) t[w++] = t[k];
    t.resize(w);
  }
  std::size_t w = 0;
  for (const QTerm &q : t)
    if (q.val != 0.0) t[w++] = q;
  t.resize(w);
}

}  // namespace vrx

extern "C" {

namespace {
int clean2(int *lenP, int *ind, double *val);
int clean3(int *lenP, int *ind0, int *ind1, double *val);
}  // namespace

VRX_API int VRXclean2(int *lenP, int *ind, double *val) {
  return vrx::guard([&]() -> int {
    try {
      return clean2(lenP, ind, val);
    } catch (const std::bad_alloc &) {
      return VRX_ERROR_OUT_OF_MEMORY;
    }
  });
}

VRX_API int VRXclean3(int *lenP, int *ind0, int *ind1, double *val) {
  return vrx::guard([&]() -> int {
    try {
      return clean3(lenP, ind0, ind1, val);
    } catch (const std::bad_alloc &) {
      return VRX_ERROR_OUT_OF_MEMORY;
    }
  });
}

}  // extern "C"

namespace {

int clean2(int *lenP, int *ind, double *val) {
  if (!lenP) return VRX_ERROR_NULL_ARGUMENT;
  const int n = *lenP;
  if (n < 0) return VRX_ERROR_INVALID_ARGUMENT;
  if (n == 0) return 0;
  if (!ind || !val) return VRX_ERROR_NULL_ARGUMENT;
  std::unordered_map<int, int> first;
  first.reserve(static_cast<std::size_t>(n) * 2);
  int out = 0;
  for (int k = 0; k < n; ++k) {
    auto [it, fresh] = first.emplace(ind[k], out);
    if (fresh) {
      ind[out] = ind[k];
      val[out++] = val[k];
    } else {
      val[it->second] += val[k];
    }
  }
  int w = 0;
  for (int k = 0; k < out; ++k)
    if (val[k] != 0.0) ind[w] = ind[k], val[w++] = val[k];
  *lenP = w;
  return 0;
}

int clean3(int *lenP, int *ind0, int *ind1, double *val) {
  if (!lenP) return VRX_ERROR_NULL_ARGUMENT;
  const int n = *lenP;
  if (n < 0) return VRX_ERROR_INVALID_ARGUMENT;
  if (n == 0) return 0;
  if (!ind0 || !ind1 || !val) return VRX_ERROR_NULL_ARGUMENT;
  std::vector<vrx::QTerm> t(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) t[k] = vrx::QTerm{ind0[k], ind1[k], val[k]};
  vrx::merge_qterms(t);
  for (std::size_t k = 0; k < t.size(); ++k)
    ind0[k] = t[k].row, ind1[k] = t[k].col, val[k] = t[k].val;
  *lenP = static_cast<int>(t.size());
  return 0;
}

}  // namespace
