// Row entries too small for HiGHS to keep (solve/highs/tiny_terms.hpp).
#include "solve/highs/tiny_terms.hpp"

#include <algorithm>
#include <cmath>

#include "solve/check/highs_values.hpp"

namespace vrx {

// Builds a copy of the rows without the terms of magnitude at most floor that can be bounded, and
// widens each row's sides to make up for them. A first scan returns an empty result when no such
// term exists. Otherwise each row's entries are either copied in order or taken off the sides
// using their column's bounds. Only finite sides move; an infinite one stays infinite.
TinyTerms tiny_terms(const Lowered &m, double floor) {
  TinyTerms t;
  const std::size_t entries = m.num_entries();
  const double *val = m.row_value();
  const int *idx = m.row_index();
  const auto tiny = [floor](double v) { return v != 0.0 && std::fabs(v) <= floor; };
  if (std::none_of(val, val + entries, tiny)) return t;
  t.any = true;
  const int rows = m.num_rows();
  const double *cl = m.col_lower(), *cu = m.col_upper();
  const bool typed = m.integrality.size() >= static_cast<std::size_t>(m.num_cols());
  t.lower.assign(m.row_lower(), m.row_lower() + rows);
  t.upper.assign(m.row_upper(), m.row_upper() + rows);
  t.start.reserve(static_cast<std::size_t>(rows) + 1);
  t.start.push_back(0);
  t.index.reserve(entries);
  t.value.reserve(entries);
  for (int i = 0; i < rows; ++i) {
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const int j = idx[k];
      double lo = cl[j], up = cu[j];
      if (typed && highs_values::semi(m.integrality[j])) lo = std::min(lo, 0.0), up = std::max(up, 0.0);
      // Both bounds must be finite, since the term's range would otherwise be unbounded and its
      // products useless as a shift.
      if (!tiny(val[k]) || is_infinite(lo) || is_infinite(up)) {
        t.kept += tiny(val[k]);
        t.index.push_back(j);
        t.value.push_back(val[k]);
        continue;
      }
      // lo_i <= a x_j + rest <= up_i holds only where the rest lies within
      // the sides less the term's least and largest value
      const double least = std::min(val[k] * lo, val[k] * up), most = std::max(val[k] * lo, val[k] * up);
      // The lower side gives up the largest value and the upper side the least, so the row only
      // widens: 1e-10 x with x in [0, 1000] lowers a lower side by 1e-7 and leaves the upper as it
      // is.
      if (!is_infinite(t.lower[i])) t.lower[i] -= most;
      if (!is_infinite(t.upper[i])) t.upper[i] -= least;
      ++t.moved;
    }
    // Pushed even for a row that lost every entry, so start keeps one element per row and a
    // closing one.
    t.start.push_back(static_cast<int>(t.index.size()));
  }
  return t;
}

}  // namespace vrx
