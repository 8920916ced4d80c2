// Rows of wide integer columns searched about a centre (solve/check/centred_rows.hpp).
#include "solve/check/centred_rows.hpp"

#include <algorithm>
#include <cmath>

#include <interfaces/highs_c_api.h>

#include "solve/check/highs_values.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/lower/wide_integers.hpp"
#include "solve/result.hpp"

namespace vrx {

namespace {

using highs_values::open;

// How far a moved integer column may go from its centre (`near`): each of
// its terms stays within 2^20 times its coefficient, 2^10 short of a row of
// wide integers (RowSums::kWideIntegerRow) beside coefficients up to 2^10
// times its own (over the columns' own ranges about the centre, HiGHS's
// searches still called some models of terms up to 999 on columns near
// 2^31 infeasible).
constexpr double kReach = 0x1p20;

// A sum of products, compensated (Neumaier): its error stays within a unit
// in the last place of the sum, not of its largest term.
class Sum {
 public:
  void add(double term) {
    const double t = total_ + term;
    carry_ += std::fabs(total_) >= std::fabs(term) ? (total_ - t) + term : (term - t) + total_;
    total_ = t;
  }
  double value() const { return total_ + carry_; }

 private:
  double total_ = 0.0, carry_ = 0.0;
};

double costs_at(const Lowered &m, const std::vector<double> &centre) {
  Sum sum;
  for (int j = 0; j < m.num_cols(); ++j)
    if (centre[static_cast<std::size_t>(j)] != 0.0) sum.add(m.cost_of(j) * centre[static_cast<std::size_t>(j)]);
  return sum.value();
}

void move_point(const Lowered &m, const std::vector<double> &centre, std::vector<double> &x) {
  if (x.size() < centre.size()) return;
  for (std::size_t j = 0; j < centre.size(); ++j) x[j] += centre[j];
  fill_wide_columns(m, x);
}

}  // namespace

bool relaxation_centre(const Lowered &m, const SolveSettings &s, double time_left,
                       const std::atomic<bool> *terminate, double &iterations, std::vector<double> &centre) {
  if (m.is_qp() || m.integrality.empty()) return false;
  const Lowered q = integrality_relaxed(m);
  SolveSettings rs = s;
  rs.OutputFlag = 0;
  rs.events = nullptr;
  HighsRun run;
  if (run.load(q) || run.configure(rs, q, time_left)) return false;
  const RunOutcome o = run.run(q, rs, LogFn{}, terminate);
  iterations += o.iterations;
  if (status_of(o, rs) != kStatusOptimal || !o.has_primal || static_cast<int>(o.col_value.size()) < m.num_cols())
    return false;
  centre.assign(static_cast<std::size_t>(m.num_cols()), 0.0);
  const double *lo = m.col_lower(), *up = m.col_upper();
  for (int j = 0; j < m.num_cols(); ++j) {
    const double v = o.col_value[static_cast<std::size_t>(j)];
    if (m.integrality[static_cast<std::size_t>(j)] != kHighsVarTypeInteger || !std::isfinite(v)) continue;
    double c = std::round(v);
    if (!open(lo[j])) c = std::max(c, std::ceil(lo[j]));
    if (!open(up[j])) c = std::min(c, std::floor(up[j]));
    if (std::fabs(c) < kExactWholes) centre[static_cast<std::size_t>(j)] = c;
  }
  return true;
}

Lowered moved_by(const Lowered &m, const std::vector<double> &centre, bool near) {
  Lowered q = m;
  q.own_columns();
  q.own_row_sides();
  q.helper_start.clear();  // the start's helper values are the unmoved problem's
  for (int j = 0; j < q.num_cols(); ++j) {
    const double c = centre[static_cast<std::size_t>(j)];
    if (!open(q.lower[j])) q.lower[j] -= c;
    if (!open(q.upper[j])) q.upper[j] -= c;
    if (!near || m.integrality.empty() || m.integrality[static_cast<std::size_t>(j)] != kHighsVarTypeInteger) continue;
    q.lower[j] = std::max(q.lower[j], -kReach);
    q.upper[j] = std::min(q.upper[j], kReach);
  }
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < q.num_rows(); ++i) {
    Sum at;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) at.add(val[k] * centre[static_cast<std::size_t>(idx[k])]);
    const double by = at.value();
    if (!open(q.rlower[i])) q.rlower[i] -= by;
    if (!open(q.rupper[i])) q.rupper[i] += -by;
  }
  q.offset += costs_at(m, centre);
  return q;
}

void moved_back(const Lowered &m, const std::vector<double> &centre, RunOutcome &o) {
  if (o.has_primal) move_point(m, centre, o.col_value);
  for (FoundSolution &f : o.found) move_point(m, centre, f.x);
  for (FoundSolution &f : o.accepted) move_point(m, centre, f.x);
  o.row_value.clear();
  o.col_dual.clear();
  o.row_dual.clear();
  o.has_dual = o.has_basis = false;
  o.col_basis.clear();
  o.row_basis.clear();
}

}  // namespace vrx
