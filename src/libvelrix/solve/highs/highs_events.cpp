// HiGHS's callback during a run: the events it raises for the user's
// callback, its log lines, the MIP solutions it pools, and the runs it stops
// (terminate, work, solution, objective and iteration limits).
#include "solve/highs/highs_events.hpp"

#include <cmath>
#include <cstdio>

#include "solve/check/evidence.hpp"
#include "solve/highs/highs_owner.hpp"
#include "solve/highs/memory_use.hpp"
#include "solve/highs/user_solution.hpp"
#include "solve/lower/wide_integers.hpp"

namespace vrx::highs_detail {

namespace {

// A solution of the run as shown outside it: x itself, or (where the run's
// model has columns written as parts) a copy in `filled` with their values
// worked out from the parts'.
const double *with_wide_columns(const CallbackState &st, const double *x, std::vector<double> &filled) {
  if (!st.wide) return x;
  filled.assign(x, x + st.num_cols);
  fill_wide_columns(*st.wide, filled.data());
  return filled.data();
}

// The best solution's objective and the bound as a callback reports them.
double reported_best(const CallbackState *st, double lowered) {
  const int sense = st->sense > 0 ? 1 : -1;
  return lowered >= kInf ? EventSink::no_solution(sense) : EventSink::finite(st->sense * lowered);
}

// The solve's work in steps at a callback of HiGHS, as Work counts it: the
// runs' before this one and this run's iterations and nodes so far (a
// dive's nodes once HiGHS counts them, at its end).
long long work_now(int type, const HighsCallbackDataOut *out, const CallbackState *st) {
  std::int64_t run = 0;
  if (type == kHighsCallbackSimplexInterrupt)
    run = out->simplex_iteration_count;
  else if (type == kHighsCallbackIpmInterrupt)
    run = kBarrierSteps * std::int64_t{out->ipm_iteration_count};
  else
    run = st->lp_before + std::int64_t{out->mip_total_lp_iterations} +
          kNodeSteps * (st->nodes_before + std::max<std::int64_t>(out->mip_node_count, 0));
  return st->steps_before + run;
}

// The events HiGHS's callbacks give rise to; they go out before the
// terminate flag is read, so a callback that terminates stops the run at once.
// False for a MIP solution cut off by the callback's lazy rows: it is not
// an incumbent, not counted and not pooled, and the run is stopped so that
// it can be solved again with those rows.
bool raise_event(int type, const HighsCallbackDataOut *out, HighsCallbackDataIn *in, CallbackState *st) {
  EventSink *ev = st->events;
  if (type == kHighsCallbackSimplexInterrupt || type == kHighsCallbackIpmInterrupt ||
      type == kHighsCallbackMipInterrupt) {
    ev->poll(false);
    if (ev->pass_stopped(st->run)) return true;  // the callback ended the pass: no more steps of it
  }
  if (type == kHighsCallbackCallbackMipUserSolution) {
    offer_user_solution(in, *ev, st->proposed_seen, st->num_cols, st->orig_cols, st->feas_tol, st->wide);
  } else if (type == kHighsCallbackSimplexInterrupt) {
    Event e(kWhereSimplex);
    e.set(2000, out->simplex_iteration_count).set(2001, EventSink::finite(out->objective_function_value));
    e.work_steps = work_now(type, out, st);
    st->events->raise(e);
  } else if (type == kHighsCallbackIpmInterrupt) {
    Event e(kWhereBarrier);
    e.set(7001, out->ipm_iteration_count).set(7002, EventSink::finite(out->objective_function_value));
    e.work_steps = work_now(type, out, st);
    st->events->raise(e);
  } else if (type == kHighsCallbackMipInterrupt) {
    Event e(kWhereMip);
    // HiGHS's primal bound may stem from a candidate the lazy rows cut off
    const double primal = ev->lazy_count() == 0 && !st->hides_solutions
                              ? std::min(ev->best_lowered.load(), st->sense * out->mip_primal_bound)
                              : ev->best_lowered.load();
    e.set(3000, reported_best(st, primal))
        .set(3001, EventSink::finite(out->mip_dual_bound))
        .set(3002, static_cast<double>(out->mip_node_count))
        .set(3003, ev->solutions)
        .set(3006, static_cast<double>(out->mip_total_lp_iterations));
    e.work_steps = work_now(type, out, st);
    ev->raise(e);
    if (st->lazy_restart && in) in->user_interrupt = 1;
  } else if (type == kHighsCallbackMipSolution) {
    if (st->hides_solutions || !out->mip_solution || out->mip_solution_size != st->num_cols) return true;
    std::vector<double> filled;
    const double *x = with_wide_columns(*st, out->mip_solution, filled);
    if (st->semi && !keeps_semi_domains(*st->semi, x, st->feas_tol)) return true;
    if (ev->lazy_violated(x, st->feas_tol)) {
      st->cut_off_by_lazy_rows(x);
      return false;
    }
    // a new incumbent only: HiGHS also reports solutions no better than it
    const double lowered = st->sense * out->objective_function_value;
    if (!(lowered < ev->best_lowered)) return true;
    const size_t rows_before = ev->lazy_count();
    Event e(kWhereMipSol);
    e.array.assign(x, x + st->orig_cols);
    e.set(4002, out->objective_function_value)
        .set(4003, reported_best(st, lowered))
        .set(4004, EventSink::finite(out->mip_dual_bound))
        .set(4005, static_cast<double>(out->mip_node_count))
        .set(4006, ev->solutions + 1);
    e.work_steps = work_now(type, out, st);
    ev->raise(e);
    if (ev->lazy_violated(x, st->feas_tol, rows_before)) {
      st->cut_off_by_lazy_rows(x);
      return false;
    }
    ev->record_incumbent(lowered);
    st->accepted.push_back(FoundSolution{lowered, std::vector<double>(x, x + st->num_cols)});
  }
  return true;
}

// Whether a finite stop limit is reached by a finite value: at or below it
// (side -1, BestObjStop) or at or above it (side 1, BestBdStop).  An
// infinite bound (no incumbent yet, or a search that found the problem
// infeasible) reaches nothing, nor does a limit that is not set.
bool reached(double value, double limit, int side) {
  if (!std::isfinite(value) || !std::isfinite(limit)) return false;
  return side < 0 ? value <= limit : value >= limit;
}

// Whether the search's bound (in the problem's sense) is past the Cutoff
// the run stops at: by more than the rounding of its sums (a bound is an
// LP's objective), and only while no node was pruned unproven (a bound
// after that proves nothing, RunOutcome::unproven_prunes).
bool past_cutoff(const CallbackState *st, double dual_bound) {
  if (!std::isfinite(st->cutoff_stop) || st->unproven_prunes.load() > 0) return false;
  const double bound = st->sense * dual_bound;
  return std::isfinite(bound) && bound > st->cutoff_stop + 1e-9 * std::max(1.0, std::fabs(st->cutoff_stop));
}

void handle_event(int type, const char *message, const HighsCallbackDataOut *out,
                  HighsCallbackDataIn *in, CallbackState *st) {
  if (st->events && out && !raise_event(type, out, in, st)) return;
  if (type == kHighsCallbackLogging) {
    if (message && out) st->note(out->log_type, message);
    if (st->forward_log && message) st->log_text(message);
    return;
  }
  if (type == kHighsCallbackMipSolution) {
    if (out) st->keep(st->sense * out->objective_function_value, out->mip_solution, out->mip_solution_size);
    return;
  }
  if (type == kHighsCallbackMipImprovingSolution) {
    if (out && out->mip_solution && out->mip_solution_size == st->num_cols &&
        ((st->incumbent && *st->incumbent) || st->semi || st->counted_model)) {
      std::vector<double> filled;
      const double *x = with_wide_columns(*st, out->mip_solution, filled);
      // a semi column outside its domain: no solution, neither shown nor counted
      if (st->semi && !keeps_semi_domains(*st->semi, x, st->feas_tol)) return;
      if (st->incumbent && *st->incumbent && !st->hides_solutions) (*st->incumbent)(x, out->objective_function_value);
      // where a stop rests on it, a solution that misses the model, or is no
      // better than the best that holds it, counts as no incumbent
      if (st->counted_model) {
        const double lowered = st->sense * out->objective_function_value;
        const std::vector<double> point(x, x + st->num_cols);
        if (!(lowered < st->best_held) ||
            !(st->counts_solution ? (*st->counts_solution)(point)
                                  : check_point(*st->counted_model, point, *st->counted_settings).empty()))
          return;
        st->best_held = lowered;
      }
    } else if (st->counted_model) {
      return;  // no solution to check
    }
    if (++st->improving >= st->solution_limit && in) st->stop(in, kStatusSolutionLimit);
    return;
  }
  if (!in) return;
  if (st->events && st->events->pass_stopped(st->run)) {  // the callback ends this pass
    st->pass_stopped = true;
    in->user_interrupt = 1;
    return;
  }
  if (st->polled) st->polled->poll(false);
  if (st->terminate && st->terminate->load(std::memory_order_relaxed)) {
    st->stop(in, kStatusInterrupted);
    return;
  }
  if (past_memory_limit(st->mem_limit)) {  // the engine tells MemLimit's error apart
    st->stop(in, kStatusMemLimit);
    return;
  }
  if (st->work_cap && out) {  // this run alone already did more work than a finished one
    const std::int64_t steps = type == kHighsCallbackSimplexInterrupt ? std::int64_t{out->simplex_iteration_count}
                               : type == kHighsCallbackIpmInterrupt
                                   ? kBarrierSteps * std::int64_t{out->ipm_iteration_count}
                                   : 0;
    if (steps > st->work_cap->load(std::memory_order_relaxed)) {
      st->stop(in, kStatusInterrupted);
      return;
    }
  }
  if (type == kHighsCallbackMipInterrupt && out) {
    st->lp_seen = out->mip_total_lp_iterations;
    const std::int64_t nodes = st->nodes_so_far(out->mip_node_count);
    if (st->root.stalled(out->mip_node_count, out->mip_primal_bound, out->mip_dual_bound)) {
      in->user_interrupt = 1;  // no stop status: the run goes again (highs_run.cpp)
      return;
    }
    const bool again = st->dive.stopped();
    if (st->dive.watching() && st->dive.must_stop(out->mip_node_count, DiveWatch::steady_seconds())) {
      st->stop(in, st->dive.endless() ? kStatusNumeric : kStatusTimeLimit);
      if (!again && st->forward_log) {
        const char *format =
            st->dive.endless()
                ? "Search stopped at %.2fs: its current dive went %.0f callbacks deep on integer columns of 2^30 "
                  "or wider ranges, deeper than any dive that ends\n"
                : "Time limit: search stopped at %.2fs, as putting its current dive (%.0f callbacks deep) back in "
                  "its queue would end past the limit\n";
        char line[200];
        std::snprintf(line, sizeof line, format, st->dive.ran(), st->dive.depth());
        st->log_text(line);
      }
      return;
    }
    if (st->pointless ||
        (static_cast<double>(st->nodes_before + nodes) >= st->pointless_nodes && !std::isfinite(out->mip_primal_bound))) {
      if (!st->pointless && st->forward_log) st->log_text("Search stopped: no point met within its node cap\n");
      st->pointless = true;
      st->stop(in, kStatusInterrupted);
      return;
    }
    const bool was_open = st->open_root.stopped();
    if (past_cutoff(st, out->mip_dual_bound))
      st->stop(in, kStatusCutoff);
    else if (st->improving >= st->solution_limit)
      st->stop(in, kStatusSolutionLimit);
    else if (reached(st->counted_model ? st->best_held : st->sense * out->mip_primal_bound, st->best_obj_stop, -1) ||
             reached(st->sense * out->mip_dual_bound, st->best_bd_stop, 1))
      st->stop(in, kStatusUserObjLimit);
    else if (static_cast<double>(st->lp_before + out->mip_total_lp_iterations) >= st->iteration_limit)
      st->stop(in, kStatusIterationLimit);
    else if (st->lp_before + std::int64_t{out->mip_total_lp_iterations} + kNodeSteps * (st->nodes_before + nodes) >=
             st->work_steps)
      st->stop(in, kStatusWorkLimit);
    else if (st->open_root.open(out->mip_node_count, out->mip_dual_bound)) {
      in->user_interrupt = 1;  // no stop status: the run goes again (highs_run.cpp)
      if (!was_open && st->forward_log)
        st->log_text("Open root: the search is past its root without a finite bound; solving again with the "
                     "root LP presolved\n");
    }
  }
}

}  // namespace

void on_event(int type, const char *message, const HighsCallbackDataOut *out,
              HighsCallbackDataIn *in, void *user) noexcept {
  auto *st = static_cast<CallbackState *>(user);
  try {
    handle_event(type, message, out, in, st);
  } catch (...) {
    st->callback_failed.store(true);
    if (in) in->user_interrupt = 1;
  }
  mend_forked_pool();  // a callback that forked: the run goes on in the child
}

}  // namespace vrx::highs_detail
