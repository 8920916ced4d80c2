// The measures of a point of a conic program (residuals.hpp).
#include "solve/conic/residuals.hpp"

#include <algorithm>
#include <cmath>

#include "solve/conic/ipm.hpp"

namespace vrx::conic {

namespace {

double inf_norm(const std::vector<double> &v) {
  double t = 0.0;
  for (double x : v) t = std::max(t, std::abs(x));
  return t;
}

}  // namespace

double Residuals::worst() const { return std::max({pres_rel, dres_rel, gap_rel}); }

Residuals residuals_at(const Csc &P, const std::vector<double> &q, const Csc &A, const std::vector<double> &b,
                       const std::vector<double> &x, const std::vector<double> &s, const std::vector<double> &z,
                       double tau) {
  const int n = A.cols, m = A.rows;
  Residuals r;
  std::vector<double> ax(m, 0.0), px(n, 0.0), atz(n, 0.0);
  multiply_add(A, x.data(), ax.data());
  if (P.cols == n && P.nnz() > 0) sym_multiply_add(P, x.data(), px.data());
  multiply_t_add(A, z.data(), atz.data());
  double pres = 0.0, dres = 0.0, axs = 0.0;
  for (int i = 0; i < m; ++i) {
    pres = std::max(pres, std::abs(ax[i] + s[i] - b[i] * tau));
    axs = std::max(axs, std::abs(ax[i] + s[i]));
  }
  for (int j = 0; j < n; ++j) dres = std::max(dres, std::abs(px[j] + atz[j] + q[j] * tau));
  const double xpx = dot(x, px);
  r.qx = dot(q, x);
  r.bz = dot(b, z);
  r.atz = inf_norm(atz);
  r.px = inf_norm(px);
  r.axs = axs;
  r.pres = pres / tau;
  r.dres = dres / tau;
  r.pobj = 0.5 * xpx / (tau * tau) + r.qx / tau;
  r.dobj = -0.5 * xpx / (tau * tau) - r.bz / tau;
  r.gap = std::abs(r.pobj - r.dobj);
  r.pres_rel = r.pres / (1.0 + std::max({inf_norm(b), inf_norm(ax) / tau, inf_norm(s) / tau}));
  r.dres_rel = r.dres / (1.0 + std::max({inf_norm(q), r.px / tau, r.atz / tau}));
  r.gap_rel = r.gap / (1.0 + std::min(std::abs(r.pobj), std::abs(r.dobj)));
  return r;
}

}  // namespace vrx::conic
