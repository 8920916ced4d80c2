// The root node event: with a callback, a MIP's LP relaxation is solved
// before the branch-and-bound run and shown to the callback (HiGHS gives no
// node relaxations of its own).
#include "solve/root_node.hpp"

#include <interfaces/highs_c_api.h>

#include "solve/events.hpp"
#include "solve/highs_run.hpp"

namespace vrx {

void raise_root_node(const Lowered &m, const SolveSettings &s, double time_left,
                     const std::atomic<bool> *terminate) {
  if (!s.events || !m.has_integers) return;
  Lowered relaxed = m;
  relaxed.has_integers = false;
  relaxed.integrality.assign(relaxed.integrality.size(), 0);
  SolveSettings quiet = s;
  quiet.events = nullptr;
  quiet.OutputFlag = 0;
  quiet.Method = -1;
  HighsRun run(s.Threads);
  if (run.load(relaxed)) return;
  if (run.configure(quiet, relaxed, time_left)) return;
  const LogFn silent;
  const RunOutcome o = run.run(relaxed, quiet, silent, terminate);
  if (o.run_failed || o.model_status != kHighsModelStatusOptimal || !o.has_primal) return;
  const int sense = m.sense == 1 ? 1 : -1;
  Event e(kWhereMipNode);
  e.array.assign(o.col_value.begin(), o.col_value.begin() + m.orig_cols);
  e.set(5001, 2)  // the relaxation is solved to optimality
      .set(5003, EventSink::no_solution(sense))
      .set(5004, EventSink::finite(sense * o.obj))
      .set(5005, 0.0)
      .set(5006, 0);
  s.events->raise(e);
}

}  // namespace vrx
