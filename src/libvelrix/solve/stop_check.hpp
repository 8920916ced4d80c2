// The solve's limits as the library's own steps read them (the proofs and
// checks it runs before, around and after HiGHS): TimeLimit from the start
// of the solve, the terminate flag (VRXterminate from any thread, or from a
// callback: the check raises POLLING on the solve's thread as HiGHS's own
// steps do), and WorkLimit.  A step charges its elementary operations (a
// sum made, compared or moved); kOpsPerStep of them are one work step
// (problem.hpp), counted on their own: the Work attribute holds HiGHS's
// steps only.  Once stopped, a check stays stopped and says by which limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "solve/events.hpp"
#include "solve/problem.hpp"

namespace vrx {

class StopCheck {
 public:
  // Elementary operations per work step.
  static constexpr std::int64_t kOpsPerStep = 10000;
  // Operations between two looks at the clock (and polls of the callback).
  static constexpr std::int64_t kOpsPerLook = 1 << 16;

  StopCheck(const SolveSettings &s, const std::atomic<bool> *terminate,
            std::chrono::steady_clock::time_point started)
      : terminate_(terminate), events_(s.events), started_(started), time_limit_(s.TimeLimit),
        work_ops_(ops_of(work_step_limit(s.WorkLimit))) {}

  // Charges `ops` operations; true once the step must stop (status() says
  // why).  The first call looks at the clock whatever it charges.
  bool operator()(std::int64_t ops = 1) {
    if (status_) return true;
    spent_ += ops;
    if (terminate_ && terminate_->load(std::memory_order_relaxed)) return stop(kStatusInterrupted);
    if (spent_ >= work_ops_) return stop(kStatusWorkLimit);
    if (spent_ < next_look_) return false;
    next_look_ = spent_ + kOpsPerLook;
    if (events_) {
      events_->poll(false);
      if (terminate_ && terminate_->load()) return stop(kStatusInterrupted);
    }
    if (!is_infinite(time_limit_) &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() >= time_limit_)
      return stop(kStatusTimeLimit);
    return false;
  }
  bool stopped() const { return status_ != 0; }
  // kStatusTimeLimit, kStatusWorkLimit or kStatusInterrupted; 0 while not
  // stopped.
  int status() const { return status_; }
  std::int64_t spent() const { return spent_; }

 private:
  static std::int64_t ops_of(std::int64_t steps) {
    return steps >= kNoStepLimit / kOpsPerStep ? kNoStepLimit : steps * kOpsPerStep;
  }
  bool stop(int status) {
    status_ = status;
    return true;
  }

  const std::atomic<bool> *terminate_;
  EventSink *events_;
  std::chrono::steady_clock::time_point started_;
  double time_limit_;
  std::int64_t work_ops_;
  std::int64_t spent_ = 0, next_look_ = 0;
  int status_ = 0;
};

}  // namespace vrx
