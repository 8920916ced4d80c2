// Re-solves on a model's kept HiGHS instance: the changes since its last
// solve handed over one kind at a time, so that HiGHS keeps its basis.
#include "solve/highs/warm.hpp"

#include <algorithm>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/highs/highs_run.hpp"

namespace vrx {

void WarmSlotDeleter::operator()(WarmSlot *slot) const noexcept { delete slot; }

WarmSlot *new_warm_slot() noexcept {
  try {
    return new WarmSlot;
  } catch (...) {  // no memory
    return nullptr;
  }
}

namespace {

// HiGHS holds every bound beyond its infinity (1e20) as infinite.
constexpr double kHighsInfinite = 1e20;

bool same_bound(double held, double want) {
  return held == want || (held >= kHighsInfinite && want >= kHighsInfinite) ||
         (held <= -kHighsInfinite && want <= -kHighsInfinite);
}

// The problem HiGHS holds, its matrix by columns (as HiGHS keeps it).
struct Held {
  HighsInt sense = 1;
  double offset = 0.0;
  std::vector<double> cost, lower, upper, rlower, rupper, value;
  std::vector<HighsInt> start, index, integrality;
};

bool read_held(void *h, int n, int rows, std::size_t nz, Held &out) {
  out.cost.resize(n);
  out.lower.resize(n);
  out.upper.resize(n);
  out.integrality.assign(n, kHighsVarTypeContinuous);
  out.rlower.resize(rows);
  out.rupper.resize(rows);
  out.start.resize(static_cast<std::size_t>(n) + 1);
  out.index.resize(std::max<std::size_t>(nz, 1));
  out.value.resize(std::max<std::size_t>(nz, 1));
  HighsInt got_n = 0, got_rows = 0, got_nz = 0, got_qnz = 0;
  if (Highs_getModel(h, kHighsMatrixFormatColwise, kHighsHessianFormatTriangular, &got_n, &got_rows, &got_nz,
                     &got_qnz, &out.sense, &out.offset, out.cost.data(), out.lower.data(), out.upper.data(),
                     out.rlower.data(), out.rupper.data(), out.start.data(), out.index.data(), out.value.data(),
                     nullptr, nullptr, nullptr, out.integrality.data()) == kHighsStatusError)
    return false;
  out.start[n] = got_nz;
  return got_n == n && got_rows == rows && got_nz == static_cast<HighsInt>(nz) && got_qnz == 0;
}

// m's rows by columns, rows ascending within a column: the order HiGHS
// keeps its matrix in.
void columnwise(const Lowered &m, std::vector<HighsInt> &start, std::vector<HighsInt> &row,
                std::vector<double> &value) {
  const int n = m.num_cols(), rows = m.num_rows();
  const int *idx = m.row_index();
  const double *val = m.row_value();
  const std::size_t nz = m.num_entries();
  start.assign(static_cast<std::size_t>(n) + 1, 0);
  for (std::size_t k = 0; k < nz; ++k) ++start[idx[k] + 1];
  for (int j = 0; j < n; ++j) start[j + 1] += start[j];
  row.resize(nz);
  value.resize(nz);
  std::vector<HighsInt> next(start.begin(), start.end() - 1);
  for (int i = 0; i < rows; ++i)
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const HighsInt at = next[idx[k]]++;
      row[at] = i;
      value[at] = val[k];
    }
}

}  // namespace

bool HighsRun::load_changes(const Lowered &m) {
  void *h = highs_;
  const int n = m.num_cols(), rows = m.num_rows();
  const std::size_t nz = m.num_entries();
  if (n == 0 || m.is_qp() || !m.capped.empty() || Highs_getNumCol(h) != n || Highs_getNumRow(h) != rows ||
      Highs_getNumNz(h) != static_cast<HighsInt>(nz) || Highs_getHessianNumNz(h) != 0)
    return false;
  Held held;
  if (!read_held(h, n, rows, nz, held)) return false;
  std::vector<HighsInt> start, row;
  std::vector<double> value;
  columnwise(m, start, row, value);
  if (!std::equal(start.begin(), start.end(), held.start.begin()) ||
      !std::equal(row.begin(), row.end(), held.index.begin()))
    return false;
  for (int j = 0; j < n; ++j)
    if ((m.has_integers ? m.integrality[j] : kHighsVarTypeContinuous) != held.integrality[j]) return false;

  // HiGHS holds the problem's own sense: its costs are sense * lowered
  std::vector<HighsInt> cost_at, bound_at, row_at;
  std::vector<double> cost, lower, upper, rlower, rupper;
  const double *lo = m.col_lower(), *up = m.col_upper();
  for (int j = 0; j < n; ++j) {
    const double c = m.sense * m.cost_of(j);
    if (c != held.cost[j]) cost_at.push_back(j), cost.push_back(c);
    if (!same_bound(held.lower[j], lo[j]) || !same_bound(held.upper[j], up[j]))
      bound_at.push_back(j), lower.push_back(lo[j]), upper.push_back(up[j]);
  }
  const double *rlo = m.row_lower(), *rup = m.row_upper();
  for (int i = 0; i < rows; ++i)
    if (!same_bound(held.rlower[i], rlo[i]) || !same_bound(held.rupper[i], rup[i]))
      row_at.push_back(i), rlower.push_back(rlo[i]), rupper.push_back(rup[i]);

  // a MIP's incumbent goes back in as the start (HiGHS drops it with the
  // changes, and checks it against them as it does any start)
  std::vector<double> incumbent;
  HighsInt primal = kHighsSolutionStatusNone;
  if (m.has_integers && Highs_getIntInfoValue(h, "primal_solution_status", &primal) == kHighsStatusOk &&
      primal == kHighsSolutionStatusFeasible) {
    incumbent.resize(n);
    std::vector<double> dual(n), activity(rows), row_dual(rows);
    if (Highs_getSolution(h, incumbent.data(), dual.data(), activity.data(), row_dual.data()) == kHighsStatusError)
      incumbent.clear();
  }

  bool ok = true;
  auto call = [&ok](HighsInt status) { ok = ok && status != kHighsStatusError; };
  if (held.sense != m.sense) call(Highs_changeObjectiveSense(h, m.sense));
  if (held.offset != m.sense * m.offset) call(Highs_changeObjectiveOffset(h, m.sense * m.offset));
  if (!cost_at.empty())
    call(Highs_changeColsCostBySet(h, static_cast<HighsInt>(cost_at.size()), cost_at.data(), cost.data()));
  if (!bound_at.empty())
    call(Highs_changeColsBoundsBySet(h, static_cast<HighsInt>(bound_at.size()), bound_at.data(), lower.data(),
                                     upper.data()));
  if (!row_at.empty())
    call(Highs_changeRowsBoundsBySet(h, static_cast<HighsInt>(row_at.size()), row_at.data(), rlower.data(),
                                     rupper.data()));
  for (int j = 0; j < n && ok; ++j)
    for (HighsInt k = start[j]; k < start[j + 1]; ++k)
      if (value[k] != held.value[k]) call(Highs_changeCoeff(h, row[k], j, value[k]));
  if (ok && !incumbent.empty()) {
    std::vector<HighsInt> all(n);
    for (int j = 0; j < n; ++j) all[j] = j;
    Highs_setSparseSolution(h, n, all.data(), incumbent.data());
  }
  return ok;
}

}  // namespace vrx
