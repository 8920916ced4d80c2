// Rows widened to the answer check's tolerance (solve/check/widened_rows.hpp).
#include "solve/check/widened_rows.hpp"

#include <algorithm>
#include <cmath>

#include <interfaces/highs_c_api.h>

#include "solve/check/highs_values.hpp"

namespace vrx {

namespace {

using highs_values::open;
using highs_values::semi;

// Half of the check's 1e-9 of a row's size: HiGHS's own tolerance and the
// check's rounding fit in the other half.
constexpr double kWiden = 5e-10;

// The distance of [lo, up] from 0 (0 where it holds 0 or a side is open
// towards it).
double from_zero(double lo, double up) {
  if (!open(lo) && lo > 0.0) return lo;
  if (!open(up) && up < 0.0) return -up;
  return 0.0;
}

}  // namespace

Lowered widened_rows(const Lowered &m) {
  Lowered w = m;
  w.own_row_sides();
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i) {
    double least = from_zero(m.row_lower()[i], m.row_upper()[i]), terms = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const int j = idx[k];
      // a semi-continuous or semi-integer column may sit at 0
      if (m.integrality.empty() || !semi(m.integrality[j]))
        terms += std::fabs(val[k]) * from_zero(m.col_lower()[j], m.col_upper()[j]);
    }
    const double by = kWiden * std::max(least, terms);
    if (!std::isfinite(by)) continue;
    if (!open(w.rlower[i])) w.rlower[i] -= by;
    if (!open(w.rupper[i])) w.rupper[i] += by;
  }
  return w;
}

}  // namespace vrx
