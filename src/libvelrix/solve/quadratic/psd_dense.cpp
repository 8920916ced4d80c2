#include "solve/quadratic/psd_dense.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace vrx {

namespace {

constexpr int kPanel = 64;         // columns factored before the rest is updated
constexpr int kMR = 8, kNR = 4;    // one tile of the update: kMR rows by kNR columns
constexpr int kRowChunk = 256;     // rows of the packed panel swept at once (kept in cache)

// The update's tiles are built for the wider vector units where the machine
// has them, chosen when the library is loaded.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VRX_WIDE_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VRX_WIDE_KERNEL
#endif

typedef double v4 __attribute__((vector_size(4 * sizeof(double))));

// The lower part of the trailing block, rows and columns from k1 on
// (m of them): A -= P * Q^T over kc panel columns, P the panel's rows packed
// by row tile ([tile][t][kMR]) and Q the same rows times the pivots packed by
// column tile ([tile][t][kNR]).  Tiles wholly above the diagonal are skipped.
VRX_WIDE_KERNEL
void update_tiles(double *a, std::size_t n, int k1, int m, int kc, const double *P, const double *Q) {
  const int mt = (m + kMR - 1) / kMR, nt = (m + kNR - 1) / kNR;
  constexpr int chunk = kRowChunk / kMR;
  for (int r0 = 0; r0 < mt; r0 += chunk) {
    const int r1 = std::min(mt, r0 + chunk);
    const int cend = std::min(nt, (r1 * kMR + kNR - 1) / kNR);
    for (int cb = 0; cb < cend; ++cb) {
      const double *q = Q + static_cast<std::size_t>(cb) * kc * kNR;
      const int l0 = cb * kNR;
      for (int rb = std::max(r0, l0 / kMR); rb < r1; ++rb) {
        const double *p = P + static_cast<std::size_t>(rb) * kc * kMR;
        v4 c00 = {}, c01 = {}, c02 = {}, c03 = {}, c10 = {}, c11 = {}, c12 = {}, c13 = {};
        for (int t = 0; t < kc; ++t) {
          v4 p0, p1;
          std::memcpy(&p0, p + t * kMR, sizeof p0);
          std::memcpy(&p1, p + t * kMR + 4, sizeof p1);
          const double *qt = q + t * kNR;
          const v4 b0 = {qt[0], qt[0], qt[0], qt[0]}, b1 = {qt[1], qt[1], qt[1], qt[1]};
          const v4 b2 = {qt[2], qt[2], qt[2], qt[2]}, b3 = {qt[3], qt[3], qt[3], qt[3]};
          c00 += p0 * b0, c10 += p1 * b0;
          c01 += p0 * b1, c11 += p1 * b1;
          c02 += p0 * b2, c12 += p1 * b2;
          c03 += p0 * b3, c13 += p1 * b3;
        }
        double tile[kNR][kMR];
        std::memcpy(&tile[0][0], &c00, sizeof c00), std::memcpy(&tile[0][4], &c10, sizeof c10);
        std::memcpy(&tile[1][0], &c01, sizeof c01), std::memcpy(&tile[1][4], &c11, sizeof c11);
        std::memcpy(&tile[2][0], &c02, sizeof c02), std::memcpy(&tile[2][4], &c12, sizeof c12);
        std::memcpy(&tile[3][0], &c03, sizeof c03), std::memcpy(&tile[3][4], &c13, sizeof c13);
        const int i0 = rb * kMR;
        for (int c = 0; c < kNR && l0 + c < m; ++c) {
          const int l = l0 + c;
          double *col = a + static_cast<std::size_t>(k1 + l) * n + k1;
          for (int r = 0; r < kMR; ++r) {
            const int i = i0 + r;
            if (i >= m) break;
            if (i >= l) col[i] -= tile[c][r];
          }
        }
      }
    }
  }
}

struct Dense {
  double *a;
  std::size_t n;
  std::vector<double> d, P, Q;  // pivots; packed panel

  double &at(int r, int c) { return a[static_cast<std::size_t>(c) * n + r]; }

  // Rows and columns from k1 on less the contributions of columns k0..k1-1.
  void update_rest(int k0, int k1) {
    const int m = static_cast<int>(n) - k1, kc = k1 - k0;
    if (m <= 0 || kc <= 0) return;
    const int mt = (m + kMR - 1) / kMR, nt = (m + kNR - 1) / kNR;
    P.assign(static_cast<std::size_t>(mt) * kMR * kc, 0.0);
    Q.assign(static_cast<std::size_t>(nt) * kNR * kc, 0.0);
    for (int t = 0; t < kc; ++t) {
      const double *col = &at(k1, k0 + t), dt = d[k0 + t];
      for (int i = 0; i < m; ++i) {
        P[(static_cast<std::size_t>(i / kMR) * kc + t) * kMR + i % kMR] = col[i];
        Q[(static_cast<std::size_t>(i / kNR) * kc + t) * kNR + i % kNR] = dt * col[i];
      }
    }
    update_tiles(a, n, k1, m, kc, P.data(), Q.data());
  }

  // Swaps j < p in the part still in use: the panel's columns k0..j-1 and
  // the trailing lower triangle.
  void swap_sym(int k0, int j, int p) {
    const int nn = static_cast<int>(n);
    for (int t = k0; t < j; ++t) std::swap(at(j, t), at(p, t));
    std::swap(at(j, j), at(p, p));
    for (int i = j + 1; i < p; ++i) std::swap(at(i, j), at(p, i));
    for (int i = p + 1; i < nn; ++i) std::swap(at(i, j), at(i, p));
  }

  // The remainder from j on, once no diagonal beyond tol is left: it must be
  // zero within the tolerances.
  bool zero_remainder(int k0, int j, double tol, double offtol) {
    update_rest(k0, j);
    const int nn = static_cast<int>(n);
    for (int l = j; l < nn; ++l) {
      if (at(l, l) < -tol) return false;
      const double *col = &at(0, l);
      for (int i = l + 1; i < nn; ++i)
        if (std::abs(col[i]) > offtol) return false;
    }
    return true;
  }
};

}  // namespace

bool dense_is_psd(double *a, int n, double tol, double offtol, bool *definite) {
  if (definite) *definite = true;
  Dense f{a, static_cast<std::size_t>(n), std::vector<double>(n), {}, {}};
  std::vector<double> work(n);  // the diagonal less the current panel's columns
  for (int i = 0; i < n; ++i) work[i] = f.at(i, i);
  for (int k0 = 0; k0 < n; k0 += kPanel) {
    const int k1 = std::min(n, k0 + kPanel);
    for (int j = k0; j < k1; ++j) {
      int p = j;
      for (int i = j; i < n; ++i) {
        if (work[i] < -tol) return false;
        if (work[i] > work[p]) p = i;
      }
      if (work[p] <= tol) {
        if (definite) *definite = false;
        return f.zero_remainder(k0, j, tol, offtol);
      }
      if (p != j) f.swap_sym(k0, j, p), std::swap(work[j], work[p]);
      double *cj = &f.at(0, j);
      for (int t = k0; t < j; ++t) {
        const double g = f.d[t] * f.at(j, t);
        if (g == 0.0) continue;
        const double *ct = &f.at(0, t);
        for (int i = j + 1; i < n; ++i) cj[i] -= g * ct[i];
      }
      const double piv = work[j];
      f.d[j] = piv;
      for (int i = j + 1; i < n; ++i) {
        cj[i] /= piv;
        work[i] -= cj[i] * cj[i] * piv;
      }
    }
    f.update_rest(k0, k1);
    for (int i = k1; i < n; ++i) work[i] = f.at(i, i);
  }
  return true;
}

}  // namespace vrx
