// The dense product kernel (dense.hpp).
#include "solve/conic/dense.hpp"

#include <algorithm>

namespace vrx::conic {
namespace {

constexpr int kKc = 128;               // columns of A (rows of B) per block
constexpr std::int64_t kMc = 256;      // rows of A and C per block

typedef double V4 __attribute__((vector_size(32)));

// What the tiles leave of a block: rows i0..m of the four columns from c on,
// one row at a time.
inline void edge_rows(std::int64_t i0, std::int64_t m, int c, int k, const double *A, std::int64_t lda, const double *B,
                      int ldb, double *C, std::int64_t ldc) {
  for (std::int64_t i = i0; i < m; ++i) {
    double acc[4] = {};
    for (int t = 0; t < k; ++t) {
      const double a = A[t * lda + i];
      const double *b = B + std::int64_t(t) * ldb + c;
      for (int cc = 0; cc < 4; ++cc) acc[cc] += a * b[cc];
    }
    for (int cc = 0; cc < 4; ++cc) C[(c + cc) * ldc + i] -= acc[cc];
  }
}

// ... and the columns c0..n, one column at a time.
inline void edge_columns(std::int64_t m, int c0, int n, int k, const double *A, std::int64_t lda, const double *B,
                         int ldb, double *C, std::int64_t ldc) {
  for (int c = c0; c < n; ++c) {
    double *cc = C + c * ldc;
    for (int t = 0; t < k; ++t) {
      const double b = B[std::int64_t(t) * ldb + c];
      if (b == 0.0) continue;
      const double *a = A + t * lda;
      for (std::int64_t i = 0; i < m; ++i) cc[i] -= a[i] * b;
    }
  }
}

// C[0:m, 0:n] -= A[0:m, 0:k] B[0:k, 0:n] for a block (B's rows ldb apart):
// tiles of 8 rows by 4 columns of C in registers, vectors of four along
// the rows, for processors with AVX2 and FMA.
__attribute__((target("avx2,fma"))) void block_wide(std::int64_t m, int n, int k, const double *A,
                                                     std::int64_t lda, const double *B, int ldb, double *C,
                                                     std::int64_t ldc) {
  int c = 0;
  for (; c + 4 <= n; c += 4) {
    std::int64_t i = 0;
    for (; i + 8 <= m; i += 8) {
      V4 acc[4][2] = {};
      for (int t = 0; t < k; ++t) {
        const double *a = A + t * lda + i;
        V4 a0, a1;
        __builtin_memcpy(&a0, a, sizeof a0);
        __builtin_memcpy(&a1, a + 4, sizeof a1);
        const double *b = B + std::int64_t(t) * ldb + c;
        for (int cc = 0; cc < 4; ++cc) {
          const V4 bb = {b[cc], b[cc], b[cc], b[cc]};
          acc[cc][0] += a0 * bb;
          acc[cc][1] += a1 * bb;
        }
      }
      for (int cc = 0; cc < 4; ++cc)
        for (int h = 0; h < 2; ++h) {
          double *p = C + (c + cc) * ldc + i + 4 * h;
          V4 v;
          __builtin_memcpy(&v, p, sizeof v);
          v -= acc[cc][h];
          __builtin_memcpy(p, &v, sizeof v);
        }
    }
    edge_rows(i, m, c, k, A, lda, B, ldb, C, ldc);
  }
  edge_columns(m, c, n, k, A, lda, B, ldb, C, ldc);
}

// The same with tiles of 4 by 4 the compiler vectorises for any processor.
void block_plain(std::int64_t m, int n, int k, const double *A, std::int64_t lda, const double *B, int ldb,
                 double *C, std::int64_t ldc) {
  int c = 0;
  for (; c + 4 <= n; c += 4) {
    std::int64_t i = 0;
    for (; i + 4 <= m; i += 4) {
      double acc[4][4] = {};
      for (int t = 0; t < k; ++t) {
        const double *a = A + t * lda + i;
        const double *b = B + std::int64_t(t) * ldb + c;
        for (int cc = 0; cc < 4; ++cc)
          for (int r = 0; r < 4; ++r) acc[cc][r] += a[r] * b[cc];
      }
      for (int cc = 0; cc < 4; ++cc)
        for (int r = 0; r < 4; ++r) C[(c + cc) * ldc + i + r] -= acc[cc][r];
    }
    edge_rows(i, m, c, k, A, lda, B, ldb, C, ldc);
  }
  edge_columns(m, c, n, k, A, lda, B, ldb, C, ldc);
}

const bool kWide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

}  // namespace

void gemm_sub(std::int64_t M, int N, int K, const double *A, std::int64_t lda, const double *B, double *C,
              std::int64_t ldc) {
  for (int k0 = 0; k0 < K; k0 += kKc) {
    const int kb = std::min(kKc, K - k0);
    for (std::int64_t i0 = 0; i0 < M; i0 += kMc) {
      const std::int64_t mb = std::min(kMc, M - i0);
      (kWide ? block_wide : block_plain)(mb, N, kb, A + k0 * lda + i0, lda, B + std::int64_t(k0) * N, N, C + i0, ldc);
    }
  }
}

}  // namespace vrx::conic
