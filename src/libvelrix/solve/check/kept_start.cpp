// The caller's MIP start kept for a stopped solve (solve/check/kept_start.hpp).
#include "solve/check/kept_start.hpp"

#include <cmath>
#include <limits>

#include <interfaces/highs_c_api.h>

#include "solve/check/integral.hpp"
#include "solve/check/quality.hpp"
#include "solve/result.hpp"

namespace vrx {

namespace {

// Only the statuses named here let a held start in; one added later falls to the default and
// leaves its result untouched.
bool stopped(int status) {
  switch (status) {
    case kStatusIterationLimit:
    case kStatusNodeLimit:
    case kStatusTimeLimit:
    case kStatusInterrupted:
    case kStatusWorkLimit:
    case kStatusMemLimit:
      return true;
    default:
      return false;
  }
}

}  // namespace

HeldStart start_that_holds(const SolveProblem &p, const Lowered &m, const SolveSettings &s) {
  HeldStart h;
  // An empty h.x is the sign that nothing is held, so each early return hands back h as built.
  if (!m.has_integers || p.start.empty() || p.num_qconstrs > 0) return h;
  std::vector<double> x = lowered_start(p, m);
  double by = 0.0;
  // A negative return from genconstr_breach means no breach; the amount in `by` is not used.
  if (!whole_point(m, x, s) || genconstr_breach(p, m, s, x, by) >= 0) return h;
  h.obj = lowered_objective(m, x);
  h.x = std::move(x);
  return h;
}

bool keep_start(const SolveProblem &p, const Lowered &m, const SolveSettings &s, HeldStart &&start,
                SolveResult &r) {
  if (start.x.empty() || r.solcount > 0 || !stopped(r.status)) return false;
  // a stop before the levels' loop leaves ismultiobj unset
  const bool multi = !p.objectives.empty();
  // start.obj is a single objective's value, so with several objectives the cutoff is not tested.
  if (!multi && !meets_cutoff(start.obj, lowered_cutoff(s, m.sense))) return false;
  RunOutcome o;
  o.model_status = kHighsModelStatusInterrupt;
  o.stop_status = r.status;
  o.iterations = r.itercount;
  o.bar_iterations = r.bariter;
  o.nodes = r.nodecount;
  // The bound goes in multiplied by the sense: at sense -1, 50 becomes -50. Minus infinity stands
  // for no bound.
  o.bound = !multi && std::isfinite(r.objbound) ? m.sense * r.objbound : -std::numeric_limits<double>::infinity();
  o.has_primal = true;
  o.obj = start.obj;
  o.col_value = std::move(start.x);
  SolveSettings one = s;
  one.PoolSolutions = 1;
  // The status, counts and bound were copied into o beforehand because this call fills r from o.
  fill_result(p, m, o, one, r);
  if (multi) {
    r.ismultiobj = true;
    r.objnval.clear();
    for (const SolveObjective &ob : p.objectives) r.objnval.push_back(objective_value(ob, r.x));
    r.objval = r.objnval.empty() ? r.objval : r.objnval[0];
    r.objbound = r.mipgap = std::numeric_limits<double>::quiet_NaN();
    // Rebuilt after objval changed, so that the pool's one entry agrees with it.
    r.pool.assign(1, PoolSolution{r.objval, r.x});
  }
  return r.solcount > 0;
}

}  // namespace vrx
