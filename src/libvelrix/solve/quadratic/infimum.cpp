// Bounds for answers the masters' optima do not prove (solve/quadratic/infimum.hpp).
#include "solve/quadratic/infimum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solve/check/infeasible_mip.hpp"
#include "solve/quadratic/master_bound.hpp"
#include "solve/result.hpp"

namespace vrx {

namespace {

// Solves a master again in a fresh, silent HiGHS run when its own optimum is not proof enough. One
// path drops integrality and turns the relaxation's row prices into a lower bound; the other reads
// back the model a run holds and solves it at a given feasibility tolerance. Failure comes back as
// -inf or false.
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

double lagrangian_bound(const Lowered &m, const SolveSettings &s, double time_left,
                        const std::atomic<bool> *terminate, double &iterations) {
  // -inf is a true lower bound of a minimization, so each failure below can return it without
  // misleading the caller.
  if (m.is_qp()) return -kInf;
  const Lowered q = integrality_relaxed(m);
  SolveSettings rs = s;
  rs.OutputFlag = 0;
  rs.events = nullptr;
  HighsRun run;
  if (run.load(q) || run.configure(rs, q, time_left)) return -kInf;
  const RunOutcome o = run.run(q, rs, LogFn{}, terminate);
  // Counted before the outcome is judged, so a rejected solve's work still shows in the total.
  iterations += o.iterations;
  if (status_of(o, rs) != kStatusOptimal || !o.has_dual || static_cast<int>(o.row_dual.size()) < q.num_rows())
    return -kInf;
  if (!std::all_of(o.row_dual.begin(), o.row_dual.end(), [](double y) { return std::isfinite(y); })) return -kInf;
  // weak duality at the relaxation's prices: -inf where the objective falls
  // along a column without the bound it would be charged at
  const double value = lp_dual_bound(q, o.row_dual);
  return std::isfinite(value) ? q.offset + value : -kInf;
}

bool master_at_tolerance(HighsRun &run, int sense, const SolveSettings &s, double tol, double time_left,
                         const std::atomic<bool> *terminate, RunOutcome &out) {
  Lowered held;
  if (!run.read_model(sense, held)) return false;
  SolveSettings rs = s;
  rs.OutputFlag = 0;
  rs.events = nullptr;
  rs.Presolve = 0;
  rs.FeasibilityTol = tol;
  // A second run takes the changed settings, so `run` keeps its own.
  HighsRun again(s.Threads);
  if (again.load(held) || again.configure(rs, held, time_left)) return false;
  out = again.run(held, rs, LogFn{}, terminate);
  // `out` is already overwritten here, so its contents count only when true is returned.
  if (status_of(out, rs) != kStatusOptimal || !out.has_primal || !std::isfinite(out.obj)) return false;
  return std::all_of(out.col_value.begin(), out.col_value.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace vrx
