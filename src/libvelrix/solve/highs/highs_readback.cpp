// What a HiGHS instance holds after a run, read back for the answer checks:
// the model as it was handed over, and the rays of its certificates.
#include <interfaces/highs_c_api.h>

#include "solve/highs/highs_options.hpp"
#include "solve/highs/highs_run.hpp"

namespace vrx {

// Where HiGHS holds no ray of the last run (the barrier and the primal
// simplex leave none, presolve neither) it runs again to find one, with
// presolve off and by the method its options name: the rays come from the
// simplex that ends on them, the dual one for a Farkas certificate (HiGHS
// solves the problem without its objective) and the primal one for an
// improving direction.  A run configures these options anew.
#ifdef VIVAZADE_TESTING
namespace {
std::atomic<int> no_dual_rays{0};  // force_no_dual_rays
}  // namespace
void force_no_dual_rays(int asks) { no_dual_rays.store(asks, std::memory_order_relaxed); }
#endif

bool HighsRun::dual_ray(std::vector<double> &ray) {
  if (!highs_) return false;
#ifdef VIVAZADE_TESTING
  if (no_dual_rays.load(std::memory_order_relaxed) > 0 && no_dual_rays.fetch_sub(1, std::memory_order_relaxed) > 0)
    return false;  // test hook
#endif
  ray.assign(Highs_getNumRow(highs_), 0.0);
  options_.set(highs_, HighsOpt::Solver, "simplex");
  options_.set(highs_, HighsOpt::SimplexStrategy, 1.0);
  HighsInt has = 0;
  return Highs_getDualRay(highs_, &has, ray.data()) != kHighsStatusError && has;
}

bool HighsRun::primal_ray(int num_cols, std::vector<double> &ray) {
  if (!shown_ray_.empty() && static_cast<int>(shown_ray_.size()) == num_cols) {
    ray = shown_ray_;
    return true;
  }
  HighsInt has = 0;
  ray.assign(num_cols, 0.0);
  if (!highs_) return false;
  options_.set(highs_, HighsOpt::Solver, "simplex");
  options_.set(highs_, HighsOpt::SimplexStrategy, 4.0);
  return Highs_getPrimalRay(highs_, &has, ray.data()) != kHighsStatusError && has;
}

bool HighsRun::read_model(int sense, Lowered &out) {
  if (!highs_) return false;
  const HighsInt n = Highs_getNumCol(highs_), rows = Highs_getNumRow(highs_), nz = Highs_getNumNz(highs_),
                 qnz = Highs_getHessianNumNz(highs_);
  if (n < 0 || rows < 0 || nz < 0 || qnz < 0) return false;
  out = Lowered{};
  out.sense = sense;
  out.lambda_weights = lambda_weights_;
  out.lazy_held = callback_rows_.lazy;
  out.cuts_held = callback_rows_.cuts;
  out.cost.resize(n);
  out.lower.resize(n);
  out.upper.resize(n);
  out.integrality.resize(n);
  out.start.resize(static_cast<size_t>(rows) + 1);
  out.index.resize(nz);
  out.value.resize(nz);
  out.rlower.resize(rows);
  out.rupper.resize(rows);
  out.qstart.resize(static_cast<size_t>(n) + 1);
  out.qdefinite.clear();
  out.qindex.resize(qnz);
  out.qvalue.resize(qnz);
  HighsInt got_n = 0, got_rows = 0, got_nz = 0, got_qnz = 0, got_sense = 0;
  double offset = 0.0;
  if (Highs_getModel(highs_, kHighsMatrixFormatRowwise, kHighsHessianFormatTriangular, &got_n, &got_rows, &got_nz,
                     &got_qnz, &got_sense, &offset, out.cost.data(), out.lower.data(), out.upper.data(),
                     out.rlower.data(), out.rupper.data(), out.start.data(), out.index.data(), out.value.data(),
                     out.qstart.data(), out.qindex.data(), out.qvalue.data(),
                     out.integrality.data()) == kHighsStatusError)
    return false;
  if (rows == 0) out.start.assign(1, 0);
  out.start[rows] = nz;
  if (qnz == 0)
    out.qstart.clear();
  else
    out.qstart[n] = qnz;
  // HiGHS holds the problem's own sense; the checks work in lowered terms
  for (double &c : out.cost) c *= sense;
  for (double &q : out.qvalue) q *= sense;
  out.offset = sense * offset;
  for (HighsInt t : out.integrality) out.has_integers |= t != kHighsVarTypeContinuous;
  return true;
}

bool HighsRun::read_model(const Lowered &own, Lowered &out) {
  if (!read_model(own.sense, out)) return false;
  out.wide = own.wide;
  out.semi_domains = own.semi_domains;
  const int mine = own.num_rows(), held = out.num_rows();
  if (mine == 0 || mine > held) return true;
  Lowered rows;
  rows.start.reserve(static_cast<std::size_t>(held) + 1);
  rows.index.reserve(out.num_entries());
  rows.value.reserve(out.num_entries());
  const int *idx = own.row_index();
  const double *val = own.row_value(), *lo = own.row_lower(), *up = own.row_upper();
  for (int i = 0; i < mine; ++i) {
    rows.index.insert(rows.index.end(), idx + own.start[i], idx + own.start[i + 1]);
    rows.value.insert(rows.value.end(), val + own.start[i], val + own.start[i + 1]);
    rows.start.push_back(static_cast<int>(rows.index.size()));
    out.rlower[i] = lo[i];
    out.rupper[i] = up[i];
  }
  for (int i = mine; i < held; ++i) {
    rows.index.insert(rows.index.end(), out.index.begin() + out.start[i], out.index.begin() + out.start[i + 1]);
    rows.value.insert(rows.value.end(), out.value.begin() + out.start[i], out.value.begin() + out.start[i + 1]);
    rows.start.push_back(static_cast<int>(rows.index.size()));
  }
  out.start = std::move(rows.start);
  out.index = std::move(rows.index);
  out.value = std::move(rows.value);
  return true;
}

}  // namespace vrx
