// Concurrent solving: one solve per settings variant, each in a thread of its
// own; the first to finish decides the outcome and stops the others.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "solve/engine.hpp"

namespace vrx {

// Like solve(), with one run per entry of `variants`.  Only the first
// variant's run logs.  terminate stops every run.  `winner` receives the
// number of the run whose outcome is returned.  The calling thread runs
// `pump` while it waits (it delivers the runs' log, see LogRelay).
int solve_concurrent(const SolveProblem &problem, const std::vector<SolveSettings> &variants,
                     const LogFn &log, const std::atomic<bool> *terminate,
                     SolveResult &result, std::string &error,
                     const std::vector<SolveSettings> &levels, int &winner,
                     const std::function<void()> &pump);

}  // namespace vrx
