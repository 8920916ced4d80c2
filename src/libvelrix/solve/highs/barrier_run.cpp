// A barrier run of an LP (Method 2).  HiGHS's barrier runs with crossover
// off, so that its point can be kept (BarX), and crossover follows where
// asked.  A barrier that ends without an answer is no answer: the LP is
// decided by HiGHS's simplex on the same instance (HiGHS itself does so
// only with crossover on, and never where presolve reduced the LP to
// nothing).  An LP with a column along which the objective improves and
// that nothing stops has no optimum, and the barrier would run up to its
// iteration limit: it only looks for a point, without the objective.
#include <cmath>
#include <cstdio>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/check/highs_values.hpp"
#include "solve/check/mip_ray.hpp"
#include "solve/highs/highs_events.hpp"
#include "solve/highs/highs_options.hpp"
#include "solve/highs/highs_run.hpp"

namespace vrx {

namespace {

using highs_values::finite;

// The statuses of a barrier run that answer nothing: IPX stopped without
// progress, its point failed HiGHS's check (a presolve that reduced the LP
// to nothing is postsolved without a basis, and its duals fail), a solve
// error, or IPX's "dual infeasible", which leaves open whether the LP has
// a point.
bool unanswered(int status) {
  return status == kHighsModelStatusUnknown || status == kHighsModelStatusUnboundedOrInfeasible ||
         status == kHighsModelStatusSolveError || status == kHighsModelStatusPostsolveError;
}

// A column whose cost improves along a direction its bounds leave open and
// that no row's finite side stops: d = e_j or -e_j, an improving ray of m
// (lowered terms).  The first such column; false when there is none.
bool open_column(const Lowered &m, std::vector<double> &d) {
  const int n = m.num_cols(), rows = m.num_rows();
  // per column: a row stops it going up (1), going down (2)
  std::vector<unsigned char> stopped(n, 0);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < rows; ++i) {
    const bool lo = finite(m.row_lower()[i]), up = finite(m.row_upper()[i]);
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const double a = val[k];
      if (a == 0.0) continue;
      if (a > 0.0 ? up : lo) stopped[idx[k]] |= 1;
      if (a > 0.0 ? lo : up) stopped[idx[k]] |= 2;
    }
  }
  for (int j = 0; j < n; ++j) {
    const double c = m.cost_of(j);
    const double step = c < 0.0 && !finite(m.col_upper()[j]) && !(stopped[j] & 1)   ? 1.0
                        : c > 0.0 && !finite(m.col_lower()[j]) && !(stopped[j] & 2) ? -1.0
                                                                                     : 0.0;
    if (step == 0.0) continue;
    d.assign(n, 0.0);
    d[j] = step;
    return true;
  }
  return false;
}

// The barrier's point of a run that stopped before crossover; when a
// crossover is asked for, the barrier runs again with it (HiGHS's crossover
// from a given point refuses the points its own barrier leaves), so that
// HiGHS then holds the basis and the vertex.
void keep_barrier_point(void *h, int n, bool crossover, RunOutcome &out) {
  HighsInt primal = 0;
  Highs_getIntInfoValue(h, "primal_solution_status", &primal);
  if (primal == kHighsSolutionStatusNone) return;
  const int rows = Highs_getNumRow(h);
  std::vector<double> x(n), rc(n), act(rows), y(rows);
  Highs_getSolution(h, x.data(), rc.data(), act.data(), y.data());
  out.barx = std::move(x);
  if (!crossover || Highs_getModelStatus(h) != kHighsModelStatusOptimal) return;
  Highs_setStringOptionValue(h, "run_crossover", "on");
  out.run_failed = Highs_run(h) == kHighsStatusError;
  Highs_setStringOptionValue(h, "run_crossover", "off");  // as the option record says
}

void say(highs_detail::CallbackState &st, const char *line) {
  if (st.forward_log) st.log_text(line);
}

int ipm_iterations(void *h) {
  HighsInt it = 0;
  return Highs_getIntInfoValue(h, "ipm_iteration_count", &it) == kHighsStatusOk && it > 0 ? it : 0;
}

}  // namespace

HighsRun::BarrierEnd HighsRun::run_barrier(int n, const SolveSettings &s, const std::atomic<bool> *terminate,
                                           highs_detail::CallbackState &st, RunOutcome &out) {
  void *h = highs_;
  BarrierEnd end;
  HighsInt sense = 1;
  Highs_getObjectiveSense(h, &sense);
  // the model read back lives only while it is looked at: the runs need
  // HiGHS's own copy alone
  std::vector<double> ray;
  bool open = false;
  {
    Lowered held;
    open = read_model(static_cast<int>(sense), held) && open_column(held, ray);
  }
  if (open) {
    say(st, "An improving column that no row stops: the LP is unbounded where it has a point\n");
  } else {
    out.run_failed = Highs_run(h) == kHighsStatusError;
    if (ipx_dual_ && dual_ipx_unsettled(out.run_failed, st)) again_on_the_lp(out);
    const int found = Highs_getModelStatus(h);
    if (out.run_failed || unanswered(found)) {
      end.ipm_iterations = ipm_iterations(h);
      return decide_by_simplex(st, end, out);
    }
    // a barrier stopped by its iteration limit may be running away along
    // an improving direction: the LP over the recession cones (by the dual
    // simplex, which settles it however the barrier fares) shows one
    bool improves = false;
    if (found == kHighsModelStatusIterationLimit) {
      SolveSettings cone = s;
      cone.Method = 1;
      double limit = kInfinity;
      Highs_getDoubleOptionValue(h, "time_limit", &limit);
      Lowered held;
      improves = read_model(static_cast<int>(sense), held) &&
                 recession_of(held, cone, limit - Highs_getRunTime(h), terminate, ray) == Recession::kImproves;
    }
    if (!improves) {
      keep_barrier_point(h, n, crossover_after_, out);
      return end;
    }
    say(st, "The barrier stopped at its iteration limit, and the LP has an improving direction: it is unbounded "
        "where it has a point\n");
    end.ipm_iterations = ipm_iterations(h);
  }
  // the barrier only looks for a point, without the objective
  const std::vector<double> cost = clear_objective();
  out.run_failed = Highs_run(h) == kHighsStatusError;
  const int found = Highs_getModelStatus(h);
  end.ipm_iterations += ipm_iterations(h);
  put_costs(cost);  // HiGHS forgets the run's status and values with it
  if (out.run_failed || unanswered(found)) return decide_by_simplex(st, end, out);
  // a point makes it unbounded; a limit or an interruption stands as it came
  end.status = found == kHighsModelStatusOptimal ? kHighsModelStatusUnbounded : found;
  if (found == kHighsModelStatusOptimal) shown_ray_ = std::move(ray);
  return end;
}

HighsRun::BarrierEnd HighsRun::decide_by_simplex(highs_detail::CallbackState &st, BarrierEnd end,
                                                 RunOutcome &out) {
  say(st, "The barrier ended without an answer; the simplex decides\n");
  options_.set(highs_, HighsOpt::Solver, "simplex");
  out.run_failed = Highs_run(highs_) == kHighsStatusError;
  return end;
}

}  // namespace vrx
