// Positive semi-definiteness of a sparse symmetric matrix, at the cost its
// structure needs: a diagonal matrix is checked entry by entry, any other
// one per connected block by a sparse symmetric elimination (LDL^T with a
// minimum-degree order), never by a dense pass over the whole matrix.
#pragma once

#include <map>
#include <utility>

namespace vrx {

// `lower` holds the lower triangle: (col, row) with row >= col, by value.
// Tolerances are relative to the largest entry.
bool is_psd(const std::map<std::pair<int, int>, double> &lower);

}  // namespace vrx
