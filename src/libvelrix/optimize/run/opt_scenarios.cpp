#include "optimize/run/opt_scenarios.hpp"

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
  if (!std::isnan(r.objbound))
    a.objbound = clamp_infinite(r.objbound);
  else if (r.status == kStatusInfeasible)
    a.objbound = none;
  else if (r.status == kStatusUnbounded)
    a.objbound = -none;
  else
    a.objbound = std::numeric_limits<double>::quiet_NaN();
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
  for (int k = 0; k < count; ++k) {
    if (in.terminate && in.terminate->load()) break;
    SolveSettings s = in.settings;
    s.incumbent = nullptr;  // SolFiles hold the base model's incumbents
    int limit_status = 0;
    if (!limits_left(in.settings, spent, mip, s, limit_status)) break;
    if (!is_infinite(in.settings.TimeLimit)) {
      s.TimeLimit = std::fmin(s.TimeLimit, in.settings.TimeLimit - elapsed);
      if (s.TimeLimit <= 0.0) break;
    }
    const Scenario &sc = in.scenarios[k];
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
  }
  if (in.hub) in.hub->open_scenarios = 0;
  result.runtime = elapsed;
  result.itercount = spent.iterations;
  result.bariter = static_cast<int>(spent.bar_iterations);
  result.nodecount = spent.nodes;
  result.work = work_units(spent.iterations, spent.bar_iterations, spent.nodes);
  return 0;
}

}  // namespace vrx
