#include "optimize/run/opt_concurrent.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "solve/highs/highs_owner.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

constexpr int kPrimal = 0, kDual = 1, kBarrier = 2;

// Whether a run's status settles the race: a proven outcome, or a limit the
// user set (every run has the same limits, so another run would meet them
// too).  NUMERIC, SUBOPTIMAL and a run interrupted leave it to the others.
bool conclusive(int status) {
  switch (status) {
    case kStatusOptimal: case kStatusInfeasible: case kStatusInfOrUnbd: case kStatusUnbounded:
    case kStatusCutoff: case kStatusIterationLimit: case kStatusNodeLimit: case kStatusTimeLimit:
    case kStatusSolutionLimit: case kStatusUserObjLimit: case kStatusWorkLimit: case kStatusMemLimit:
      return true;
    default:
      return false;
  }
}

// The run whose outcome stands when no run settled the race: one that ended
// with a solution before one without, the earlier run on a tie; the first
// run when every run failed.
int best_inconclusive(const std::vector<int> &codes, const std::vector<SolveResult> &results) {
  int best = -1;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] != 0) continue;
    if (best < 0 || (results[i].solcount > 0 && results[best].solcount == 0)) best = static_cast<int>(i);
  }
  return best < 0 ? 0 : best;
}

// A run's work, in whole steps.
std::int64_t result_steps(const SolveResult &r) {
  return work_steps(r.itercount, static_cast<double>(r.bariter), r.nodecount);
}

}  // namespace

std::vector<SolveSettings> concurrent_runs(const SolveSettings &s, int concurrent_method) {
  std::vector<int> methods;
  if (s.Method == 5) {
    methods = {kDual, kPrimal};
  } else if (s.Method == 3 || s.Method == 4) {
    switch (concurrent_method) {
      case 0: methods = {kBarrier, kPrimal, kDual}; break;
      case 1: methods = {kBarrier, kDual}; break;
      case 2: methods = {kBarrier, kPrimal}; break;
      case 3: methods = {kPrimal, kDual}; break;
      default: methods = {kDual, kBarrier, kPrimal}; break;
    }
  } else {
    return {};
  }
  int per_run = s.Threads;
  if (s.Threads > 0) {
    if (static_cast<int>(methods.size()) > s.Threads) methods.resize(s.Threads);
    per_run = std::max(1, s.Threads / static_cast<int>(methods.size()));
  }
  std::vector<SolveSettings> runs(methods.size(), s);
  for (std::size_t k = 0; k < methods.size(); ++k) {
    runs[k].Method = methods[k];
    // HiGHS's simplex runs as set here (primal, and dual without tasks) are
    // serial, and so is its barrier without HiPO: a pool of one thread, no
    // worker, serves them
    runs[k].Threads = methods[k] == kBarrier && barrier_uses_pool() ? per_run : 1;
  }
  return runs;
}

int run_method(const SolveSettings &s) {
  return s.Method == kPrimal || s.Method == kBarrier ? s.Method : kDual;
}

bool plain_lp(const SolveProblem &p) {
  return !p.is_mip() && p.qval.empty() && p.num_qconstrs == 0 && p.qrows.empty() &&
         p.genconstrs.empty() && p.pwl.empty() && p.objectives.size() <= 1;
}

const char *method_name(int method) {
  return method == kPrimal ? "primal simplex" : method == kBarrier ? "barrier" : "dual simplex";
}

std::string concurrent_banner(const std::vector<SolveSettings> &runs, bool deterministic) {
  std::string text = deterministic ? "Deterministic concurrent solve of " : "Concurrent solve of ";
  text += std::to_string(runs.size()) + (runs.size() == 1 ? " run:" : " runs:");
  for (std::size_t k = 0; k < runs.size(); ++k)
    text += std::string(k ? ", " : " ") + method_name(run_method(runs[k]));
  return text + "\n";
}

int solve_concurrent(const SolveProblem &problem, const std::vector<SolveSettings> &variants,
                     const LogFn &log, const std::atomic<bool> *terminate,
                     SolveResult &result, std::string &error,
                     const std::vector<SolveSettings> &levels, int &winner,
                     const std::function<void()> &pump, bool deterministic) {
  const std::size_t n = variants.size();
  std::unique_ptr<std::atomic<bool>[]> stop(new std::atomic<bool>[n]);
  for (std::size_t i = 0; i < n; ++i) stop[i] = false;
  std::vector<SolveResult> results(n);
  std::vector<std::string> errors(n);
  std::vector<int> codes(n, 0);
  std::vector<char> answered(n, 0);  // ended with an answer of its own
  std::atomic<int> first{-1};
  // deterministic: the least work (steps) of the runs that answered; a run
  // that passes it stops, for it can no longer decide (one that does as
  // much goes on: the earlier run decides a tie)
  std::atomic<std::int64_t> work_cap{kNoStepLimit};
  std::vector<SolveSettings> runs(variants);
  for (std::size_t i = 0; i < n; ++i) {
    runs[i].run = static_cast<int>(i);
    if (deterministic) runs[i].work_cap = &work_cap;
  }
  std::atomic<std::size_t> done{0};
  const LogFn silent = [](std::string_view) {};

  auto stop_all = [&] {
    for (std::size_t i = 0; i < n; ++i) stop[i] = true;
  };
  std::vector<std::thread> threads;
  threads.reserve(n);
  // A thread that cannot be started ends the runs already started before the
  // error leaves: a joinable thread must never be destroyed.
  auto join_started = [&] {
    stop_all();
    for (std::thread &t : threads) t.join();
  };
  auto body = [&](std::size_t i) {
    try {
      codes[i] = solve(problem, runs[i], i == 0 ? log : silent, &stop[i], results[i],
                       errors[i], levels);
    } catch (const std::bad_alloc &) {  // no exception may end a thread
      codes[i] = VRX_ERROR_OUT_OF_MEMORY;
    } catch (...) {
      codes[i] = VRX_ERROR_INTERNAL;
    }
    // A run stopped because another one finished (or, deterministic, did
    // less work), one that failed, and one that proved nothing do not
    // count: another run may still answer.
    answered[i] = codes[i] == 0 && conclusive(results[i].status);
    int none = -1;
    if (answered[i] && deterministic) {
      const std::int64_t steps = result_steps(results[i]);
      std::int64_t cap = work_cap.load();
      while (steps < cap && !work_cap.compare_exchange_weak(cap, steps)) {
      }
    } else if (answered[i] && first.compare_exchange_strong(none, static_cast<int>(i))) {
      stop_all();
    }
    ++done;
  };
  try {
    // every run's thread first, then the runs' pools (each run waits here
    // before it starts its pool)
    const ThreadStarts starts;
    for (std::size_t i = 0; i < n; ++i) {
      try {
        threads.emplace_back(body, i);
      } catch (const std::system_error &) {
        // the room this thread's idle HiGHS pool holds goes to the runs
        if (!starts.end_idle_pool()) throw;
        threads.emplace_back(body, i);
      }
    }
  } catch (...) {  // `starts` let go first: the runs started end now
    join_started();
    throw;
  }
  while (done.load() < n) {
    if (terminate && terminate->load()) stop_all();
    try {
      if (pump) pump();
    } catch (...) {  // the runs go on; their log is dropped
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::thread &t : threads) t.join();
  winner = first.load();
  if (deterministic)
    for (std::size_t i = 0; i < n; ++i)
      if (answered[i] && (winner < 0 || result_steps(results[i]) < result_steps(results[winner])))
        winner = static_cast<int>(i);
  if (winner < 0) winner = best_inconclusive(codes, results);
  result = std::move(results[winner]);
  error = std::move(errors[winner]);
  return codes[winner];
}

}  // namespace vrx
