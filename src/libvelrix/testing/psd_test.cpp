// The convexity tests of quadratic objectives and rows, for tests
// (testing/velrix_test.h).
#include <algorithm>
#include <vector>

#include "boundary/guard.hpp"
#include "solve/qrows/psd.hpp"
#include "solve/qrows/qcrows.hpp"
#include "testing/velrix_test.h"

// Returns 1 or 0 as the chosen test decides, -1 for bad input. A nonzero rows picks the test on
// terms, 0 the one on matrix entries. With nz = 0 the arrays may be null.
extern "C" VRX_API int vrx_psd_test(int nz, const int *row, const int *col, const double *val, int rows) {
  return vrx::guard([&]() -> int {
    if (nz < 0 || (nz > 0 && (!row || !col || !val))) return -1;
    for (int k = 0; k < nz; ++k)
      if (row[k] < 0 || col[k] < 0) return -1;
    if (rows) {
      std::vector<int> qi(row, row + nz), qj(col, col + nz);
      std::vector<double> qv(val, val + nz);
      for (int k = 0; k < nz; ++k)
        if (qi[k] > qj[k]) std::swap(qi[k], qj[k]);
      return vrx::is_psd_terms(qi, qj, qv) ? 1 : 0;
    }
    std::vector<vrx::LowerEntry> lower;
    // Puts the smaller index first, so (3, 1) is entered as (1, 3). Repeated positions stay
    // separate entries; nothing is summed here.
    for (int k = 0; k < nz; ++k) lower.push_back({std::min(row[k], col[k]), std::max(row[k], col[k]), val[k]});
    return vrx::is_psd(lower) ? 1 : 0;
  });
}

extern "C" VRX_API long vrx_psd_tests_test(void) {
  return vrx::guard([&]() -> long { return vrx::psd_tests(); });
}
