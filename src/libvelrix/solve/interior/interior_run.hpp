// One run of the interior-point method (solve/conic/conic.hpp) within a
// solve: the solve's limits and stop requests read at every iteration
// (interior_limits.hpp), the callback called there (BARRIER) and polled
// while an iteration factors, and the iterations logged.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "solve/conic/conic.hpp"
#include "solve/engine.hpp"
#include "solve/interior/interior_limits.hpp"

namespace vrx {

struct InteriorRun {
  conic::Result result;
  // The status of the limit or stop request that ended the run early
  // (TIME_LIMIT, ITERATION_LIMIT, WORK_LIMIT, MEM_LIMIT, INTERRUPTED); 0
  // where the method ended on its own.
  int stopped = 0;
  // A point of the rows as written the run's answer gave, in the model's
  // columns (the program without the objective's), where it has one.
  std::vector<double> held;
};

// What the run reports in the model's terms: its objectives are sense *
// (the program's + offset), the offset the lowered objective's.
struct InteriorView {
  int sense = 1;
  double offset = 0.0;
  bool quiet = false;  // no log lines and no BARRIER events (a run that checks or completes another's answer)
};

// The method's words (conic::Result::detail) for a run whose iterates go
// to and fro without progress.
inline constexpr const char *kNoProgress = "the iterations make no progress";

// Runs the method on `prob` with gap and feasibility tolerances `tol_gap`
// and `tol_feas` (relative, as the method reads them) within `limits`,
// which then count its iterations.  Throws only std::bad_alloc.
InteriorRun run_interior(const conic::Problem &prob, double tol_gap, double tol_feas, InteriorLimits &limits,
                         const LogFn &log, const InteriorView &view);

#ifdef VIVAZADE_TESTING
// Test hook (testing/velrix_test.h): the next `runs` runs of the method end
// without an answer, as iterations without progress leave them (-runs: as
// other numerical trouble leaves them; 0: none).
void force_interior_failures(int runs);

// Test hook: a problem the method gives no answer for goes on to the
// caller's other path (interior_solve.cpp's settle_refused).
void force_interior_handover(bool on);
bool handover_forced();
#endif

}  // namespace vrx
