// One HiGHS instance: loading, options, callbacks and reading the outcome.
#include "solve/highs/highs_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "solverapi/velrix_c.h"

#include <interfaces/highs_c_api.h>

#include "solve/events.hpp"
#include "solve/highs/pool_start.hpp"
#include "solve/index.hpp"
#include "solve/highs/memory_use.hpp"
#include "solve/highs/presolve_rules.hpp"
#include "solve/highs/user_solution.hpp"
#include "solve/highs/warm.hpp"
#include "solve/highs/warm_held.hpp"

static_assert(sizeof(HighsInt) == sizeof(vrx::Index) && static_cast<HighsInt>(-1) < 0,
              "the library's index type must be HiGHS's integer: index arrays go to HiGHS as "
              "they are");
static_assert(sizeof(int) == sizeof(vrx::Index), "the C interface's int indexes are Index");

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kIntMax = std::numeric_limits<int>::max();

int clamp_int(double v) {
  if (!(v < kIntMax)) return kIntMax;
  return v < 0 ? 0 : static_cast<int>(v);
}

// State the HiGHS callback reads and writes during one run.
struct CallbackState {
  const LogFn *log = nullptr;
  bool forward_log = false;
  std::string partial;  // log text after the last line end, held back
  const std::atomic<bool> *terminate = nullptr;
  double sense = 1.0;            // HiGHS reports in the problem's own sense
  double best_obj_stop = -kInf;  // lowered terms
  double best_bd_stop = kInf;
  double iteration_limit = kInf;
  double work_steps = kInf;  // WorkLimit in steps (problem.hpp)
  double mem_limit = kInf;   // the smaller of MemLimit and SoftMemLimit, GB
  const std::atomic<double> *work_cap = nullptr;  // SolveSettings::work_cap
  const std::function<void(const double *, double)> *incumbent = nullptr;  // SolFiles
  int solution_limit = kIntMax;
  std::atomic<int> improving{0};  // new incumbents so far
  std::atomic<int> stop_status{0};
  std::atomic<bool> callback_failed{false};
  size_t pool_size = 0;
  int num_cols = 0;  // solutions of another length (presolved space) are not kept
  std::mutex mutex;  // guards found
  std::mutex log_mutex;
  std::vector<FoundSolution> found;
  // callback events (null: none); figures in the problem's own sense
  EventSink *events = nullptr;
  int orig_cols = 0;
  double feas_tol = 1e-6;
  bool lazy_restart = false;  // a candidate was cut off by lazy rows: stop the run
  bool pass_stopped = false;  // the callback ended a multi-objective pass
  int run = 0;                // SolveSettings::run
  std::vector<FoundSolution> accepted;  // incumbents the callback accepted
  size_t proposed_seen = 0;  // accepted proposals offered to HiGHS's user-solution query

  // Hands whole lines on; HiGHS sometimes writes one line in pieces.
  void log_text(const char *text) {
    std::lock_guard<std::mutex> lock(log_mutex);
    partial += text;
    const size_t end = partial.rfind('\n');
    if (end == std::string::npos) return;
    (*log)(std::string_view(partial).substr(0, end + 1));
    partial.erase(0, end + 1);
  }

  // What HiGHS says of a failure: its first error line, else its first
  // warning, else the QP solver's own verdict line.
  std::string said;
  int said_rank = 0;
  void note(int log_type, const char *message) {
    constexpr int kWarning = 4, kError = 5;  // HiGHS's log types
    const int rank = log_type == kError                                       ? 3
                     : log_type == kWarning                                   ? 2
                     : std::strncmp(message, "QP solver model status", 22) == 0 ? 1
                                                                              : 0;
    if (rank <= said_rank) return;  // the first line of the gravest kind
    std::lock_guard<std::mutex> lock(log_mutex);
    said_rank = rank;
    said.assign(message);
    // HiGHS heads its error and warning lines with their kind
    for (const char *head : {"ERROR:", "WARNING:"})
      if (said.compare(0, std::strlen(head), head) == 0) said.erase(0, said.find_first_not_of(' ', std::strlen(head)));
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  }

  void flush_log() {
    if (!partial.empty() && forward_log) (*log)(partial + "\n");
    partial.clear();
  }

  void stop(HighsCallbackDataIn *in, int status) {
    int none = 0;
    stop_status.compare_exchange_strong(none, status);
    in->user_interrupt = 1;
  }

  void keep(double obj, const double *x, int n) {
    if (pool_size == 0 || !x || n != num_cols) return;
    std::lock_guard<std::mutex> lock(mutex);
    for (const FoundSolution &f : found)
      if (std::equal(f.x.begin(), f.x.end(), x)) return;
    auto at = std::upper_bound(found.begin(), found.end(), obj,
                               [](double v, const FoundSolution &f) { return v < f.obj; });
    found.insert(at, FoundSolution{obj, std::vector<double>(x, x + n)});
    if (found.size() > pool_size) found.pop_back();
  }
};

// The best solution's objective and the bound as a callback reports them.
double reported_best(const CallbackState *st, double lowered) {
  const int sense = st->sense > 0 ? 1 : -1;
  return lowered >= kInf ? EventSink::no_solution(sense) : EventSink::finite(st->sense * lowered);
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
    offer_user_solution(in, *ev, st->proposed_seen, st->num_cols, st->orig_cols, st->feas_tol);
  } else if (type == kHighsCallbackSimplexInterrupt) {
    Event e(kWhereSimplex);
    e.set(2000, out->simplex_iteration_count).set(2001, EventSink::finite(out->objective_function_value));
    st->events->raise(e);
  } else if (type == kHighsCallbackIpmInterrupt) {
    Event e(kWhereBarrier);
    e.set(7001, out->ipm_iteration_count).set(7002, EventSink::finite(out->objective_function_value));
    st->events->raise(e);
  } else if (type == kHighsCallbackMipInterrupt) {
    Event e(kWhereMip);
    // HiGHS's primal bound may stem from a candidate the lazy rows cut off
    const double primal = ev->lazy_count() == 0 ? std::min(ev->best_lowered.load(), st->sense * out->mip_primal_bound)
                                           : ev->best_lowered.load();
    e.set(3000, reported_best(st, primal))
        .set(3001, EventSink::finite(out->mip_dual_bound))
        .set(3002, static_cast<double>(out->mip_node_count))
        .set(3003, ev->solutions)
        .set(3006, static_cast<double>(out->mip_total_lp_iterations));
    ev->raise(e);
    if (st->lazy_restart && in) in->user_interrupt = 1;
  } else if (type == kHighsCallbackMipSolution) {
    if (!out->mip_solution || out->mip_solution_size != st->num_cols) return true;
    const double *x = out->mip_solution;
    if (ev->lazy_violated(x, st->feas_tol)) {
      st->lazy_restart = true;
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
    ev->raise(e);
    if (ev->lazy_violated(x, st->feas_tol, rows_before)) {
      st->lazy_restart = true;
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
    if (st->incumbent && *st->incumbent && out && out->mip_solution && out->mip_solution_size == st->num_cols)
      (*st->incumbent)(out->mip_solution, out->objective_function_value);
    if (++st->improving >= st->solution_limit && in) st->stop(in, kStatusSolutionLimit);
    return;
  }
  if (!in) return;
  if (st->events && st->events->pass_stopped(st->run)) {  // the callback ends this pass
    st->pass_stopped = true;
    in->user_interrupt = 1;
    return;
  }
  if (st->terminate && st->terminate->load(std::memory_order_relaxed)) {
    st->stop(in, kStatusInterrupted);
    return;
  }
  if (past_memory_limit(st->mem_limit)) {  // the engine tells MemLimit's error apart
    st->stop(in, kStatusMemLimit);
    return;
  }
  if (st->work_cap && out) {  // this run alone already did more work than a finished one
    const double steps = type == kHighsCallbackSimplexInterrupt ? static_cast<double>(out->simplex_iteration_count)
                         : type == kHighsCallbackIpmInterrupt
                             ? kBarrierSteps * static_cast<double>(out->ipm_iteration_count)
                             : 0.0;
    if (steps > st->work_cap->load(std::memory_order_relaxed)) {
      st->stop(in, kStatusInterrupted);
      return;
    }
  }
  if (type == kHighsCallbackMipInterrupt && out) {
    if (st->improving >= st->solution_limit)
      st->stop(in, kStatusSolutionLimit);
    else if (reached(st->sense * out->mip_primal_bound, st->best_obj_stop, -1) ||
             reached(st->sense * out->mip_dual_bound, st->best_bd_stop, 1))
      st->stop(in, kStatusUserObjLimit);
    else if (static_cast<double>(out->mip_total_lp_iterations) >= st->iteration_limit)
      st->stop(in, kStatusIterationLimit);
    else if (static_cast<double>(out->mip_total_lp_iterations) +
                 kNodeSteps * static_cast<double>(out->mip_node_count) >= st->work_steps)
      st->stop(in, kStatusWorkLimit);
  }
}

// HiGHS calls this from its own frames: no exception may leave it.  One that
// would (no memory for a log line or a pool solution) stops the run, which
// then counts as failed.
void on_event(int type, const char *message, const HighsCallbackDataOut *out,
              HighsCallbackDataIn *in, void *user) noexcept {
  auto *st = static_cast<CallbackState *>(user);
  try {
    handle_event(type, message, out, in, st);
  } catch (...) {
    st->callback_failed.store(true);
    if (in) in->user_interrupt = 1;
  }
}

// The HiGHS events a run listens to.
constexpr int kRunEvents[] = {kHighsCallbackLogging, kHighsCallbackSimplexInterrupt,
                              kHighsCallbackIpmInterrupt, kHighsCallbackMipInterrupt,
                              kHighsCallbackMipSolution, kHighsCallbackMipImprovingSolution};

// Lowered (minimizing) coefficients in the problem's own sense.
std::vector<double> own_sense(const Lowered &m, const std::vector<double> &v) {
  std::vector<double> out(v);
  if (m.sense != 1)
    for (double &c : out) c = -c;
  return out;
}

}  // namespace

namespace {

// The HiGHS name and kind of each HighsOpt: b(ool), i(nteger), d(ouble), s(tring).
struct OptSpec {
  const char *name;
  char kind;
};
constexpr OptSpec kOpts[] = {
    {"output_flag", 'b'},
    {"log_to_console", 'b'},
    {"time_limit", 'd'},
    {"primal_feasibility_tolerance", 'd'},
    {"dual_feasibility_tolerance", 'd'},
    {"mip_feasibility_tolerance", 'd'},
    {"mip_rel_gap", 'd'},
    {"mip_abs_gap", 'd'},
    {"random_seed", 'i'},
    {"threads", 'i'},
    {"simplex_iteration_limit", 'i'},
    {"qp_iteration_limit", 'i'},
    {"ipm_iteration_limit", 'i'},
    {"mip_max_nodes", 'i'},
    {"presolve", 's'},
    {"solver", 's'},
    {"simplex_strategy", 'i'},
    {"run_crossover", 's'},
    {"user_objective_scale", 'i'},
    {"simplex_dual_edge_weight_strategy", 'i'},
    {"simplex_primal_edge_weight_strategy", 'i'},
    {"simplex_scale_strategy", 'i'},
    {"dual_simplex_cost_perturbation_multiplier", 'd'},
    {"primal_simplex_bound_perturbation_multiplier", 'd'},
    {"ipm_optimality_tolerance", 'd'},
    {"mip_heuristic_effort", 'd'},
    {"mip_heuristic_run_rins", 'b'},
    {"mip_detect_symmetry", 'b'},
    {"mip_allow_cut_separation_at_nodes", 'b'},
    {"mip_max_improving_sols", 'i'},
    {"mip_min_logging_interval", 'd'},
    {"factor_pivot_threshold", 'd'},
    {"mip_max_start_nodes", 'i'},
    {"mip_lp_solver", 's'},
    {"mip_heuristic_run_feasibility_jump", 'b'},
    {"mip_allow_restart", 'b'},
    {"presolve_rule_off", 'i'},
    {"presolve_substitution_maxfillin", 'i'},
};
static_assert(std::size(kOpts) == static_cast<std::size_t>(HighsOpt::Count_),
              "one entry per HiGHS option a run sets");

bool send_num(void *h, const OptSpec &o, double v) {
  switch (o.kind) {
    case 'b': return Highs_setBoolOptionValue(h, o.name, v != 0.0) != kHighsStatusError;
    case 'i': return Highs_setIntOptionValue(h, o.name, static_cast<HighsInt>(v)) != kHighsStatusError;
    default: return Highs_setDoubleOptionValue(h, o.name, v) != kHighsStatusError;
  }
}

// HiGHS's default of an option, then sent; false when it cannot be read.
bool send_default(void *h, const OptSpec &o) {
  if (o.kind == 's') {
    // HiGHS writes up to its string length limit
    char current[kHighsMaximumStringLength] = {}, def[kHighsMaximumStringLength] = {};
    return Highs_getStringOptionValues(h, o.name, current, def) == kHighsStatusOk &&
           Highs_setStringOptionValue(h, o.name, def) != kHighsStatusError;
  }
  if (o.kind == 'b') {
    HighsInt current = 0, def = 0;
    return Highs_getBoolOptionValues(h, o.name, &current, &def) == kHighsStatusOk && send_num(h, o, def);
  }
  if (o.kind == 'i') {
    HighsInt current = 0, lo = 0, hi = 0, def = 0;
    return Highs_getIntOptionValues(h, o.name, &current, &lo, &hi, &def) == kHighsStatusOk &&
           send_num(h, o, def);
  }
  double current = 0.0, lo = 0.0, hi = 0.0, def = 0.0;
  return Highs_getDoubleOptionValues(h, o.name, &current, &lo, &hi, &def) == kHighsStatusOk &&
         send_num(h, o, def);
}

constexpr double kDefaultPerturbValue = 2e-4;  // PerturbValue's default
constexpr double kLeastIpmTolerance = 1e-12;   // HiGHS takes no smaller
constexpr double kDefaultMarkowitzTol = 0.0078125;
constexpr double kLeastPivotThreshold = 8e-4, kMostPivotThreshold = 0.5;  // HiGHS's range

bool free_below(double lower) { return lower < 0.0 && is_infinite(lower); }

// Whether a MIP has a continuous column unbounded below.  HiGHS's
// feasibility jump heuristic (1.15) may crash on such a MIP (a free
// continuous column in an outer approximation's first master did), so its
// runs go without it.
bool continuous_free_below(const Lowered &m) {
  if (!m.has_integers || m.integrality.size() < static_cast<std::size_t>(m.num_cols())) return false;
  const double *lower = m.col_lower();
  for (int j = 0; j < m.num_cols(); ++j)
    if (m.integrality[j] == kHighsVarTypeContinuous && free_below(lower[j])) return true;
  return false;
}

// ObjScale as HiGHS's power-of-two objective scale: a positive value divides
// the objective by itself, a negative one by the largest cost to the power
// -ObjScale; rounded to the nearest power of two.  0: no scaling.
int objective_scale_exponent(double objscale, double biggest_cost) {
  double divisor = 1.0;
  if (objscale > 0.0)
    divisor = objscale;
  else if (objscale < 0.0 && biggest_cost > 0.0 && std::isfinite(biggest_cost))
    divisor = std::pow(biggest_cost, -objscale);
  const double e = -std::round(std::log2(divisor));
  return std::isfinite(e) ? static_cast<int>(std::clamp(e, -1000.0, 1000.0)) : 0;
}

// The share of a MIP search that heuristics take: Heuristics, quadrupled
// when MIPFocus asks for feasible solutions (1), halved when it asks for
// optimality or the bound (2, 3).
double heuristic_effort(const SolveSettings &s) {
  if (s.MIPFocus == 1) return std::min(1.0, 4.0 * s.Heuristics);
  if (s.MIPFocus >= 2) return s.Heuristics / 2.0;
  return s.Heuristics;
}

}  // namespace

bool HighsOptions::set(void *highs, HighsOpt o, double v) {
  const int k = static_cast<int>(o);
  // NaN never matches, so it goes to HiGHS (which refuses it)
  if (state_[k] == kHeld && num_[k] == v) return true;
  if (!send_num(highs, kOpts[k], v)) {
    state_[k] = kUnknown;
    return false;
  }
  state_[k] = kHeld;
  num_[k] = v;
  return true;
}

bool HighsOptions::set(void *highs, HighsOpt o, const char *v) {
  const int k = static_cast<int>(o);
  if (state_[k] == kHeld && std::strcmp(text_[k], v) == 0) return true;
  if (Highs_setStringOptionValue(highs, kOpts[k].name, v) == kHighsStatusError) {
    state_[k] = kUnknown;
    return false;
  }
  state_[k] = kHeld;
  text_[k] = v;
  return true;
}

bool HighsOptions::reset(void *highs, HighsOpt o) {
  const int k = static_cast<int>(o);
  if (state_[k] == kDefault) return true;
  if (!send_default(highs, kOpts[k])) {
    state_[k] = kUnknown;
    return false;
  }
  state_[k] = kDefault;
  return true;
}

namespace {

// One idle HiGHS instance kept between runs, so that a solve does not pay for
// making an instance and starting and stopping HiGHS's threads each time.  A
// run takes it without a model, with the options the last run left (and
// the record of them): each run sets every option it depends on.  HiGHS's
// threads keep the count they were started with while an instance that
// started them lives, so only runs with the automatic count share it, and a
// run with a count of its own frees the idle instance first.
struct KeptInstance {
  std::mutex mu;
  void *highs = nullptr;
  HighsOptions options;
  ~KeptInstance() {
    if (highs) destroy_highs(highs);
  }
};
KeptInstance g_kept;

// Every model's slot (solve/warm.hpp), so that a run with a count of its own
// frees the idle instances kept with another count.  Never destroyed: a
// model may be freed after the program's statics are gone.  Its lock guards
// each slot's instance.
struct Slots {
  std::mutex mu;
  std::vector<WarmSlot *> all;
};
Slots &slots() {
  static Slots *s = new Slots;
  return *s;
}
std::uint64_t g_last_run = 0;  // the slots' run numbers, under the slots' lock

// Frees the idle instances whose runs use another count than `threads`.
void free_other_counts(int threads) {
  Slots &s = slots();
  std::lock_guard<std::mutex> hold(s.mu);
  for (WarmSlot *slot : s.all)
    if (slot->highs && slot->threads != threads) {
      destroy_highs(slot->highs);
      slot->highs = nullptr;
    }
}

}  // namespace

HighsRun::HighsRun() : HighsRun(-1) {}

HighsRun::HighsRun(int threads) : HighsRun(threads, nullptr) {}

HighsRun::HighsRun(int threads, WarmSlot *slot) : highs_(nullptr), keep_(!slot && threads == 0), slot_(slot) {
  if (threads > 0) free_other_counts(threads);
  if (slot_) {
    std::lock_guard<std::mutex> hold(slots().mu);
    if (slot_->highs && slot_->threads == threads) {
      highs_ = slot_->highs;
      options_ = slot_->options;
    } else if (slot_->highs) {
      destroy_highs(slot_->highs);
    }
    slot_->highs = nullptr;
    slot_->threads = threads;
    slot_->run = run_id_ = ++g_last_run;
  }
  if (!highs_) {
    std::lock_guard<std::mutex> hold(g_kept.mu);
    if (threads == 0) {
      std::swap(highs_, g_kept.highs);
      if (highs_) options_ = g_kept.options;
    } else if (threads > 0 && g_kept.highs) {
      destroy_highs(g_kept.highs);
      g_kept.highs = nullptr;
    }
  }
  if (!highs_) {
    highs_ = Highs_create();
    options_.clear();
  }
}

HighsRun::~HighsRun() {
  if (!highs_) return;
  if (slot_) {  // the model and its basis stay
    std::lock_guard<std::mutex> hold(slots().mu);
    if (!slot_->highs) {
      slot_->highs = highs_;
      slot_->options = options_;
      return;
    }
  }
  // the model goes; the options stay, recorded with the instance
  if (keep_ && Highs_clearModel(highs_) == kHighsStatusOk) {
    std::lock_guard<std::mutex> hold(g_kept.mu);
    if (!g_kept.highs) {
      g_kept.highs = highs_;
      g_kept.options = options_;
      return;
    }
  }
  destroy_highs(highs_);
}

bool warm_kappa(WarmSlot *slot, std::uint64_t run, double &kappa) noexcept {
  void *h = nullptr;
  {  // taken out of the slot while it works, as a run takes it
    std::lock_guard<std::mutex> hold(slots().mu);
    if (!slot || !slot->highs || slot->run != run) return false;
    std::swap(h, slot->highs);
  }
  try {
    kappa = basis_kappa(h);
  } catch (...) {  // no memory: not available
    kappa = std::numeric_limits<double>::quiet_NaN();
  }
  std::lock_guard<std::mutex> hold(slots().mu);
  if (!slot->highs && slot->run == run)  // no run began meanwhile
    slot->highs = h;
  else
    destroy_highs(h);
  return !std::isnan(kappa);
}

WarmSlot::WarmSlot() {
  std::lock_guard<std::mutex> hold(slots().mu);
  slots().all.push_back(this);
}

WarmSlot::~WarmSlot() {
  std::lock_guard<std::mutex> hold(slots().mu);
  std::vector<WarmSlot *> &all = slots().all;
  all.erase(std::find(all.begin(), all.end(), this));
  if (highs) destroy_highs(highs);
}

EngineError HighsRun::load(const Lowered &m, bool changes) {
  if (!highs_) return {VRX_ERROR_OUT_OF_MEMORY, "could not create a HiGHS instance"};
  options_.set(highs_, HighsOpt::OutputFlag, 0.0);  // HiGHS logs nothing while it takes the model
  const int n = m.num_cols(), rows = m.num_rows();
  changes_only_ = changes && slot_ && load_changes(m);
  if (changes_only_) {
    biggest_cost_ = 0.0;
    for (int j = 0; j < n; ++j) biggest_cost_ = std::max(biggest_cost_, std::fabs(m.cost_of(j)));
    return {};
  }
  // the whole problem goes over: an LP starts from the basis held before
  std::vector<HighsInt> basis_cols, basis_rows;
  const bool carried = changes && slot_ && carried_basis(highs_, m, basis_cols, basis_rows);
  // HiGHS gets the problem's own sense, so that its log shows the user's
  // objective values; what it reports is turned back into lowered terms.
  // A minimization's coefficients go as they are, without a copy.
  // Costs read in place are in the problem's own sense already.
  std::vector<double> flipped_cost, flipped_q;
  if (m.sense != 1 && !m.borrowed_obj) flipped_cost = own_sense(m, m.cost);
  if (m.sense != 1) flipped_q = own_sense(m, m.qvalue);
  const double *cost = m.borrowed_obj ? m.borrowed_obj : m.sense != 1 ? flipped_cost.data() : m.cost.data();
  // the Hessian goes in the same call: HiGHS then checks the model once
  const double *qvalue = m.sense != 1 ? flipped_q.data() : m.qvalue.data();
  const bool qp = m.is_qp();
  // the costs may be gone by a later configure (solve_given_rows frees them)
  biggest_cost_ = 0.0;
  for (int j = 0; j < n; ++j) biggest_cost_ = std::max(biggest_cost_, std::fabs(cost[j]));
  free_continuous_ = continuous_free_below(m);
  const HighsInt status = Highs_passModel(
      highs_, n, rows, static_cast<HighsInt>(m.num_entries()),
      qp ? static_cast<HighsInt>(m.qvalue.size()) : 0, kHighsMatrixFormatRowwise,
      kHighsHessianFormatTriangular, m.sense, m.sense * m.offset, cost,
      m.col_lower(), m.col_upper(), m.row_lower(), m.row_upper(), m.start.data(),
      m.row_index(), m.row_value(), qp ? m.qstart.data() : nullptr, qp ? m.qindex.data() : nullptr,
      qp ? qvalue : nullptr, m.has_integers ? m.integrality.data() : nullptr);
  if (status == kHighsStatusError) {
    // HiGHS keeps a refused problem as it came, its matrix still by rows:
    // a later re-solve must not hand changes to it, so it goes
    Highs_clearModel(highs_);
    return {VRX_ERROR_INVALID_ARGUMENT,
            qp ? "HiGHS refused the problem data or the quadratic objective" : "HiGHS refused the problem data"};
  }
  if (carried) Highs_setBasis(highs_, basis_cols.data(), basis_rows.data());  // refused: HiGHS starts from its own
  return {};
}

EngineError HighsRun::configure(const SolveSettings &s, const Lowered &m, double time_left) {
  if (!highs_) return {VRX_ERROR_OUT_OF_MEMORY, "could not create a HiGHS instance"};
  void *h = highs_;
  bool ok = true;
  auto num = [&](HighsOpt o, double v) { ok &= options_.set(h, o, v); };
  auto str = [&](HighsOpt o, const char *v) { ok &= options_.set(h, o, v); };
  auto unset = [&](HighsOpt o) { ok &= options_.reset(h, o); };

  // HiGHS logs to the callback only, and only during a run (run): the
  // output parameters decide what reaches the user's log, never how HiGHS
  // runs
  options_.set(h, HighsOpt::LogToConsole, 0.0);
  num(HighsOpt::TimeLimit, time_left >= kInfinity ? kInf : std::max(time_left, 0.0));
  num(HighsOpt::PrimalFeasibilityTolerance, s.FeasibilityTol);
  num(HighsOpt::DualFeasibilityTolerance, s.OptimalityTol);
  // HiGHS's MIP search judges rows and integrality by this one tolerance:
  // a looser one than FeasibilityTol lets rows slip, and a binary within it
  // of 0 lets a big-M row (the lowering's among them) release its column.
  // Runs whose answers are not settled with whole integers take the smaller
  // of the two (use_int_feas_tol); the library's own integrality (bound
  // rounding, the answer check) takes IntFeasTol as it is.
  num(HighsOpt::MipFeasibilityTolerance, std::min(s.IntFeasTol, s.FeasibilityTol));
  num(HighsOpt::MipRelGap, s.MIPGap);
  num(HighsOpt::MipAbsGap, s.MIPGapAbs);
  num(HighsOpt::RandomSeed, std::max(s.Seed, 0));
  if (const int threads = ready_pool(s.Threads); threads > 0)
    num(HighsOpt::Threads, threads);
  else
    unset(HighsOpt::Threads);
  num(HighsOpt::QpIterationLimit, clamp_int(s.IterationLimit));
  num(HighsOpt::MipMaxNodes, clamp_int(s.NodeLimit));
  str(HighsOpt::Presolve, s.Presolve == 0 ? "off" : s.Presolve < 0 ? "choose" : "on");
  num(HighsOpt::PresolveRuleOff, presolve_rule_off(s.presolve));
  if (s.presolve.AggFill < 0)
    unset(HighsOpt::PresolveMaxFillin);
  else
    num(HighsOpt::PresolveMaxFillin, s.presolve.AggFill);
  // A barrier run of an LP stops before crossover so that its point can be
  // kept; the run then does the crossover itself unless Crossover is 0.
  const bool lp = !m.has_integers && !m.is_qp();
  barrier_point_ = lp && s.Method == 2;
  crossover_after_ = barrier_point_ && s.Crossover != 0;
  str(HighsOpt::RunCrossover, s.Crossover == 0 || barrier_point_ ? "off" : "on");
  num(HighsOpt::UserObjectiveScale, objective_scale_exponent(s.ObjScale, biggest_cost_));
  if (s.SimplexPricing < 0) {
    unset(HighsOpt::DualEdgeWeight);
    unset(HighsOpt::PrimalEdgeWeight);
  } else {
    // partial pricing, steepest edge, Devex, quick-start steepest edge as
    // HiGHS's edge weights: Dantzig, steepest edge, Devex, steepest edge
    static constexpr int kEdgeWeight[] = {0, 2, 1, 2};
    num(HighsOpt::DualEdgeWeight, kEdgeWeight[std::min(s.SimplexPricing, 3)]);
    num(HighsOpt::PrimalEdgeWeight, kEdgeWeight[std::min(s.SimplexPricing, 3)]);
  }
  if (s.ScaleFlag < 0) {
    unset(HighsOpt::SimplexScaleStrategy);
  } else {
    // off, equilibration, forced equilibration, scaling by the largest value
    static constexpr int kScale[] = {0, 2, 3, 4};
    num(HighsOpt::SimplexScaleStrategy, kScale[std::min(s.ScaleFlag, 3)]);
  }
  // HiGHS's perturbations are multiples of its own; the default PerturbValue
  // keeps them as they are
  num(HighsOpt::DualCostPerturbation, s.PerturbValue / kDefaultPerturbValue);
  num(HighsOpt::PrimalBoundPerturbation, s.PerturbValue / kDefaultPerturbValue);
  num(HighsOpt::IpmOptimalityTolerance, std::max(s.BarConvTol, kLeastIpmTolerance));
  num(HighsOpt::MipHeuristicEffort, heuristic_effort(s));
  num(HighsOpt::MipRunRins, s.RINS != 0);
  num(HighsOpt::MipDetectSymmetry, s.Symmetry != 0);
  num(HighsOpt::MipCutsAtNodes, s.Cuts != 0);
  num(HighsOpt::MipMaxImprovingSols, std::max(s.SolutionLimit, 1));
  num(HighsOpt::MipLoggingInterval, std::max(s.DisplayInterval, 0.0));
  // MarkowitzTol's default leaves HiGHS's own pivot threshold (0.1)
  if (s.MarkowitzTol == kDefaultMarkowitzTol)
    unset(HighsOpt::FactorPivotThreshold);
  else
    num(HighsOpt::FactorPivotThreshold, std::clamp(s.MarkowitzTol, kLeastPivotThreshold, kMostPivotThreshold));
  if (s.StartNodeLimit < 0)
    unset(HighsOpt::MipMaxStartNodes);
  else
    num(HighsOpt::MipMaxStartNodes, s.StartNodeLimit);
  str(HighsOpt::MipLpSolver, s.NodeMethod == 2 ? "ipm" : s.NodeMethod >= 0 ? "simplex" : "choose");
  num(HighsOpt::MipFeasibilityJump, !free_continuous_);
  // HiGHS (1.15) may loop without end, deaf to its time limit and to the
  // callback, in the randomized rounding at the root of a search it has
  // restarted on a shrunken model; the search goes on without restarts
  num(HighsOpt::MipAllowRestart, 0.0);
  // WorkLimit bounds an LP's iterations (a MIP search is stopped by the
  // callback, which sees its nodes too)
  const double work_steps = is_infinite(s.WorkLimit) ? kInf : s.WorkLimit * kWorkSteps;
  num(HighsOpt::SimplexIterationLimit, clamp_int(std::min(s.IterationLimit, work_steps)));
  num(HighsOpt::IpmIterationLimit,
      clamp_int(std::min(static_cast<double>(s.BarIterLimit), std::ceil(work_steps / kBarrierSteps))));
  if (lp) {
    switch (s.Method) {
      case 0: str(HighsOpt::Solver, "simplex"); num(HighsOpt::SimplexStrategy, 4); break;
      case 1: str(HighsOpt::Solver, "simplex"); num(HighsOpt::SimplexStrategy, 1); break;
      case 2: str(HighsOpt::Solver, "ipm"); unset(HighsOpt::SimplexStrategy); break;
      default: str(HighsOpt::Solver, "choose"); unset(HighsOpt::SimplexStrategy); break;
    }
  } else {
    // an earlier run on a kept instance may have chosen these
    unset(HighsOpt::Solver);
    unset(HighsOpt::SimplexStrategy);
  }
  if (!ok) return {VRX_ERROR_VALUE_OUT_OF_RANGE, "a parameter value was refused by HiGHS"};
  return {};
}

void HighsRun::use_int_feas_tol(const SolveSettings &s) {
  if (highs_) options_.set(highs_, HighsOpt::MipFeasibilityTolerance, s.IntFeasTol);
}

void HighsRun::set_start(const std::vector<double> &values) {
  if (!highs_) return;
  std::vector<HighsInt> idx;
  std::vector<double> val;
  for (size_t j = 0; j < values.size(); ++j)
    if (!is_undefined(values[j])) {
      idx.push_back(static_cast<HighsInt>(j));
      val.push_back(values[j]);
    }
  if (!idx.empty()) Highs_setSparseSolution(highs_, static_cast<HighsInt>(idx.size()), idx.data(), val.data());
}

bool HighsRun::use_default_tolerances() {
  bool changed = false;
  if (!highs_) return changed;
  for (HighsOpt o : {HighsOpt::PrimalFeasibilityTolerance, HighsOpt::DualFeasibilityTolerance,
                     HighsOpt::MipFeasibilityTolerance}) {
    double current = 0.0, lo = 0.0, hi = 0.0, def = 0.0;
    if (Highs_getDoubleOptionValues(highs_, kOpts[static_cast<int>(o)].name, &current, &lo, &hi, &def) !=
        kHighsStatusOk)
      continue;
    if (current != def && options_.set(highs_, o, def)) changed = true;
  }
  return changed;
}

void HighsRun::set_objective(const Lowered &m) {
  if (!highs_) return;
  Highs_changeColsCostByRange(highs_, 0, m.num_cols() - 1, own_sense(m, m.cost).data());
  Highs_changeObjectiveOffset(highs_, m.sense * m.offset);
}

std::vector<double> HighsRun::clear_objective() {
  const HighsInt n = highs_ ? Highs_getNumCol(highs_) : 0;
  if (n <= 0) return {};
  const HighsInt total = std::max<HighsInt>(Highs_getNumNz(highs_), 1);
  std::vector<double> cost(n), lo(n), up(n), value(total);
  std::vector<HighsInt> start(n), index(total);
  HighsInt got = 0, nz = 0;
  if (Highs_getColsByRange(highs_, 0, n - 1, &got, cost.data(), lo.data(), up.data(), &nz, start.data(),
                           index.data(), value.data()) != kHighsStatusOk)
    return {};
  const std::vector<double> zero(n, 0.0);
  Highs_changeColsCostByRange(highs_, 0, n - 1, zero.data());
  return cost;
}

void HighsRun::put_costs(const std::vector<double> &cost) {
  if (highs_ && !cost.empty())
    Highs_changeColsCostByRange(highs_, 0, static_cast<HighsInt>(cost.size()) - 1, cost.data());
}

void HighsRun::add_row(double lo, double up, const std::vector<int> &idx, const std::vector<double> &val) {
  if (!highs_) return;
  Highs_addRow(highs_, lo, up, static_cast<HighsInt>(idx.size()), idx.data(), val.data());
}

void HighsRun::add_rows(const std::vector<double> &lo, const std::vector<double> &up,
                        const std::vector<int> &start, const std::vector<int> &index,
                        const std::vector<double> &value) {
  if (!highs_ || lo.empty()) return;
  Highs_addRows(highs_, static_cast<HighsInt>(lo.size()), lo.data(), up.data(),
                static_cast<HighsInt>(index.size()), start.data(), index.data(), value.data());
}

bool HighsRun::primal_ray(int num_cols, std::vector<double> &ray) {
  HighsInt has = 0;
  ray.assign(num_cols, 0.0);
  if (!highs_) return false;
  return Highs_getPrimalRay(highs_, &has, ray.data()) != kHighsStatusError && has;
}

void HighsRun::set_col_bounds(const std::vector<int> &idx, const std::vector<double> &lo,
                              const std::vector<double> &up) {
  // a bound opened to minus infinity takes the heuristic off for this run
  // and the ones configured after it
  const std::size_t n = std::min(idx.size(), lo.size());
  if (highs_ && std::any_of(lo.begin(), lo.begin() + static_cast<std::ptrdiff_t>(n), free_below)) {
    free_continuous_ = true;
    options_.set(highs_, HighsOpt::MipFeasibilityJump, 0.0);
  }
  if (highs_ && !idx.empty())
    Highs_changeColsBoundsBySet(highs_, static_cast<HighsInt>(idx.size()), idx.data(), lo.data(), up.data());
}

namespace {

// The barrier's point of a run that stopped before crossover; when a
// crossover is asked for, the barrier runs again with it (HiGHS's crossover
// from a given point refuses the points its own barrier leaves), so that
// HiGHS then holds the basis and the vertex.
void keep_barrier_point(void *h, int n, bool crossover, RunOutcome &out) {
  HighsInt primal = 0;
  Highs_getIntInfoValue(h, "primal_solution_status", &primal);
  if (primal == kHighsSolutionStatusNone) return;
  const int rows = Highs_getNumRow(h);
  std::vector<double> x(n), rc(n), act(rows), y(rows);
  Highs_getSolution(h, x.data(), rc.data(), act.data(), y.data());
  out.barx = std::move(x);
  if (!crossover || Highs_getModelStatus(h) != kHighsModelStatusOptimal) return;
  Highs_setStringOptionValue(h, "run_crossover", "on");
  out.run_failed = Highs_run(h) == kHighsStatusError;
  Highs_setStringOptionValue(h, "run_crossover", "off");  // as the option record says
}

}  // namespace

#ifdef VIVAZADE_TESTING
namespace {

std::atomic<bool> recording{false};  // record_run_options
std::mutex recorded_mu;
std::string recorded;

void record_options(void *h) {
  if (!recording.load(std::memory_order_relaxed)) return;
  std::string text;
  for (const OptSpec &o : kOpts) {
    char buf[kHighsMaximumStringLength] = {};
    if (o.kind == 's') {
      char def[kHighsMaximumStringLength] = {};
      Highs_getStringOptionValues(h, o.name, buf, def);
    } else if (o.kind == 'd') {
      double v = 0.0, lo = 0.0, hi = 0.0, def = 0.0;
      Highs_getDoubleOptionValues(h, o.name, &v, &lo, &hi, &def);
      std::snprintf(buf, sizeof buf, "%.17g", v);
    } else {
      HighsInt v = 0, lo = 0, hi = 0, def = 0;
      if (o.kind == 'b')
        Highs_getBoolOptionValues(h, o.name, &v, &def);
      else
        Highs_getIntOptionValues(h, o.name, &v, &lo, &hi, &def);
      std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
    }
    text += std::string(o.name) + "=" + buf + "\n";
  }
  std::lock_guard<std::mutex> hold(recorded_mu);
  recorded = std::move(text);
}

std::atomic<int> forced_unknown{0};  // force_unknown_outcomes
std::atomic<int> forced_bound{0};    // force_contradicting_bounds
}  // namespace

void record_run_options(bool on) { recording.store(on); }
std::string recorded_run_options() {
  std::lock_guard<std::mutex> hold(recorded_mu);
  return recorded;
}

void force_unknown_outcomes(int runs) { forced_unknown.store(runs, std::memory_order_relaxed); }
void force_contradicting_bounds(int runs) { forced_bound.store(runs, std::memory_order_relaxed); }
#endif

RunOutcome HighsRun::run(const Lowered &m, const SolveSettings &s, const LogFn &log,
                         const std::atomic<bool> *terminate) {
  if (!highs_) {
    RunOutcome failed;
    failed.run_failed = true;
    return failed;
  }
  void *h = highs_;
  CallbackState st;
  st.log = &log;
  st.forward_log = s.OutputFlag != 0 && static_cast<bool>(log);
  // A log no one reads is not made: HiGHS's formatting of its lines is a
  // good part of a small run.  A QP run logs all the same, for the words a
  // failure of HiGHS's QP solver is reported with (highs_said).
  options_.set(h, HighsOpt::OutputFlag, st.forward_log || m.is_qp() ? 1.0 : 0.0);
  st.terminate = terminate;
  st.sense = m.sense;
  st.best_obj_stop = m.sense == 1 ? s.BestObjStop : -s.BestObjStop;
  st.best_bd_stop = m.sense == 1 ? s.BestBdStop : -s.BestBdStop;
  if (is_infinite(st.best_obj_stop)) st.best_obj_stop = -kInf;
  if (is_infinite(st.best_bd_stop)) st.best_bd_stop = kInf;
  st.iteration_limit = is_infinite(s.IterationLimit) ? kInf : s.IterationLimit;
  st.solution_limit = std::max(s.SolutionLimit, 1);
  if (!is_infinite(s.WorkLimit)) st.work_steps = s.WorkLimit * kWorkSteps;
  st.mem_limit = std::min(s.MemLimit, s.SoftMemLimit);
  st.work_cap = s.work_cap;
  st.incumbent = &s.incumbent;
  st.num_cols = m.num_cols();
  st.pool_size = m.has_integers ? static_cast<size_t>(std::max(s.PoolSolutions, 1)) : 0;
  st.partial.reserve(1024);  // log lines rarely need more
  st.events = s.events;
  st.run = s.run;
  st.orig_cols = m.orig_cols;
  st.feas_tol = s.FeasibilityTol;

  RunOutcome out;
  // A callback is polled as each run starts (HiGHS's QP solver calls back
  // never, so around a QP run too); terminating there skips the run.
  bool skipped = false;
  if (st.events) {
    st.events->poll(true);
    skipped = terminate && terminate->load();
  }
  if (!skipped) {
    // The instance (possibly kept for later runs) forgets `st` on every
    // exit from this block, an exception included.
    struct Attached {
      void *h;
      bool user_solutions;
      Attached(void *highs, CallbackState *state) : h(highs), user_solutions(state->events) {
        Highs_setCallback(h, on_event, state);
        for (int type : kRunEvents) Highs_startCallback(h, type);
        if (user_solutions) Highs_startCallback(h, kHighsCallbackCallbackMipUserSolution);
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
    const PoolInUse pool_in_use;
    out.run_failed = Highs_run(h) == kHighsStatusError;
    if (!out.run_failed && barrier_point_) keep_barrier_point(h, m.num_cols(), crossover_after_, out);
  }
#ifdef VIVAZADE_TESTING
  record_options(h);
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
  out.pass_stopped = st.pass_stopped;
  out.accepted = std::move(st.accepted);

  out.model_status = skipped ? kHighsModelStatusInterrupt : Highs_getModelStatus(h);
  out.stop_status = skipped ? kStatusInterrupted : st.stop_status.load();

  HighsInt primal = 0, dual = 0, basis = 0, it = 0;
  Highs_getIntInfoValue(h, "primal_solution_status", &primal);
  Highs_getIntInfoValue(h, "dual_solution_status", &dual);
  Highs_getIntInfoValue(h, "basis_validity", &basis);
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
  out.bar_iterations = count("ipm_iteration_count");
  if (m.has_integers || out.bar_iterations > 0) iters += count("crossover_iteration_count");
  if (m.has_integers) {
    int64_t nodes = 0, lpit = 0;
    if (Highs_getInt64InfoValue(h, "mip_node_count", &nodes) == kHighsStatusOk) out.nodes = static_cast<double>(nodes);
    if (Highs_getInt64InfoValue(h, "mip_total_lp_iterations", &lpit) == kHighsStatusOk && lpit > 0)
      iters = static_cast<double>(lpit);
    double bound = kInf;
    Highs_getDoubleInfoValue(h, "mip_dual_bound", &bound);
    out.bound = skipped ? -kInf : sense * bound;
  } else {
    out.bound = out.obj;
  }
  out.iterations = iters;

  std::lock_guard<std::mutex> lock(st.mutex);
  out.found = std::move(st.found);
#ifdef VIVAZADE_TESTING
  if (forced_unknown.load(std::memory_order_relaxed) > 0 &&
      forced_unknown.fetch_sub(1, std::memory_order_relaxed) > 0) {  // test hook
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
