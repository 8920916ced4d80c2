// Concurrent solving: one solve per settings variant, each in a thread of its
// own.  Either the first to finish decides the outcome and stops the others,
// or (deterministic) the one that needed the least work decides, so that the
// outcome does not depend on timing: a run stops once its own work passes
// that of a run that has answered.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "solve/engine.hpp"

namespace vrx {

// The runs of a concurrent LP solve that Method 3 (concurrent), 4
// (deterministic concurrent) or 5 (deterministic concurrent simplex) asks
// for: one variant of `s` per method.  ConcurrentMethod picks the methods of
// 3 and 4, in this order: -1 dual simplex, barrier, primal simplex; 0
// barrier, primal, dual; 1 barrier, dual; 2 barrier, primal; 3 primal,
// dual.  5 runs dual and primal simplex.  A Threads count of its own caps
// the number of runs (the first ones in that order), which then share it
// (at least one HiGHS thread each).
// Empty for any other Method.
std::vector<SolveSettings> concurrent_runs(const SolveSettings &s, int concurrent_method);
// Whether Method asks for a concurrent solve (3 to 5).
inline bool concurrent_method(int method) { return method >= 3 && method <= 5; }
// Whether the problem is a plain LP: continuous columns, linear rows and
// one linear objective (the problems Method's concurrent runs are for).
bool plain_lp(const SolveProblem &p);
// Whether Method asks for a deterministic concurrent solve.
inline bool deterministic_concurrent(int method) { return method == 4 || method == 5; }
// The method a run of these settings used on an LP (ConcurrentWinMethod):
// 0 primal simplex, 1 dual simplex, 2 barrier; HiGHS's own choice runs the
// dual simplex.
int run_method(const SolveSettings &s);
// "primal simplex", "dual simplex" or "barrier".
const char *method_name(int method);
// The log line that opens a concurrent solve: its runs' methods.
std::string concurrent_banner(const std::vector<SolveSettings> &runs, bool deterministic);

// Like solve(), with one run per entry of `variants`.  Only the first
// variant's run logs.  terminate stops every run.  `winner` receives the
// number of the run whose outcome is returned: the first run that ends
// with an answer of its own (not stopped for another and not failed), or
// with `deterministic` the one of least Work among them (the earlier run on
// a tie); when none did, the first run's.  The calling thread runs `pump`
// while it waits (it delivers the runs' log and events, see LogRelay); every
// thread started here has ended when the call returns.
int solve_concurrent(const SolveProblem &problem, const std::vector<SolveSettings> &variants,
                     const LogFn &log, const std::atomic<bool> *terminate,
                     SolveResult &result, std::string &error,
                     const std::vector<SolveSettings> &levels, int &winner,
                     const std::function<void()> &pump, bool deterministic = false);

}  // namespace vrx
