// A worker's solve of one job's snapshot, whatever service holds the job.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "solverapi/velrix_c.h"

namespace vrx::batch {

// What a worker's solve of a job came to.
struct Outcome {
  int code = 0;          // 0: the solve ran to an end
  std::string text;      // the failure's text
  std::string json;      // the JSON solution text (empty: none)
  bool stopped = false;  // a stop request ended it: nothing is kept
};

// A thread that calls `tick` at once and then every `period`, until `tick`
// returns false or the ticker goes (which waits for the thread).
class Ticker {
 public:
  Ticker(std::chrono::milliseconds period, std::function<bool()> tick);
  ~Ticker();
  Ticker(const Ticker &) = delete;
  Ticker &operator=(const Ticker &) = delete;

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// Solves the model of the snapshot, its log to `log` (may be null); while
// it runs, `stop` is asked every 50 ms and a true answer stops the solve
// (as VRXterminate would).
Outcome solve_snapshot(const std::string &snapshot, VRXlogcallback log, void *logdata,
                       const std::function<bool()> &stop);

}  // namespace vrx::batch
