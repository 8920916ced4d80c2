// The measures of a point of a conic program (residuals.hpp).
#include "solve/conic/residuals.hpp"

#include <algorithm>
#include <cmath>


namespace vrx::conic {

namespace {

// An empty vector gives 0, which is how a P without entries ends with pmax 0 in residuals_at.
double inf_norm(const std::vector<double> &v) {
  double t = 0.0;
  for (double x : v) t = std::max(t, std::abs(x));
  return t;
}

}  // namespace

// The length is taken from x, so y must be at least as long.
double dot(const std::vector<double> &x, const std::vector<double> &y) {
  double t = 0.0;
  for (size_t i = 0; i < x.size(); ++i) t += x[i] * y[i];
  return t;
}

// Each stored off-diagonal entry acts twice, once for itself and once for its mirror below the
// diagonal. With columns (2) and (1, 3) and x = (1, 2), y gains (2 + 2, 6 + 1) = (4, 7).
void sym_multiply_add(const Csc &P, const double *x, double *y) {
  for (int j = 0; j < P.cols; ++j) {
    double yj = 0.0;
    for (std::int64_t p = P.start[j]; p < P.start[j + 1]; ++p) {
      const int i = P.index[p];
      y[i] += P.value[p] * x[j];
      // The diagonal has no mirror; without this test it would count twice.
      if (i != j) yj += P.value[p] * x[i];
    }
    y[j] += yj;
  }
}

void multiply_add(const Csc &A, const double *x, double *y) {
  for (int j = 0; j < A.cols; ++j) {
    const double xj = x[j];
    if (xj != 0.0)
      for (std::int64_t p = A.start[j]; p < A.start[j + 1]; ++p) y[A.index[p]] += A.value[p] * xj;
  }
}

void multiply_t_add(const Csc &A, const double *x, double *y) {
  for (int j = 0; j < A.cols; ++j) {
    double t = 0.0;
    for (std::int64_t p = A.start[j]; p < A.start[j + 1]; ++p) t += A.value[p] * x[A.index[p]];
    y[j] += t;
  }
}

Residuals residuals_at(const Csc &P, const std::vector<double> &q, const Csc &A, const std::vector<double> &b,
                       const std::vector<double> &x, const std::vector<double> &s, const std::vector<double> &z,
                       double tau) {
  const int n = A.cols, m = A.rows;
  Residuals r;
  std::vector<double> ax(m, 0.0), px(n, 0.0), atz(n, 0.0);
  multiply_add(A, x.data(), ax.data());
  // A linear objective leaves px at zero, so the quadratic terms below vanish.
  if (P.cols == n && P.nnz() > 0) sym_multiply_add(P, x.data(), px.data());
  multiply_t_add(A, z.data(), atz.data());
  double pres = 0.0, dres = 0.0, axs = 0.0;
  for (int i = 0; i < m; ++i) {
    // x, s and z are not yet divided by tau, so b and q are multiplied by it instead; the division
    // follows below and needs tau > 0.
    pres = std::max(pres, std::abs(ax[i] + s[i] - b[i] * tau));
    axs = std::max(axs, std::abs(ax[i] + s[i]));
  }
  for (int j = 0; j < n; ++j) dres = std::max(dres, std::abs(px[j] + atz[j] + q[j] * tau));
  const double xpx = dot(x, px);
  r.qx = dot(q, x);
  r.bz = dot(b, z);
  r.atz = inf_norm(atz);
  r.px = inf_norm(px);
  const double pmax = inf_norm(P.value), xn = inf_norm(x);
  // The ratio does not change when x is scaled, and rounding below zero is clipped.
  if (pmax > 0.0 && xn > 0.0) r.curvature = std::max(xpx, 0.0) / (pmax * xn * xn);
  r.axs = axs;
  r.pres = pres / tau;
  r.dres = dres / tau;
  // The quadratic term carries tau twice, the linear one once: P = 1, q = 3, x = 2, tau = 2 gives
  // 0.5 + 3 = 3.5.
  r.pobj = 0.5 * xpx / (tau * tau) + r.qx / tau;
  r.dobj = -0.5 * xpx / (tau * tau) - r.bz / tau;
  r.gap = std::abs(r.pobj - r.dobj);
  r.pres_rel = r.pres / (1.0 + std::max({inf_norm(b), inf_norm(ax) / tau, inf_norm(s) / tau}));
  r.dres_rel = r.dres / (1.0 + std::max({inf_norm(q), r.px / tau, r.atz / tau}));
  // The smaller objective sets the scale: 100 against 99 gives 1 / (1 + 99) = 0.01.
  r.gap_rel = r.gap / (1.0 + std::min(std::abs(r.pobj), std::abs(r.dobj)));
  return r;
}

}  // namespace vrx::conic
