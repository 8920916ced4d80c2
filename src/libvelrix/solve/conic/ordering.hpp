// A fill-reducing ordering of a symmetric sparsity pattern: approximate
// minimum degree on the quotient graph (Amestoy, Davis and Duff, 1996).
// Eliminated variables become elements; a variable's degree is bounded
// from above by the sizes of its elements less their overlap with the
// newest one (the approximate external degree); elements wholly inside the
// newest one are absorbed (aggressively too); variables of equal
// adjacency merge into supervariables (found by hashing) and variables left
// adjacent to the newest element only are eliminated with it (mass
// elimination).  Rows far denser than the rest go last.
#pragma once

#include <cstdint>
#include <vector>

namespace vrx::conic {

// The pattern of an n x n symmetric matrix by columns (either triangle or
// both; the diagonal is ignored).  Returns perm: perm[k] is the k-th
// variable to eliminate.
std::vector<int> amd_order(int n, const std::vector<std::int64_t> &start, const std::vector<int> &index);

}  // namespace vrx::conic
