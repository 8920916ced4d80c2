#include "solve/highs/basis_ready.hpp"

namespace vrx {


namespace {

// HiGHS answers a basis solve only with a factor in hand, and says so
// when it has none (it solves nothing then).
bool has_factor(void *h, int rows) {
  std::vector<double> rhs(rows, 0.0), x(rows);
  std::vector<HighsInt> index(rows);
  HighsInt nz = 0;
  return Highs_getBasisSolve(h, rhs.data(), x.data(), &nz, index.data()) == kHighsStatusOk;
}

bool ipm_ran(void *h) {
  HighsInt ipm = 0;
  return Highs_getIntInfoValue(h, "ipm_iteration_count", &ipm) == kHighsStatusOk && ipm > 0;
}

}  // namespace

bool basis_ready(void *h, std::vector<HighsInt> &basic) {
  basic.clear();
  const HighsInt n = Highs_getNumCol(h), rows = Highs_getNumRow(h);
  HighsInt validity = kHighsBasisValidityInvalid;
  if (n <= 0 || rows <= 0 || Highs_getModelStatus(h) != kHighsModelStatusOptimal ||
      Highs_getIntInfoValue(h, "basis_validity", &validity) != kHighsStatusOk ||
      validity != kHighsBasisValidityValid)
    return false;
  std::vector<HighsInt> cols(n), row_status(rows);
  if (Highs_getBasis(h, cols.data(), row_status.data()) != kHighsStatusOk) return false;
  HighsInt members = 0;
  for (const auto *v : {&cols, &row_status})
    for (HighsInt s : *v) {
      if (s < kHighsBasisStatusLower || s > kHighsBasisStatusNonbasic) return false;
      members += s == kHighsBasisStatusBasic;
    }
  if (members != rows) return false;
  // After the barrier, HiGHS's simplex holds neither the LP nor a factor
  // whatever it answers; otherwise HiGHS's own answer decides.
  if (ipm_ran(h) || !has_factor(h, rows)) {
    if (Highs_setBasis(h, cols.data(), row_status.data()) != kHighsStatusOk) return false;
  }
  basic.resize(rows);
  if (Highs_getBasicVariables(h, basic.data()) != kHighsStatusOk || !has_factor(h, rows)) {
    basic.clear();
    return false;
  }
  return true;
}

}  // namespace vrx
