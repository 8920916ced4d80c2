/*
 * Turns the solve's settings into caps once, at construction, then answers each poll with a status
 * code or 0. The check after an iteration starts with the cheaper stop poll and adds the
 * iteration, work and memory caps. It counts a run in progress as spent_ plus that run's own
 * iterations, so a run is spent only after it ends.
 */
#include "solve/interior/interior_limits.hpp"

#include <algorithm>

#include "solve/events.hpp"
#include "solve/highs/memory_use.hpp"

namespace vrx {

// With BarIterLimit 100, a larger IterationLimit and 30 earlier barrier iterations, iter_cap_ is
// 70; it goes negative where earlier runs took more than the limit.
InteriorLimits::InteriorLimits(const SolveSettings &s, const std::atomic<bool> *terminate,
                               std::chrono::steady_clock::time_point started, const Spent &before)
    : s_(s),
      terminate_(terminate),
      started_(started),
      before_(before),
      iter_cap_(std::min(static_cast<double>(s.BarIterLimit), s.IterationLimit) - before.bar_iterations),
      work_cap_(work_step_limit(s.WorkLimit)),
      work_before_(work_steps(before.iterations, before.bar_iterations, before.nodes)),
      mem_limit_(std::min(s.MemLimit, s.SoftMemLimit)) {}

int InteriorLimits::stop_now() const {
  if (s_.events) s_.events->poll(false);
  if (terminate_ && terminate_->load(std::memory_order_relaxed)) return kStatusInterrupted;
  if (!is_infinite(s_.TimeLimit) &&
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() >= s_.TimeLimit)
    return kStatusTimeLimit;
  return 0;
}

double InteriorLimits::iterations_left() const { return iter_cap_ - spent_; }

int InteriorLimits::after_iteration(int iterations) const {
  if (const int st = stop_now()) return st;
  if (spent_ + iterations >= iter_cap_) return kStatusIterationLimit;
  if (work_cap_ != kNoStepLimit &&
      work_before_ + kBarrierSteps * static_cast<std::int64_t>(spent_ + iterations) >= work_cap_)
    return kStatusWorkLimit;
  if (!is_infinite(mem_limit_) && past_memory_limit(mem_limit_)) return kStatusMemLimit;
  return 0;
}

}  // namespace vrx
