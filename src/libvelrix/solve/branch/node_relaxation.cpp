#include "solve/branch/node_relaxation.hpp"

#include <algorithm>
#include <string>

#include "solve/interior/conic_form.hpp"
#include "solve/interior/interior_run.hpp"

#include <interfaces/highs_c_api.h>

namespace vrx::branch {

namespace {

// The method's gap and feasibility tolerances (relative, as it reads them).
constexpr double kTol = 1e-8;

}  // namespace

NodeRelaxation::NodeRelaxation(const Lowered &m, const std::vector<QcRow> &rows) : q_(m), rows_(rows) {
  q_.own_columns();
  q_.own_entries();
  q_.own_row_sides();
  std::fill(q_.integrality.begin(), q_.integrality.end(), kHighsVarTypeContinuous);
  q_.has_integers = false;
}

void NodeRelaxation::add_row(double lo, double up, const std::vector<int> &idx, const std::vector<double> &val) {
  q_.add_row(lo, up, idx, val);
}

NodeAnswer NodeRelaxation::solve(const std::vector<int> &cols, const double *lo, const double *up,
                                 const SolveSettings &s, const std::atomic<bool> *terminate,
                                 std::chrono::steady_clock::time_point started) {
  for (std::size_t k = 0; k < cols.size(); ++k) q_.lower[cols[k]] = lo[k], q_.upper[cols[k]] = up[k];
  NodeAnswer a;
  ConicForm f;
  std::string why;
  if (!conic_form(q_, rows_, f, why)) return a;
  const InteriorRun run = run_interior(f.prob, kTol, kTol, s, LogFn(), terminate, started, Spent{},
                                       InteriorView{1, 0.0, true});
  const conic::Result &res = run.result;
  a.iterations = res.iterations;
  if (run.stopped && res.status != conic::Status::kSolved) {
    a.kind = NodeAnswer::kStopped;
    a.stopped = run.stopped;
    return a;
  }
  // an end at the method's reduced tolerances bounds nothing to the
  // tolerances a node's bound is read to: the node stays unsettled
  if (res.reduced) return a;
  const int n = q_.num_cols();
  switch (res.status) {
    case conic::Status::kSolved: {
      ConicAnswer ans;
      read_answer(q_, rows_, f, res, ans);
      a.kind = NodeAnswer::kOptimal;
      a.bound = std::min(lowered_objective(q_, ans.x), res.dual_objective + q_.offset);
      a.x = std::move(ans.x);
      break;
    }
    case conic::Status::kPrimalInfeasible:
      a.kind = NodeAnswer::kInfeasible;
      break;
    case conic::Status::kDualInfeasible:
      a.kind = NodeAnswer::kUnbounded;
      a.x.assign(res.x.begin(), res.x.begin() + n);
      break;
    default:
      break;
  }
  return a;
}

}  // namespace vrx::branch
