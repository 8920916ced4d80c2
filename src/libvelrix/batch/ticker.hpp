// Periodic checks of a worker's job (its stop watcher, its lease) on threads
// the worker starts once: a job starts no thread, and neither its start nor
// its end wakes one (under load every wake-up of another thread costs the
// worker's own thread its CPU for a while).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vrx::batch {

// A thread that runs the ticks of one Ticker at a time, kept from job to
// job.  Between tickers it looks for the next one every period for a second
// (so that a job's start needs no wake-up), then sleeps until woken.  Stop
// signals go to the worker's own thread, never to this one.
class TickThread {
 public:
  TickThread() = default;
  ~TickThread();  // waits for the thread (no Ticker may be left on it)
  TickThread(const TickThread &) = delete;
  TickThread &operator=(const TickThread &) = delete;

  // Closes the descriptor on the thread at its next wake-up (it wakes on
  // its own while tickers come and go; a sleeping thread is woken), or here
  // when many wait or no thread runs: a close that frees a file waits for
  // the disk where it is mounted with online discard, which the worker's
  // own thread then does not.
  void close_later(int fd);

 private:
  friend class Ticker;
  using Clock = std::chrono::steady_clock;
  void loop();

  std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::function<bool()> tick_;
  std::chrono::milliseconds period_{0};
  Clock::time_point due_;    // the next tick
  std::uint64_t round_ = 0;  // one more with each Ticker made or gone
  bool active_ = false;      // a Ticker is on the thread
  bool running_ = false;     // its tick runs now
  bool parked_ = false;      // the thread sleeps until woken
  bool done_ = false;
  std::vector<int> closing_;  // descriptors to close
  std::thread thread_;        // started with the first Ticker
};

// Calls `tick` at once (on the caller's thread) and then every `period` on
// the tick thread, until `tick` returns false or the ticker goes (which
// waits for a tick that runs).
class Ticker {
 public:
  Ticker(TickThread &on, std::chrono::milliseconds period, std::function<bool()> tick);
  ~Ticker();
  Ticker(const Ticker &) = delete;
  Ticker &operator=(const Ticker &) = delete;

 private:
  TickThread &on_;
  bool on_thread_ = false;  // false: the first tick ended it
};

}  // namespace vrx::batch
