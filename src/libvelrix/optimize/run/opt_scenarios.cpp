#include "optimize/run/opt_scenarios.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "optimize/callbacks/cb_hub.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

double clamp_infinite(double v) { return v >= kInfinity ? kInfinity : v <= -kInfinity ? -kInfinity : v; }

// Points the callback's solution checks at one problem while it is solved.
struct HubProblem {
  CallbackHub *hub;
  const SolveProblem *kept;
  HubProblem(CallbackHub *h, const SolveProblem &p) : hub(h), kept(h ? h->problem : nullptr) {
    if (hub) hub->problem = &p;
  }
  ~HubProblem() {
    if (hub) hub->problem = kept;
  }
  HubProblem(const HubProblem &) = delete;
  HubProblem &operator=(const HubProblem &) = delete;
};

// The base answer as the scenario's start: a MIP's point, an LP's basis.
void warm_start(const SolveResult &base, SolveProblem &p) {
  const std::size_t n = static_cast<std::size_t>(p.num_cols()), rows = static_cast<std::size_t>(p.num_rows());
  if (base.solcount <= 0 || base.x.size() != n) return;
  if (p.is_mip()) {
    p.start = base.x;
  } else if (base.vbasis.size() == n && base.cbasis.size() == rows) {
    p.vbasis = base.vbasis;
    p.cbasis = base.cbasis;
  }
}

// A run's bound on its objective, NaN where it has none: the worst value
// when infeasible, the best when unbounded.
double bound_of(const SolveResult &r, int objsense) {
  const double none = objsense == -1 ? -kInfinity : kInfinity;
  if (!std::isnan(r.objbound)) return clamp_infinite(r.objbound);
  if (r.status == kStatusInfeasible) return none;
  if (r.status == kStatusUnbounded) return -none;
  return std::numeric_limits<double>::quiet_NaN();
}

// The bound that holds where nothing better is known: the best value in the
// objective's sense (-infinity minimising), as a scenario without a point
// has the worst value.
double known_bound(double bound, int objsense) {
  return std::isnan(bound) ? (objsense == -1 ? kInfinity : -kInfinity) : bound;
}

// A run that settled its question: an optimum, or the proof that there is
// none (or none better than Cutoff).
bool settled(int status) {
  return status == kStatusOptimal || status == kStatusInfeasible || status == kStatusInfOrUnbd ||
         status == kStatusUnbounded || status == kStatusCutoff;
}

// The whole solve's status once a scenario was left unsettled by `status`:
// the limit or interruption that stopped it; any other end (NUMERIC,
// SUBOPTIMAL) leaves the base model's solution with a gap, or none.
int unsettled_status(int status, const SolveResult &result) {
  switch (status) {
    case kStatusIterationLimit: case kStatusNodeLimit: case kStatusTimeLimit: case kStatusSolutionLimit:
    case kStatusInterrupted: case kStatusUserObjLimit: case kStatusWorkLimit: case kStatusMemLimit:
      return status;
    default:
      return result.solcount > 0 ? kStatusSuboptimal : kStatusNumeric;
  }
}

// Whether the scenario only narrows the base problem and keeps its
// objective: then every bound of the base problem holds for it too.
bool narrows(const Scenario &sc, const SolveProblem &base) {
  const std::size_t n = base.obj.size();
  const SolveProblem::Sides sd = base.sides();
  const auto cols = [n](const auto &changes, auto keeps) {
    for (const auto &[j, v] : changes)
      if (j >= 0 && static_cast<std::size_t>(j) < n && !keeps(j, clamp_infinite(v))) return false;
    return true;
  };
  return cols(sc.obj, [&](int j, double v) { return v == base.obj[j]; }) &&
         cols(sc.lb, [&](int j, double v) { return v >= base.lb[j]; }) &&
         cols(sc.ub, [&](int j, double v) { return v <= base.ub[j]; }) &&
         std::all_of(sc.rhs.begin(), sc.rhs.end(), [&](const auto &change) {
           const auto &[i, v] = change;
           if (i < 0 || i >= sd.n) return true;
           const double was = sd.rhs[i], now = clamp_infinite(v);
           return sd.sense[i] == '=' ? now == was : sd.sense[i] == '<' ? now <= was : now >= was;
         });
}

// A point the base solve found, with its rows' activities (empty: the
// problem's rows are not held as entries).
struct FoundPoint {
  const std::vector<double> &x;
  double objval;
  std::vector<double> activity;
};

std::vector<FoundPoint> found_points(const SolveProblem &base, const SolveResult &r) {
  std::vector<FoundPoint> out;
  const std::size_t n = static_cast<std::size_t>(base.num_cols());
  const auto add = [&](const std::vector<double> &x, double objval) {
    if (x.size() != n) return;
    FoundPoint &f = out.emplace_back(FoundPoint{x, objval, {}});
    if (base.rstart.empty()) return;
    f.activity.assign(static_cast<std::size_t>(base.num_rows()), 0.0);
    for (std::size_t i = 0; i < f.activity.size(); ++i)
      for (int64_t k = base.rstart[i]; k < base.rstart[i + 1]; ++k) f.activity[i] += base.rvalue[k] * x[base.rindex[k]];
  };
  if (r.solcount > 0) add(r.x, r.objval);
  for (const PoolSolution &ps : r.pool) add(ps.x, ps.objval);
  return out;
}

// Whether a base point, which meets the base problem, meets what the
// scenario changes too.
bool admits(const Scenario &sc, const SolveProblem &base, const FoundPoint &f, double tol) {
  const int n = base.num_cols();
  for (const auto &[j, v] : sc.lb)
    if (j >= 0 && j < n && f.x[j] < clamp_infinite(v) - tol) return false;
  for (const auto &[j, v] : sc.ub)
    if (j >= 0 && j < n && f.x[j] > clamp_infinite(v) + tol) return false;
  const SolveProblem::Sides sd = base.sides();
  for (const auto &[i, v] : sc.rhs) {
    if (i < 0 || i >= sd.n) continue;
    if (f.activity.empty()) return false;
    const double act = f.activity[i], rhs = clamp_infinite(v);
    if ((sd.sense[i] != '>' && act > rhs + tol) || (sd.sense[i] != '<' && act < rhs - tol)) return false;
  }
  return true;
}

// What the base solve found for a scenario that was not solved: the best
// of the base's points that the scenario admits, valued by its objective,
// and the base's bound where the scenario only narrows the base problem
// (NaN: none holds; an infeasible base model leaves it infeasible too).
ScenarioAnswer found_for(const Scenario &sc, const SolveProblem &base, const SolveResult &r,
                         const std::vector<FoundPoint> &points, double tol) {
  ScenarioAnswer a = scenario_answer(SolveResult{}, base.objsense);
  a.objbound = known_bound(narrows(sc, base) ? bound_of(r, base.objsense) : std::numeric_limits<double>::quiet_NaN(),
                          base.objsense);
  const int n = base.num_cols();
  for (const FoundPoint &f : points) {
    if (!admits(sc, base, f, tol)) continue;
    double objval = f.objval;
    for (const auto &[j, c] : sc.obj)
      if (j >= 0 && j < n) objval += (c - base.obj[j]) * f.x[j];
    if (a.x.empty() || base.objsense * (objval - a.objval) < 0.0) a.x = f.x, a.objval = objval;
  }
  return a;
}

// A scenario's unsettled run completed by what the base solve found: the
// better point and the tighter bound of the two.
void complete(ScenarioAnswer &a, ScenarioAnswer &&found, int objsense) {
  if (!found.x.empty() && (a.x.empty() || objsense * (found.objval - a.objval) < 0.0))
    a.x = std::move(found.x), a.objval = found.objval;
  if (objsense * (found.objbound - a.objbound) > 0.0) a.objbound = found.objbound;
}

// Why no further scenario can be solved (0: one can), with s given what is
// left of the whole solve's limits.
int no_run_left(const ScenarioSolve &in, const Spent &spent, bool mip, double elapsed, SolveSettings &s) {
  int status = 0;
  if (in.terminate && in.terminate->load()) return kStatusInterrupted;
  if (!limits_left(in.settings, spent, mip, s, status)) return status;
  if (!is_infinite(in.settings.TimeLimit)) {
    s.TimeLimit = std::fmin(s.TimeLimit, in.settings.TimeLimit - elapsed);
    if (s.TimeLimit <= 0.0) return kStatusTimeLimit;
  }
  return 0;
}

}  // namespace

void apply_scenario(const Scenario &sc, SolveProblem &p) {
  const int n = static_cast<int>(p.lb.size()), rows = static_cast<int>(p.rhs.size());
  for (const auto &[j, v] : sc.lb)
    if (j >= 0 && j < n) p.lb[j] = clamp_infinite(v);
  for (const auto &[j, v] : sc.ub)
    if (j >= 0 && j < n) p.ub[j] = clamp_infinite(v);
  for (const auto &[j, v] : sc.obj)
    if (j >= 0 && j < n) p.obj[j] = v;
  for (const auto &[i, v] : sc.rhs)
    if (i >= 0 && i < rows) p.rhs[i] = clamp_infinite(v);
  // with several objectives, objective 0 is the model's own coefficients
  if (!p.objectives.empty() && !sc.obj.empty()) {
    SolveObjective &o = p.objectives[0];
    o.index.clear();
    o.value.clear();
    for (int j = 0; j < n; ++j)
      if (p.obj[j] != 0.0) o.index.push_back(j), o.value.push_back(p.obj[j]);
  }
}

ScenarioAnswer scenario_answer(const SolveResult &r, int objsense) {
  const double none = objsense == -1 ? -kInfinity : kInfinity;  // no point: the worst value
  ScenarioAnswer a;
  if (r.solcount > 0) {
    a.x = r.x;
    a.objval = r.objval;
  } else {
    a.objval = r.status == kStatusUnbounded ? -none : none;
  }
  a.objbound = known_bound(bound_of(r, objsense), objsense);
  return a;
}

int solve_scenarios(const ScenarioSolve &in, SolveResult &result, std::vector<ScenarioAnswer> &answers,
                    std::string &error) {
  answers.clear();
  if (in.base.columns_in_place() || in.base.sides_are_in_place()) {
    error = "internal error: the scenarios need the base problem's own arrays";
    return VRX_ERROR_INTERNAL;
  }
  const int count = static_cast<int>(in.scenarios.size());
  const bool mip = result.ismip || in.base.is_mip();
  double elapsed = result.runtime;
  Spent spent{result.itercount, static_cast<double>(result.bariter), result.nodecount};
  answers.reserve(in.scenarios.size());
  int stopped = 0;  // the first scenario's end that did not settle it
  std::vector<FoundPoint> points;
  for (int k = 0; k < count; ++k) {
    const Scenario &sc = in.scenarios[k];
    SolveSettings s = in.settings;
    s.incumbent = nullptr;  // SolFiles hold the base model's incumbents
    const auto found = [&] {
      if (points.empty()) points = found_points(in.base, result);
      return found_for(sc, in.base, result, points, in.settings.FeasibilityTol);
    };
    if (int why = no_run_left(in, spent, mip, elapsed, s)) {  // not solved: what the base solve found
      if (!stopped) stopped = why;
      answers.push_back(found());
      continue;
    }
    if (s.OutputFlag && in.log)
      in.log("\nSolving scenario " + std::to_string(k) + (sc.name.empty() ? "" : " '" + sc.name + "'") + "\n");
    SolveProblem p = in.base;
    apply_scenario(sc, p);
    warm_start(result, p);
    HubProblem scope(in.hub, p);
    if (in.hub) in.hub->begin_scenario(count - k);
    SolveResult r;
    std::string err;
    if (int rc = solve(p, s, in.log, in.terminate, r, err, in.levels)) {
      error = "scenario " + std::to_string(k) + ": " + err;
      return rc;
    }
    elapsed += r.runtime;
    spent.iterations += r.itercount;
    spent.bar_iterations += r.bariter;
    spent.nodes += r.nodecount;
    answers.push_back(scenario_answer(r, in.base.objsense));
    if (!settled(r.status)) {
      complete(answers.back(), found(), in.base.objsense);
      if (!stopped) stopped = r.status;
    }
  }
  if (in.hub) in.hub->open_scenarios = 0;
  // OPTIMAL (or another settled end) only when every scenario was settled
  if (stopped && settled(result.status)) result.status = unsettled_status(stopped, result);
  result.runtime = elapsed;
  result.itercount = spent.iterations;
  result.bariter = static_cast<int>(spent.bar_iterations);
  result.nodecount = spent.nodes;
  result.work = work_units(spent.iterations, spent.bar_iterations, spent.nodes);
  return 0;
}

}  // namespace vrx
