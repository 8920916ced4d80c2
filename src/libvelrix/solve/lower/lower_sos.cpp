// SOS constraints as binaries and big-M rows.
//
// SOS1 (at most one member non-zero): one binary z_k per member and
//   x_k <= u_k z_k   (when u_k > 0),   x_k >= l_k z_k   (when l_k < 0),
//   sum z_k <= 1.
// SOS2 (at most two members non-zero, adjacent in weight order): one binary
// y_s per segment s between members s and s+1, member k active with the
// segments on either side of it:
//   x_k <= u_k (y_{k-1} + y_k),   x_k >= l_k (y_{k-1} + y_k),   sum y_s <= 1.
// The big-M values are the members' bounds, so a member that can move away
// from zero without a finite bound on that side cannot be written this way.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "solve/lower/lowered.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Links member column x to the sum of the given binaries.
void link(Lowered &m, int x, const std::vector<int> &bins) {
  const double lo = m.lower[x], up = m.upper[x];
  std::vector<int> idx{x};
  idx.insert(idx.end(), bins.begin(), bins.end());
  if (up > 0.0) {
    std::vector<double> val(idx.size(), -up);
    val[0] = 1.0;
    m.add_row(-kInf, 0.0, idx, val);
  }
  if (lo < 0.0) {
    std::vector<double> val(idx.size(), -lo);
    val[0] = 1.0;
    m.add_row(0.0, kInf, idx, val);
  }
}

}  // namespace

EngineError lower_sos(const SolveProblem &p, Lowered &m) {
  for (size_t s = 0; s < p.sos.size(); ++s) {
    const SolveSOS &set = p.sos[s];
    const std::string name = "SOS constraint " + std::to_string(s);
    if (set.type != 1 && set.type != 2)
      return {VRX_ERROR_INVALID_ARGUMENT, name + " has type " + std::to_string(set.type) + "; types are 1 and 2"};
    if (set.weight.size() != set.index.size())
      return {VRX_ERROR_INVALID_ARGUMENT, name + " has a weight count that differs from its member count"};
    for (int j : set.index)
      if (j < 0 || j >= m.orig_cols) return {VRX_ERROR_INDEX_OUT_OF_RANGE, name + " refers to an unknown column"};
    for (double w : set.weight)
      if (std::isnan(w)) return {VRX_ERROR_INVALID_ARGUMENT, name + " has an undefined weight"};

    // members in weight order
    std::vector<int> order(set.index.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return set.weight[a] < set.weight[b]; });
    std::vector<int> cols;
    for (int k : order) cols.push_back(set.index[k]);
    for (size_t k = 1; k < cols.size(); ++k)
      if (std::find(cols.begin(), cols.begin() + k, cols[k]) != cols.begin() + k)
        return {VRX_ERROR_DUPLICATES, name + " lists column " + std::to_string(cols[k]) + " twice"};

    const size_t n = cols.size();
    if (n <= static_cast<size_t>(set.type)) continue;  // restricts nothing

    for (int x : cols) {
      if (m.upper[x] > 0.0 && m.upper[x] == kInf)
        return {VRX_ERROR_NOT_SUPPORTED, name + ": member column " + std::to_string(x) +
                                             " has an infinite upper bound; SOS members need finite bounds"};
      if (m.lower[x] < 0.0 && m.lower[x] == -kInf)
        return {VRX_ERROR_NOT_SUPPORTED, name + ": member column " + std::to_string(x) +
                                             " has an infinite lower bound; SOS members need finite bounds"};
    }

    std::vector<int> bins;
    const size_t nbins = set.type == 1 ? n : n - 1;
    for (size_t b = 0; b < nbins; ++b) bins.push_back(m.add_col(0.0, 0.0, 1.0, true));
    for (size_t k = 0; k < n; ++k) {
      if (set.type == 1) {
        link(m, cols[k], {bins[k]});
      } else {
        std::vector<int> around;
        if (k > 0) around.push_back(bins[k - 1]);
        if (k < n - 1) around.push_back(bins[k]);
        link(m, cols[k], around);
      }
    }
    m.add_row(-kInf, 1.0, bins, std::vector<double>(bins.size(), 1.0));
  }
  return {};
}

}  // namespace vrx
