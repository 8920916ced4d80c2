// The quadratic objective as the Hessian HiGHS takes, and its convexity test.
//
// Terms (i, j, v) mean v * x_i * x_j.  HiGHS minimizes c'x + 0.5 x'Hx with H
// given by its lower triangle, so (sense applied) a diagonal term adds 2v to
// H_ii and an off-diagonal one adds v to H_ij and H_ji.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/qrows/psd.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

EngineError lower_quadratic(const SolveProblem &p, Lowered &m, double psd_tol,
                            const std::function<void()> &built) {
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
  // straight into the Hessian's arrays: rows by column, then each column
  // sorted by row unless it is already, repeats summed, zeros dropped
  m.qstart.assign(static_cast<std::size_t>(n) + 1, 0);
  m.qindex.assign(nq, 0);
  m.qvalue.assign(nq, 0.0);
  {
    std::vector<std::size_t> fill(at.begin(), at.end() - 1);
    for (size_t k = 0; k < nq; ++k) {
      const int i = p.qrow[k], j = p.qcol[k];
      const std::size_t to = fill[std::min(i, j)]++;
      m.qindex[to] = std::max(i, j);
      m.qvalue[to] = m.sense * p.qval[k] * (i == j ? 2.0 : 1.0);
    }
  }
  std::vector<std::pair<int, double>> seg;
  std::size_t w = 0;
  for (int j = 0; j < ncols; ++j) {
    const std::size_t first = at[j], last = at[j + 1];
    if (!std::is_sorted(m.qindex.begin() + static_cast<std::ptrdiff_t>(first),
                        m.qindex.begin() + static_cast<std::ptrdiff_t>(last))) {
      seg.clear();
      for (std::size_t k = first; k < last; ++k) seg.emplace_back(m.qindex[k], m.qvalue[k]);
      std::stable_sort(seg.begin(), seg.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
      for (std::size_t k = first; k < last; ++k) m.qindex[k] = seg[k - first].first, m.qvalue[k] = seg[k - first].second;
    }
    m.qstart[j] = static_cast<int>(w);
    for (std::size_t k = first; k < last;) {
      const int row = m.qindex[k];
      double v = 0.0;
      for (; k < last && m.qindex[k] == row; ++k) v += m.qvalue[k];
      if (v != 0.0) m.qindex[w] = row, m.qvalue[w++] = v;
    }
  }
  for (int j = ncols; j <= n; ++j) m.qstart[j] = static_cast<int>(w);
  m.qindex.resize(w);
  m.qvalue.resize(w);
  if (w == 0) {
    m.qstart.clear(), m.qindex.clear(), m.qvalue.clear();
    return {};
  }

  if (built) built();
  std::vector<char> definite;
  bool convex;
  double shift = 0.0;
  // PSDTol bounds the eigenvalue of the user's Q; the Hessian is twice it
  auto test = [&](std::vector<char> &marks, double &by) {
    marks.assign(static_cast<std::size_t>(n), 0);
    by = 0.0;
    if (is_psd_lower(n, m.qstart.data(), m.qindex.data(), m.qvalue.data(), &marks)) return true;
    by = least_psd_shift(n, m.qstart, m.qindex, m.qvalue, 2.0 * psd_tol, &marks);
    return by > 0.0;
  };
  if (p.qtest) {
    // one test per call (and none where the caller kept a pass)
    std::lock_guard hold(p.qtest->mu);
    if (!p.qtest->done) {
      p.qtest->convex = test(p.qtest->definite, p.qtest->shift);
      p.qtest->done = true;
    }
    convex = p.qtest->convex;
    definite = p.qtest->definite;
    shift = p.qtest->shift;
  } else {
    convex = test(definite, shift);
  }
  if (!convex) {
    m.qstart.clear(), m.qindex.clear(), m.qvalue.clear();
    return {VRX_ERROR_Q_NOT_PSD,
            std::string(kQNotPsdText) +
                (m.sense == 1 ? ": objective Q matrix is not positive semi-definite"
                              : ": objective Q matrix is not negative semi-definite for a maximization") +
                " (beyond PSDTol): non-convex quadratic objectives are not supported"};
  }
  m.qshift_cols.clear();
  m.qshift_reach = 0.0;
  if (shift > 0.0) {
    // the raise costs the bound sum x_j^2 over the raised columns: where a
    // column with an entry lacks a bound, the columns with bounds are raised
    // alone if that makes Q pass within PSDTol too, so that the bound stays
    std::vector<char> bounded(static_cast<std::size_t>(n), 1), has(static_cast<std::size_t>(n), 0);
    for (const Lowered::Capped &c : m.capped) bounded[c.col] = 0;  // its bound here is a cap, no bound
    bool all_bounded = true;
    for (int j = 0; j < n; ++j) {
      for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k) has[j] = has[m.qindex[k]] = 1;
      if (!(std::fabs(m.col_lower()[j]) < 1e20) || !(std::fabs(m.col_upper()[j]) < 1e20)) bounded[j] = 0;
    }
    for (int j = 0; j < n; ++j) all_bounded = all_bounded && (!has[j] || bounded[j]);
    std::vector<char> marks;
    const double by =
        all_bounded ? 0.0 : least_psd_shift(n, m.qstart, m.qindex, m.qvalue, 2.0 * psd_tol, &marks, &bounded);
    const std::vector<char> *only = by > 0.0 ? &bounded : nullptr;
    if (by > 0.0) shift = by, definite = std::move(marks);
    shift_diagonal(n, m.qstart, m.qindex, m.qvalue, shift, only);
    for (int j = 0; j < n; ++j) {
      if (!has[j] || (only && !bounded[j])) continue;
      m.qshift_cols.push_back(j);
      const double lo = m.col_lower()[j], up = m.col_upper()[j];
      m.qshift_reach += bounded[j] ? std::max(lo * lo, up * up) : std::numeric_limits<double>::infinity();
    }
  }
  m.qshift = shift;
  m.qdefinite = std::move(definite);
  return {};
}

}  // namespace vrx
