/*
 * Runs the conic solver once under the solve's shared limits and reports how it ended. Limits
 * already reached return before the solver starts. Otherwise two callbacks passed in its settings
 * carry control back here: one polls for a stop, the other logs, raises the barrier event and
 * checks the limits after an iteration. Both write run.stopped, which is reconciled with the
 * solver's own status once it returns.
 */
#include "solve/interior/interior_run.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "solve/events.hpp"

namespace vrx {

namespace {

#ifdef VIVAZADE_TESTING
std::atomic<int> forced_failures{0};  // force_interior_failures
std::atomic<bool> forced_stuck{true};  // as iterations without progress
std::atomic<bool> forced_handover{false};  // force_interior_handover
#endif

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

#ifdef VIVAZADE_TESTING
// The sign picks the kind of failure and the magnitude the count: -3 makes the next three runs
// fail as other numerical trouble, and 0 turns the hook off.
void force_interior_failures(int runs) {
  forced_stuck.store(runs > 0, std::memory_order_relaxed);
  forced_failures.store(runs > 0 ? runs : -runs, std::memory_order_relaxed);
}

void force_interior_handover(bool on) { forced_handover.store(on, std::memory_order_relaxed); }

bool handover_forced() { return forced_handover.load(std::memory_order_relaxed); }
#endif

InteriorRun run_interior(const conic::Problem &prob, double tol_gap, double tol_feas, InteriorLimits &limits,
                         const LogFn &log, const InteriorView &view) {
  InteriorRun run;
  const SolveSettings &s = limits.settings();
  const std::chrono::steady_clock::time_point started = limits.started();
  const bool show = log && s.OutputFlag != 0 && !view.quiet;
  const double iter_cap = limits.iterations_left();
  // The cap is a double and may be fractional or negative; below 1 no whole iteration fits, so the
  // solver is not called.
  if (iter_cap < 1.0) {
    run.stopped = kStatusIterationLimit;
    run.result.status = conic::Status::kIterationLimit;
    return run;
  }
  if (const int st = limits.stop_now()) {
    run.stopped = st;
    run.result.status = conic::Status::kStopped;
    return run;
  }
  if (show) {
    char line[200];
    int socs = 0;
    for (const conic::Cone &c : prob.cones) socs += c.kind == conic::ConeKind::kSecondOrder;
    std::snprintf(line, sizeof line,
                  "Interior point: %d columns, %d rows (%d second-order cones), %lld nonzeros\n", prob.n, prob.m,
                  socs, static_cast<long long>(prob.A.nnz() + prob.P.nnz()));
    log(line);
    log(" Iter       Primal obj         Dual obj    Primal inf      Dual inf       Gap  Time\n");
  }
  conic::Settings cs;
  cs.tol_gap = tol_gap;
  cs.tol_feas = tol_feas;
  // The clamp keeps the cast within int's range, since an iteration limit held as a double can be
  // far larger than an int can hold.
  cs.max_iterations = static_cast<int>(std::min(iter_cap, 2.0e9));
  EventSink *events = s.events;
  // (the limits' own poll of the callback and of the clock)
  cs.stop_now = [&]() { return (run.stopped = limits.stop_now()) != 0; };
  cs.on_iteration = [&](const conic::Progress &pr) {
    // With sense -1 and offset 2, a program objective of -5 is reported as 3. The offset is added
    // before the sign is applied.
    const double pobj = view.sense * (pr.primal_objective + view.offset);
    const double dobj = view.sense * (pr.dual_objective + view.offset);
    if (show) {
      char line[200];
      std::snprintf(line, sizeof line, "%5d  %15.8e  %15.8e  %12.3e  %12.3e  %8.2e  %3.0fs\n", pr.iteration, pobj, dobj,
                    pr.primal_residual, pr.dual_residual, pr.gap, seconds_since(started));
      log(line);
    }
    if (events && !view.quiet) {  // a run that checks or completes another's answer polls only
      Event e(kWhereBarrier);
      e.set(7001, pr.iteration)
          .set(7002, EventSink::finite(pobj))
          .set(7003, EventSink::finite(dobj))
          .set(7004, pr.primal_residual)
          .set(7005, pr.dual_residual)
          .set(7006, pr.mu);
      e.work_steps = limits.work_after(pr.iteration);
      events->raise(e);
    }
    // The assignment keeps the status for the caller while the comparison answers the solver. True
    // means go on here, the reverse of cs.stop_now, where true means stop.
    return (run.stopped = limits.after_iteration(pr.iteration)) == 0;
  };
#ifdef VIVAZADE_TESTING
  // The load keeps the counter from falling below zero on ordinary runs, and fetch_sub claims one
  // failure for this run. A forced failure returns before limits.spend, so it uses up no
  // iterations.
  if (forced_failures.load(std::memory_order_relaxed) > 0 && forced_failures.fetch_sub(1) > 0) {
    run.result.status = conic::Status::kNumerical;
    run.result.detail = forced_stuck.load(std::memory_order_relaxed) ? kNoProgress : "a failure forced by a test";
    return run;
  }
#endif
  try {
    conic::solve(prob, cs, run.result);
  } catch (const std::invalid_argument &e) {
    run.result.status = conic::Status::kNumerical;
    run.result.detail = std::string("the program was refused: ") + e.what();
  }
  // This has to wait until the solver is done: the callbacks pass the run's own count, which the
  // limits add to what is already spent, so spending earlier would count these iterations twice.
  limits.spend(run.result.iterations);
  // From here the solver's status has the last word: its own iteration or time limit replaces
  // whatever the last poll stored, and a stop with no status recorded becomes an interruption.
  if (run.result.status == conic::Status::kIterationLimit) run.stopped = kStatusIterationLimit;
  if (run.result.status == conic::Status::kTimeLimit) run.stopped = kStatusTimeLimit;
  if (run.result.status == conic::Status::kStopped && run.stopped == 0) run.stopped = kStatusInterrupted;
  if (run.result.status != conic::Status::kStopped && run.result.status != conic::Status::kIterationLimit &&
      run.result.status != conic::Status::kTimeLimit)
    run.stopped = 0;  // (a poll that saw a limit the method's own end came before)
  return run;
}

}  // namespace vrx
