// Multiple objectives, optimized in priority levels.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// Refuses malformed objectives: index and value arrays of different lengths,
// unknown columns, coefficients, constants or weights that are not finite,
// negative tolerances.  The first bad objective is named.
EngineError check_objectives(const SolveProblem &p);

// Objective indices by priority, highest priority first.
using PriorityLevels = std::map<int, std::vector<int>, std::greater<int>>;
PriorityLevels priority_levels(const SolveProblem &p);

// A level's objectives blended over `ncols` columns: weighted sums of the
// coefficients and constants; the tolerances are the largest of the level.
struct LevelObjective {
  std::vector<double> obj;
  double con = 0.0, abstol = 0.0, reltol = 0.0;
};
LevelObjective blend_level(const SolveProblem &p, const std::vector<int> &members, int ncols);

// The settings of level `done` (level_settings, else s) with what is left of
// the whole solve's limits: its time since `started` and the iterations and
// nodes already spent, and with s's MultiObjPre and MultiObjMethod in place
// of the level's Presolve and (after the first level) Method where they are
// not -1.  False (status set) when nothing is left for it.
bool level_settings_left(const SolveSettings &s, const std::vector<SolveSettings> &level_settings, size_t done,
                         std::chrono::steady_clock::time_point started, const Spent &spent, bool mip,
                         SolveSettings &ls, int &status);

// Solves a lowered problem (objective not yet set) for p.objectives.
EngineError solve_multiobjective(const SolveProblem &p, Lowered &m, const SolveSettings &s,
                                 const std::vector<SolveSettings> &level_settings, const LogFn &log,
                                 const std::atomic<bool> *terminate,
                                 std::chrono::steady_clock::time_point started, SolveResult &r);

}  // namespace vrx
