// The runs of a MIP solved with a callback's lazy rows: HiGHS cannot add
// rows or reject an incumbent during its search, so a run that met a
// candidate cut off by lazy rows is stopped and run again with the rows.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "solve/events.hpp"
#include "solve/result.hpp"
#include "solve/highs/highs_owner.hpp"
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
// whether the lazy rows it adds from position rows_before on admit it.  A
// point with a semi column outside its domain is no solution: not raised.
bool raise_incumbent(const Lowered &m, EventSink &ev, const RunOutcome &o, double tol) {
  if (!keeps_semi_domains(m, o.col_value.data(), tol)) return true;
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
// accepted (only when the run's model has no columns beyond the user's,
// whose values a proposed solution lacks), best first.  The result is the best of them
// when it beats HiGHS's final incumbent, or when the runs ended without
// one that stands (`unanswered`, or a run stopped by a limit).
void merge_solutions(const Lowered &m, const SolveSettings &s, const EventSink &ev,
                     std::vector<FoundSolution> &met, RunOutcome &o, bool unanswered = false) {
  const bool whole = m.num_cols() == ev.num_vars;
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
  } else if (!unanswered && !stopped_early(status_of(o, s))) {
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

// A run stopped (by a limit, terminate, or the stop check between runs)
// with an incumbent the lazy rows cut off: it is never the result, and the
// run proved nothing.
void end_stopped(const Lowered &m, const SolveSettings &s, const EventSink &ev, std::vector<FoundSolution> &met,
                 RunOutcome &o) {
  if (o.has_primal && ev.lazy_violated(o.col_value.data(), s.FeasibilityTol)) {
    o.has_primal = false;
    if (!stopped_early(status_of(o, s))) {
      o.model_status = kHighsModelStatusInterrupt;
      if (!o.stop_status) o.stop_status = kStatusInterrupted;
    }
  }
  merge_solutions(m, s, ev, met, o);
}

// The stop check before a run after the first: terminate, TimeLimit, and
// what the runs so far (`spent`) left of IterationLimit, NodeLimit and
// WorkLimit, which `run` then takes; the status of the stop, else 0.
int stop_before_run(const SolveSettings &s, const std::atomic<bool> *terminate, double seconds, const Spent &spent,
                    SolveSettings &run) {
  if (terminate && terminate->load()) return kStatusInterrupted;
  if (!is_infinite(s.TimeLimit) && seconds >= s.TimeLimit) return kStatusTimeLimit;
  int used_up = 0;
  return limits_left(s, spent, true, run, used_up) ? 0 : used_up;
}

// A lazy row HiGHS did not take plainly: its index, HiGHS's status of its
// add and, refused, why.
struct NotPlain {
  size_t row;
  int status;
  std::string why;
};

// Why HiGHS may hold lazy row `r` (`row`) other than as the callback gave
// it, by HiGHS's status of its add (`added`: those that were not plain, by
// row index).
std::string why_not_held(const std::vector<NotPlain> &added, size_t r, const ExtraRow &row) {
  for (const NotPlain &a : added) {
    if (a.row != r) continue;
    if (a.status == kHighsStatusError) return "it was refused: " + a.why;
    const double least = least_entry_floor();
    if (std::any_of(row.val.begin(), row.val.end(), [&](double v) { return std::fabs(v) <= least; })) {
      char text[160];
      std::snprintf(text, sizeof text, "HiGHS holds the row without its entries of %.3g or less", least);
      return text;
    }
  }
  return "as HiGHS holds the row, its point breaks it beyond the tolerance";
}

// The end of runs that cannot go on: the last one met a point that a lazy
// row HiGHS was given cuts off, and no new row came (the next run would meet
// it again).  NUMERIC, or SUBOPTIMAL at the best point every lazy row
// admits; the log says which row and why.
void end_unheld(const Lowered &m, const SolveSettings &s, const EventSink &ev, std::vector<FoundSolution> &met,
                const std::vector<NotPlain> &added, const std::vector<double> &point,
                const LogFn &log, RunOutcome &o) {
  o.model_status = kHighsModelStatusUnknown;
  o.stop_status = 0;
  o.has_primal = o.has_dual = o.has_basis = false;
  o.bound = -std::numeric_limits<double>::infinity();
  o.highs_said.clear();  // HiGHS said nothing of this end
  merge_solutions(m, s, ev, met, o, true);
  if (!log || !s.OutputFlag) return;
  std::string line = "Lazy constraints: HiGHS's search ended at a point that the lazy rows HiGHS was given cut off";
  const std::vector<ExtraRow> rows = ev.lazy_from(0);
  for (size_t r = 0; r < rows.size() && point.size() >= static_cast<size_t>(m.orig_cols); ++r) {
    if (!rows[r].violated_by(point.data(), s.FeasibilityTol)) continue;
    line = "Lazy constraints: HiGHS's search ended at a point that lazy row " + std::to_string(r) +
           ", which HiGHS was given, cuts off (" + why_not_held(added, r, rows[r]) + ")";
    break;
  }
  log(line + "; the runs cannot go on, and the status says so (" + (o.has_primal ? "SUBOPTIMAL" : "NUMERIC") +
      ")\n");
}

}  // namespace

RunOutcome run_with_callback_rows(HighsRun &run, const Lowered &m, const SolveSettings &s,
                                  const LogFn &log, const std::atomic<bool> *terminate,
                                  std::chrono::steady_clock::time_point started) {
  EventSink *ev = s.events;
  if (!ev || !m.has_integers) return run.run(m, s, log, terminate);
  // the callback's rows the instance holds already (a model read back with
  // them) are not added again
  HighsRun::CallbackRows held = run.callback_rows();
  std::vector<NotPlain> added;  // lazy rows HiGHS did not take plainly
  size_t proposed_in = 0;
  std::vector<FoundSolution> accepted;  // over all runs
  std::vector<FoundSolution> met;       // the pools of the runs before the last
  double iterations = 0.0, nodes = 0.0;
  RunOutcome o;
  for (int round = 0;; ++round) {
    const bool new_rows = held.lazy < ev->lazy_count() || held.cuts < ev->cuts_count();
    for (const ExtraRow &r : ev->lazy_from(held.lazy)) {
      if (const int status = add_extra_row(run, r); status != kHighsStatusOk)
        added.push_back(NotPlain{held.lazy, status, status == kHighsStatusError ? run.row_refused() : std::string()});
      ++held.lazy;
    }
    // a cut cuts off no point of the problem: one HiGHS cannot hold is
    // left out, and the log says why
    for (const ExtraRow &r : ev->cuts_from(held.cuts)) {
      if (add_extra_row(run, r) == kHighsStatusError && log && s.OutputFlag)
        log("Cut " + std::to_string(held.cuts) + " left out: " + run.row_refused() + "\n");
      ++held.cuts;
    }
    run.hold_callback_rows(held);
    SolveSettings rs = s;
    if (round > 0) {
      const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (const int stop = stop_before_run(s, terminate, spent, Spent{iterations, 0.0, nodes}, rs)) {
        o.model_status = kHighsModelStatusInterrupt;
        o.stop_status = stop;
        end_stopped(m, s, *ev, met, o);
        return o;
      }
      run.configure(rs, m, is_infinite(s.TimeLimit) ? kInfinity : s.TimeLimit - spent);
      // start from the best solution every lazy row so far admits
      std::vector<EventSink::Proposed> fresh = ev->proposed_from(proposed_in);
      proposed_in += fresh.size();
      if (m.num_cols() == ev->num_vars)
        for (EventSink::Proposed &u : fresh) accepted.push_back(FoundSolution{u.lowered, std::move(u.x)});
      const FoundSolution *best = nullptr;
      for (const FoundSolution &f : accepted)
        if ((!best || f.obj < best->obj) && !ev->lazy_violated(f.x.data(), s.FeasibilityTol)) best = &f;
      if (best) run.set_start(best->x);
      if (log && s.OutputFlag && new_rows)
        log("Lazy constraints: solving again with " + std::to_string(ev->lazy_count()) + " lazy rows\n");
    }
    o = run.run(m, rs, log, terminate);
    iterations += o.iterations;
    nodes += o.nodes;
    o.iterations = iterations;
    o.nodes = nodes;
    const bool saw_final = !o.accepted.empty() && same_point(o.accepted.back().x, o.col_value);
    for (FoundSolution &f : o.accepted) accepted.push_back(std::move(f));
    o.accepted.clear();
    if (o.callback_failed || o.run_failed) return o;
    // stopped by the library, terminate, or a limit HiGHS holds (not the
    // interrupt of a candidate the lazy rows cut off)
    if (o.stop_status || (terminate && terminate->load()) || (!o.lazy_restart && stopped_early(status_of(o, rs)))) {
      end_stopped(m, s, *ev, met, o);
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
    if (ev->lazy_count() == held.lazy) {
      // no row came during the run: its point breaks a row HiGHS was given
      const std::vector<double> point = o.lazy_restart ? o.cut_off : o.col_value;
      end_unheld(m, s, *ev, met, added, point, log, o);
      return o;
    }
    for (FoundSolution &f : o.found) met.push_back(std::move(f));
    o.found.clear();
  }
}

bool offer_incumbent(const Lowered &m, const SolveSettings &s, const RunOutcome &o) {
  if (!s.events || !o.has_primal || static_cast<int>(o.col_value.size()) < m.orig_cols) return true;
  return raise_incumbent(m, *s.events, o, s.FeasibilityTol);
}

}  // namespace vrx
