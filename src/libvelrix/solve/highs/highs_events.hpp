// The state HiGHS's callback reads and writes during one run, and the
// callback itself (highs_events.cpp): log lines, interrupts, MIP solutions
// and the stops the settings ask for.  No exception leaves the callback.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/events.hpp"
#include "solve/highs/dive_watch.hpp"
#include "solve/highs/highs_run.hpp"

namespace vrx::highs_detail {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr int kIntMax = std::numeric_limits<int>::max();

// The words of HiGHS's warning on a node it prunes without solving its LP.
inline constexpr const char *kUnprovenPrune = "Declaring node infeasible";
// ... and on a point it rejects: a node whose LP point was whole is pruned
// once that point is offered as an incumbent, whether it is taken or not
// (HighsSearch::evaluateNode), so a rejected one prunes the node unproven.
inline constexpr const char *kRejectedPoint = "has untransformed violations";

// State the HiGHS callback reads and writes during one run.
struct CallbackState {
  const LogFn *log = nullptr;
  bool forward_log = false;
  bool read_log = true;  // HiGHS's log lines taken at all (its logging event)
  std::string partial;  // log text after the last line end, held back
  const std::atomic<bool> *terminate = nullptr;
  double sense = 1.0;            // HiGHS reports in the problem's own sense
  double best_obj_stop = -kInf;  // lowered terms
  double best_bd_stop = kInf;
  double cutoff_stop = kInf;  // lowered: SolveSettings::stop_past_cutoff
  double iteration_limit = kInf;
  std::int64_t work_steps = kNoStepLimit;  // WorkLimit in steps (problem.hpp)
  std::int64_t steps_before = 0;  // the solve's work before the run, in steps (SolveSettings::before)
  double mem_limit = kInf;   // the smaller of MemLimit and SoftMemLimit, GB
  const std::atomic<std::int64_t> *work_cap = nullptr;  // SolveSettings::work_cap
  const std::function<void(const double *, double)> *incumbent = nullptr;  // SolFiles
  bool hides_solutions = false;  // SolveSettings::hides_solutions
  int solution_limit = kIntMax;
  std::atomic<int> improving{0};  // new incumbents so far
  // Where a stop rests on the solutions found (SolutionLimit, BestObjStop):
  // the run's model and settings, whose check (check_point) a solution must
  // pass to count as an incumbent, and the best such solution's objective
  // (lowered).  HiGHS hands on solutions that miss the model's rows (4e9
  // off a row of 5e9): a limit counted on them ended without a point.
  const Lowered *counted_model = nullptr;
  const SolveSettings *counted_settings = nullptr;
  // in place of that check, where set (SolveSettings::counts_solution)
  const std::function<bool(const std::vector<double> &)> *counts_solution = nullptr;
  double best_held = kInf;
  std::atomic<int> stop_status{0};
  std::atomic<bool> callback_failed{false};
  size_t pool_size = 0;
  int num_cols = 0;  // solutions of another length (presolved space) are not kept
  std::mutex mutex;  // guards found
  std::mutex log_mutex;
  std::vector<FoundSolution> found;
  // callback events (null: none); figures in the problem's own sense
  EventSink *events = nullptr;
  EventSink *polled = nullptr;  // without events: polled only (HighsRun::poll_during_runs)
  int orig_cols = 0;
  // Solutions the callback proposed are handed to the run at HiGHS's
  // user-solution query: with events, on a model without semi-continuous
  // or semi-integer columns HiGHS holds as such (HiGHS 1.15's check of a
  // user solution reads a row activity it does not have there, and crashes).
  bool offer_solutions = false;
  // the run's model where it has columns written as parts (Lowered::wide):
  // a solution shown outside the run has their values worked out first
  const Lowered *wide = nullptr;
  // the run's model where it has semi columns that a binary writes
  // (Lowered::semi_domains): a solution that leaves one outside its domain
  // is shown to no callback and counts as no incumbent
  const Lowered *semi = nullptr;
  double feas_tol = 1e-6;
  bool lazy_restart = false;  // a candidate was cut off by lazy rows: stop the run
  std::vector<double> cut_off;  // ... the first such candidate
  bool pass_stopped = false;  // the callback ended a multi-objective pass
  int run = 0;                // SolveSettings::run
  std::vector<FoundSolution> accepted;  // incumbents the callback accepted
  size_t proposed_seen = 0;  // accepted proposals offered to HiGHS's user-solution query
  DiveWatch dive;  // the wind-up of the current dive within the time limit
  double dive_cap = std::numeric_limits<double>::infinity();  // ... and its depth (DiveWatch::start)
  RootDive root;   // a dive at the root without progress: the run goes again with restarts
  OpenRoot open_root;  // past the root without a finite bound: the run goes again, its root LP presolved
  // nodes past which a search without a point stops (HighsRun::stop_without_point_after), and whether it did
  double pointless_nodes = std::numeric_limits<double>::infinity();
  bool pointless = false;
  // LP iterations and nodes of the run's earlier pass (RootDive, OpenRoot), for its limits
  std::int64_t lp_before = 0, nodes_before = 0;
  std::int64_t lp_seen = 0;  // the MIP's LP iterations at its last callback
  // HiGHS counts a dive's nodes only once the dive ends (a dive at the root
  // too), and calls back at each of them with its count put: the callbacks
  // since the count last moved stand for the nodes of the dive in progress
  // (WorkLimit; a few at the root are its rounds, so a search may stop a
  // few nodes short of the limit)
  std::int64_t counted_nodes = -1, dive_nodes = 0;
  std::int64_t nodes_so_far(std::int64_t counted) {
    if (counted != counted_nodes) {
      counted_nodes = counted;
      dive_nodes = 0;
    } else {
      ++dive_nodes;
    }
    return counted + dive_nodes;
  }
  // nodes the MIP search pruned without solving their LP (RunOutcome::unproven_prunes)
  std::atomic<int> unproven_prunes{0};
  std::atomic<int> rejected_points{0};  // ... of them, those of a point HiGHS rejected

  // A MIP solution x the lazy rows cut off: the run stops.
  void cut_off_by_lazy_rows(const double *x) {
    if (!lazy_restart) cut_off.assign(x, x + num_cols);
    lazy_restart = true;
  }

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
    // HiGHS's MIP search (HighsSearch::branch) gives up on a node whose
    // integer columns are all fixed when neither simplex nor IPM solves its
    // LP, and prunes it as infeasible: this warning is all it tells of it
    if (log_type == kWarning && std::strstr(message, kUnprovenPrune)) ++unproven_prunes;
    if (log_type == kWarning && std::strstr(message, kRejectedPoint)) ++rejected_points, ++unproven_prunes;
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
    // HiGHS reports, now and then, a "solution" with infinite entries
    if (!std::all_of(x, x + n, [](double v) { return std::isfinite(v); })) return;
    std::lock_guard<std::mutex> lock(mutex);
    for (const FoundSolution &f : found)
      if (std::equal(f.x.begin(), f.x.end(), x)) return;
    auto at = std::upper_bound(found.begin(), found.end(), obj,
                               [](double v, const FoundSolution &f) { return v < f.obj; });
    found.insert(at, FoundSolution{obj, std::vector<double>(x, x + n)});
    if (found.size() > pool_size) found.pop_back();
  }
};

// HiGHS calls this from its own frames: no exception may leave it.  One that
// would (no memory for a log line or a pool solution) stops the run, which
// then counts as failed.
void on_event(int type, const char *message, const HighsCallbackDataOut *out,
              HighsCallbackDataIn *in, void *user) noexcept;

// The HiGHS events a run listens to.
inline constexpr int kRunEvents[] = {kHighsCallbackLogging, kHighsCallbackSimplexInterrupt,
                              kHighsCallbackIpmInterrupt, kHighsCallbackMipInterrupt,
                              kHighsCallbackMipSolution, kHighsCallbackMipImprovingSolution};

}  // namespace vrx::highs_detail
