// The dense kernel of the supernodal factorization: C -= A B for a
// column-major C (M x N) and A (M x K) and a row-major B (K x N), in
// blocks that stay in cache, with a 4 x 4 tile of C held in registers.
#pragma once

#include <cstdint>

namespace vrx::conic {

void gemm_sub(std::int64_t M, int N, int K, const double *A, std::int64_t lda, const double *B, double *C,
              std::int64_t ldc);

}  // namespace vrx::conic
