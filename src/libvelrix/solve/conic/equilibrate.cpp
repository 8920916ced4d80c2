// Ruiz equilibration of the KKT data (equilibrate.hpp).
#include "solve/conic/equilibrate.hpp"

#include <algorithm>
#include <cmath>

namespace vrx::conic {
namespace {

constexpr double kMinScale = 1e-4, kMaxScale = 1e4;

// 1 / sqrt(norm), kept so the running factor stays within the bounds.
double step(double norm, double now) {
  const double f = norm > 0.0 ? 1.0 / std::sqrt(norm) : 1.0;
  return std::clamp(now * f, kMinScale, kMaxScale) / now;
}

}  // namespace

Equilibration equilibrate(Csc &P, Csc &A, std::vector<double> &q, std::vector<double> &b, const Cones &cones,
                          int passes) {
  const int n = A.cols, m = A.rows;
  const bool hasP = P.cols > 0;
  Equilibration e;
  e.D.assign(n, 1.0);
  e.E.assign(m, 1.0);
  std::vector<double> cn(n), rn(m), dd(n), de(m);
  for (int pass = 0; pass < passes; ++pass) {
    std::fill(cn.begin(), cn.end(), 0.0);
    std::fill(rn.begin(), rn.end(), 0.0);
    for (int j = 0; j < n && hasP; ++j)
      for (std::int64_t p = P.start[j]; p < P.start[j + 1]; ++p) {
        const double v = std::abs(P.value[p]);
        cn[j] = std::max(cn[j], v);
        cn[P.index[p]] = std::max(cn[P.index[p]], v);
      }
    for (int j = 0; j < n; ++j)
      for (std::int64_t p = A.start[j]; p < A.start[j + 1]; ++p) {
        const double v = std::abs(A.value[p]);
        cn[j] = std::max(cn[j], v);
        rn[A.index[p]] = std::max(rn[A.index[p]], v);
      }
    for (int j = 0; j < n; ++j) dd[j] = step(cn[j], e.D[j]);
    for (int i = 0; i < m; ++i) de[i] = step(rn[i], e.E[i]);
    // one factor for each second-order cone: the mean of its rows'
    for (const ConeBlock &c : cones.blocks()) {
      if (c.kind != ConeKind::kSecondOrder) continue;
      double mean = 0.0;
      for (int i = c.start; i < c.start + c.dim; ++i) mean += de[i];
      mean /= c.dim;
      for (int i = c.start; i < c.start + c.dim; ++i) de[i] = mean;
    }
    for (int j = 0; j < n && hasP; ++j)
      for (std::int64_t p = P.start[j]; p < P.start[j + 1]; ++p) P.value[p] *= dd[j] * dd[P.index[p]];
    for (int j = 0; j < n; ++j)
      for (std::int64_t p = A.start[j]; p < A.start[j + 1]; ++p) A.value[p] *= dd[j] * de[A.index[p]];
    for (int j = 0; j < n; ++j) e.D[j] *= dd[j];
    for (int i = 0; i < m; ++i) e.E[i] *= de[i];
  }
  for (int j = 0; j < n; ++j) q[j] *= e.D[j];
  for (int i = 0; i < m; ++i) b[i] *= e.E[i];
  // the objective's scale: its gradient and Hessian near one
  double pmean = 0.0, qmax = 0.0;
  if (hasP && n > 0) {
    std::fill(cn.begin(), cn.end(), 0.0);
    for (int j = 0; j < n; ++j)
      for (std::int64_t p = P.start[j]; p < P.start[j + 1]; ++p) {
        const double v = std::abs(P.value[p]);
        cn[j] = std::max(cn[j], v);
        cn[P.index[p]] = std::max(cn[P.index[p]], v);
      }
    for (double v : cn) pmean += v;
    pmean /= n;
  }
  for (double v : q) qmax = std::max(qmax, std::abs(v));
  const double scale = std::max(pmean, qmax);
  e.c = scale > 0.0 ? std::clamp(1.0 / scale, kMinScale, kMaxScale) : 1.0;
  if (hasP)
    for (double &v : P.value) v *= e.c;
  for (double &v : q) v *= e.c;
  return e;
}

}  // namespace vrx::conic
