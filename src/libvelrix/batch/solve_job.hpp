// A worker's solve of one job's snapshot, whatever service holds the job.
#pragma once

#include <functional>
#include <string>

#include "batch/ticker.hpp"
#include "solverapi/velrix_c.h"

namespace vrx::batch {

// What a worker's solve of a job came to.
struct Outcome {
  int code = 0;          // 0: the solve ran to an end
  std::string text;      // the failure's text
  std::string json;      // the JSON solution text (empty: none)
  bool stopped = false;  // a stop request ended it: nothing is kept
};

// Solves the model of job `id`'s snapshot, its log to `log` (may be null); while
// it runs, `stop` is asked every 50 ms on the thread `watch` and a true
// answer stops the solve (as VRXterminate would).
Outcome solve_snapshot(const std::string &snapshot, const std::string &id, VRXlogcallback log,
                       void *logdata,
                       TickThread &watch, const std::function<bool()> &stop);

}  // namespace vrx::batch
