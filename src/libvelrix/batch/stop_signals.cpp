// The stop signals of a worker loop (SIGTERM, SIGINT): a flag the loop and
// its solve watch.  The handler leaves system calls interrupted (no
// SA_RESTART), so waits end early.
#include <signal.h>

#include <atomic>

#include "batch/service.hpp"

namespace vrx::batch {

namespace {

std::atomic<bool> stop_asked{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_stop_signal(int) { stop_asked.store(true); }

}  // namespace

struct StopSignals::Saved {
  struct sigaction term, intr;
};

StopSignals::StopSignals() : saved_(new Saved) {
  stop_asked.store(false);
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(SIGTERM, &sa, &saved_->term);
  ::sigaction(SIGINT, &sa, &saved_->intr);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGTERM, &saved_->term, nullptr);
  ::sigaction(SIGINT, &saved_->intr, nullptr);
  delete saved_;
}

bool worker_stop_requested() { return stop_asked.load(); }

}  // namespace vrx::batch
