// Columns and rows removed since a kept instance's last solve: found by
// walking the held problem and the new one side by side, and deleted from
// the instance, so that HiGHS keeps the basis of what stays.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "solve/highs/warm_held.hpp"

namespace vrx {

namespace {

// Whether held column i and m's column j agree in everything: cost (the
// problem's own sense, as HiGHS holds it), bounds, type and the entries in
// the held rows.
bool same_column(const Held &held, HighsInt i, const Lowered &m, const ByColumns &mine, int j) {
  const int type = m.has_integers ? m.integrality[j] : kHighsVarTypeContinuous;
  if (held.cost[i] != m.sense * m.cost_of(j) || !same_bound(held.lower[i], m.col_lower()[j]) ||
      !same_bound(held.upper[i], m.col_upper()[j]) || held.integrality[i] != type)
    return false;
  const HighsInt a = held.start[i], len = held.start[i + 1] - a, b = mine.start[j];
  return mine.end_below(j, held.rows) - b == len &&
         std::equal(held.index.begin() + a, held.index.begin() + a + len, mine.row.begin() + b) &&
         std::equal(held.value.begin() + a, held.value.begin() + a + len, mine.value.begin() + b);
}

std::uint64_t mix(std::uint64_t x) {  // splitmix64's finaliser
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t entry_key(HighsInt col, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return mix(bits ^ mix(static_cast<std::uint64_t>(col) + 1));
}

// A key of each row's entries in the held columns, whatever their order:
// equal rows have equal keys (unequal ones almost never do, and a wrong
// match costs only the basis).
struct RowKeys {
  std::vector<std::uint64_t> key;
  std::vector<HighsInt> count;
};

RowKeys held_row_keys(const Held &held) {
  RowKeys k{std::vector<std::uint64_t>(held.rows, 0), std::vector<HighsInt>(held.rows, 0)};
  for (HighsInt j = 0; j < held.cols; ++j)
    for (HighsInt e = held.start[j]; e < held.start[j + 1]; ++e) {
      k.key[held.index[e]] += entry_key(j, held.value[e]);
      ++k.count[held.index[e]];
    }
  return k;
}

RowKeys my_row_keys(const Lowered &m, HighsInt cols) {
  const int rows = m.num_rows();
  RowKeys k{std::vector<std::uint64_t>(rows, 0), std::vector<HighsInt>(rows, 0)};
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < rows; ++i)
    for (int e = m.start[i]; e < m.start[i + 1]; ++e)
      if (idx[e] < cols) {
        k.key[i] += entry_key(idx[e], val[e]);
        ++k.count[i];
      }
  return k;
}

// Marks `surplus` held elements for deletion: each one that does not match
// the next of m's, in order, while deletions remain; those left over at the
// end are the last ones.
template <class Same>
std::vector<HighsInt> unmatched(HighsInt held, int mine, Same same) {
  std::vector<HighsInt> mask(held, 0);
  HighsInt surplus = held - mine;
  int j = 0;
  for (HighsInt i = 0; i < held; ++i) {
    if (surplus > 0 && (j >= mine || !same(i, j))) {
      mask[i] = 1;
      --surplus;
    } else {
      ++j;
    }
  }
  return mask;
}

}  // namespace

bool delete_removed(void *h, const Lowered &m, const Held &held, const ByColumns &mine) {
  const int n = m.num_cols(), rows = m.num_rows();
  if (n < held.cols && rows >= held.rows) {
    std::vector<HighsInt> mask =
        unmatched(held.cols, n, [&](HighsInt i, int j) { return same_column(held, i, m, mine, j); });
    return Highs_deleteColsByMask(h, mask.data()) != kHighsStatusError;
  }
  if (rows < held.rows && n >= held.cols) {
    const RowKeys a = held_row_keys(held), b = my_row_keys(m, held.cols);
    const double *lo = m.row_lower(), *up = m.row_upper();
    std::vector<HighsInt> mask = unmatched(held.rows, rows, [&](HighsInt i, int j) {
      return a.key[i] == b.key[j] && a.count[i] == b.count[j] && same_bound(held.rlower[i], lo[j]) &&
             same_bound(held.rupper[i], up[j]);
    });
    return Highs_deleteRowsByMask(h, mask.data()) != kHighsStatusError;
  }
  return false;
}

}  // namespace vrx
