// Callback events of a solve: what the engine reports while it runs, handed
// to an EventSink (optimize/callbacks/cb_hub.hpp delivers them to the user's callback).
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vrx {

// One event: its where code and the items it serves, by what code.  Items
// are held by their serial (what code minus 1000 * where); an item not set
// is not served.  The array items (solution, relaxation) are in the user's
// column order and hold the problem's own columns only.
struct Event {
  static constexpr int kItems = 10;
  int where = 0;
  double value[kItems] = {};
  unsigned has = 0;  // bit k: value[k] is served
  std::string text;            // MSG_STRING
  std::vector<double> array;   // MIPSOL_SOL, MIPNODE_REL, MULTIOBJ_SOL
  // The solve's work so far in steps (kWorkSteps, solve/problem.hpp), as
  // its Work attribute counts it, where the event's run knows it; -1 where
  // it does not: WORK then reads what the last event that knew it said.
  long long work_steps = -1;

  explicit Event(int w) : where(w) {}
  Event &set(int what, double v) {
    const int k = what - 1000 * where;
    value[k] = v;
    has |= 1u << k;
    return *this;
  }
};

// Where codes the engine raises.
enum Where { kWherePolling = 0, kWhereSimplex = 2, kWhereMip = 3, kWhereMipSol = 4, kWhereMipNode = 5,
             kWhereMessage = 6, kWhereBarrier = 7, kWhereMultiObj = 8, kWhereIIS = 9 };

// A row a callback adds (lazy constraint or cut), over the problem's own
// columns; sense '<', '>' or '='.
struct ExtraRow {
  std::vector<int> idx;
  std::vector<double> val;
  char sense = '<';
  double rhs = 0.0;
  // Whether x (the problem's own columns first) violates it beyond tol.
  bool violated_by(const double *x, double tol) const {
    double a = 0.0;
    for (size_t k = 0; k < idx.size(); ++k) a += val[k] * x[idx[k]];
    if (sense == '<') return a > rhs + tol;
    if (sense == '>') return a < rhs - tol;
    return std::fabs(a - rhs) > tol;
  }
};

// Receives the events of a solve.  raise may be called on any thread; it
// returns once the event was delivered or queued for the calling thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void raise(Event &e) = 0;
  // POLLING from the solve's own steps: on the calling thread when one is
  // due (always when `now`, else once kPollEvery has passed since the last
  // one); nothing on other threads.
  virtual void poll(bool now) { (void)now; }
  static constexpr double kPollEvery = 0.1;  // seconds

  // Rows the callback added: lazy constraints bind every solution, cuts
  // tighten the root.  Added on the calling thread while an event is
  // delivered and read by the engine's threads, under rows_mu.
  void add_row(bool is_lazy, ExtraRow row) {
    std::lock_guard<std::mutex> hold(rows_mu_);
    (is_lazy ? lazy_ : cuts_).push_back(std::move(row));
  }
  size_t lazy_count() const {
    std::lock_guard<std::mutex> hold(rows_mu_);
    return lazy_.size();
  }
  size_t cuts_count() const {
    std::lock_guard<std::mutex> hold(rows_mu_);
    return cuts_.size();
  }
  // Copies of the rows from position `from` on.
  std::vector<ExtraRow> lazy_from(size_t from) const {
    std::lock_guard<std::mutex> hold(rows_mu_);
    return from < lazy_.size() ? std::vector<ExtraRow>(lazy_.begin() + from, lazy_.end())
                               : std::vector<ExtraRow>();
  }
  std::vector<ExtraRow> cuts_from(size_t from) const {
    std::lock_guard<std::mutex> hold(rows_mu_);
    return from < cuts_.size() ? std::vector<ExtraRow>(cuts_.begin() + from, cuts_.end())
                               : std::vector<ExtraRow>();
  }
  // The root's cut rounds end: set on the calling thread by the callback,
  // read by the runs (a concurrent solve's on its workers); it ends the
  // cut rounds of every run of the solve.
  std::atomic<bool> proceed{false};
  // Multi-objective solves.  The engine opens the solve with its objectives
  // and each pass with the objectives it optimizes; the callback may ask to
  // end a pass while it runs, or before it starts.  Each run of a solve
  // (SolveSettings::run: a concurrent solve has several, each on a thread
  // of its own) keeps a state of its own.  The callback follows the first
  // run (kFollowedRun, the one whose log is shown): only its passes are
  // reported, so the passes and answers it sees are one run's.  A request
  // to end an objective's pass goes to every run, those that have not
  // reached their passes yet included (they hear it as they begin), so
  // whichever run decides the solve has heard it.
  static constexpr int kFollowedRun = 0;
  void begin_multiobj(int run, std::vector<int> objectives) {
    std::lock_guard<std::mutex> hold(mo_mu_);
    MultiObjRun &r = mo_runs_[run];
    r.objectives = std::move(objectives);
    r.stop_objectives.clear();
    for (int k : asked_stops_)
      if (std::find(r.objectives.begin(), r.objectives.end(), k) != r.objectives.end())
        r.stop_objectives.push_back(k);
    r.pass_objectives.clear();
    r.stop_pass = false;
    r.passes_done = r.passes_solved = 0;
  }
  void end_multiobj(int run) {
    std::lock_guard<std::mutex> hold(mo_mu_);
    mo_runs_.erase(run);
  }
  void begin_pass(int run, const std::vector<int> &members) {
    std::lock_guard<std::mutex> hold(mo_mu_);
    MultiObjRun &r = mo_runs_[run];
    r.pass_objectives = members;
    r.stop_pass = false;
    for (int k : members)
      if (std::find(r.stop_objectives.begin(), r.stop_objectives.end(), k) != r.stop_objectives.end())
        r.stop_pass = true;
  }
  // A pass ends with its answer: x (n columns), or null where it has none.
  // A pass with an answer is reported once, at its end: MULTIOBJ with the
  // passes done so far and that answer.  A pass without one ends the solve
  // and is not reported.
  void end_pass(int run, const double *x, size_t n) {
    int done = 0, solved = 0;
    {
      std::lock_guard<std::mutex> hold(mo_mu_);
      MultiObjRun &r = mo_runs_[run];
      r.pass_objectives.clear();
      r.stop_pass = false;
      ++r.passes_done;
      if (x) ++r.passes_solved;
      done = r.passes_done;
      solved = r.passes_solved;
    }
    if (!x || run != kFollowedRun) return;
    Event e(kWhereMultiObj);
    e.set(8001, static_cast<double>(done)).set(8002, solved);
    e.array.assign(x, x + n);
    raise(e);  // without the lock: the callback may ask to end a pass
  }
  // Whether the callback ended the pass `run` is in.
  bool pass_stopped(int run) const {
    std::lock_guard<std::mutex> hold(mo_mu_);
    const auto it = mo_runs_.find(run);
    return it != mo_runs_.end() && it->second.stop_pass;
  }
  enum class StopPass { kDone, kNotRunning, kUnknownObjective };
  // The callback's request to end objective `k`'s pass, in every run that
  // solves with several objectives: the running one now, a later one as
  // soon as it starts; a finished one needs nothing.  A run of the solve
  // that has not begun its passes yet ends k's pass when it gets there.
  // Refused when no run solves with several objectives, or none has
  // objective k.
  StopPass request_stop(int k) {
    std::lock_guard<std::mutex> hold(mo_mu_);
    StopPass answer = StopPass::kNotRunning;
    for (auto &[run, r] : mo_runs_) {
      if (std::find(r.objectives.begin(), r.objectives.end(), k) == r.objectives.end()) {
        if (answer == StopPass::kNotRunning) answer = StopPass::kUnknownObjective;
        continue;
      }
      answer = StopPass::kDone;
      if (std::find(r.pass_objectives.begin(), r.pass_objectives.end(), k) != r.pass_objectives.end())
        r.stop_pass = true;
      else
        r.stop_objectives.push_back(k);
    }
    if (answer == StopPass::kDone) asked_stops_.push_back(k);
    return answer;
  }
  // The user's columns: every model a solve runs holds them first, in their
  // order (the lowering, the 2-norm loop's relaxations and the outer
  // approximation append their own columns after them), so a point of any of
  // those models is shown to the callback, and a point the callback gives is
  // read, as its first num_vars entries.
  int num_vars = 0;
  // A point of the run's model as the callback sees it: cut to the user's
  // columns; one that lacks some of them is not shown.
  void to_user_columns(Event &e) const {
    const size_t n = num_vars > 0 ? static_cast<size_t>(num_vars) : 0;
    if (e.array.size() > n)
      e.array.resize(n);
    else if (e.array.size() < n)
      e.array.clear();
  }
  // Solutions the callback proposed and the library accepted: lowered
  // objective and the problem's own columns.  Added on the calling thread,
  // read by the runs (a concurrent solve's on its workers) under prop_mu.
  struct Proposed {
    double lowered;
    std::vector<double> x;
  };
  void add_proposed(Proposed p) {
    std::lock_guard<std::mutex> hold(prop_mu_);
    proposed_.push_back(std::move(p));
  }
  size_t proposed_count() const {
    std::lock_guard<std::mutex> hold(prop_mu_);
    return proposed_.size();
  }
  std::vector<Proposed> proposed_from(size_t from) const {
    std::lock_guard<std::mutex> hold(prop_mu_);
    return from < proposed_.size() ? std::vector<Proposed>(proposed_.begin() + from, proposed_.end())
                                   : std::vector<Proposed>();
  }
  // Incumbents across the runs of one solve (lowered terms); the runs of a
  // concurrent solve share them.
  std::atomic<int> solutions{0};
  std::atomic<double> best_lowered{std::numeric_limits<double>::infinity()};
  // A new incumbent of any run: counted, and the best kept (runs that find
  // theirs at once leave the better one).
  void record_incumbent(double lowered) {
    double best = best_lowered.load();
    while (lowered < best && !best_lowered.compare_exchange_weak(best, lowered)) {
    }
    ++solutions;
  }

  // Multi-scenario solves: the scenarios not finished yet, reported with
  // every MIP event (0 for a model without scenarios).  Each scenario's
  // search starts afresh: no incumbent, no rows or proposed solutions of
  // the runs before (they were made for another scenario's bounds).
  std::atomic<int> open_scenarios{0};
  void begin_scenario(int open) {
    open_scenarios = open;
    {
      std::lock_guard<std::mutex> hold(mo_mu_);
      asked_stops_.clear();  // asked of another scenario's passes
    }
    solutions = 0;
    best_lowered = std::numeric_limits<double>::infinity();
    proceed = false;
    std::lock_guard<std::mutex> hold_rows(rows_mu_);
    std::lock_guard<std::mutex> hold_prop(prop_mu_);
    lazy_.clear();
    cuts_.clear();
    proposed_.clear();
  }

  // Whether x violates a lazy row from position `from` on.
  bool lazy_violated(const double *x, double tol, size_t from = 0) const {
    std::lock_guard<std::mutex> hold(rows_mu_);
    for (size_t r = from; r < lazy_.size(); ++r)
      if (lazy_[r].violated_by(x, tol)) return true;
    return false;
  }

  // The value reported while there is no solution yet: +1e100 minimising,
  // -1e100 maximising (sense 1 or -1).
  static double no_solution(int sense) { return sense == 1 ? 1e100 : -1e100; }
  // Infinite figures are reported as +-1e100.
  static double finite(double v) { return v >= 1e100 ? 1e100 : v <= -1e100 ? -1e100 : v; }

 private:
  struct MultiObjRun {
    std::vector<int> objectives, pass_objectives, stop_objectives;
    bool stop_pass = false;
    int passes_done = 0, passes_solved = 0;
  };
  mutable std::mutex mo_mu_;
  std::map<int, MultiObjRun> mo_runs_;  // by run, while it solves with several objectives
  std::vector<int> asked_stops_;         // objectives whose pass the callback ended, for runs yet to begin
  mutable std::mutex rows_mu_, prop_mu_;
  std::vector<ExtraRow> lazy_, cuts_;
  std::vector<Proposed> proposed_;
};

}  // namespace vrx
