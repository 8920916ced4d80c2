// One HiGHS instance holding a lowered problem: load, configure, run, read.
// The instance is freed by the destructor on every path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/highs/scaled_equations.hpp"

namespace vrx {

namespace highs_detail {
struct CallbackState;
}  // namespace highs_detail

// A feasible solution met during a MIP search, in lowered terms.
struct FoundSolution {
  double obj = 0.0;  // lowered objective
  std::vector<double> x;
};

// What an LP run offers beyond its solution (read_lp_extras), in HiGHS's
// terms: its columns and rows, the problem's own objective sense.
struct LpExtras {
  // HiGHS's ranging (empty without an optimal basis): costs, the active
  // bound of a nonbasic column or row (basic ones: not used)
  std::vector<double> cost_dn, cost_up, bound_dn, bound_up, row_dn, row_up;
  double kappa = std::numeric_limits<double>::quiet_NaN();  // of the basis
  std::uint64_t kappa_run = 0;  // not 0: kappa left for warm_kappa
  // InfUnbdInfo: row multipliers y with y'Ax >= proof for every x the rows
  // admit and y'Ax < proof for every x within the bounds (max |y| = 1)
  std::vector<double> farkas;
  double proof = std::numeric_limits<double>::quiet_NaN();
  // InfUnbdInfo: an improving ray of an unbounded LP (max |d| = 1)
  std::vector<double> ray;
};

// What one run produced, in lowered (minimizing) terms.
struct RunOutcome {
  int model_status = 0;  // HiGHS model status
  int stop_status = 0;   // our status when we stopped the run ourselves, else 0
  bool pointless = false;  // ... at the node cap without a point (stop_without_point_after)
  bool run_failed = false;
  bool callback_failed = false;  // out of memory inside the event callback
  bool has_primal = false, has_dual = false, has_basis = false;
  // empty when HiGHS holds no values at all (no solution, no basis)
  std::vector<double> col_value, col_dual, row_value, row_dual;
  std::vector<int> col_basis, row_basis;  // HiGHS basis statuses
  double obj = 0.0, bound = 0.0;
  double iterations = 0.0, nodes = 0.0;
  int bar_iterations = 0;
  // a barrier run's point before crossover (Method 2 on an LP)
  std::vector<double> barx;
  LpExtras extras;  // filled by read_lp_extras
  std::vector<FoundSolution> found;  // MIP solutions, best first
  // with a callback: stopped because a candidate violated lazy rows, and
  // the incumbents the callback accepted (lowered terms, in order)
  bool lazy_restart = false;
  std::vector<double> cut_off;  // ... the candidate the lazy rows cut off first
  bool pass_stopped = false;  // a multi-objective pass ended by the callback
  // Nodes HiGHS's MIP search pruned as infeasible because no LP solver
  // solved them (its warning "Failed to solve node with all integer columns
  // fixed") or after rejecting the whole point of its LP (its warning
  // "untransformed violations"): the run's bound, an OPTIMAL or INFEASIBLE
  // claim and a search that found nothing are then unproven.  MIP runs log
  // for this reason.
  int unproven_prunes = 0;
  int rejected_points = 0;  // ... of them, those after a rejected point
  std::vector<FoundSolution> accepted;
  // What HiGHS said of a failure: its first error line, else its first
  // warning, else its QP solver's verdict; empty when it said none of these.
  std::string highs_said;
};

// A run that follows `before` within one solve (the answer check's second
// run, a search again below the cutoff, a settling run): s's IterationLimit,
// NodeLimit and WorkLimit count over both (limits_left); run takes what is
// left.  Where a limit is used up, false, and `before` becomes the outcome
// of a stop at that limit: its point stands, its claim, bound and duals go.
bool limits_after(const SolveSettings &s, RunOutcome &before, bool mip, SolveSettings &run);

// Whether a MIP run's stop rests on the solutions it finds (SolutionLimit,
// BestObjStop): its callback counts only those that hold the model it
// loaded (check_point), whose bounds and column types must then stay
// (Lowered::release_loaded is not for such a solve).
inline bool stops_on_solutions(const SolveSettings &s) {
  return s.SolutionLimit < kUnlimitedSolutions || !is_infinite(s.BestObjStop);
}

// HiGHS's MIP search (1.15) keeps its integer columns' values in 32-bit
// integers where it fixes them by reduced cost at a root, walking the values
// between a column's bounds there without reading its clock: a bound beyond
// those integers (2^30 and more counts as beyond, as HiGHS takes differences
// of such values too) stalls a search for minutes.
inline constexpr double kHighsIntegerReach = 1073741824.0;  // 2^30
inline bool beyond_highs_integers(double bound) { return !(bound < kHighsIntegerReach && bound > -kHighsIntegerReach); }
// The least bound or difference of bounds past which HiGHS's walk over an
// integer column's values at a root leaves 32-bit integers: it casts the
// bounds to them and walks up to 1024 steps of a size it works out from
// their difference, in 32-bit integers too (a column in [0, 2^31 - 1]
// loops; one in [0, 2e9] does not).  A column open on a side whose rows
// may give it a bound this far is written as parts (wide_integers.hpp).
inline constexpr double kHighsIntegerWalk = 2143289344.0;  // 2^31 - 2^22
// HiGHS refuses a matrix entry of this size or more (large_matrix_value).
inline constexpr double kHighsLargestEntry = 1e15;

// The HiGHS options a run sets.
enum class HighsOpt : int {
  OutputFlag,
  LogToConsole,
  TimeLimit,
  PrimalFeasibilityTolerance,
  DualFeasibilityTolerance,
  MipFeasibilityTolerance,
  MipRelGap,
  MipAbsGap,
  RandomSeed,
  Threads,
  SimplexIterationLimit,
  QpIterationLimit,
  IpmIterationLimit,
  MipMaxNodes,
  Presolve,
  Solver,
  SimplexStrategy,
  RunCrossover,
  UserObjectiveScale,
  DualEdgeWeight,
  PrimalEdgeWeight,
  SimplexScaleStrategy,
  DualCostPerturbation,
  PrimalBoundPerturbation,
  IpmOptimalityTolerance,
  MipHeuristicEffort,
  MipRunRins,
  MipDetectSymmetry,
  MipCutsAtNodes,
  MipMaxImprovingSols,
  MipLoggingInterval,
  FactorPivotThreshold,
  MipMaxStartNodes,
  MipLpSolver,
  MipFeasibilityJump,
  MipAllowRestart,
  PresolveRuleOff,
  PresolveMaxFillin,
  SimplexDualizeStrategy,
  IpxDualizeStrategy,
  MipRootPresolveOnly,
  SmallMatrixValue,
  MipRunRens,
  MipRunRootReducedCost,
  Count_
};

// The options an instance holds apart from HiGHS's defaults, as the runs
// set them.  An instance kept between runs keeps its options, so a run
// sends only the values that differ from what the instance holds (each
// send is a search of HiGHS's option table by name).
class HighsOptions {
 public:
  // Gives the instance `v` unless it holds it already; false when HiGHS
  // refuses the value (the instance then keeps its own).  Integer and
  // switch options take whole numbers.
  bool set(void *highs, HighsOpt o, double v);
  // `v` is a text that lives as long as the program (a literal).
  bool set(void *highs, HighsOpt o, const char *v);
  // Puts HiGHS's default back where a run set another value.
  bool reset(void *highs, HighsOpt o);
  // Everything at HiGHS's defaults again (a fresh or reset instance).
  void clear() { state_.fill(kDefault); }

 private:
  static constexpr int kCount = static_cast<int>(HighsOpt::Count_);
  // kHeld: the instance holds num_/text_; kUnknown: HiGHS refused a value,
  // so the next set or reset sends whatever the record says.
  enum State : unsigned char { kDefault, kHeld, kUnknown };
  std::array<State, kCount> state_{};
  std::array<double, kCount> num_{};
  std::array<const char *, kCount> text_{};
};

// A model's own kept instance (solve/warm.hpp): the instance with the model
// it last held and its basis, and the record of its options.  Never shared:
// only the model's solves use it, one at a time (the solve's claim on the
// model).  A slot's instance is taken and given back under one lock of all
// slots.
struct WarmSlot {
  void *highs = nullptr;
  std::uint64_t run = 0;  // the last run on this slot (unique among all slots)
  HighsOptions options;
  WarmSlot() = default;
  WarmSlot(const WarmSlot &) = delete;
  WarmSlot &operator=(const WarmSlot &) = delete;
  ~WarmSlot();
};

class HighsRun {
 public:
  HighsRun();  // a fresh instance, freed at the end
  // A run that takes and gives back the idle instance kept between runs
  // (Threads is the run's setting; any value shares the instance).
  explicit HighsRun(int threads);
  // A run on the instance kept in `slot` (else on a new one); the instance
  // goes back to the slot at the end, with its model and basis.  A null
  // slot: as HighsRun(threads).
  HighsRun(int threads, WarmSlot *slot);
  ~HighsRun();
  HighsRun(const HighsRun &) = delete;
  HighsRun &operator=(const HighsRun &) = delete;

  // With `changes`, an instance from a slot that holds a problem (no
  // Hessian, no capped column) is handed only what differs -- columns or
  // rows removed, values, coefficients and types changed, columns and rows
  // appended -- and keeps its basis (a MIP its incumbent, as the start);
  // otherwise, or when HiGHS refuses a change, the whole problem goes over,
  // an LP with the basis the instance held where the shapes allow.
  EngineError load(const Lowered &m, bool changes = false);
  // Dives of this instance's runs go as deep as they go: a search whose
  // problem was moved to hold its values small (solve/check/centred_rows.hpp)
  // dives deep and ends.  Until the next load.
  void let_dives_run() { dive_cap_ = std::numeric_limits<double>::infinity(); }
  // A MIP run of this instance that has met no point by `nodes` nodes stops
  // (RunOutcome::pointless, status INTERRUPTED); infinite: never.
  void stop_without_point_after(double nodes) { pointless_nodes_ = nodes; }
  // Whether the last load handed over changes only.
  bool loaded_changes() const { return changes_only_; }
  // Row entries of the last load too small for HiGHS to keep
  // (solve/highs/tiny_terms.hpp): moved into their rows' sides, and left
  // for HiGHS to drop (their columns open on a side).
  int tiny_moved() const { return tiny_moved_; }
  // The outer approximation's MIP masters: HiGHS's default floor of 1e-9
  // on matrix entries for the loads of this run whatever the model holds
  // (HiGHS's MIP presolve reads its coefficients' integrality to that
  // floor, and at 1e-12 a master's search of far-out cone cuts did not
  // close); entries below it move into their rows' sides.  Cuts keep no
  // term below 1e-8 (cut_terms.hpp).  Before load.
  void use_default_entry_floor() { default_floor_ = true; }
  int tiny_kept() const { return tiny_kept_; }
  // Options from the settings; time_left is what remains of TimeLimit.
  EngineError configure(const SolveSettings &s, const Lowered &m, double time_left);
  void set_start(const std::vector<double> &values);
  // HiGHS's MIP tolerance at IntFeasTol's own value, for a run whose answer
  // the answer check settles with whole integers (solve/check/integral.hpp);
  // configure gives it the smaller of IntFeasTol and FeasibilityTol.
  void use_int_feas_tol(const SolveSettings &s);
  // Puts HiGHS's own default feasibility tolerances in place of the mapped
  // ones; false when they are the same already.
  bool use_default_tolerances();  // original columns; undefined skipped
  // The next run without HiGHS's feasibility jump heuristic (configure
  // sets it again for the runs after).
  void without_feasibility_jump();
  // Objective changes and extra rows between runs (multiple objectives).
  void set_objective(const Lowered &m);
  // Drops the solution and basis HiGHS holds: the next run starts afresh.
  void forget_solution();
  // Every cost zero (the objective's offset stays) for a feasibility run;
  // gives the costs HiGHS held, for put_costs to restore.
  std::vector<double> clear_objective();
  void put_costs(const std::vector<double> &cost);
  // A row in the lowered problem's columns; a column written as parts
  // (Lowered::wide) gets its parts in its place.  A row with an entry of
  // kHighsLargestEntry or more (such a column's coefficient times the
  // parts' weight: a Cutoff row, a level's row, a callback's cut) goes
  // over scaled by the power of two that brings its largest entry below
  // that, its sides alike: the same row, exactly.  HiGHS's status of the
  // call (kHighsStatus*): a warning where it holds the row without entries
  // it dropped (below its least small_matrix_value), an error where the row
  // was refused (row_refused says why).
  int add_row(double lo, double up, const std::vector<int> &idx, const std::vector<double> &val);
  // Why the last row refused was refused: an entry HiGHS takes that the
  // scaling would bring to its least (1e-12) or below, or HiGHS's words.
  const std::string &row_refused() const { return row_refused_; }
  // How many of a callback's lazy rows and cuts (EventSink's, the first so
  // many of each) the instance holds: those of the model loaded
  // (Lowered::lazy_held) and those run_with_callback_rows added since.
  struct CallbackRows {
    std::size_t lazy = 0, cuts = 0;
  };
  CallbackRows callback_rows() const { return callback_rows_; }
  void hold_callback_rows(CallbackRows held) { callback_rows_ = held; }
  // Rows in one call: row k is index/value[start[k] .. start[k+1]), each
  // held as add_row holds it.  The worst of HiGHS's statuses.
  int add_rows(const std::vector<double> &lo, const std::vector<double> &up, const std::vector<int> &start,
               const std::vector<int> &index, const std::vector<double> &value);
  // An improving direction of an unbounded LP: the one the last run showed
  // itself (run_barrier), else HiGHS's, which HiGHS may find by a primal
  // simplex run with presolve off.  highs_readback.cpp
  bool primal_ray(int num_cols, std::vector<double> &ray);
  // Row multipliers proving an LP infeasible, when HiGHS has them (it may
  // find them by a dual simplex run without the objective, presolve off).
  // highs_readback.cpp
  bool dual_ray(std::vector<double> &ray);
  // The model HiGHS holds, in lowered (minimizing) terms: columns, rows,
  // Hessian and integrality as handed over, helper rows and cuts included.
  // False when HiGHS holds none.  highs_readback.cpp
  bool read_model(int sense, Lowered &out);
  // Whether the rows loaded hold a term or side beyond what HiGHS's
  // presolve resolves (its runs go with presolve off).
  bool rows_beyond_presolve() const { return !presolve_resolves(row_size_); }
  // Whether its runs go with presolve off: rows beyond what presolve
  // resolves, or an equation HiGHS's presolve would scale to whole terms
  // of 2^30 or more (integral_reach).
  bool presolve_held_off() const { return rows_beyond_presolve() || beyond_highs_integers(integral_reach()); }
  // The same with the rows of `own` (the arrays the library built and
  // loaded, which the answer checks measure against) in place of the first
  // rows HiGHS holds: HiGHS holds its own copy of them, rows with entries
  // too small for it relaxed (solve/highs/tiny_terms.hpp).  Rows added
  // since (lazy rows, cuts) are read back.  highs_readback.cpp
  bool read_model(const Lowered &own, Lowered &out);
  // New bounds of the listed columns (cut loops fixing integer columns).
  void set_col_bounds(const std::vector<int> &idx, const std::vector<double> &lo,
                      const std::vector<double> &up);
  RunOutcome run(const Lowered &m, const SolveSettings &s, const LogFn &log,
                 const std::atomic<bool> *terminate);
  // What an LP run that ended with a basis or a certificate offers beyond
  // its solution: the basis condition estimate, with `ranging` HiGHS's
  // sensitivity ranges and, with InfUnbdInfo, the certificates (a ray
  // built by an LP within time_left, what the run left of the limits and
  // terminate where HiGHS's fails; solve/lp_extras.cpp).  Lowered terms.  A run on a model's kept
  // instance leaves the estimate to its first read (warm_kappa): the
  // instance keeps the basis.
  void read_lp_extras(const SolveSettings &s, RunOutcome &o, bool ranging, double time_left = kInfinity,
                      const std::atomic<bool> *terminate = nullptr);
  // A starting basis in HiGHS's statuses; false when HiGHS refuses it.
  bool set_basis(const std::vector<int> &cols, const std::vector<int> &rows);
  // A primal point (and row duals, when not empty) to start from, from
  // which HiGHS builds its basis, in place of any basis the instance
  // holds; false when HiGHS refuses it.
  bool set_point(const std::vector<double> &x, const std::vector<double> &row_dual);
  // The callback of a run that raises it no events (the root relaxation
  // before a search): polled at HiGHS's steps all the same, so that it may
  // terminate the solve while such a run goes on.
  void poll_during_runs(EventSink *events) { polled_ = events; }

 private:
  // Hands HiGHS what differs between the problem it holds and m; false
  // (nothing or part handed over) when m cannot be reached by changes (more
  // coefficients added or removed than moving HiGHS's entries is worth, or
  // columns and rows removed both) or HiGHS refuses a change.
  // solve/highs/warm.cpp
  bool load_changes(const Lowered &m);

  // The end of a barrier run of an LP: `status` not 0 where the library
  // decided it (HiGHS then holds no status of its own), and the barrier's
  // iterations where a run after it took HiGHS's count.
  struct BarrierEnd {
    int status = 0;
    int ipm_iterations = 0;
  };
  // The barrier run (barrier_point_), its crossover, and what decides an
  // LP the barrier leaves without an answer.  solve/highs/barrier_run.cpp
  BarrierEnd run_barrier(int n, const SolveSettings &s, const std::atomic<bool> *terminate,
                         highs_detail::CallbackState &st, RunOutcome &out);
  BarrierEnd decide_by_simplex(highs_detail::CallbackState &st, BarrierEnd end, RunOutcome &out);
  // Whether a run that may have gone by IPX on the LP's dual ended with no
  // answer; the run again on the LP itself.
  bool dual_ipx_unsettled(bool failed, const highs_detail::CallbackState &st) const;
  void again_on_the_lp(RunOutcome &out);
  // The largest row side or term (a coefficient times its column's largest
  // finite bound) HiGHS holds, with each column's largest coefficient and
  // finite bound so far (bounds only widen it); runs go with presolve off
  // where HiGHS's presolve cannot resolve rows of that size
  // (solve/highs/presolve_rules.hpp).  highs_load.cpp
  void measure_rows(const Lowered &m);
  // add_row with the terms as given (the parts already in place).
  int add_row_as_is(double lo, double up, const std::vector<int> &idx, const std::vector<double> &val);
  void measure_row(double lo, double up, const int *idx, const double *val, std::size_t n);
  void presolve_within_precision(const SolveSettings &s, const LogFn &log);
  double row_size_ = 0.0;
  std::vector<double> col_coef_, col_bound_;
  // The equations of the rows HiGHS holds whose presolve would make a
  // continuous column an integer one (scaled_equations.cpp).
  ScaledEquations scaled_;
  // A row added after the load, for scaled_.
  void keep_if_scaled(double lo, double up, const int *idx, const double *val, std::size_t count);
  // The largest side or term (a coefficient times its column's largest
  // finite bound so far) of such an equation, scaled.
  double integral_reach() const { return scaled_.reach(col_bound_); }

  void *highs_;
  bool keep_;
  WarmSlot *slot_ = nullptr;
  std::uint64_t run_id_ = 0;  // with a slot: this run's number (WarmSlot::run)
  bool changes_only_ = false;
  int tiny_moved_ = 0, tiny_kept_ = 0;
  std::string row_refused_;
  bool default_floor_ = false;  // use_default_entry_floor
  // The floor on matrix entries the instance holds (small_matrix_value):
  // HiGHS's default unless the model's entries need a lower one
  // (entry_floor in solve/highs/highs_owner.hpp); rows added later lower it
  // as they need.
  double entry_floor_ = 0.0;
  void fit_entry_floor(const double *values, std::size_t n);
  // a barrier run of an LP: HiGHS stops before crossover, the run keeps
  // the barrier's point and then runs crossover itself when asked
  bool barrier_point_ = false, crossover_after_ = false;
  // an improving ray the last run showed without HiGHS (run_barrier)
  std::vector<double> shown_ray_;
  // an LP whose interior point run goes on its dual (PreDual 1, a Method
  // that may run IPX): a run that ends unsettled goes again on the LP itself
  bool ipx_dual_ = false;
  double biggest_cost_ = 0.0;  // largest |cost| loaded (ObjScale < 0)
  // a MIP loaded with a continuous column free below, or a bound opened to
  // minus infinity since: runs go without the feasibility jump heuristic
  bool free_continuous_ = false;
  // a MIP loaded with an integer column that its rows may carry beyond
  // what HiGHS's 32-bit integers hold: runs go without the heuristics that
  // solve sub-MIPs (highs_load.cpp, wide_integers)
  bool wide_integers_ = false;
  // the depth of a dive taken for one without end (endless_dive_cap in
  // highs_load.cpp; infinite: none)
  double dive_cap_ = std::numeric_limits<double>::infinity();
  double pointless_nodes_ = std::numeric_limits<double>::infinity();  // stop_without_point_after
  // the model loaded has lambda weights (Lowered::lambda_weights); a model
  // read back from this instance has them too
  bool lambda_weights_ = false;
  // a continuous model loaded with a column open below whose upper bound
  // is positive and finite (highs_load.cpp, open_below_with_positive_upper)
  bool duplicates_print_ = false;
  CallbackRows callback_rows_;  // callback_rows
  // the columns of the model loaded written as parts (Lowered::wide): rows
  // added later name the columns themselves, and get the parts in their place
  std::vector<Lowered::WideSplit> wide_;
  HighsOptions options_;  // what highs_ holds
  EventSink *polled_ = nullptr;  // poll_during_runs
};

// The estimate of the 1-norm condition number of the basis the instance
// holds after an optimal LP run; NaN when it cannot be had.
// solve/lp_extras.cpp
double basis_kappa(void *highs);

#ifdef VIVAZADE_TESTING
// Test hook (testing/velrix_test.h): the next `runs` HiGHS runs end with an
// unknown outcome and no solution, as numerical trouble would leave them.
void force_unknown_outcomes(int runs);
// Test hook: the HiGHS run after the next `skip` ends with an unknown
// outcome and no solution (-1: none).
void force_unknown_later(int skip);
// Test hook: while on, each run records the values of the HiGHS options the
// runs set as HiGHS holds them after the run, as "name=value" lines.
void record_run_options(bool on);
std::string recorded_run_options();
// Test hook: the next `asks` calls of dual_ray find no ray.
void force_no_dual_rays(int asks);
// Test hook: the next `runs` optimal MIP runs report a bound 1 + |objective|
// below their objective (lowered terms), which their incumbent contradicts.
void force_contradicting_bounds(int runs);
// Benchmark hook: while on, runs leave their dives unwatched (no stop
// before the time limit for the wind-up's sake; solve/highs/dive_watch.hpp).
void leave_dives_unwatched(bool on);
// Test hook: the next `loads` loads on a kept instance hand over the whole
// problem (solve/highs/warm.cpp).
void force_whole_loads(int loads);
// Test hook: how many basis condition estimates (basis_kappa) were worked
// out so far.
long kappa_estimates();
// Test hook: how many times an instance was made sure to hold a factor of
// its basis (basis_ready) for an estimate or ranging.
long basis_preparations();
#endif

}  // namespace vrx
