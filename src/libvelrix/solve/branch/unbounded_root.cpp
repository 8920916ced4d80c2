// An unbounded root relaxation (solve/branch/unbounded_root.hpp).
#include "solve/branch/unbounded_root.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "solve/branch/conic_branch.hpp"
#include "solve/check/interior_judgement.hpp"

namespace vrx::branch {

namespace {

void say(const SolveSettings &s, const LogFn &log, const std::string &text) {
  if (s.OutputFlag && log) log(text + "\n");
}

// The search's settings: what is left of its limits, and no callback or
// incumbent file, which would take the search's points (of no objective)
// for the model's.
SolveSettings search_settings(const SolveSettings &s, double nodes, double bar) {
  SolveSettings f = s;
  f.events = nullptr;
  f.incumbent = nullptr;
  f.SolutionLimit = 1;
  f.NodeLimit = std::max(s.NodeLimit - nodes, 0.0);
  if (!is_infinite(s.IterationLimit)) f.IterationLimit = std::max(s.IterationLimit - bar, 0.0);
  const std::int64_t cap = work_step_limit(s.WorkLimit);
  if (cap != kNoStepLimit) f.WorkLimit = work_limit_of(std::max<std::int64_t>(cap - work_steps(0.0, bar, nodes), 0));
  return f;
}

}  // namespace

RootRay unbounded_root(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows,
                       const std::vector<double> &d, const SolveSettings &s, const LogFn &log,
                       const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                       double nodes, double bar, SolveResult &r) {
  const std::vector<double> ray = as_ray(m, d);
  if (!ray_holds(m, rows, ray).empty()) {
    say(s, log, "Branch-and-bound: the root relaxation is unbounded along no direction of the model as written; "
                "the search goes on");
    return RootRay::kSearchOn;
  }
  say(s, log, "Branch-and-bound: the root relaxation is unbounded along a direction of the model as written; "
              "looking for a point of the model");
  // the model without its objective: its first point ends the search
  Lowered feas = m;
  feas.own_columns();
  std::fill(feas.cost.begin(), feas.cost.end(), 0.0);
  feas.offset = 0.0;
  feas.qstart.clear(), feas.qindex.clear(), feas.qvalue.clear(), feas.qdefinite.clear();
  SolveResult found;
  if (!solve_conic_branch(p, feas, search_settings(s, nodes, bar), log, terminate, started, found))
    return RootRay::kNoAnswer;
  r.ismip = true;
  r.isqp = m.is_qp();
  r.nodecount = nodes + found.nodecount;
  r.bariter = static_cast<int>(bar) + found.bariter;
  r.itercount = 0.0;
  r.mipgap = std::numeric_limits<double>::infinity();
  if (found.solcount > 0) {
    r.status = kStatusUnbounded;
    r.ray.assign(ray.begin(), ray.begin() + m.orig_cols);
    say(s, log, "Branch-and-bound: unbounded; the direction and a point of the model hold");
  } else if (found.status == kStatusInfeasible) {
    r.status = kStatusInfeasible;
    say(s, log, "Branch-and-bound: the model has no point");
  } else if (found.status == kStatusSolutionLimit || found.status == kStatusOptimal) {
    return RootRay::kNoAnswer;  // (an end with no point that claims one)
  } else {
    r.status = found.status;  // a limit ended the search, with no point
  }
  return RootRay::kAnswered;
}

}  // namespace vrx::branch
