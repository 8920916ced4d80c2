// The test build's record of a worker's phases (batch/phases.hpp).
#ifdef VIVAZADE_TESTING
#include "batch/phases.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace vrx::batch {

namespace {

using Clock = std::chrono::steady_clock;

// One record for the whole process; mu guards both the sums and the job count, since several
// threads add to them.
struct Phases {
  std::mutex mu;
  std::vector<std::pair<const char *, double>> sums;  // in order of first use
  long jobs = 0;
};

Phases &phases() {
  static Phases p;
  return p;
}

// The mark starts at a thread's first use of it, so a first phase_done with no phase_mark before
// it adds about nothing.
Clock::time_point &last_mark() {
  thread_local Clock::time_point last = Clock::now();
  return last;
}

}  // namespace

void phase_done(const char *name) {
  // One clock reading ends this phase and starts the next, so no time falls between them; waiting
  // for the lock below counts toward the next phase.
  const Clock::time_point now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - last_mark()).count();
  last_mark() = now;
  Phases &p = phases();
  std::lock_guard<std::mutex> hold(p.mu);
  for (auto &[n, sum] : p.sums)
    if (std::strcmp(n, name) == 0) {
      sum += ms;
      return;
    }
  // Keeps the pointer, not the text: name must stay valid until the report, as a string literal
  // does.
  p.sums.emplace_back(name, ms);
}

void phase_mark() { last_mark() = Clock::now(); }

void phase_job() {
  std::lock_guard<std::mutex> hold(phases().mu);
  ++phases().jobs;
}

void phases_report() {
  if (!std::getenv("VELRIX_BATCH_PHASES")) return;
  Phases &p = phases();
  std::lock_guard<std::mutex> hold(p.mu);
  // With no job counted the divisor is 1, so the per-job figure equals the sum.
  const double jobs = p.jobs > 0 ? static_cast<double>(p.jobs) : 1.0;
  for (const auto &[name, sum] : p.sums)
    std::fprintf(stderr, "phase %s %.3f ms %.3f ms/job %ld jobs\n", name, sum, sum / jobs, p.jobs);
}

}  // namespace vrx::batch
#endif
