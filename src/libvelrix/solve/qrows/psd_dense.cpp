#include "solve/qrows/psd_dense.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace vrx {

namespace {

constexpr int kPanel = 64;      // columns factored before the rest is updated
constexpr double kKeepOrder = 0.5;  // a pivot this share of the largest is kept in place
constexpr int kRowChunk = 384;  // rows of the packed panel swept at once (kept in cache)

// The update works on tiles of MR rows by NR columns held in vector
// registers: 8 x 4 in vectors of four doubles (built for the wider units of
// x86-64-v3 where the machine has them, chosen when the library is loaded),
// 24 x 8 in vectors of eight where the machine has AVX-512.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VRX_WIDE_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))
#define VRX_HAS_512 1
#else
#define VRX_WIDE_KERNEL
#define VRX_HAS_512 0
#endif

typedef double v4 __attribute__((vector_size(4 * sizeof(double))));
typedef double v8 __attribute__((vector_size(8 * sizeof(double))));

// Subtracts a finished tile (tile[c][r]) from the lower part of the block.
template <int MR, int NR>
[[gnu::always_inline]] inline void put_tile(double *a, std::size_t n, int k1, int m, int i0, int l0,
                                            const double (&tile)[NR][MR]) {
  if (i0 >= l0 + NR - 1 && i0 + MR <= m && l0 + NR <= m) {  // wholly below the diagonal
    for (int c = 0; c < NR; ++c) {
      double *col = a + static_cast<std::size_t>(k1 + l0 + c) * n + k1 + i0;
      for (int r = 0; r < MR; ++r) col[r] -= tile[c][r];
    }
    return;
  }
  for (int c = 0; c < NR && l0 + c < m; ++c) {
    const int l = l0 + c;
    double *col = a + static_cast<std::size_t>(k1 + l) * n + k1;
    for (int r = 0; r < MR; ++r) {
      const int i = i0 + r;
      if (i >= m) break;
      if (i >= l) col[i] -= tile[c][r];
    }
  }
}

// The tiles on and below the diagonal of the trailing block, rows and
// columns from k1 on (m of them): A -= P * Q^T over kc panel columns, P the
// panel's rows packed by row tile ([tile][t][MR]) and Q the same rows times
// the pivots packed by column tile ([tile][t][NR]).  `tile` works one.
template <int MR, int NR, class Tile>
[[gnu::always_inline]] inline void sweep(double *a, std::size_t n, int k1, int m, int kc, const double *P, const double *Q, Tile tile) {
  const int mt = (m + MR - 1) / MR, nt = (m + NR - 1) / NR;
  constexpr int chunk = kRowChunk / MR;
  for (int r0 = 0; r0 < mt; r0 += chunk) {
    const int r1 = std::min(mt, r0 + chunk);
    const int cend = std::min(nt, (r1 * MR + NR - 1) / NR);
    for (int cb = 0; cb < cend; ++cb) {
      const int l0 = cb * NR;
      for (int rb = std::max(r0, l0 / MR); rb < r1; ++rb) {
        double out[NR][MR];
        tile(kc, P + static_cast<std::size_t>(rb) * kc * MR, Q + static_cast<std::size_t>(cb) * kc * NR, out);
        put_tile<MR, NR>(a, n, k1, m, rb * MR, l0, out);
      }
    }
  }
}

VRX_WIDE_KERNEL
void update_tiles4(double *a, std::size_t n, int k1, int m, int kc, const double *P, const double *Q) {
  sweep<8, 4>(a, n, k1, m, kc, P, Q, [](int kc_, const double *p, const double *q, double (&out)[4][8]) {
    v4 c00 = {}, c01 = {}, c02 = {}, c03 = {}, c10 = {}, c11 = {}, c12 = {}, c13 = {};
    for (int t = 0; t < kc_; ++t) {
      v4 p0, p1;
      std::memcpy(&p0, p + t * 8, sizeof p0);
      std::memcpy(&p1, p + t * 8 + 4, sizeof p1);
      const double *qt = q + t * 4;
      const v4 b0 = {qt[0], qt[0], qt[0], qt[0]}, b1 = {qt[1], qt[1], qt[1], qt[1]};
      const v4 b2 = {qt[2], qt[2], qt[2], qt[2]}, b3 = {qt[3], qt[3], qt[3], qt[3]};
      c00 += p0 * b0, c10 += p1 * b0;
      c01 += p0 * b1, c11 += p1 * b1;
      c02 += p0 * b2, c12 += p1 * b2;
      c03 += p0 * b3, c13 += p1 * b3;
    }
    std::memcpy(&out[0][0], &c00, sizeof c00), std::memcpy(&out[0][4], &c10, sizeof c10);
    std::memcpy(&out[1][0], &c01, sizeof c01), std::memcpy(&out[1][4], &c11, sizeof c11);
    std::memcpy(&out[2][0], &c02, sizeof c02), std::memcpy(&out[2][4], &c12, sizeof c12);
    std::memcpy(&out[3][0], &c03, sizeof c03), std::memcpy(&out[3][4], &c13, sizeof c13);
  });
}

#if VRX_HAS_512
__attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma")))
void update_tiles8(double *a, std::size_t n, int k1, int m, int kc, const double *P, const double *Q) {
  sweep<24, 8>(a, n, k1, m, kc, P, Q, [](int kc_, const double *p, const double *q, double (&out)[8][24])
                   __attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma"))) {
    v8 c[8][3] = {};
    for (int t = 0; t < kc_; ++t) {
      v8 p0, p1, p2;
      std::memcpy(&p0, p + t * 24, sizeof p0);
      std::memcpy(&p1, p + t * 24 + 8, sizeof p1);
      std::memcpy(&p2, p + t * 24 + 16, sizeof p2);
      const double *qt = q + t * 8;
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) {
        const v8 b = {qt[j], qt[j], qt[j], qt[j], qt[j], qt[j], qt[j], qt[j]};
        c[j][0] += p0 * b, c[j][1] += p1 * b, c[j][2] += p2 * b;
      }
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
      for (int h = 0; h < 3; ++h) std::memcpy(&out[j][8 * h], &c[j][h], sizeof c[j][h]);
  });
}

bool wide_512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512vl");
  return has;
}
#endif

// Packs the panel's rows from k1 on (columns k0..k1-1) for tiles of MR by NR.
template <int MR, int NR>
void pack(const double *a, std::size_t n, int k0, int k1, const double *d, std::vector<double> &P,
          std::vector<double> &Q) {
  const int m = static_cast<int>(n) - k1, kc = k1 - k0;
  const int mt = (m + MR - 1) / MR, nt = (m + NR - 1) / NR;
  P.assign(static_cast<std::size_t>(mt) * MR * kc, 0.0);
  Q.assign(static_cast<std::size_t>(nt) * NR * kc, 0.0);
  for (int t = 0; t < kc; ++t) {
    const double *col = a + static_cast<std::size_t>(k0 + t) * n + k1, dt = d[k0 + t];
    for (int i = 0; i < m; ++i) {
      P[(static_cast<std::size_t>(i / MR) * kc + t) * MR + i % MR] = col[i];
      Q[(static_cast<std::size_t>(i / NR) * kc + t) * NR + i % NR] = dt * col[i];
    }
  }
}

// Column j less the contributions of columns k0..j-1 (rows below j):
// cj -= sum_t g[t] * col_t, the panel's left-looking step.
VRX_WIDE_KERNEL
void panel_column(double *a, std::size_t n, int k0, int j, const double *g) {
  double *cj = a + static_cast<std::size_t>(j) * n;
  const int nn = static_cast<int>(n);
  int t = k0;
  for (; t + 4 <= j; t += 4) {  // four columns at a time: cj read and written once
    const double *c0 = a + static_cast<std::size_t>(t) * n, *c1 = c0 + n, *c2 = c1 + n, *c3 = c2 + n;
    const double g0 = g[t], g1 = g[t + 1], g2 = g[t + 2], g3 = g[t + 3];
    for (int i = j + 1; i < nn; ++i) cj[i] -= g0 * c0[i] + g1 * c1[i] + g2 * c2[i] + g3 * c3[i];
  }
  for (; t < j; ++t) {
    const double *ct = a + static_cast<std::size_t>(t) * n, gt = g[t];
    for (int i = j + 1; i < nn; ++i) cj[i] -= gt * ct[i];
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
#if VRX_HAS_512
    if (wide_512()) {
      pack<24, 8>(a, n, k0, k1, d.data(), P, Q);
      update_tiles8(a, n, k1, m, kc, P.data(), Q.data());
      return;
    }
#endif
    pack<8, 4>(a, n, k0, k1, d.data(), P, Q);
    update_tiles4(a, n, k1, m, kc, P.data(), Q.data());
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
  std::vector<double> g(n);     // the multipliers of column j's left-looking step
  for (int i = 0; i < n; ++i) work[i] = f.at(i, i);
  for (int k0 = 0; k0 < n; k0 += kPanel) {
    const int k1 = std::min(n, k0 + kPanel);
    for (int j = k0; j < k1; ++j) {
      int p = j;
      for (int i = j; i < n; ++i) {
        if (work[i] < -tol) return false;
        if (work[i] > work[p]) p = i;
      }
      // the next column in order unless its pivot is far below the largest
      // (a swap costs a strided pass over the matrix)
      if (work[j] >= kKeepOrder * work[p]) p = j;
      if (work[p] <= tol) {
        if (definite) *definite = false;
        return f.zero_remainder(k0, j, tol, offtol);
      }
      if (p != j) f.swap_sym(k0, j, p), std::swap(work[j], work[p]);
      for (int t = k0; t < j; ++t) g[t] = f.d[t] * f.at(j, t);
      panel_column(a, f.n, k0, j, g.data());
      double *cj = &f.at(0, j);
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
