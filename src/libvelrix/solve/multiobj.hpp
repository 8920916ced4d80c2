// Multiple objectives, optimized in priority levels.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "solve/engine.hpp"
#include "solve/lowered.hpp"

namespace vrx {

// Solves a lowered problem (objective not yet set) for p.objectives.
EngineError solve_multiobjective(const SolveProblem &p, Lowered &m, const SolveSettings &s,
                                 const std::vector<SolveSettings> &level_settings, const LogFn &log,
                                 const std::atomic<bool> *terminate,
                                 std::chrono::steady_clock::time_point started, SolveResult &r);

}  // namespace vrx
