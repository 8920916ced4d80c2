// What a kept HiGHS instance holds, read back for the comparison with the
// problem of the next solve (solve/highs/warm.cpp, warm_removed.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/lower/lowered.hpp"

namespace vrx {

// HiGHS holds every bound beyond its infinity as infinite.
inline constexpr double kHighsInfinite = 1e20;

inline bool same_bound(double held, double want) {
  return held == want || (held >= kHighsInfinite && want >= kHighsInfinite) ||
         (held <= -kHighsInfinite && want <= -kHighsInfinite);
}

// The problem HiGHS holds, its matrix by columns (as HiGHS keeps it), rows
// ascending within a column.
struct Held {
  HighsInt cols = 0, rows = 0;
  HighsInt sense = 1;
  double offset = 0.0;
  std::vector<double> cost, lower, upper, rlower, rupper, value;
  std::vector<HighsInt> start, index, integrality;
};

// False when HiGHS holds a Hessian or cannot give its model.
bool read_held(void *h, Held &out);

// A lowered problem's rows by columns, rows ascending within a column.
struct ByColumns {
  std::vector<HighsInt> start, row;
  std::vector<double> value;
  // the end of column j's entries in rows below `rows` (a prefix, as rows
  // ascend)
  HighsInt end_below(int j, HighsInt rows) const {
    HighsInt k = start[j];
    while (k < start[j + 1] && row[k] < rows) ++k;
    return k;
  }
};
void columnwise(const Lowered &m, ByColumns &out);

// Where m has fewer columns or fewer rows than the instance holds: the held
// ones m no longer has, found by walking both in order, are deleted from the
// instance.  Columns and rows both fewer: nothing is deleted.  True when
// something was deleted; a wrong guess costs only the basis, since what is
// left is compared with m afterwards like any held problem.
bool delete_removed(void *h, const Lowered &m, const Held &held, const ByColumns &mine);

// The basis the instance holds for the problem it holds, extended to m's
// new columns (nonbasic) and rows (basic), for a whole hand-over of m to
// start from; false when the instance holds no valid basis, m is no LP or
// m has fewer columns or rows.
bool carried_basis(void *h, const Lowered &m, std::vector<HighsInt> &cols, std::vector<HighsInt> &rows);

}  // namespace vrx
