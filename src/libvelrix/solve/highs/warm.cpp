// Re-solves on a model's kept HiGHS instance: the changes since its last
// solve handed over one kind at a time -- removed columns or rows deleted,
// changed values set, new columns and rows appended -- so that HiGHS keeps
// its basis.
#include "solve/highs/warm.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/highs/highs_run.hpp"
#include "solve/highs/warm_held.hpp"

namespace vrx {

// Brings a HiGHS instance that already holds a problem up to date with a new lowered one, by
// difference instead of a whole load. The instance's problem is read back and the new matrix is
// turned to columns, so both can be compared in the same order. Removed columns or rows are
// deleted first and the problem is read again. The remaining differences are then gathered in full
// before being handed over, old columns and rows ahead of appended ones. A false return from the
// load can come after the instance was altered, so what it holds then is neither problem for
// certain.
void WarmSlotDeleter::operator()(WarmSlot *slot) const noexcept { delete slot; }

WarmSlot *new_warm_slot() noexcept {
  try {
    return new WarmSlot;
  } catch (...) {  // no memory
    return nullptr;
  }
}

bool read_held(void *h, Held &out) {
  const HighsInt n = Highs_getNumCol(h), rows = Highs_getNumRow(h), nz = Highs_getNumNz(h);
  if (Highs_getHessianNumNz(h) != 0 || n < 0 || rows < 0 || nz < 0) return false;
  out.cols = n;
  out.rows = rows;
  out.cost.resize(n);
  out.lower.resize(n);
  out.upper.resize(n);
  out.integrality.assign(n, kHighsVarTypeContinuous);
  out.rlower.resize(rows);
  out.rupper.resize(rows);
  out.start.resize(static_cast<std::size_t>(n) + 1);
  // At least one element, so that HiGHS gets a real pointer for a matrix without entries too.
  out.index.resize(std::max<HighsInt>(nz, 1));
  out.value.resize(std::max<HighsInt>(nz, 1));
  HighsInt got_n = 0, got_rows = 0, got_nz = 0, got_qnz = 0;
  if (Highs_getModel(h, kHighsMatrixFormatColwise, kHighsHessianFormatTriangular, &got_n, &got_rows, &got_nz,
                     &got_qnz, &out.sense, &out.offset, out.cost.data(), out.lower.data(), out.upper.data(),
                     out.rlower.data(), out.rupper.data(), out.start.data(), out.index.data(), out.value.data(),
                     nullptr, nullptr, nullptr, out.integrality.data()) == kHighsStatusError)
    return false;
  // The closing start, which every walk over a column needs as the end of the last one.
  out.start[n] = got_nz;
  return got_n == n && got_rows == rows && got_nz == nz && got_qnz == 0;
}

void columnwise(const Lowered &m, ByColumns &out) {
  const int n = m.num_cols(), rows = m.num_rows();
  const int *idx = m.row_index();
  const double *val = m.row_value();
  const std::size_t nz = m.num_entries();
  std::vector<HighsInt> &start = out.start;
  start.assign(static_cast<std::size_t>(n) + 1, 0);
  // Counts go one place to the right, so that the running sum below turns them into starts:
  // entries in columns 0, 2, 2 of three give 0, 1, 0, 2 and then 0, 1, 1, 3.
  for (std::size_t k = 0; k < nz; ++k) ++start[idx[k] + 1];
  for (int j = 0; j < n; ++j) start[j + 1] += start[j];
  out.row.resize(nz);
  out.value.resize(nz);
  // A separate write position per column, as start itself must stay intact for the readers.
  std::vector<HighsInt> next(start.begin(), start.end() - 1);
  // Visiting rows in order is what makes them ascend within each column; end_below and the merge
  // in coefficient_changes rely on it.
  for (int i = 0; i < rows; ++i)
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const HighsInt at = next[idx[k]]++;
      out.row[at] = i;
      out.value[at] = val[k];
    }
}

namespace {

// A new nonzero or a removed one moves HiGHS's later entries: past this
// many moved entries in all, the whole problem goes over instead.
constexpr double kMovedEntriesBudget = 5e7;

// What differs between the held problem and m in the held columns and rows,
// and what m has beyond them, in the calls that hand it over.
struct Changes {
  // Each position list runs parallel to its value lists, as HiGHS's calls by set take them;
  // positions are pushed in ascending order.
  std::vector<HighsInt> cost_at, bound_at, row_at, type_at;
  std::vector<double> cost, lower, upper, rlower, rupper;
  std::vector<HighsInt> types;
  std::vector<HighsInt> coef_row, coef_col;
  std::vector<double> coef;
  std::size_t pattern = 0;  // coefficients added or removed
  // new columns: their entries in the held rows, by columns
  std::vector<double> new_cost;
  // new_start has one element more than there are new columns, the last being the entry count.
  std::vector<HighsInt> new_start, new_row;
  std::vector<double> new_value;
  // new rows: their entries, by rows, read in place from m
  std::vector<HighsInt> row_start;
};

void value_changes(const Lowered &m, const Held &held, Changes &c) {
  const double *lo = m.col_lower(), *up = m.col_upper();
  for (HighsInt j = 0; j < held.cols; ++j) {
    // The sense factor gives the cost in the problem's own sense, the form in which HiGHS holds
    // it; comparing without it would mark every nonzero cost of a maximisation as changed.
    const double cost = m.sense * m.cost_of(j);
    if (cost != held.cost[j]) c.cost_at.push_back(j), c.cost.push_back(cost);
    if (!same_bound(held.lower[j], lo[j]) || !same_bound(held.upper[j], up[j]))
      c.bound_at.push_back(j), c.lower.push_back(lo[j]), c.upper.push_back(up[j]);
    // The integrality array is read only where the model has integers; otherwise a held integer
    // column turns continuous here.
    const HighsInt type = m.has_integers ? m.integrality[j] : kHighsVarTypeContinuous;
    if (type != held.integrality[j]) c.type_at.push_back(j), c.types.push_back(type);
  }
  const double *rlo = m.row_lower(), *rup = m.row_upper();
  for (HighsInt i = 0; i < held.rows; ++i)
    if (!same_bound(held.rlower[i], rlo[i]) || !same_bound(held.rupper[i], rup[i]))
      c.row_at.push_back(i), c.rlower.push_back(rlo[i]), c.rupper.push_back(rup[i]);
}

// The held block's coefficients that differ, a removed one set to zero.
void coefficient_changes(const Held &held, const ByColumns &mine, Changes &c) {
  auto change = [&c](HighsInt row, HighsInt col, double v) {
    c.coef_row.push_back(row), c.coef_col.push_back(col), c.coef.push_back(v);
  };
  for (HighsInt j = 0; j < held.cols; ++j) {
    HighsInt a = held.start[j], b = mine.start[j];
    // Entries in rows beyond the held ones are cut off here, because those rows do not exist in
    // HiGHS yet; they arrive with the new rows.
    const HighsInt a_end = held.start[j + 1], b_end = mine.end_below(j, held.rows);
    // A merge of two ascending row lists: held rows 0, 2 against new rows 0, 1 compare row 0, add
    // row 1, then zero row 2, and pattern grows by 2.
    while (a < a_end || b < b_end) {
      if (b == b_end || (a < a_end && held.index[a] < mine.row[b])) {
        change(held.index[a++], j, 0.0);
        ++c.pattern;
      } else if (a == a_end || mine.row[b] < held.index[a]) {
        change(mine.row[b], j, mine.value[b]);
        ++b;
        ++c.pattern;
      } else {
        // A changed value in an existing place moves no other entry, so pattern does not count it.
        if (held.value[a] != mine.value[b]) change(mine.row[b], j, mine.value[b]);
        ++a, ++b;
      }
    }
  }
}

void appended(const Lowered &m, const Held &held, const ByColumns &mine, Changes &c) {
  const int n = m.num_cols(), rows = m.num_rows();
  c.new_start.push_back(0);
  for (int j = held.cols; j < n; ++j) {
    c.new_cost.push_back(m.sense * m.cost_of(j));
    // Only the entries in held rows go with a new column; those in new rows follow with the rows,
    // and taking them here too would hand them over twice.
    const HighsInt end = mine.end_below(j, held.rows);
    c.new_row.insert(c.new_row.end(), mine.row.begin() + mine.start[j], mine.row.begin() + end);
    c.new_value.insert(c.new_value.end(), mine.value.begin() + mine.start[j], mine.value.begin() + end);
    c.new_start.push_back(static_cast<HighsInt>(c.new_row.size()));
  }
  // Starts are rebased to the first new row, and i runs up to rows itself for the closing count:
  // m.start of 0, 3, 5, 9 with two held rows gives 0, 4.
  for (int i = held.rows; i <= rows; ++i) c.row_start.push_back(m.start[i] - m.start[held.rows]);
}

// A MIP's incumbent, to go back in as the start (HiGHS drops it with the
// changes, and checks it against them as it does any start); empty when
// HiGHS has none.
std::vector<double> incumbent(void *h, const Held &held) {
  HighsInt primal = kHighsSolutionStatusNone;
  if (Highs_getIntInfoValue(h, "primal_solution_status", &primal) != kHighsStatusOk ||
      primal != kHighsSolutionStatusFeasible)
    return {};
  // HiGHS fills all four arrays, so each has its full held size, though only the column values are
  // returned.
  std::vector<double> x(held.cols), dual(held.cols), activity(held.rows), row_dual(held.rows);
  if (Highs_getSolution(h, x.data(), dual.data(), activity.data(), row_dual.data()) == kHighsStatusError) return {};
  return x;
}

bool hand_over(void *h, const Lowered &m, const Held &held, const Changes &c) {
  const int n = m.num_cols(), rows = m.num_rows();
  bool ok = true;
  // A failure sticks, so later successes cannot hide it; a warning does not count as one.
  auto call = [&ok](HighsInt status) { ok = ok && status != kHighsStatusError; };
  auto count = [](const auto &v) { return static_cast<HighsInt>(v.size()); };
  if (held.sense != m.sense) call(Highs_changeObjectiveSense(h, m.sense));
  if (held.offset != m.sense * m.offset) call(Highs_changeObjectiveOffset(h, m.sense * m.offset));
  if (!c.cost_at.empty()) call(Highs_changeColsCostBySet(h, count(c.cost_at), c.cost_at.data(), c.cost.data()));
  if (!c.bound_at.empty())
    call(Highs_changeColsBoundsBySet(h, count(c.bound_at), c.bound_at.data(), c.lower.data(), c.upper.data()));
  if (!c.row_at.empty())
    call(Highs_changeRowsBoundsBySet(h, count(c.row_at), c.row_at.data(), c.rlower.data(), c.rupper.data()));
  if (!c.type_at.empty())
    call(Highs_changeColsIntegralityBySet(h, count(c.type_at), c.type_at.data(), c.types.data()));
  // Runs while the instance still has only its held columns and rows, which is the block these
  // positions refer to.
  for (std::size_t k = 0; k < c.coef.size() && ok; ++k) call(Highs_changeCoeff(h, c.coef_row[k], c.coef_col[k], c.coef[k]));
  if (ok && n > held.cols) {
    // Columns come before rows, since a new row may have entries in new columns, which must exist
    // by then.
    call(Highs_addCols(h, n - held.cols, c.new_cost.data(), m.col_lower() + held.cols, m.col_upper() + held.cols,
                       count(c.new_row), c.new_start.data(), c.new_row.data(), c.new_value.data()));
    if (ok && m.has_integers)
      call(Highs_changeColsIntegralityByRange(h, held.cols, n - 1, m.integrality.data() + held.cols));
  }
  if (ok && rows > held.rows) {
    // The indices and values are passed in place from m, so the pointers skip the held rows'
    // entries, matching the rebased row_start.
    const std::size_t first = static_cast<std::size_t>(m.start[held.rows]);
    call(Highs_addRows(h, rows - held.rows, m.row_lower() + held.rows, m.row_upper() + held.rows,
                       c.row_start.back(), c.row_start.data(), m.row_index() + first, m.row_value() + first));
  }
  return ok;
}

}  // namespace

bool carried_basis(void *h, const Lowered &m, std::vector<HighsInt> &cols, std::vector<HighsInt> &rows) {
  HighsInt validity = kHighsBasisValidityInvalid;
  const HighsInt held_cols = Highs_getNumCol(h), held_rows = Highs_getNumRow(h);
  const int n = m.num_cols();
  if (m.has_integers || m.is_qp() || held_cols == 0 || held_cols > n || held_rows > m.num_rows() ||
      Highs_getIntInfoValue(h, "basis_validity", &validity) != kHighsStatusOk ||
      validity != kHighsBasisValidityValid)
    return false;
  // Sized for m, not for the instance: HiGHS writes the held leading part, and the remainder is
  // filled here.
  cols.resize(n);
  rows.assign(m.num_rows(), kHighsBasisStatusBasic);  // a new row's slack is basic
  if (Highs_getBasis(h, cols.data(), rows.data()) == kHighsStatusError) return false;
  const double *lo = m.col_lower(), *up = m.col_upper();
  // With lower bound -inf and upper bound 5, for example, the column starts at its upper bound.
  for (int j = held_cols; j < n; ++j)  // a new column is nonbasic at a bound, or at zero when free
    cols[j] = lo[j] > -kHighsInfinite ? kHighsBasisStatusLower
              : up[j] < kHighsInfinite ? kHighsBasisStatusUpper
                                       : kHighsBasisStatusZero;
  return true;
}

#ifdef VIVAZADE_TESTING
namespace {
std::atomic<int> forced_whole{0};  // force_whole_loads
}  // namespace
void force_whole_loads(int loads) { forced_whole.store(loads, std::memory_order_relaxed); }
#endif

bool HighsRun::load_changes(const Lowered &m) {
  void *h = highs_;
  const int n = m.num_cols(), rows = m.num_rows();
#ifdef VIVAZADE_TESTING
  // The value fetch_sub returns decides, so two threads that both see the last forced load do not
  // both take it.
  if (forced_whole.load(std::memory_order_relaxed) > 0 && forced_whole.fetch_sub(1, std::memory_order_relaxed) > 0)
    return false;  // test hook
#endif
  if (n == 0 || m.is_qp() || !m.capped.empty() || Highs_getNumCol(h) == 0) return false;
  Held held;
  if (!read_held(h, held)) return false;
  ByColumns mine;
  columnwise(m, mine);
  const bool removed = n < held.cols || rows < held.rows;
  // Deletion renumbers what stays, so the instance is read again; mine describes m alone and
  // remains valid.
  if (removed && (!delete_removed(h, m, held, mine) || !read_held(h, held))) return false;
  // The comparisons below index m by held positions, so m must be at least as large as the held
  // problem both ways.
  if (n < held.cols || rows < held.rows) return false;

  Changes c;
  value_changes(m, held, c);
  coefficient_changes(held, mine, c);
  // Up to 16 pattern changes always go in one by one. Beyond that the held entry count weighs in:
  // 17 changes on 2e6 entries make 3.4e7 and stay, on 3e6 they make 5.1e7 and end the attempt.
  if (c.pattern > 16 && static_cast<double>(c.pattern) * static_cast<double>(held.start[held.cols]) > kMovedEntriesBudget)
    return false;
  appended(m, held, mine, c);
  // after a deletion HiGHS holds no solution
  const std::vector<double> start = m.has_integers && !removed ? incumbent(h, held) : std::vector<double>();
  // The incumbent must have been read before this call, as the changes make HiGHS drop it.
  if (!hand_over(h, m, held, c)) return false;
  if (!start.empty()) {
    // The start names the held columns only, so appended ones are left without a value in it.
    std::vector<HighsInt> all(held.cols);
    for (HighsInt j = 0; j < held.cols; ++j) all[j] = j;
    // The status is not checked: the problem is already handed over, and a refused start loses
    // only the start.
    Highs_setSparseSolution(h, held.cols, all.data(), start.data());
  }
  return true;
}

}  // namespace vrx
