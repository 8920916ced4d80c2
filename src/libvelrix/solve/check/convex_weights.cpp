// Multipliers whose curvatures sum to a convex one (convex_weights.hpp).
#include "solve/check/convex_weights.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "solve/dense_lu.hpp"

namespace vrx {

namespace {

// Newton steps at most (each a dense eigen-decomposition).
constexpr int kSteps = 10;
// An eigenvalue below -this share of the largest is negative; the weights
// are sought to well within the Lagrangian's own noise (1e-12).
constexpr double kNegative = 1e-14;
// Jacobi sweeps at most.
constexpr int kSweeps = 60;

// The weighted sum of the curvatures, dense (row-major, n x n).
std::vector<double> weighted_sum(int n, const std::vector<Curvature> &rows, const std::vector<double> &w) {
  std::vector<double> W(static_cast<std::size_t>(n) * n, 0.0);
  for (std::size_t k = 0; k < rows.size(); ++k)
    for (std::size_t t = 0; t < rows[k].v.size(); ++t) {
      const int i = rows[k].i[t], j = rows[k].j[t];
      W[i * n + j] += w[k] * rows[k].v[t];
      if (i != j) W[j * n + i] += w[k] * rows[k].v[t];
    }
  return W;
}

// v'Cv for a row's curvature C.
double along(const Curvature &c, const std::vector<double> &v) {
  double s = 0.0;
  for (std::size_t t = 0; t < c.v.size(); ++t)
    s += (c.i[t] == c.j[t] ? 1.0 : 2.0) * c.v[t] * v[c.i[t]] * v[c.j[t]];
  return s;
}

// The eigenvalues of the symmetric A (row-major, n x n) into e and their
// unit eigenvectors into the columns of V, by cyclic Jacobi rotations.
void eigen(std::vector<double> A, int n, std::vector<double> &e, std::vector<double> &V) {
  V.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) V[i * n + i] = 1.0;
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    double off = 0.0, all = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) (i == j ? all : off) += A[i * n + j] * A[i * n + j];
    if (off <= 1e-34 * (all + off)) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = A[p * n + q];
        if (apq == 0.0) continue;
        const double theta = (A[q * n + q] - A[p * n + p]) / (2.0 * apq);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = A[k * n + p], akq = A[k * n + q];
          A[k * n + p] = c * akp - s * akq, A[k * n + q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = A[p * n + k], aqk = A[q * n + k];
          A[p * n + k] = c * apk - s * aqk, A[q * n + k] = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = V[k * n + p], vkq = V[k * n + q];
          V[k * n + p] = c * vkp - s * vkq, V[k * n + q] = s * vkp + c * vkq;
        }
      }
  }
  e.resize(n);
  for (int i = 0; i < n; ++i) e[i] = A[i * n + i];
}

// The least shares u (least in sum of squares) with G u = r, G m x k
// (row-major): u = G'(GG')^-1 r; false where GG' is singular.
bool least_shares(const std::vector<double> &G, int m, int k, const std::vector<double> &r, std::vector<double> &u) {
  std::vector<double> GG(static_cast<std::size_t>(m) * m, 0.0);
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b)
      for (int t = 0; t < k; ++t) GG[a * m + b] += G[a * k + t] * G[b * k + t];
  DenseLu lu;
  if (!lu.factor(GG, m)) return false;
  std::vector<double> y = r;
  lu.solve(y);
  u.assign(k, 0.0);
  for (int a = 0; a < m; ++a)
    for (int t = 0; t < k; ++t) u[t] += G[a * k + t] * y[a];
  return std::all_of(u.begin(), u.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

std::optional<std::vector<double>> convex_weights(int n, const std::vector<Curvature> &rows,
                                                  const std::vector<double> &w) {
  const int k = static_cast<int>(rows.size());
  if (n <= 0 || k == 0 || static_cast<int>(w.size()) != k) return std::nullopt;
  std::vector<double> now = w, e, V, v(n);
  for (int step = 0; step <= kSteps; ++step) {
    eigen(weighted_sum(n, rows, now), n, e, V);
    double most = 0.0;
    for (double x : e) most = std::max(most, std::fabs(x));
    // the negative eigenvalues, most negative first
    std::vector<int> neg;
    for (int i = 0; i < n; ++i)
      if (e[i] < -kNegative * most) neg.push_back(i);
    if (neg.empty()) {
      // (weights all moved to zero leave the objective alone: nothing new)
      if (step == 0 || std::all_of(now.begin(), now.end(), [](double x) { return x == 0.0; })) return std::nullopt;
      return now;
    }
    if (step == kSteps) break;
    std::sort(neg.begin(), neg.end(), [&](int a, int b) { return e[a] < e[b]; });
    // each eigenvalue's slope in the weights' shares: w_k v'C_k v
    auto slopes = [&](int count, std::vector<double> &G, std::vector<double> &r) {
      G.assign(static_cast<std::size_t>(count) * k, 0.0), r.assign(count, 0.0);
      for (int a = 0; a < count; ++a) {
        for (int i = 0; i < n; ++i) v[i] = V[i * n + neg[a]];
        for (int t = 0; t < k; ++t) G[a * k + t] = now[t] * along(rows[t], v);
        r[a] = -e[neg[a]];
      }
    };
    std::vector<double> G, r, u;
    slopes(static_cast<int>(neg.size()), G, r);
    if (!least_shares(G, static_cast<int>(neg.size()), k, r, u)) {
      // eigenvalues that move together: the most negative alone
      slopes(1, G, r);
      if (!least_shares(G, 1, k, r, u)) return std::nullopt;
    }
    for (int t = 0; t < k; ++t) now[t] = std::max(0.0, now[t] * (1.0 + u[t]));
  }
  return std::nullopt;
}

}  // namespace vrx
