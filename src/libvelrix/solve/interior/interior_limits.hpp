// The solve's limits as the interior-point path reads them, in one place:
// every iteration of every run of the method (the first, one with a row
// held tighter, a feasibility run), the polls inside a factorization, and
// the steps that finish its answer (the active set, the face walk).
// TimeLimit counts from the start of the solve; terminate (VRXterminate, or
// a callback: the callback is polled first); BarIterLimit and
// IterationLimit over the barrier iterations of every run of the path and
// of the runs before it; WorkLimit (kBarrierSteps an iteration) likewise;
// MemLimit and SoftMemLimit after each iteration.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "solve/engine.hpp"

namespace vrx {

class InteriorLimits {
 public:
  // `before`: what the runs before this path spent (its iterations count
  // against the limits too).
  InteriorLimits(const SolveSettings &s, const std::atomic<bool> *terminate,
                 std::chrono::steady_clock::time_point started, const Spent &before = Spent{});

  // A stop request or the time limit: its status (kStatusInterrupted,
  // kStatusTimeLimit), else 0.  Polls the callback.
  int stop_now() const;
  // After the current run's `iterations` iterations: the status of the
  // first limit reached (stop_now's, ITERATION_LIMIT, WORK_LIMIT,
  // MEM_LIMIT), else 0.
  int after_iteration(int iterations) const;
  // The iterations the current run may still take (ITERATION_LIMIT at 0).
  double iterations_left() const;
  // A run of `iterations` iterations is done: they count from now on.
  void spend(int iterations) { spent_ += iterations; }
  // The barrier iterations of this path so far.
  int iterations() const { return spent_; }
  // The solve's work in steps after the current run's `iterations`
  // iterations, as its Work attribute counts it (a callback's WORK): the
  // runs before the settings' run (SolveSettings::before), those before
  // this path and this path's iterations.
  long long work_after(int iterations) const {
    return work_steps(s_.before.iterations, s_.before.bar_iterations, s_.before.nodes) + work_before_ +
           kBarrierSteps * static_cast<std::int64_t>(spent_ + iterations);
  }
  // stop_now() as a poll (true: stop).
  std::function<bool()> poll() const {
    return [this] { return stop_now() != 0; };
  }
  const SolveSettings &settings() const { return s_; }
  const std::atomic<bool> *terminate() const { return terminate_; }
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  const SolveSettings &s_;
  const std::atomic<bool> *terminate_;
  std::chrono::steady_clock::time_point started_;
  Spent before_;
  int spent_ = 0;
  double iter_cap_;
  std::int64_t work_cap_, work_before_;
  double mem_limit_;
};

}  // namespace vrx
