// The problem handed to a HiGHS instance (load), and what changes between
// its runs: objective, rows added, column bounds, a start.  HiGHS gets the
// problem in its own sense; everything else stays in lowered terms.
#include "solve/highs/highs_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <numeric>
#include <vector>

#include "solverapi/velrix_c.h"

#include <interfaces/highs_c_api.h>

#include "solve/highs/highs_owner.hpp"
#include "solve/highs/presolve_rules.hpp"
#include "solve/highs/tiny_terms.hpp"
#include "solve/highs/warm_held.hpp"
#include "solve/lower/wide_integers.hpp"

namespace vrx {

namespace {

// Lowered (minimizing) coefficients in the problem's own sense.
std::vector<double> own_sense(const Lowered &m, const std::vector<double> &v) {
  std::vector<double> out(v);
  if (m.sense != 1)
    for (double &c : out) c = -c;
  return out;
}

bool free_below(double lower) { return lower < 0.0 && is_infinite(lower); }

// Whether a MIP has a continuous column unbounded below.  HiGHS's
// feasibility jump heuristic (1.15) may crash on such a MIP (a free
// continuous column in an outer approximation's first master did), so its
// runs go without it.
bool continuous_free_below(const Lowered &m) {
  if (!m.has_integers || m.integrality.size() < static_cast<std::size_t>(m.num_cols())) return false;
  const double *lower = m.col_lower();
  for (int j = 0; j < m.num_cols(); ++j)
    if (m.integrality[j] == kHighsVarTypeContinuous && free_below(lower[j])) return true;
  return false;
}

// Whether a continuous model has a column open below with a positive finite
// upper bound.  HiGHS's presolve (1.15) may merge such a column with a
// duplicate of it; where the merged column ends nonbasic at zero, the
// postsolve of that merge prints on standard output, whatever OutputFlag
// says, so such a model's runs go without that rule (highs_configure.cpp).
bool open_below_with_positive_upper(const Lowered &m) {
  if (m.has_integers) return false;
  const double *lower = m.col_lower(), *upper = m.col_upper();
  for (int j = 0; j < m.num_cols(); ++j)
    if (free_below(lower[j]) && upper[j] > 0.0 && !is_infinite(upper[j])) return true;
  return false;
}

// Whether a MIP has an integer column open on a side (no bound there, or
// one beyond HiGHS's integers, kHighsIntegerReach) in a row whose side and
// other terms reach 2^30 times its coefficient: a free column beside terms
// of 1e14, whose values lie near 1e10.  The sub-MIPs HiGHS's heuristics
// solve give such a column bounds around its value (RENS rounds it, the
// others fix columns beside it), and their root then walks the values
// between them (a sub-MIP reads its clock, but not there, and the callback
// never reaches it); the top search keeps it open.  Such a MIP's runs go
// without those heuristics.
bool wide_integers(const Lowered &m) {
  const int n = m.num_cols();
  if (!m.has_integers || m.integrality.size() < static_cast<std::size_t>(n)) return false;
  const double *lower = m.col_lower(), *upper = m.col_upper();
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i) {
    double reach = std::max(finite_size(m.row_lower()[i]), finite_size(m.row_upper()[i]));
    for (int k = m.start[i]; k < m.start[i + 1]; ++k)
      if (idx[k] >= 0 && idx[k] < n) reach += term_size(val[k], lower[idx[k]], upper[idx[k]]);
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const int j = idx[k];
      if (j >= 0 && j < n &&
          (m.integrality[j] == kHighsVarTypeInteger || m.integrality[j] == kHighsVarTypeSemiInteger) &&
          (beyond_highs_integers(lower[j]) || beyond_highs_integers(upper[j])) &&
          reach >= kHighsIntegerReach * std::fabs(val[k]))
        return true;
    }
  }
  return false;
}

// The depth in callbacks past which a dive of a MIP run on m is taken for
// one without end (DiveWatch, solve/highs/dive_watch.hpp): on integer
// columns written as parts, or of a finite range 2^30 wide or more, a dive
// that moves a column's bound by a unit at each node never ends (a model of
// 53 integer columns near 2^31 dove 37,000 nodes deep in 23 s, where the
// search about the whole point nearest the relaxation's optimum settled it
// at once).  A dive that halves such ranges needs some 31 nodes per
// column; twice that, and a floor, is the cap.  Infinite (no cap) on any
// other model.
double endless_dive_cap(const Lowered &m) {
  const int n = m.num_cols();
  if (!m.has_integers || m.integrality.size() < static_cast<std::size_t>(n))
    return std::numeric_limits<double>::infinity();
  const double *lower = m.col_lower(), *upper = m.col_upper();
  int integers = 0;
  bool wide = !m.wide.empty();
  for (int j = 0; j < n; ++j) {
    if (m.integrality[j] == kHighsVarTypeContinuous) continue;
    ++integers;
    wide = wide || (std::fabs(lower[j]) < 1e20 && std::fabs(upper[j]) < 1e20 &&
                    upper[j] - lower[j] >= kHighsIntegerReach);
  }
  constexpr double kFloor = 2000.0, kPerColumn = 64.0;
  return wide ? kFloor + kPerColumn * integers : std::numeric_limits<double>::infinity();
}

}  // namespace

// A row added after the load (a callback's lazy row or cut) counts as the
// load's rows do, its columns as HiGHS holds them.
void HighsRun::keep_if_scaled(double lo, double up, const int *idx, const double *val, std::size_t count) {
  if (lo != up || !scaled_.integers() || count == 0) return;
  // HiGHS reads columns by an increasing set
  std::vector<HighsInt> set(idx, idx + count);
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  const auto n = static_cast<HighsInt>(set.size());
  std::vector<double> cost(set.size()), lower(set.size()), upper(set.size());
  HighsInt got = 0, nz = 0;
  if (Highs_getColsBySet(highs_, n, set.data(), &got, cost.data(), lower.data(), upper.data(), &nz, nullptr,
                         nullptr, nullptr) != kHighsStatusOk || got != n)
    return;
  std::vector<ColumnLook> looks(count);
  for (std::size_t k = 0; k < count; ++k) {
    const auto at = static_cast<std::size_t>(std::lower_bound(set.begin(), set.end(), idx[k]) - set.begin());
    HighsInt type = kHighsVarTypeContinuous;
    Highs_getColIntegrality(highs_, idx[k], &type);
    looks[k] = {static_cast<int>(type), lower[at], upper[at]};
  }
  scaled_.add(lo, up, idx, val, count, looks.data(), static_cast<int>(Highs_getNumCol(highs_)));
}

// The instance's floor on matrix entries moves only when entries need it:
// a value other than HiGHS's own changes the paths of HiGHS's presolve and
// simplex on every model.
void HighsRun::fit_entry_floor(const double *values, std::size_t n) {
  if (default_floor_) return;
  const double floor = entry_floor(values, n, entry_floor_);
  if (floor == entry_floor_) return;
  entry_floor_ = floor;
  options_.set(highs_, HighsOpt::SmallMatrixValue, floor);
}

EngineError HighsRun::load(const Lowered &m, bool changes) {
  if (!highs_) return {VRX_ERROR_OUT_OF_MEMORY, "could not create a HiGHS instance"};
  options_.set(highs_, HighsOpt::OutputFlag, 0.0);  // HiGHS logs nothing while it takes the model
  const int n = m.num_cols(), rows = m.num_rows();
  lambda_weights_ = m.lambda_weights;
  duplicates_print_ = open_below_with_positive_upper(m);
  wide_ = m.wide;
  wide_integers_ = wide_integers(m) || m.wide_open_parts;
  dive_cap_ = endless_dive_cap(m);
  scaled_.find(m);
  callback_rows_ = {m.lazy_held, m.cuts_held};
  measure_rows(m);
  // HiGHS's own floor on matrix entries unless the rows or the Hessian hold
  // entries it would drop; entries below the least it takes move into their
  // rows' sides, and such rows go over whole, as a change would hand HiGHS
  // the entry itself
  entry_floor_ = default_entry_floor();
  if (!default_floor_) {
    entry_floor_ = entry_floor(m.row_value(), m.num_entries(), entry_floor_);
    entry_floor_ = entry_floor(m.qvalue.data(), m.qvalue.size(), entry_floor_);
  }
  if (entry_floor_ == default_entry_floor())
    options_.reset(highs_, HighsOpt::SmallMatrixValue);
  else
    options_.set(highs_, HighsOpt::SmallMatrixValue, entry_floor_);
  const TinyTerms tiny = tiny_terms(m, entry_floor_);
  tiny_moved_ = tiny.moved;
  tiny_kept_ = tiny.kept;
  changes_only_ = changes && slot_ && !tiny.any && load_changes(m);
  if (changes_only_) {
    biggest_cost_ = 0.0;
    for (int j = 0; j < n; ++j) biggest_cost_ = std::max(biggest_cost_, std::fabs(m.cost_of(j)));
    return {};
  }
  // the whole problem goes over: an LP starts from the basis held before
  std::vector<HighsInt> basis_cols, basis_rows;
  const bool carried = changes && slot_ && carried_basis(highs_, m, basis_cols, basis_rows);
  // HiGHS gets the problem's own sense, so that its log shows the user's
  // objective values; what it reports is turned back into lowered terms.
  // A minimization's coefficients go as they are, without a copy.
  // Costs read in place are in the problem's own sense already.
  std::vector<double> flipped_cost, flipped_q;
  if (m.sense != 1 && !m.borrowed_obj) flipped_cost = own_sense(m, m.cost);
  if (m.sense != 1) flipped_q = own_sense(m, m.qvalue);
  const double *cost = m.borrowed_obj ? m.borrowed_obj : m.sense != 1 ? flipped_cost.data() : m.cost.data();
  // the Hessian goes in the same call: HiGHS then checks the model once
  const double *qvalue = m.sense != 1 ? flipped_q.data() : m.qvalue.data();
  const bool qp = m.is_qp();
  // the costs may be gone by a later configure (solve_given_rows frees them)
  biggest_cost_ = 0.0;
  for (int j = 0; j < n; ++j) biggest_cost_ = std::max(biggest_cost_, std::fabs(cost[j]));
  free_continuous_ = continuous_free_below(m);
  const HighsInt status = Highs_passModel(
      highs_, n, rows, static_cast<HighsInt>(tiny.any ? tiny.index.size() : m.num_entries()),
      qp ? static_cast<HighsInt>(m.qvalue.size()) : 0, kHighsMatrixFormatRowwise,
      kHighsHessianFormatTriangular, m.sense, m.sense * m.offset, cost,
      m.col_lower(), m.col_upper(), tiny.any ? tiny.lower.data() : m.row_lower(),
      tiny.any ? tiny.upper.data() : m.row_upper(), tiny.any ? tiny.start.data() : m.start.data(),
      tiny.any ? tiny.index.data() : m.row_index(), tiny.any ? tiny.value.data() : m.row_value(), qp ? m.qstart.data() : nullptr, qp ? m.qindex.data() : nullptr,
      qp ? qvalue : nullptr, m.has_integers ? m.integrality.data() : nullptr);
  if (status == kHighsStatusError) {
    // HiGHS keeps a refused problem as it came, its matrix still by rows:
    // a later re-solve must not hand changes to it, so it goes
    Highs_clearModel(highs_);
    return {VRX_ERROR_INVALID_ARGUMENT,
            qp ? "HiGHS refused the problem data or the quadratic objective" : "HiGHS refused the problem data"};
  }
  if (carried) Highs_setBasis(highs_, basis_cols.data(), basis_rows.data());  // refused: HiGHS starts from its own
  return {};
}

void HighsRun::set_start(const std::vector<double> &values) {
  if (!highs_) return;
  std::vector<HighsInt> idx;
  std::vector<double> val;
  for (size_t j = 0; j < values.size(); ++j)
    if (std::isfinite(values[j]) && !is_undefined(values[j])) {
      idx.push_back(static_cast<HighsInt>(j));
      val.push_back(values[j]);
    }
  if (!idx.empty()) Highs_setSparseSolution(highs_, static_cast<HighsInt>(idx.size()), idx.data(), val.data());
}

void HighsRun::set_objective(const Lowered &m) {
  if (!highs_) return;
  Highs_changeColsCostByRange(highs_, 0, m.num_cols() - 1, own_sense(m, m.cost).data());
  Highs_changeObjectiveOffset(highs_, m.sense * m.offset);
}

void HighsRun::forget_solution() {
  if (highs_) Highs_clearSolver(highs_);
}

std::vector<double> HighsRun::clear_objective() {
  const HighsInt n = highs_ ? Highs_getNumCol(highs_) : 0;
  if (n <= 0) return {};
  const HighsInt total = std::max<HighsInt>(Highs_getNumNz(highs_), 1);
  std::vector<double> cost(n), lo(n), up(n), value(total);
  std::vector<HighsInt> start(n), index(total);
  HighsInt got = 0, nz = 0;
  if (Highs_getColsByRange(highs_, 0, n - 1, &got, cost.data(), lo.data(), up.data(), &nz, start.data(),
                           index.data(), value.data()) != kHighsStatusOk)
    return {};
  const std::vector<double> zero(n, 0.0);
  Highs_changeColsCostByRange(highs_, 0, n - 1, zero.data());
  return cost;
}

void HighsRun::put_costs(const std::vector<double> &cost) {
  if (highs_ && !cost.empty())
    Highs_changeColsCostByRange(highs_, 0, static_cast<HighsInt>(cost.size()) - 1, cost.data());
}

void HighsRun::measure_rows(const Lowered &m) {
  const int n = m.num_cols();
  col_coef_.assign(n, 0.0);
  col_bound_.resize(n);
  row_size_ = 0.0;
  const double *lower = m.col_lower(), *upper = m.col_upper();
  for (int j = 0; j < n; ++j) col_bound_[j] = term_size(1.0, lower[j], upper[j]);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i)
    measure_row(m.row_lower()[i], m.row_upper()[i], idx + m.start[i], val + m.start[i],
                static_cast<std::size_t>(m.start[i + 1] - m.start[i]));
}

void HighsRun::measure_row(double lo, double up, const int *idx, const double *val, std::size_t n) {
  row_size_ = std::max({row_size_, finite_size(lo), finite_size(up)});
  for (std::size_t k = 0; k < n; ++k) {
    const auto j = static_cast<std::size_t>(idx[k]);
    if (j >= col_coef_.size()) continue;
    col_coef_[j] = std::max(col_coef_[j], std::fabs(val[k]));
    row_size_ = std::max(row_size_, col_coef_[j] * col_bound_[j]);
  }
}

namespace {

// HiGHS drops a matrix entry of this size or less whatever its floor.
constexpr double kHighsLeastEntry = 1e-12;

// The worse of two of HiGHS's statuses (error, then warning, then ok).
int worse_status(int a, int b) {
  if (a == kHighsStatusError || b == kHighsStatusError) return kHighsStatusError;
  return a == kHighsStatusWarning || b == kHighsStatusWarning ? kHighsStatusWarning : kHighsStatusOk;
}

// A row with an entry HiGHS refuses, scaled by the power of two that brings
// its largest entry below kHighsLargestEntry, its finite sides alike
// (exactly: a power of two scales a double without rounding).  False, with
// the cause in `why`, where an entry HiGHS would take (above its least)
// would then fall to its least or below: the row's entries lie too far
// apart for HiGHS to hold it.
bool held_within_entries(double &lo, double &up, std::vector<double> &val, std::string &why) {
  double most = 0.0, least = std::numeric_limits<double>::infinity();
  for (const double v : val) {
    most = std::max(most, std::fabs(v));
    if (std::fabs(v) > kHighsLeastEntry) least = std::min(least, std::fabs(v));
  }
  if (most < kHighsLargestEntry) return true;
  if (!std::isfinite(most)) {
    why = "an entry of the row is not finite";
    return false;
  }
  const int exponent = std::ilogb(most / kHighsLargestEntry) + 1;  // most * 2^-exponent < the limit
  const double by = std::ldexp(1.0, -exponent);
  if (!(least * by > kHighsLeastEntry)) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "the row's entries lie too far apart for HiGHS: %.6g (a coefficient times the weight of a column's "
                  "parts) beside %.6g, and HiGHS takes none of 1e15 or more nor of 1e-12 or less",
                  most, least);
    why = buf;
    return false;
  }
  for (double &v : val) v *= by;
  if (finite_size(lo) == std::fabs(lo)) lo *= by;  // HiGHS's infinite sides (1e20 on) stay
  if (finite_size(up) == std::fabs(up)) up *= by;
  return true;
}

}  // namespace

int HighsRun::add_row(double lo, double up, const std::vector<int> &idx, const std::vector<double> &val) {
  if (!highs_) return kHighsStatusError;
  if (!wide_.empty()) {  // the parts in place of a column written as parts
    std::vector<int> i2(idx);
    std::vector<double> v2(val);
    expand_wide_terms(wide_, i2, v2);
    if (i2.size() != idx.size()) return add_row_as_is(lo, up, i2, v2);
  }
  return add_row_as_is(lo, up, idx, val);
}

int HighsRun::add_row_as_is(double lo, double up, const std::vector<int> &idx, const std::vector<double> &given) {
  std::vector<double> val(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(std::min(idx.size(), given.size())));
  if (!held_within_entries(lo, up, val, row_refused_)) return kHighsStatusError;
  measure_row(lo, up, idx.data(), val.data(), val.size());
  keep_if_scaled(lo, up, idx.data(), val.data(), val.size());
  fit_entry_floor(val.data(), val.size());
  const int status = Highs_addRow(highs_, lo, up, static_cast<HighsInt>(val.size()), idx.data(), val.data());
  if (status == kHighsStatusError) row_refused_ = "HiGHS refused the row";
  return status;
}

int HighsRun::add_rows(const std::vector<double> &lo, const std::vector<double> &up,
                       const std::vector<int> &start, const std::vector<int> &index,
                       const std::vector<double> &value) {
  if (!highs_) return kHighsStatusError;
  if (lo.empty()) return kHighsStatusOk;
  const bool large = std::any_of(value.begin(), value.end(), [](double v) { return !(std::fabs(v) < kHighsLargestEntry); });
  if (!wide_.empty() || large) {  // one at a time, each with the parts in place of such a column, held
    int worst = kHighsStatusOk;
    for (std::size_t i = 0; i < lo.size() && i < start.size(); ++i) {
      const auto from = static_cast<std::ptrdiff_t>(start[i]);
      const auto end = static_cast<std::ptrdiff_t>(i + 1 < start.size() ? start[i + 1] : index.size());
      if (from <= end && end <= static_cast<std::ptrdiff_t>(std::min(index.size(), value.size())))
        worst = worse_status(worst, add_row(lo[i], up[i], std::vector<int>(index.begin() + from, index.begin() + end),
                                            std::vector<double>(value.begin() + from, value.begin() + end)));
    }
    return worst;
  }
  // row i is index/value[start[i] .. start[i + 1]), the last one to the end
  for (std::size_t i = 0; i < lo.size() && i < start.size(); ++i) {
    const std::size_t end = i + 1 < start.size() ? static_cast<std::size_t>(start[i + 1]) : index.size();
    const auto from = static_cast<std::size_t>(start[i]);
    if (from <= end && end <= std::min(index.size(), value.size())) {
      measure_row(lo[i], up[i], index.data() + from, value.data() + from, end - from);
      keep_if_scaled(lo[i], up[i], index.data() + from, value.data() + from, end - from);
    }
  }
  fit_entry_floor(value.data(), std::min(index.size(), value.size()));
  const int status = Highs_addRows(highs_, static_cast<HighsInt>(lo.size()), lo.data(), up.data(),
                                   static_cast<HighsInt>(index.size()), start.data(), index.data(), value.data());
  if (status == kHighsStatusError) row_refused_ = "HiGHS refused the rows";
  return status;
}

void HighsRun::set_col_bounds(const std::vector<int> &idx, const std::vector<double> &lo,
                              const std::vector<double> &up) {
  // a bound opened to minus infinity takes the heuristic off for this run
  // and the ones configured after it
  const std::size_t n = std::min(idx.size(), lo.size());
  if (highs_ && std::any_of(lo.begin(), lo.begin() + static_cast<std::ptrdiff_t>(n), free_below)) {
    free_continuous_ = true;
    options_.set(highs_, HighsOpt::MipFeasibilityJump, 0.0);
  }
  for (std::size_t k = 0; k < n && k < up.size(); ++k) {
    const auto j = static_cast<std::size_t>(idx[k]);
    if (j >= col_bound_.size()) continue;
    col_bound_[j] = std::max(col_bound_[j], term_size(1.0, lo[k], up[k]));
    row_size_ = std::max(row_size_, col_coef_[j] * col_bound_[j]);
  }
  if (highs_ && !idx.empty())
    Highs_changeColsBoundsBySet(highs_, static_cast<HighsInt>(idx.size()), idx.data(), lo.data(), up.data());
}

}  // namespace vrx
