// The dual of an LP as a problem of its own, solved first; its optimal
// basis is the LP's start (dual_start.hpp).
//
// With x = b + x', b a column's fixed value, lower bound, upper bound or 0
// when free, min c'x over L <= Ax <= U, l <= x <= u has the dual
//   max c'b + sum_i y_i (B_i - a_i'b) + sum over boxed columns w_j (u_j - b_j)
//       + sum over boxed rows v_i (U_i - a_i'b)
// with one column y_i per row (B_i the row's lower bound, its upper one
// when it has none; y_i >= 0 below, <= 0 above, free for an equality, 0 for
// a free row), one column w_j <= 0 (unit, in row j) per boxed column and one
// v_i <= 0 (row i of A) per boxed row, and one row per column: a_j'y + w_j
// <= c_j for a column with a lower bound, >= c_j with only an upper one,
// = c_j when free, unbounded when fixed.  A basic dual variable makes the
// primal column or row it stands for nonbasic at the bound it stands for.
#include "solve/highs/dual_start.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <Highs.h>
#include <interfaces/highs_c_api.h>

#include "solve/highs/highs_events.hpp"
#include "solve/highs/highs_owner.hpp"

namespace vrx::highs_detail {

namespace {

enum class Side { kFixed, kBoxed, kLower, kUpper, kFree };

Side side_of(double lo, double up) {
  const bool below = lo > -kHighsInf, above = up < kHighsInf;
  if (below && above) return lo == up ? Side::kFixed : Side::kBoxed;
  return below ? Side::kLower : above ? Side::kUpper : Side::kFree;
}

// The run's options that shape a simplex run, from the LP's instance to the
// dual's; the tolerances change places (the dual's rows are the LP's
// columns).
void copy_options(void *from, void *to) {
  for (const char *name : {"output_flag"}) {
    HighsInt v = 0;
    if (Highs_getBoolOptionValue(from, name, &v) == kHighsStatusOk) Highs_setBoolOptionValue(to, name, v);
  }
  Highs_setBoolOptionValue(to, "log_to_console", 0);
  for (const char *name : {"random_seed", "threads", "simplex_iteration_limit", "simplex_strategy",
                           "simplex_dual_edge_weight_strategy", "simplex_primal_edge_weight_strategy",
                           "simplex_scale_strategy", "presolve_rule_off"}) {
    HighsInt v = 0;
    if (Highs_getIntOptionValue(from, name, &v) == kHighsStatusOk) Highs_setIntOptionValue(to, name, v);
  }
  for (const char *name : {"time_limit", "dual_simplex_cost_perturbation_multiplier",
                           "primal_simplex_bound_perturbation_multiplier", "factor_pivot_threshold"}) {
    double v = 0.0;
    if (Highs_getDoubleOptionValue(from, name, &v) == kHighsStatusOk) Highs_setDoubleOptionValue(to, name, v);
  }
  double primal = 0.0, dual = 0.0;
  if (Highs_getDoubleOptionValue(from, "primal_feasibility_tolerance", &primal) == kHighsStatusOk &&
      Highs_getDoubleOptionValue(from, "dual_feasibility_tolerance", &dual) == kHighsStatusOk) {
    Highs_setDoubleOptionValue(to, "primal_feasibility_tolerance", dual);
    Highs_setDoubleOptionValue(to, "dual_feasibility_tolerance", primal);
  }
  char presolve[kHighsMaximumStringLength] = {};
  if (Highs_getStringOptionValue(from, "presolve", presolve) == kHighsStatusOk)
    Highs_setStringOptionValue(to, "presolve", presolve);
  Highs_setStringOptionValue(to, "solver", "simplex");
}

struct FreeHighs {
  void operator()(void *h) const { free_highs(h); }
};

}  // namespace

bool wants_dual_start(int pre_dual, int method, bool lp, int rows, int cols) {
  if (!lp || method == 2 || rows == 0) return false;
  return pre_dual == 1 || (pre_dual == 2 && rows >= 10 * static_cast<double>(cols));
}

bool start_from_dual(void *highs, CallbackState *st, double &iterations) {
  const Highs &held = *static_cast<const Highs *>(highs);
  if (held.getBasis().valid || held.getBasis().useful || held.getSolution().value_valid) return false;
  const HighsLp &lp = held.getLp();
  const HighsInt n = lp.num_col_, m = lp.num_row_;
  if (n == 0 || m == 0 || lp.a_matrix_.format_ != MatrixFormat::kColwise) return false;
  const std::vector<HighsInt> &start = lp.a_matrix_.start_, &index = lp.a_matrix_.index_;
  const std::vector<double> &value = lp.a_matrix_.value_;
  const double sense = lp.sense_ == ObjSense::kMaximize ? -1.0 : 1.0;  // the dual of the minimization
  const double inf = kHighsInf;

  // columns b and the dual's rows
  std::vector<Side> col_side(n), row_side(m);
  std::vector<double> bound(n, 0.0), dual_row_lo(n), dual_row_up(n);
  std::vector<HighsInt> boxed_cols, boxed_rows;
  for (HighsInt j = 0; j < n; ++j) {
    const double lo = lp.col_lower_[j], up = lp.col_upper_[j], c = sense * lp.col_cost_[j];
    col_side[j] = side_of(lo, up);
    switch (col_side[j]) {
      case Side::kFixed: bound[j] = lo; dual_row_lo[j] = -inf; dual_row_up[j] = inf; break;
      case Side::kBoxed: boxed_cols.push_back(j); [[fallthrough]];
      case Side::kLower: bound[j] = lo; dual_row_lo[j] = -inf; dual_row_up[j] = c; break;
      case Side::kUpper: bound[j] = up; dual_row_lo[j] = c; dual_row_up[j] = inf; break;
      case Side::kFree: dual_row_lo[j] = c; dual_row_up[j] = c; break;
    }
  }
  // a_i'b for every row i
  std::vector<double> shift(m, 0.0);
  for (HighsInt j = 0; j < n; ++j)
    if (bound[j] != 0.0)
      for (HighsInt k = start[j]; k < start[j + 1]; ++k) shift[index[k]] += bound[j] * value[k];

  // the dual's columns: y_i, then w_j, then v_i; built by rows of A, which
  // are the dual's columns
  const HighsInt nz = start[n];
  std::vector<HighsInt> row_count(m + 1, 0);
  for (HighsInt k = 0; k < nz; ++k) ++row_count[index[k] + 1];
  std::vector<HighsInt> row_start(m + 1, 0);
  for (HighsInt i = 0; i < m; ++i) row_start[i + 1] = row_start[i] + row_count[i + 1];
  std::vector<HighsInt> row_index(nz), fill(row_start.begin(), row_start.end() - 1);
  std::vector<double> row_value(nz);
  for (HighsInt j = 0; j < n; ++j)
    for (HighsInt k = start[j]; k < start[j + 1]; ++k) {
      const HighsInt at = fill[index[k]]++;
      row_index[at] = j;
      row_value[at] = value[k];
    }
  std::vector<double> cost, lower, upper;
  std::vector<HighsInt> dstart{0}, dindex;
  std::vector<double> dvalue;
  auto add_row_of_a = [&](HighsInt i) {
    dindex.insert(dindex.end(), row_index.begin() + row_start[i], row_index.begin() + row_start[i + 1]);
    dvalue.insert(dvalue.end(), row_value.begin() + row_start[i], row_value.begin() + row_start[i + 1]);
    dstart.push_back(static_cast<HighsInt>(dindex.size()));
  };
  for (HighsInt i = 0; i < m; ++i) {
    const double lo = lp.row_lower_[i], up = lp.row_upper_[i];
    row_side[i] = side_of(lo, up);
    switch (row_side[i]) {
      case Side::kFixed: cost.push_back(lo - shift[i]); lower.push_back(-inf); upper.push_back(inf); break;
      case Side::kBoxed: boxed_rows.push_back(i); [[fallthrough]];
      case Side::kLower: cost.push_back(lo - shift[i]); lower.push_back(0.0); upper.push_back(inf); break;
      case Side::kUpper: cost.push_back(up - shift[i]); lower.push_back(-inf); upper.push_back(0.0); break;
      case Side::kFree: cost.push_back(0.0); lower.push_back(0.0); upper.push_back(0.0); break;
    }
    add_row_of_a(i);
  }
  const double one = 1.0;
  for (HighsInt j : boxed_cols) {
    cost.push_back(lp.col_upper_[j] - bound[j]);
    lower.push_back(-inf);
    upper.push_back(0.0);
    dindex.push_back(j);
    dvalue.push_back(one);
    dstart.push_back(static_cast<HighsInt>(dindex.size()));
  }
  for (HighsInt i : boxed_rows) {
    cost.push_back(lp.row_upper_[i] - shift[i]);
    lower.push_back(-inf);
    upper.push_back(0.0);
    add_row_of_a(i);
  }
  const HighsInt dn = static_cast<HighsInt>(cost.size());

  std::unique_ptr<void, FreeHighs> dual(new_highs());
  if (!dual) return false;
  void *d = dual.get();
  copy_options(highs, d);
  if (Highs_passLp(d, dn, n, static_cast<HighsInt>(dindex.size()), kHighsMatrixFormatColwise, kHighsObjSenseMaximize,
                   0.0, cost.data(), lower.data(), upper.data(), dual_row_lo.data(), dual_row_up.data(),
                   dstart.data(), dindex.data(), dvalue.data()) == kHighsStatusError)
    return false;
  if (st) {
    Highs_setCallback(d, on_event, st);
    for (int type : kRunEvents) Highs_startCallback(d, type);
  }
  const bool ran = Highs_run(d) != kHighsStatusError;
  if (st) {
    for (int type : kRunEvents) Highs_stopCallback(d, type);
    Highs_setCallback(d, nullptr, nullptr);
  }
  HighsInt count = 0, validity = 0;
  if (Highs_getIntInfoValue(d, "simplex_iteration_count", &count) == kHighsStatusOk && count > 0) iterations += count;
  Highs_getIntInfoValue(d, "basis_validity", &validity);
  if (!ran || Highs_getModelStatus(d) != kHighsModelStatusOptimal || validity != kHighsBasisValidityValid)
    return false;
  std::vector<HighsInt> dcol(dn), drow(n);
  Highs_getBasis(d, dcol.data(), drow.data());

  // the LP's basis: a basic dual variable makes its column or row nonbasic
  std::vector<HighsInt> col_status(n), row_status(m);
  HighsInt extra = m;  // the next w_j, then v_i
  for (HighsInt j = 0; j < n; ++j) {
    const bool basic_slack = drow[j] == kHighsBasisStatusBasic;
    HighsInt s = kHighsBasisStatusBasic;
    switch (col_side[j]) {
      case Side::kFixed:
      case Side::kLower: if (basic_slack) s = kHighsBasisStatusLower; break;
      case Side::kUpper: if (basic_slack) s = kHighsBasisStatusUpper; break;
      case Side::kFree: if (basic_slack) s = kHighsBasisStatusZero; break;
      case Side::kBoxed:
        if (basic_slack) s = kHighsBasisStatusLower;
        else if (dcol[extra] == kHighsBasisStatusBasic) s = kHighsBasisStatusUpper;
        ++extra;
        break;
    }
    col_status[j] = s;
  }
  for (HighsInt i = 0; i < m; ++i) {
    const bool basic_y = dcol[i] == kHighsBasisStatusBasic;
    HighsInt s = kHighsBasisStatusBasic;
    switch (row_side[i]) {
      case Side::kFixed:
      case Side::kLower: if (basic_y) s = kHighsBasisStatusLower; break;
      case Side::kUpper: if (basic_y) s = kHighsBasisStatusUpper; break;
      case Side::kFree: if (basic_y) s = kHighsBasisStatusZero; break;
      case Side::kBoxed:
        if (basic_y) s = kHighsBasisStatusLower;
        else if (dcol[extra] == kHighsBasisStatusBasic) s = kHighsBasisStatusUpper;
        ++extra;
        break;
    }
    row_status[i] = s;
  }
  const auto basic = std::count(col_status.begin(), col_status.end(), kHighsBasisStatusBasic) +
                     std::count(row_status.begin(), row_status.end(), kHighsBasisStatusBasic);
  if (basic != m) return false;
  // HiGHS checks the basis and refuses one it cannot use
  return Highs_setBasis(highs, col_status.data(), row_status.data()) != kHighsStatusError;
}

}  // namespace vrx::highs_detail
