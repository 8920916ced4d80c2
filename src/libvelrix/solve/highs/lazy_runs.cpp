// The runs of a MIP solved with a callback's lazy rows: HiGHS cannot add
// rows or reject an incumbent during its search, so a run that met a
// candidate cut off by lazy rows is stopped and run again with the rows.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "solve/events.hpp"
#include "solve/result.hpp"
#include "solve/highs/root_node.hpp"

#include <interfaces/highs_c_api.h>

namespace vrx {

bool same_point(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size()) return false;
  for (size_t j = 0; j < a.size(); ++j)
    if (std::fabs(a[j] - b[j]) > 1e-9 * (1.0 + std::fabs(a[j]))) return false;
  return true;
}

namespace {

// Raises MIPSOL for o's point (an incumbent the callback has not seen);
// whether the lazy rows it adds from position rows_before on admit it.
bool raise_incumbent(const Lowered &m, EventSink &ev, const RunOutcome &o, double tol) {
  const size_t rows_before = ev.lazy_count();
  const int sense = m.sense == 1 ? 1 : -1;
  Event e(kWhereMipSol);
  e.array.assign(o.col_value.begin(), o.col_value.begin() + m.orig_cols);
  const double best = std::min(ev.best_lowered.load(), o.obj);
  e.set(4002, EventSink::finite(sense * o.obj))
      .set(4003, EventSink::finite(sense * best))
      .set(4004, EventSink::finite(sense * o.bound))
      .set(4005, o.nodes)
      .set(4006, ev.solutions + 1);
  ev.raise(e);
  if (ev.lazy_violated(o.col_value.data(), tol, rows_before)) return false;
  ev.record_incumbent(best);
  return true;
}

// Whether a run with this status stopped at a limit or by terminate.
bool stopped_early(int status) {
  return status == kStatusIterationLimit || status == kStatusNodeLimit || status == kStatusTimeLimit ||
         status == kStatusSolutionLimit || status == kStatusInterrupted || status == kStatusUserObjLimit ||
         status == kStatusMemLimit;
}

// The solutions of a solve with a callback: those met in every run that all
// lazy rows admit, and the solutions the callback proposed and the library
// accepted (only when the lowering added no columns, whose values a
// proposed solution lacks), best first.  The result is the best of them
// when it beats HiGHS's final incumbent, or when a run stopped by a limit
// left none.
void merge_solutions(const Lowered &m, const SolveSettings &s, const EventSink &ev,
                     std::vector<FoundSolution> &met, RunOutcome &o) {
  const bool whole = m.num_cols() == m.orig_cols;
  for (FoundSolution &f : o.found) met.push_back(std::move(f));
  if (whole)
    for (EventSink::Proposed &u : ev.proposed_from(0)) met.push_back(FoundSolution{u.lowered, std::move(u.x)});
  const size_t n = static_cast<size_t>(m.num_cols());
  std::erase_if(met, [&](const FoundSolution &f) {
    return f.x.size() != n || ev.lazy_violated(f.x.data(), s.FeasibilityTol);
  });
  std::stable_sort(met.begin(), met.end(),
                   [](const FoundSolution &a, const FoundSolution &b) { return a.obj < b.obj; });
  o.found = std::move(met);
  if (o.found.empty()) return;
  const FoundSolution &best = o.found.front();
  if (o.has_primal) {
    if (!(best.obj < o.obj - 1e-9 * (1.0 + std::fabs(o.obj)))) return;
  } else if (!stopped_early(status_of(o, s))) {
    return;
  }
  o.has_primal = true;
  o.col_value = best.x;
  o.obj = best.obj;
  // the rows' activities at the new point (the callback's rows beyond m's
  // own are not reported)
  o.row_value.assign(static_cast<size_t>(m.num_rows()), 0.0);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i)
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) o.row_value[i] += val[k] * best.x[idx[k]];
}

}  // namespace

RunOutcome run_with_callback_rows(HighsRun &run, const Lowered &m, const SolveSettings &s,
                                  const LogFn &log, const std::atomic<bool> *terminate,
                                  std::chrono::steady_clock::time_point started) {
  EventSink *ev = s.events;
  if (!ev || !m.has_integers) return run.run(m, s, log, terminate);
  size_t lazy_in = 0, cuts_in = 0, proposed_in = 0;
  std::vector<FoundSolution> accepted;  // over all runs
  std::vector<FoundSolution> met;       // the pools of the runs before the last
  double iterations = 0.0, nodes = 0.0;
  for (int round = 0;; ++round) {
    const bool new_rows = lazy_in < ev->lazy_count() || cuts_in < ev->cuts_count();
    for (const ExtraRow &r : ev->lazy_from(lazy_in)) add_extra_row(run, r), ++lazy_in;
    for (const ExtraRow &r : ev->cuts_from(cuts_in)) add_extra_row(run, r), ++cuts_in;
    if (round > 0) {
      const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      run.configure(s, m, is_infinite(s.TimeLimit) ? kInfinity : s.TimeLimit - spent);
      // start from the best solution every lazy row so far admits
      std::vector<EventSink::Proposed> fresh = ev->proposed_from(proposed_in);
      proposed_in += fresh.size();
      if (m.num_cols() == m.orig_cols)
        for (EventSink::Proposed &u : fresh) accepted.push_back(FoundSolution{u.lowered, std::move(u.x)});
      const FoundSolution *best = nullptr;
      for (const FoundSolution &f : accepted)
        if ((!best || f.obj < best->obj) && !ev->lazy_violated(f.x.data(), s.FeasibilityTol)) best = &f;
      if (best) run.set_start(best->x);
      if (log && s.OutputFlag && new_rows)
        log("Lazy constraints: solving again with " + std::to_string(ev->lazy_count()) + " lazy rows\n");
    }
    RunOutcome o = run.run(m, s, log, terminate);
    iterations += o.iterations;
    nodes += o.nodes;
    o.iterations = iterations;
    o.nodes = nodes;
    const bool saw_final = !o.accepted.empty() && same_point(o.accepted.back().x, o.col_value);
    for (FoundSolution &f : o.accepted) accepted.push_back(std::move(f));
    o.accepted.clear();
    if (o.callback_failed || o.run_failed) return o;
    if (o.stop_status || (terminate && terminate->load())) {
      if (o.has_primal && ev->lazy_violated(o.col_value.data(), s.FeasibilityTol)) {
        // stopped with an incumbent the lazy rows cut off: it is never the
        // result, and the run proved nothing
        o.has_primal = false;
        if (!stopped_early(status_of(o, s))) {
          o.model_status = kHighsModelStatusInterrupt;
          if (!o.stop_status) o.stop_status = kStatusInterrupted;
        }
      }
      merge_solutions(m, s, *ev, met, o);
      return o;
    }
    bool again = o.lazy_restart;
    if (!again && o.has_primal) {
      if (ev->lazy_violated(o.col_value.data(), s.FeasibilityTol)) {
        again = true;
      } else if (!saw_final) {
        // an incumbent HiGHS did not report: the callback sees it first
        again = !raise_incumbent(m, *ev, o, s.FeasibilityTol);
      }
    }
    if (!again) {
      merge_solutions(m, s, *ev, met, o);
      return o;
    }
    for (FoundSolution &f : o.found) met.push_back(std::move(f));
  }
}

bool offer_incumbent(const Lowered &m, const SolveSettings &s, const RunOutcome &o) {
  if (!s.events || !o.has_primal || static_cast<int>(o.col_value.size()) < m.orig_cols) return true;
  return raise_incumbent(m, *s.events, o, s.FeasibilityTol);
}

}  // namespace vrx
