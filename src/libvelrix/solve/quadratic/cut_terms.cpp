// Cut coefficients too small for HiGHS to keep (solve/quadratic/cut_terms.hpp).
#include "solve/quadratic/cut_terms.hpp"

#include <algorithm>
#include <cmath>

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

// The most a row is scaled by: a term smaller than the floor by more than
// this is taken for rounding in the cut's arithmetic.
constexpr double kCutScaleMost = 1e6;
// The largest term a scaled cut may have.
constexpr double kCutLargestMost = 1e6;

}  // namespace

std::vector<double> keep_cut_terms(const Lowered &m, std::vector<double> &up, const std::vector<double> &lo,
                                   std::vector<int> &start, std::vector<int> &index, std::vector<double> &value) {
  const double *cl = m.col_lower(), *cu = m.col_upper();
  // the bound of column j at which v x_j is least (the hull of zero and the
  // range for a semi-continuous column)
  const auto least_at = [&](int j, double v) {
    double at = v > 0.0 ? cl[j] : cu[j];
    if (j < static_cast<int>(m.integrality.size()) && (m.integrality[j] == kHighsVarTypeSemiContinuous ||
                                                       m.integrality[j] == kHighsVarTypeSemiInteger))
      at = v > 0.0 ? std::min(at, 0.0) : std::max(at, 0.0);
    return at;
  };
  std::vector<int> out_start{0}, out_index;
  std::vector<double> out_value, factor;
  for (std::size_t r = 0; r + 1 < start.size(); ++r) {
    double smallest = kCutTermFloor, largest = 0.0;
    for (int k = start[r]; k < start[r + 1]; ++k)
      if (value[k] != 0.0) {
        smallest = std::min(smallest, std::fabs(value[k]));
        largest = std::max(largest, std::fabs(value[k]));
      }
    const bool open_below = is_infinite(lo[r]) && std::isfinite(up[r]);
    // nor may the scaling make the cut's largest term exceed kCutLargestMost
    // (HiGHS's MIP search has looped without end on masters with such rows)
    const double most = std::min(kCutScaleMost, kCutLargestMost / std::max(largest, kCutTermFloor));
    const bool scale = open_below && smallest < kCutTermFloor && smallest * most >= kCutTermFloor;
    const double f = scale ? kCutTermFloor / smallest : 1.0;
    for (int k = start[r]; k < start[r + 1]; ++k) {
      const int j = index[k];
      const double v = value[k] * f;
      if (open_below && std::fabs(v) < kCutTermFloor && j < m.num_cols()) {
        // too small even so: v x_j is at least v at one of the column's bounds
        if (const double at = least_at(j, v); std::isfinite(at)) {
          up[r] -= v * at / f;
          continue;
        }
      }
      out_index.push_back(j), out_value.push_back(v);
    }
    up[r] *= f;
    factor.push_back(f);
    out_start.push_back(static_cast<int>(out_index.size()));
  }
  start = std::move(out_start);
  index = std::move(out_index);
  value = std::move(out_value);
  return factor;
}

}  // namespace vrx
