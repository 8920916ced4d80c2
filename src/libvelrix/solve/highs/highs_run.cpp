// One HiGHS instance: its run and the outcome read back.
// Loading (highs_load.cpp), options (highs_options.cpp, highs_configure.cpp),
// the callback (highs_events.cpp) and where instances are kept
// (highs_instances.cpp) are apart.
#include "solve/highs/highs_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include <interfaces/highs_c_api.h>

#include "solve/events.hpp"
#include "solve/index.hpp"
#include "solve/highs/highs_owner.hpp"
#include "solve/highs/highs_events.hpp"
#include "solve/highs/highs_options.hpp"
#include "solve/highs/presolve_rules.hpp"
#include "solve/lower/wide_integers.hpp"

static_assert(sizeof(HighsInt) == sizeof(vrx::Index) && static_cast<HighsInt>(-1) < 0,
              "the library's index type must be HiGHS's integer: index arrays go to HiGHS as "
              "they are");
static_assert(sizeof(int) == sizeof(vrx::Index), "the C interface's int indexes are Index");

namespace vrx {

using highs_detail::CallbackState;
using highs_detail::kInf;
using highs_detail::kRunEvents;
using highs_detail::on_event;

namespace {

// Whether the instance holds a semi-continuous or semi-integer column (read
// from HiGHS: the lowered types may be freed once HiGHS holds them).
bool holds_semi_columns(void *h) {
  const HighsInt n = Highs_getNumCol(h);
  for (HighsInt j = 0; j < n; ++j) {
    HighsInt type = kHighsVarTypeContinuous;
    if (Highs_getColIntegrality(h, j, &type) == kHighsStatusOk &&
        (type == kHighsVarTypeSemiContinuous || type == kHighsVarTypeSemiInteger))
      return true;
  }
  return false;
}

// The run's callback and the events it takes (the user-solution query
// where a callback may propose solutions).
void attach_callbacks(void *h, CallbackState &st) {
  Highs_setCallback(h, on_event, &st);
  for (int type : kRunEvents)
    if (type != kHighsCallbackLogging || st.read_log) Highs_startCallback(h, type);
  if (st.offer_solutions) Highs_startCallback(h, kHighsCallbackCallbackMipUserSolution);
}

// HiGHS's QP solver calls no callback, and a run of it that ends at its
// iteration limit cannot be taken up again: the next run starts over (its
// basis is not kept, and a basis or point handed to it is not taken up).
// Where a continuous QP may be stopped, it runs under caps that grow
// fourfold from kFirstQpSlice, each run from the start, and between them
// the callback is polled and terminate read; the last run is the one an
// unsliced run would have been, under the configured iteration limit.  A
// run within the first cap costs nothing more, a longer one less than 4/3
// of its iterations again (one that cycled to its cap of 180,000: 48 %
// more time).  HiGHS's clock adds up over the slices (it is
// zeroed before the run alone), so its time limit holds over them all.  A run
// stopped between slices gives no point: HiGHS's at its cap may miss the
// rows by more than FeasibilityTol.
constexpr HighsInt kFirstQpSlice = 1000, kQpSliceGrowth = 4;

// Runs the instance (a QP in slices where `sliced`); whether a stop
// between slices ended it.
bool run_in_slices(void *h, bool sliced, CallbackState &st, bool &failed) {
  if (!sliced) return failed = Highs_run(h) == kHighsStatusError, false;
  HighsInt limit = 0;
  Highs_getIntOptionValue(h, "qp_iteration_limit", &limit);
  EventSink *sink = st.events ? st.events : st.polled;
  bool stopped = false;
  for (HighsInt cap = kFirstQpSlice;; cap = cap > limit / kQpSliceGrowth ? limit : kQpSliceGrowth * cap) {
    const HighsInt slice = std::min(cap, limit);
    Highs_setIntOptionValue(h, "qp_iteration_limit", slice);
    failed = Highs_run(h) == kHighsStatusError;
    if (failed || slice == limit || Highs_getModelStatus(h) != kHighsModelStatusIterationLimit) break;
    if (sink) sink->poll(true);
    if (st.terminate && st.terminate->load()) {
      stopped = true;
      int none = 0;
      st.stop_status.compare_exchange_strong(none, kStatusInterrupted);
      break;
    }
  }
  Highs_setIntOptionValue(h, "qp_iteration_limit", limit);
  return stopped;
}

// A MIP run stopped at its root to go again (RootDive, OpenRoot) runs
// once more with HiGHS's option `changed` at `value` (put back to `held`,
// as configure sets it, after), from its incumbent and within what is left
// of its time limit (`limit`, HiGHS's option as set; `watched`, the one
// the dive watch keeps; both from `began`).  A dive at the root goes again with HiGHS's restarts allowed:
// restarted on the model its root shrank, HiGHS settles such a MIP at once.
// A search past its root without a finite bound goes again with its root
// LP presolved, which tells an unbounded relaxation.  Restarts and the
// root LP's presolve stay off otherwise (highs_configure.cpp), so the search
// runs again only here and once.  False when the second run fails.
bool run_again(void *h, HighsOptions &options, CallbackState &st, HighsOpt changed, double value, double held,
               double limit, double watched, double began) {
  int64_t nodes = 0;
  Highs_getInt64InfoValue(h, "mip_node_count", &nodes);
  st.lp_before = st.lp_seen;
  st.nodes_before = std::max<int64_t>(nodes, 0);
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    if (!st.found.empty()) Highs_setSolution(h, st.found.front().x.data(), nullptr, nullptr, nullptr);
  }
  const double now = highs_detail::DiveWatch::steady_seconds();
  const double spent = now - began;
  st.root.start(false, 0);
  st.open_root.start(false);
  st.dive.start(watched - spent, now, st.dive_cap);
  options.set(h, changed, value);
  if (limit < kInf) options.set(h, HighsOpt::TimeLimit, std::max(limit - spent, 0.0));
  // HiGHS keeps the interrupt the callback answered until the callback is
  // set anew
  attach_callbacks(h, st);
  Highs_zeroAllClocks(h);
  const bool ok = Highs_run(h) != kHighsStatusError;
  options.set(h, changed, held);
  if (limit < kInf) options.set(h, HighsOpt::TimeLimit, limit);
  return ok;
}

// Where a MIP run's stop rests on its solutions (stops_on_solutions), the
// callback counts only those that hold m, whose bounds and types it then
// still holds (or those s.counts_solution counts).
void count_held_solutions(const Lowered &m, const SolveSettings &s, CallbackState &st) {
  const int n = m.num_cols();
  if (!m.has_integers || !stops_on_solutions(s) || static_cast<int>(m.integrality.size()) != n ||
      !(m.borrowed_lower || static_cast<int>(m.lower.size()) == n))
    return;
  st.counted_model = &m;
  if (s.counts_solution) st.counts_solution = &s.counts_solution;
  st.counted_settings = &s;
}

// The stops a run's callback tests, lowered (times the sense).
void set_stops(const Lowered &m, const SolveSettings &s, CallbackState &st) {
  st.best_obj_stop = m.sense == 1 ? s.BestObjStop : -s.BestObjStop;
  st.best_bd_stop = m.sense == 1 ? s.BestBdStop : -s.BestBdStop;
  if (is_infinite(st.best_obj_stop)) st.best_obj_stop = -kInf;
  if (is_infinite(st.best_bd_stop)) st.best_bd_stop = kInf;
  if (s.stop_past_cutoff && m.has_integers && !is_infinite(s.Cutoff)) st.cutoff_stop = m.sense * s.Cutoff;
  st.iteration_limit = is_infinite(s.IterationLimit) ? kInf : s.IterationLimit;
  st.solution_limit = std::max(s.SolutionLimit, 1);
  count_held_solutions(m, s, st);
}

int integer_columns(const Lowered &m) {
  return static_cast<int>(std::count_if(m.integrality.begin(), m.integrality.end(),
                                        [](auto t) { return t != kHighsVarTypeContinuous; }));
}

}  // namespace

// Whether a run that may have gone by IPX on the LP's dual (IPX's
// dualization) ended with no answer: not optimal and not stopped by the
// time limit or the callback.  IPX on the dual ends in error, or at its
// iteration limit, on LPs that its run on the LP itself settles.  (HiGHS's
// information on the run is not to be had after an error.)
bool HighsRun::dual_ipx_unsettled(bool failed, const CallbackState &st) const {
  if (st.stop_status.load() != 0) return false;
  if (failed) return true;
  switch (Highs_getModelStatus(highs_)) {
    case kHighsModelStatusOptimal:
    case kHighsModelStatusTimeLimit:
    case kHighsModelStatusInterrupt:
    case kHighsModelStatusObjectiveBound:
    case kHighsModelStatusObjectiveTarget:
      return false;
    default:
      return true;
  }
}

// The run again on the LP itself (IPX's dualization off), within what is
// left of its time limit.
void HighsRun::again_on_the_lp(RunOutcome &out) {
  options_.reset(highs_, HighsOpt::IpxDualizeStrategy);
  Highs_clearSolver(highs_);
  out.run_failed = Highs_run(highs_) == kHighsStatusError;
}

#ifdef VIVAZADE_TESTING
namespace {

std::atomic<int> forced_unknown{0};  // force_unknown_outcomes
std::atomic<int> forced_bound{0};    // force_contradicting_bounds
std::atomic<int> unknown_later{-1};  // force_unknown_later: runs to skip first
std::atomic<bool> unwatched{false};  // leave_dives_unwatched
}  // namespace

void force_unknown_outcomes(int runs) { forced_unknown.store(runs, std::memory_order_relaxed); }
void force_contradicting_bounds(int runs) { forced_bound.store(runs, std::memory_order_relaxed); }
void force_unknown_later(int skip) { unknown_later.store(skip, std::memory_order_relaxed); }
void leave_dives_unwatched(bool on) { unwatched.store(on, std::memory_order_relaxed); }
#endif

bool limits_after(const SolveSettings &s, RunOutcome &before, bool mip, SolveSettings &run) {
  int status = 0;
  if (limits_left(s, Spent{before.iterations, static_cast<double>(before.bar_iterations), before.nodes}, mip, run,
                  status))
    return true;
  before.model_status = kHighsModelStatusInterrupt;
  before.stop_status = status;
  before.bound = -std::numeric_limits<double>::infinity();
  before.has_dual = before.has_basis = false;
  return false;
}

// Every run, whoever configured it, goes with presolve off where HiGHS's
// presolve cannot resolve the rows it holds (solve/highs/presolve_rules.hpp).
// So does a MIP run where HiGHS's presolve would scale an equation to
// whole terms of 2^30 or more, making a continuous column an integer one
// (scaled_equations.cpp): its root may stall on that column, or its
// rounding of the bounds those terms imply cut off points.
void HighsRun::presolve_within_precision(const SolveSettings &s, const LogFn &log) {
  if (!presolve_held_off()) return;
  char presolve[kHighsMaximumStringLength + 1] = "";
  if (Highs_getStringOptionValue(highs_, "presolve", presolve) != kHighsStatusOk || std::string(presolve) == "off")
    return;
  options_.set(highs_, HighsOpt::Presolve, "off");
  if (log && s.OutputFlag) {
    char line[200];
    if (rows_beyond_presolve())
      std::snprintf(line, sizeof line,
                    "Presolve off: a row term or side of %.3g is beyond what HiGHS's presolve resolves\n", row_size_);
    else
      std::snprintf(line, sizeof line,
                    "Presolve off: it would make a continuous column an integer one, scaling an equation to "
                    "terms of %.3g (HiGHS's integers and its rounding of them hold to 2^30)\n",
                    integral_reach());
    log(line);
  }
}

namespace {

// The columns written as parts (Lowered::wide) take their values from the
// parts' in every point of a run.
void fill_wide_outcome(const Lowered &m, RunOutcome &out, bool values) {
  if (values) fill_wide_columns(m, out.col_value);
  for (FoundSolution &f : out.found) fill_wide_columns(m, f.x);
  for (FoundSolution &f : out.accepted) fill_wide_columns(m, f.x);
}

}  // namespace

RunOutcome HighsRun::run(const Lowered &m, const SolveSettings &s, const LogFn &log,
                         const std::atomic<bool> *terminate) {
  if (!highs_) {
    RunOutcome failed;
    failed.run_failed = true;
    return failed;
  }
  void *h = highs_;
  presolve_within_precision(s, log);
  CallbackState st;
  st.log = &log;
  st.forward_log = s.OutputFlag != 0 && static_cast<bool>(log);
  // HiGHS's output stays on, as by default, whoever reads the log: its
  // simplex takes another path with its output off (a 16-row infeasible LP
  // took 13 iterations against 12, and the library's run of it ended
  // without an answer).  What reaches the user is the callback's choice.
  // A log no one reads is not made, as HiGHS formats no line without a
  // taker: its lines are taken where the user's log takes them, in a QP
  // run for the words a failure of HiGHS's QP solver is reported with
  // (highs_said), and in a MIP run for the warning on a node pruned
  // unproven (unproven_prunes).
  options_.set(h, HighsOpt::OutputFlag, 1.0);
  st.read_log = st.forward_log || m.is_qp() || m.has_integers;
  st.terminate = terminate;
  st.sense = m.sense;
  set_stops(m, s, st);
  st.work_steps = work_step_limit(s.WorkLimit);
  st.steps_before = work_steps(s.before.iterations, s.before.bar_iterations, s.before.nodes);
  st.mem_limit = std::min(s.MemLimit, s.SoftMemLimit);
  st.work_cap = s.work_cap;
  st.incumbent = &s.incumbent;
  st.hides_solutions = s.hides_solutions;
  st.num_cols = m.num_cols();
  st.pool_size = m.has_integers ? static_cast<size_t>(std::max(s.PoolSolutions, 1)) : 0;
  st.partial.reserve(1024);  // log lines rarely need more
  st.events = s.events;
  if (!s.events) st.polled = polled_;
  st.run = s.run;
  st.orig_cols = m.orig_cols;
  st.offer_solutions = s.events && !holds_semi_columns(h);
  st.feas_tol = s.FeasibilityTol;
  if (!m.wide.empty()) st.wide = &m;
  if (!m.semi_domains.empty()) st.semi = &m;

  RunOutcome out;
  shown_ray_.clear();
  BarrierEnd barrier;
  bool qp_stopped = false;  // between the slices of a QP run
  // A callback is polled as each run starts (HiGHS's QP solver calls back
  // never, so around a QP run too); terminating there, or before from
  // another thread (during an earlier run of the solve), skips the run.
  if (st.events) st.events->poll(true);
  const bool skipped = terminate && terminate->load();
  if (!skipped) {
    // The instance (possibly kept for later runs) forgets `st` on every
    // exit from this block, an exception included.
    struct Attached {
      void *h;
      bool user_solutions;
      Attached(void *highs, CallbackState *state) : h(highs), user_solutions(state->offer_solutions) {
        attach_callbacks(h, *state);
      }
      ~Attached() {
        for (int type : kRunEvents) Highs_stopCallback(h, type);
        if (user_solutions) Highs_stopCallback(h, kHighsCallbackCallbackMipUserSolution);
        Highs_setCallback(h, nullptr, nullptr);
      }
      Attached(const Attached &) = delete;
      Attached &operator=(const Attached &) = delete;
    } attached(h, &st);
    // HiGHS's clock adds up over the runs of an instance, and its time
    // limit is checked against that sum: each run's limit counts from zero.
    Highs_zeroAllClocks(h);
    double time_limit = kInf;
    if (m.has_integers) Highs_getDoubleOptionValue(h, "time_limit", &time_limit);
    const double held_limit = time_limit;
#ifdef VIVAZADE_TESTING
    if (unwatched.load(std::memory_order_relaxed)) time_limit = kInf;  // benchmark hook
#endif
    const double began = highs_detail::DiveWatch::steady_seconds();
    st.dive_cap = dive_cap_;
    st.pointless_nodes = pointless_nodes_;
    st.dive.start(time_limit, began, st.dive_cap);
    st.root.start(m.has_integers, integer_columns(m));
    st.open_root.start(m.has_integers);
    const PoolInUse pool_in_use;
    if (barrier_point_) {
      barrier = run_barrier(m.num_cols(), s, terminate, st, out);
    } else {
      qp_stopped = run_in_slices(h, m.is_qp() && !m.has_integers && (terminate || st.events || st.polled), st, out.run_failed);
      if (ipx_dual_ && dual_ipx_unsettled(out.run_failed, st)) again_on_the_lp(out);
      const bool again = !out.run_failed && !st.stop_status.load() && !st.lazy_restart && !st.pass_stopped;
      if (again && st.root.stopped())
        out.run_failed =
            !run_again(h, options_, st, HighsOpt::MipAllowRestart, 1.0, 0.0, held_limit, time_limit, began);
      else if (again && st.open_root.stopped())
        out.run_failed =
            !run_again(h, options_, st, HighsOpt::MipRootPresolveOnly, 0.0, 1.0, held_limit, time_limit, began);
    }
  }
#ifdef VIVAZADE_TESTING
  highs_detail::record_options(h);
#endif
  if (st.events && m.is_qp() && !skipped) st.events->poll(true);
  try {
    st.flush_log();
  } catch (...) {
    st.callback_failed.store(true);
  }
  out.callback_failed = st.callback_failed.load();
  out.highs_said = std::move(st.said);
  out.lazy_restart = st.lazy_restart;
  out.cut_off = std::move(st.cut_off);
  out.pass_stopped = st.pass_stopped;
  out.unproven_prunes = st.unproven_prunes.load();
  out.rejected_points = st.rejected_points.load();
  out.accepted = std::move(st.accepted);

  out.model_status = skipped || qp_stopped ? kHighsModelStatusInterrupt : barrier.status ? barrier.status : Highs_getModelStatus(h);
  out.stop_status = skipped ? kStatusInterrupted : st.stop_status.load();
  out.pointless = !skipped && st.pointless;

  HighsInt primal = 0, dual = 0, basis = 0, it = 0;
  Highs_getIntInfoValue(h, "primal_solution_status", &primal);
  Highs_getIntInfoValue(h, "dual_solution_status", &dual);
  Highs_getIntInfoValue(h, "basis_validity", &basis);
  if (barrier.status || qp_stopped) primal = dual = kHighsSolutionStatusNone, basis = kHighsBasisValidityInvalid;
  out.has_primal = !skipped && primal == kHighsSolutionStatusFeasible;
  out.has_dual = !skipped && !m.has_integers && dual == kHighsSolutionStatusFeasible;
  out.has_basis = !skipped && !m.has_integers && basis == kHighsBasisValidityValid;

  const int n = m.num_cols(), rows = Highs_getNumRow(h);
  // A run that ended with no values at all (a MIP stopped before its first
  // solution, an LP stopped before any) leaves the solution arrays empty:
  // every reader asks has_primal, has_dual or has_basis first.
  const bool values = !skipped && (primal != kHighsSolutionStatusNone || dual != kHighsSolutionStatusNone ||
                                   basis == kHighsBasisValidityValid);
  if (values) {
    out.col_value.resize(n);
    out.col_dual.resize(n);
    out.row_value.resize(rows);
    out.row_dual.resize(rows);
    Highs_getSolution(h, out.col_value.data(), out.col_dual.data(), out.row_value.data(),
                      out.row_dual.data());
  }
  if (out.has_basis) {
    out.col_basis.resize(n);
    out.row_basis.resize(rows);
    Highs_getBasis(h, out.col_basis.data(), out.row_basis.data());
  }
  const double sense = m.sense;
  out.obj = sense * Highs_getObjectiveValue(h);
  for (double &d : out.col_dual) d *= sense;
  for (double &d : out.row_dual) d *= sense;

  // Each info value is found by its name in HiGHS's table: an LP or QP
  // run reads only the counts it can have moved (the QP solver's for a
  // Hessian, crossover's after barrier iterations).
  double iters = 0.0;
  auto count = [&](const char *name) {
    it = 0;
    return Highs_getIntInfoValue(h, name, &it) == kHighsStatusOk && it > 0 ? it : 0;
  };
  iters += count("simplex_iteration_count");
  if (m.has_integers || m.is_qp()) iters += count("qp_iteration_count");
  out.bar_iterations = barrier.status ? barrier.ipm_iterations : barrier.ipm_iterations + count("ipm_iteration_count");
  if (m.has_integers || out.bar_iterations > 0) iters += count("crossover_iteration_count");
  if (m.has_integers) {
    int64_t nodes = 0, lpit = 0;
    if (Highs_getInt64InfoValue(h, "mip_node_count", &nodes) == kHighsStatusOk)
      out.nodes = static_cast<double>(st.nodes_before + std::max<int64_t>(nodes, 0));
    if (Highs_getInt64InfoValue(h, "mip_total_lp_iterations", &lpit) == kHighsStatusOk && lpit > 0)
      iters = static_cast<double>(lpit);
    iters += static_cast<double>(st.lp_before);  // a first run stopped at its root (RootDive, OpenRoot)
    double bound = kInf;
    Highs_getDoubleInfoValue(h, "mip_dual_bound", &bound);
    out.bound = skipped ? -kInf : sense * bound;
  } else {
    out.bound = out.obj;
  }
  out.iterations = iters;

  std::lock_guard<std::mutex> lock(st.mutex);
  out.found = std::move(st.found);
  if (!m.wide.empty()) fill_wide_outcome(m, out, values);
#ifdef VIVAZADE_TESTING
  const bool later = unknown_later.load(std::memory_order_relaxed) >= 0 &&
                     unknown_later.fetch_sub(1, std::memory_order_relaxed) == 0;
  if (later || (forced_unknown.load(std::memory_order_relaxed) > 0 &&
                forced_unknown.fetch_sub(1, std::memory_order_relaxed) > 0)) {  // test hook
    out.model_status = kHighsModelStatusUnknown;
    out.has_primal = out.has_dual = out.has_basis = false;
  }
  if (m.has_integers && out.model_status == kHighsModelStatusOptimal &&
      forced_bound.load(std::memory_order_relaxed) > 0 &&
      forced_bound.fetch_sub(1, std::memory_order_relaxed) > 0)  // test hook
    out.bound = out.obj - 1.0 - std::fabs(out.obj);
#endif
  return out;
}

}  // namespace vrx
