// The dense elimination of the semi-definiteness test (solve/qrows/psd.hpp).
#pragma once

namespace vrx {

// Whether the symmetric n x n matrix whose lower triangle `a` holds
// (column-major, a[c * n + r] for r >= c; the upper triangle is scratch) is
// positive semi-definite under the rule of psd.hpp.  An LDL^T with symmetric
// pivoting: each step takes the next diagonal in order where it is at least
// half the largest remaining one, else the largest, so the first pivot
// within [-tol, tol] leaves a remainder whose diagonal is all within it, and
// that remainder must be zero within offtol.  Blocked: panels
// of columns are factored left-looking, and the rest of the matrix is
// updated once per panel by a register-tiled kernel.  Overwrites `a`.
// `definite` (if given) tells whether every pivot passed tol.
bool dense_is_psd(double *a, int n, double tol, double offtol, bool *definite = nullptr);

}  // namespace vrx
