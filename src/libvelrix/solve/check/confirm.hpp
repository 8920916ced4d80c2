// The steps after a HiGHS search (solve/check/answer_steps.hpp): every
// status a run reports comes with its evidence (solve/check/evidence.hpp)
// or is solved once more on the other path, a fresh HiGHS instance at its
// default tolerances with presolve off or, for a convex QP, the library's
// outer approximation with the objective by cuts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "solve/engine.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// What confirm_answer left: the outcome to report (in `o`, from `run` or
// from the instance in `fresh`), or the whole result already filled by
// the outer approximation (`filled`).
struct Confirmed {
  std::unique_ptr<HighsRun> fresh;  // the second run's instance, if it gave the answer
  bool filled = false;
};

// Walks the run's outcome `o` of m (loaded in `run`) down kAnswerSteps:
// where a check fails, the run failed or it ended NUMERIC, it is solved
// once more; if neither run has its evidence the outcome becomes SUBOPTIMAL
// (a checked point whose gap or dual check failed) or NUMERIC, and the log
// names the check.  `path` (AnswerPath bits) names a solve path beyond the
// callback's, which the walk tells from s.
EngineError confirm_answer(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
                           const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                           HighsRun &run, RunOutcome &o, SolveResult &r, Confirmed &c, std::uint32_t path = 0);

}  // namespace vrx
