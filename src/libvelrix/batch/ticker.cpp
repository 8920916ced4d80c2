// The worker's tick threads (batch/ticker.hpp).
#include "batch/ticker.hpp"

#include <signal.h>
#include <unistd.h>

namespace vrx::batch {

namespace {

// Runs one tick function at a time on a reusable thread, with the shared state guarded by one
// mutex that is released while a tick runs or descriptors close. A Ticker makes the first call
// itself, then installs its function with a due time for the loop to follow. Its destructor
// withdraws the function and waits for a running tick, so what the tick refers to may be destroyed
// afterwards.
constexpr std::chrono::seconds kPark{1};  // idle this long, the thread sleeps until woken
constexpr std::size_t kMostClosing = 64;  // more wait: the caller closes them

void close_all(std::vector<int> &fds) {
  for (int fd : fds) ::close(fd);
  fds.clear();
}

}  // namespace

TickThread::~TickThread() {
  {
    std::lock_guard<std::mutex> hold(mu_);
    done_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The loop can end with descriptors still queued; after the join they are closed here.
  close_all(closing_);
}

void TickThread::close_later(int fd) {
  if (fd < 0) return;
  std::vector<int> now;
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(mu_);
    closing_.push_back(fd);
    // The 65th waiting descriptor makes the caller take the whole list, closed below without the
    // lock.
    if (!thread_.joinable() || closing_.size() > kMostClosing) now.swap(closing_);
    else wake = parked_;
  }
  if (wake) wake_.notify_all();
  close_all(now);
}

void TickThread::loop() {
  std::unique_lock<std::mutex> hold(mu_);
  Clock::time_point idle_since = Clock::now();
  std::vector<int> closing;
  while (!done_) {
    if (!closing_.empty()) {
      closing.swap(closing_);
      hold.unlock();
      close_all(closing);
      hold.lock();
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (active_ && now >= due_) {
      const std::uint64_t round = round_;
      running_ = true;
      hold.unlock();
      const bool more = tick_();
      hold.lock();
      running_ = false;
      idle_.notify_all();
      // A changed round means the ticker went away during the tick, so its result must not
      // reactivate the thread.
      if (round == round_) {
        // Counted from the tick's end: a 30 ms tick with a 100 ms period starts about every 130
        // ms.
        if (more) due_ = Clock::now() + period_;
        else active_ = false;
      }
      idle_since = Clock::now();
    } else if (active_) {
      wake_.wait_until(hold, due_);
    } else if (now - idle_since < kPark) {
      wake_.wait_for(hold, period_);
    } else {
      parked_ = true;
      wake_.wait(hold, [this] { return done_ || active_ || !closing_.empty(); });
      parked_ = false;
      idle_since = Clock::now();
    }
  }
}

Ticker::Ticker(TickThread &on, std::chrono::milliseconds period, std::function<bool()> tick)
    : on_(on) {
  if (!tick()) return;
  bool wake;
  {
    std::unique_lock<std::mutex> hold(on.mu_);
    on.idle_.wait(hold, [&on] { return !on.running_; });  // a tick of the last ticker
    on.tick_ = std::move(tick);
    on.period_ = period;
    on.due_ = TickThread::Clock::now() + period;
    on.active_ = true;
    ++on.round_;
    on_thread_ = true;
    wake = on.parked_;
    if (!on.thread_.joinable()) {
      // started with every signal blocked: a stop signal interrupts the
      // worker's own waits
      sigset_t all, was;
      ::sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, &was);
      try {
        on.thread_ = std::thread([&on] { on.loop(); });
      } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
        // A constructor that throws gets no destructor call, so the installed tick is undone here.
        on.active_ = false;
        on.tick_ = nullptr;
        throw;
      }
      ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
    }
  }
  if (wake) on.wake_.notify_all();
}

Ticker::~Ticker() {
  if (!on_thread_) return;
  std::unique_lock<std::mutex> hold(on_.mu_);
  on_.active_ = false;
  ++on_.round_;
  // A tick must not destroy its own Ticker: this would wait for itself.
  on_.idle_.wait(hold, [this] { return !on_.running_; });
  on_.tick_ = nullptr;
}

}  // namespace vrx::batch
