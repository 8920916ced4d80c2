// The root node of a MIP solved with a callback: its LP relaxation is
// solved before the branch-and-bound run and shown to the callback at
// MIPNODE (HiGHS gives no node relaxations of its own).  Cuts and lazy rows
// the callback adds there that the relaxation violates are added to it and
// the relaxation is solved again, for at most kRounds rounds or until the
// callback proceeds.
#include "solve/highs/root_node.hpp"

#include <chrono>

#include <interfaces/highs_c_api.h>

#include "solve/events.hpp"
#include "solve/highs/highs_run.hpp"

namespace vrx {

namespace {

constexpr int kRounds = 50;
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

int add_extra_row(HighsRun &run, const ExtraRow &r) {
  const double lo = r.sense == '<' ? -kInf : r.rhs;
  const double up = r.sense == '>' ? kInf : r.rhs;
  return run.add_row(lo, up, r.idx, r.val);
}

void raise_root_node(const Lowered &m, const SolveSettings &s, double time_left,
                     const std::atomic<bool> *terminate) {
  EventSink *ev = s.events;
  if (!ev || !m.has_integers) return;
  const auto started = std::chrono::steady_clock::now();
  Lowered relaxed = m;
  relaxed.has_integers = false;
  relaxed.integrality.assign(relaxed.integrality.size(), 0);
  SolveSettings quiet = s;
  quiet.events = nullptr;
  quiet.OutputFlag = 0;
  quiet.Method = -1;
  HighsRun run(s.Threads);
  run.poll_during_runs(ev);
  if (run.load(relaxed)) return;
  size_t lazy_in = 0, cuts_in = 0;
  const int sense = m.sense == 1 ? 1 : -1;
  for (int round = 0; round < kRounds && !ev->proceed; ++round) {
    // the relaxation's runs raise no events: the callback is polled before
    // each and during it, so that it may terminate the solve there
    ev->poll(true);
    if (terminate && terminate->load()) return;
    // a row HiGHS cannot hold ends the rounds: the relaxation would be
    // shown without it, cut off by it again and again (the search after
    // says what became of a lazy row, highs/lazy_runs.cpp)
    bool refused = false;
    for (const ExtraRow &r : ev->lazy_from(lazy_in)) refused = add_extra_row(run, r) == kHighsStatusError || refused, ++lazy_in;
    for (const ExtraRow &r : ev->cuts_from(cuts_in)) refused = add_extra_row(run, r) == kHighsStatusError || refused, ++cuts_in;
    if (refused) return;
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (run.configure(quiet, relaxed, time_left >= kInfinity ? kInfinity : time_left - spent)) return;
    const LogFn silent;
    const RunOutcome o = run.run(relaxed, quiet, silent, terminate);
    if (o.run_failed || o.model_status != kHighsModelStatusOptimal || !o.has_primal) return;
    Event e(kWhereMipNode);
    e.array.assign(o.col_value.begin(), o.col_value.begin() + m.orig_cols);
    e.set(5001, 2)  // the relaxation is solved to optimality
        .set(5003, ev->solutions ? EventSink::finite(sense * ev->best_lowered) : EventSink::no_solution(sense))
        .set(5004, EventSink::finite(sense * o.obj))
        .set(5005, 0.0)
        .set(5006, ev->solutions);
    ev->raise(e);
    // another round only when something added cuts off this relaxation
    bool cut_off = ev->lazy_violated(o.col_value.data(), s.FeasibilityTol, lazy_in);
    for (const ExtraRow &r : ev->cuts_from(cuts_in))
      cut_off = cut_off || r.violated_by(o.col_value.data(), s.FeasibilityTol);
    if (!cut_off || (terminate && terminate->load())) return;
  }
}

}  // namespace vrx
