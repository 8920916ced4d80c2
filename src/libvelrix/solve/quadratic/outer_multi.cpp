// Multiple objectives with quadratic constraints: one outer-approximation
// loop per priority level.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "solve/interior/interior_solve.hpp"
#include "solve/multiobj.hpp"
#include "solve/quadratic/outer_approx.hpp"
#include "solve/check/quality.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

EngineError solve_outer_approx_multiobjective(const SolveProblem &p, Lowered &m, const SolveSettings &s,
                                              const std::vector<SolveSettings> &level_settings,
                                              const LogFn &log, const std::atomic<bool> *terminate,
                                              std::chrono::steady_clock::time_point started,
                                              SolveResult &r) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (EngineError e = check_objectives(p)) return e;
  const PriorityLevels levels = priority_levels(p);
  SolveResult best;
  bool have_best = false;
  int status = kStatusOptimal;
  double iterations = 0.0, nodes = 0.0;
  int bar = 0;
  size_t done = 0;
  for (auto &[priority, members] : levels) {
    const LevelObjective blend = blend_level(p, members, m.orig_cols);
    set_linear_objective(m, blend.obj, blend.con);
    SolveSettings ls;
    if (!level_settings_left(s, level_settings, done, started, Spent{iterations, static_cast<double>(bar), nodes},
                             m.has_integers, ls, status))
      break;
    if (ls.OutputFlag && log)
      log("\nMulti-objectives: optimizing priority level " + std::to_string(priority) + " (" +
          std::to_string(members.size()) + " objective" + (members.size() > 1 ? "s" : "") + ")\n");
    Lowered level = m;  // the loop's cuts and columns stay with the level
    SolveResult lr;
    // a continuous level by the interior-point method, else (or where a
    // row is not convex, whose error it gives) by outer approximation
    const auto now = std::chrono::steady_clock::now();
    if (level.has_integers || !solve_interior(p, level, ls, log, terminate, now, lr))
      if (EngineError e = solve_outer_approx(p, level, ls, log, terminate, now, lr)) return e;
    iterations += lr.itercount;
    nodes += lr.nodecount;
    bar += lr.bariter;
    status = lr.status;
    ++done;
    if (lr.solcount > 0) {
      best = std::move(lr);
      have_best = true;
    }
    if (status != kStatusOptimal || done == levels.size()) break;
    // keep this level within its tolerance in the levels below
    const double z = m.sense * best.objval;  // lowered
    const double allowed = z + std::max(blend.abstol, blend.reltol * std::fabs(z));
    std::vector<int> idx;
    std::vector<double> val;
    for (int j = 0; j < m.orig_cols; ++j)
      if (m.cost[j] != 0.0) idx.push_back(j), val.push_back(m.cost[j]);
    if (!idx.empty()) m.add_row(-kInf, allowed - m.offset, idx, val);
  }
  if (have_best) r = std::move(best);
  r.status = status;
  r.ismultiobj = true;
  r.itercount = iterations;
  r.nodecount = nodes;
  r.bariter = bar;
  r.objbound = r.mipgap = std::numeric_limits<double>::quiet_NaN();
  r.objnval.clear();
  if (have_best && !r.x.empty()) {
    for (const SolveObjective &o : p.objectives) r.objnval.push_back(objective_value(o, r.x));
    r.objval = r.objnval[0];
    r.pool.assign(1, PoolSolution{r.objval, r.x});
    r.solcount = 1;
  }
  return {};
}

}  // namespace vrx
