// A self-check that the HiGHS back end is linked and solves: a two-variable
// LP solved entirely inside the library.  Not part of the modelling
// interface; the test suite calls it to prove the link.
//
//   max  x + y   s.t.  x + 2y <= 4,  3x + y <= 6,  x, y >= 0
//   optimum 2.8 at (1.6, 1.2)
//
// The library talks to HiGHS through its C API only: the shipped HiGHS is
// built with another C++ string ABI, and the C API keeps us independent of it.
#include <interfaces/highs_c_api.h>

#include "boundary/guard.hpp"
#include "solverapi/velrix_c.h"
#include "testing/velrix_test.h"

VRX_API int vrx_selftest_lp(double *objvalP, double *xP, double *yP) {
  return vrx::guard([&]() -> int {
    void *highs = Highs_create();
    if (!highs) return VRX_ERROR_OUT_OF_MEMORY;
    Highs_setBoolOptionValue(highs, "output_flag", 0);
    const double inf = Highs_getInfinity(highs);
    const double cost[] = {1.0, 1.0}, lower[] = {0.0, 0.0}, upper[] = {inf, inf};
    const double rlow[] = {-inf, -inf}, rupp[] = {4.0, 6.0};
    const HighsInt start[] = {0, 2}, index[] = {0, 1, 0, 1};
    const double value[] = {1.0, 2.0, 3.0, 1.0};
    int rc = 0;
    if (Highs_passLp(highs, 2, 2, 4, kHighsMatrixFormatRowwise, kHighsObjSenseMaximize,
                     0.0, cost, lower, upper, rlow, rupp, start, index, value) !=
            kHighsStatusOk ||
        Highs_run(highs) != kHighsStatusOk) {
      rc = VRX_ERROR_INTERNAL;
    } else if (Highs_getModelStatus(highs) != kHighsModelStatusOptimal) {
      rc = VRX_ERROR_NUMERIC;
    } else {
      double col[2], dual[2], rowv[2], rowd[2];
      Highs_getSolution(highs, col, dual, rowv, rowd);
      if (objvalP) *objvalP = Highs_getObjectiveValue(highs);
      if (xP) *xP = col[0];
      if (yP) *yP = col[1];
    }
    Highs_destroy(highs);
    return rc;
  });
}
