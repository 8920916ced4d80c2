// Positive semi-definiteness of a sparse symmetric matrix, at the cost its
// structure needs: a diagonal matrix is checked entry by entry, any other
// one per connected block by a sparse symmetric elimination (LDL^T with a
// minimum-degree order), never by a dense pass over the whole matrix.
#pragma once

#include <vector>

namespace vrx {

// One entry of the lower triangle: row >= col.
struct LowerEntry {
  int col, row;
  double val;
};

// `lower` holds the lower triangle, each (col, row) once.  Tolerances are
// relative to the largest entry.
bool is_psd(const std::vector<LowerEntry> &lower);

}  // namespace vrx
