// Bases handed to HiGHS: the caller's (LPWarmStart) and the stored optimal
// one, from which the sensitivity ranges are worked out when first read: the
// LP is loaded again with it and HiGHS's ranging is read from that instance
// (HiGHS's ranging costs a solve per column and row, too much to pay on
// every LP solve).
#include <algorithm>
#include <cmath>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/engine.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/result.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

HighsInt column_status(int code) {
  switch (code) {
    case kBasic: return kHighsBasisStatusBasic;
    case kNonbasicUpper: return kHighsBasisStatusUpper;
    case kSuperbasic: return kHighsBasisStatusZero;
    default: return kHighsBasisStatusLower;
  }
}

}  // namespace

bool highs_point_start(const SolveProblem &p, const Lowered &m, std::vector<double> &x, std::vector<double> &y) {
  const int n = m.num_cols();
  if (p.pstart.empty() || std::all_of(p.pstart.begin(), p.pstart.end(), is_undefined)) return false;
  const double *lo = m.col_lower(), *up = m.col_upper();
  x.resize(n);
  for (int j = 0; j < n; ++j)
    x[j] = j < static_cast<int>(p.pstart.size()) && !is_undefined(p.pstart[j]) ? p.pstart[j]
                                                                              : std::min(std::max(0.0, lo[j]), up[j]);
  y.clear();
  // DStart is Pi, which HiGHS's row duals are (in the problem's own sense)
  if (!std::all_of(p.dstart.begin(), p.dstart.end(), is_undefined)) {
    y.assign(m.num_rows(), 0.0);
    for (std::size_t i = 0; i < p.dstart.size() && i < y.size(); ++i)
      if (!is_undefined(p.dstart[i])) y[i] = p.dstart[i];
  }
  return true;
}

void highs_basis(const SolveProblem &p, const std::vector<int> &vbasis, const std::vector<int> &cbasis,
                 const std::vector<double> *slack, std::vector<int> &cols, std::vector<int> &rows) {
  const int n = p.num_cols(), m = p.num_rows();
  cols.resize(n);
  rows.resize(m);
  for (int j = 0; j < n; ++j) cols[j] = column_status(vbasis[j]);
  const SolveProblem::Sides sd = p.sides();
  for (int i = 0; i < m; ++i) {
    // a nonbasic row sits at the side its slack says: a '<' row (or a
    // two-sided row with no slack left, or without a slack to tell) at its
    // upper side
    const bool two_sided = static_cast<std::size_t>(i) < p.rlo.size() && !is_infinite(p.rlo[i]);
    const bool at_upper = sd.sense[i] == '<' &&
                          (!two_sided || !slack || std::fabs((*slack)[i]) <= 1e-9 * (1.0 + std::fabs(sd.rhs[i])));
    rows[i] = cbasis[i] == kBasic ? kHighsBasisStatusBasic : at_upper ? kHighsBasisStatusUpper : kHighsBasisStatusLower;
  }
}

int lp_sensitivity(const SolveProblem &p, const SolveSettings &s, const std::vector<int> &vbasis,
                   const std::vector<int> &cbasis, const std::vector<double> &slack, Sensitivity &sa) {
  const int n = p.num_cols(), rows = p.num_rows();
  if (static_cast<int>(vbasis.size()) < n || static_cast<int>(cbasis.size()) < rows ||
      static_cast<int>(slack.size()) < rows)
    return VRX_ERROR_DATA_NOT_AVAILABLE;
  // one linear objective over linear rows only: anything else is solved
  // through a lowering whose basis is not the stored one
  if (p.num_qconstrs > 0 || !p.objectives.empty() || !p.sos.empty() || !p.pwl.empty())
    return VRX_ERROR_DATA_NOT_AVAILABLE;
  Lowered m;
  if (lower_problem(p, s, m) || m.has_integers || m.is_qp() || m.num_cols() != n || m.num_rows() != rows)
    return VRX_ERROR_DATA_NOT_AVAILABLE;
  SolveSettings q = s;
  q.OutputFlag = 0;
  q.Presolve = 0;  // the basis is the model's own
  q.Method = -1;
  q.InfUnbdInfo = 0;  // the ranging reads no certificate
  q.events = nullptr;
  q.incumbent = nullptr;
  HighsRun run(q.Threads);
  if (run.load(m) || run.configure(q, m, q.TimeLimit)) return VRX_ERROR_DATA_NOT_AVAILABLE;
  std::vector<int> cols, rowstat;
  highs_basis(p, vbasis, cbasis, &slack, cols, rowstat);
  run.set_basis(cols, rowstat);  // refused: HiGHS starts from its own
  RunOutcome o = run.run(m, q, LogFn(), nullptr);
  run.read_lp_extras(q, o, true);
  fill_sensitivity(p, m, o, sa);
  return sa.obj_lo.empty() ? VRX_ERROR_DATA_NOT_AVAILABLE : 0;
}

}  // namespace vrx
