// The quadratic objective as the Hessian HiGHS takes, and its convexity test.
//
// Terms (i, j, v) mean v * x_i * x_j.  HiGHS minimizes c'x + 0.5 x'Hx with H
// given by its lower triangle, so (sense applied) a diagonal term adds 2v to
// H_ii and an off-diagonal one adds v to H_ij and H_ji.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/quadratic/psd.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

EngineError lower_quadratic(const SolveProblem &p, Lowered &m) {
  const size_t nq = p.qval.size();
  if (p.qrow.size() != nq || p.qcol.size() != nq)
    return {VRX_ERROR_INVALID_ARGUMENT, "quadratic term arrays differ in length"};
  if (nq == 0) return {};
  const int n = m.num_cols(), ncols = p.num_cols();
  // The lower triangle, (col, row) with row >= col, in column order; terms of
  // one entry are summed in the order given.  Placed by column (a stable
  // counting sort), then each column sorted by row unless it is already.
  std::vector<std::size_t> at(static_cast<std::size_t>(ncols) + 1, 0);
  for (size_t k = 0; k < nq; ++k) {
    const int i = p.qrow[k], j = p.qcol[k];
    if (i < 0 || j < 0 || i >= ncols || j >= ncols)
      return {VRX_ERROR_INDEX_OUT_OF_RANGE, "quadratic term refers to an unknown column"};
    if (!std::isfinite(p.qval[k])) return {VRX_ERROR_INVALID_ARGUMENT, "quadratic coefficient is not finite"};
    ++at[std::min(i, j) + 1];
  }
  for (int j = 0; j < ncols; ++j) at[j + 1] += at[j];
  std::vector<LowerEntry> lower(nq);
  {
    std::vector<std::size_t> fill(at.begin(), at.end() - 1);
    for (size_t k = 0; k < nq; ++k) {
      const int i = p.qrow[k], j = p.qcol[k];
      const double v = m.sense * p.qval[k] * (i == j ? 2.0 : 1.0);
      lower[fill[std::min(i, j)]++] = LowerEntry{std::min(i, j), std::max(i, j), v};
    }
  }
  auto by_row = [](const LowerEntry &a, const LowerEntry &b) { return a.row < b.row; };
  std::size_t w = 0;
  for (int j = 0; j < ncols; ++j) {
    const auto first = lower.begin() + static_cast<std::ptrdiff_t>(at[j]);
    const auto last = lower.begin() + static_cast<std::ptrdiff_t>(at[j + 1]);
    if (!std::is_sorted(first, last, by_row)) std::stable_sort(first, last, by_row);
    for (auto it = first; it != last; ++it) {
      if (w > 0 && lower[w - 1].col == it->col && lower[w - 1].row == it->row)
        lower[w - 1].val += it->val;
      else
        lower[w++] = *it;
    }
  }
  lower.resize(w);
  bool any = false;
  for (const LowerEntry &e : lower) any = any || e.val != 0.0;
  if (!any) return {};

  std::vector<char> definite;
  bool convex;
  if (p.qtest) {
    // one test per call (and none where the caller kept a pass)
    std::lock_guard hold(p.qtest->mu);
    if (!p.qtest->done) {
      p.qtest->definite.assign(static_cast<std::size_t>(n), 0);
      p.qtest->convex = is_psd(lower, &p.qtest->definite);
      p.qtest->done = true;
    }
    convex = p.qtest->convex;
    definite = p.qtest->definite;
  } else {
    definite.assign(static_cast<std::size_t>(n), 0);
    convex = is_psd(lower, &definite);
  }
  if (!convex)
    return {VRX_ERROR_NOT_SUPPORTED,
            m.sense == 1 ? "objective Q matrix is not positive semi-definite: "
                           "non-convex quadratic objectives are not supported"
                         : "objective Q matrix is not negative semi-definite for a "
                           "maximization: non-concave quadratic objectives are not supported"};

  m.qdefinite = std::move(definite);
  m.qstart.assign(n + 1, 0);
  m.qindex.clear();
  m.qvalue.clear();
  for (const LowerEntry &e : lower) {
    if (e.val == 0.0) continue;
    m.qindex.push_back(e.row);
    m.qvalue.push_back(e.val);
    ++m.qstart[e.col + 1];
  }
  for (int j = 0; j < n; ++j) m.qstart[j + 1] += m.qstart[j];
  return {};
}

}  // namespace vrx
