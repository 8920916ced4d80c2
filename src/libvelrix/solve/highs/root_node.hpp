// The root node of a MIP solved with a callback, and the runs that make the
// callback's lazy rows bind.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

struct ExtraRow;

// Solves the LP relaxation of m and raises MIPNODE with it when it is
// optimal, again while the callback adds rows that cut it off; nothing
// without a callback (s.events) or without integers.
void raise_root_node(const Lowered &m, const SolveSettings &s, double time_left,
                     const std::atomic<bool> *terminate);

// Adds a callback's row to a HiGHS instance holding m; HiGHS's status of
// the call (HighsRun::add_row).
int add_extra_row(HighsRun &run, const ExtraRow &r);

// With a callback: runs HiGHS with the callback's rows added (those the
// instance does not hold yet, HighsRun::callback_rows), again (starting
// from the best solution that satisfies them all) while a run ends with a
// solution the lazy rows cut off, until one ends whose incumbent the
// callback saw without cutting it off.  Between runs the stop check is read
// (terminate, TimeLimit, the counting limits over all the runs); a run
// whose point a row HiGHS was given cuts off, with no row added during it,
// ends them without an answer (the log says why).  Node and iteration
// counts add up over the runs.  Without a callback: one run.
RunOutcome run_with_callback_rows(HighsRun &run, const Lowered &m, const SolveSettings &s,
                                  const LogFn &log, const std::atomic<bool> *terminate,
                                  std::chrono::steady_clock::time_point started);

// With a callback: o's point (a MIP's, made by the library's checks, which
// no run showed it) raised as a new incumbent (MIPSOL); false where a lazy
// row the callback adds then cuts it off.  True without a callback or a point.
bool offer_incumbent(const Lowered &m, const SolveSettings &s, const RunOutcome &o);

// Whether two points are the same within 1e-9 relative, entry by entry.
bool same_point(const std::vector<double> &a, const std::vector<double> &b);

}  // namespace vrx
