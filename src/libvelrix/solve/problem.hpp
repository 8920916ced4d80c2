// The solve engine's view of a problem, its settings and its result.
//
// Plain arrays only: the model store fills a SolveProblem from its own data
// (copying its arrays, since the store keeps them), calls vrx::solve and copies the
// SolveResult into its attributes.  Nothing here knows about handles,
// environments or the store's update cycle.
//
// Conventions
//   - Infinite values: any value with magnitude >= 1e100, or IEEE infinity.
//   - Column types: 'C' continuous, 'B' binary, 'I' integer,
//     'S' semi-continuous (0 or within [lb, ub]), 'N' semi-integer.
//   - Rows: sense '<', '>' or '='.  A two-sided row is a '<' row with its
//     lower side in rlo: rlo[i] <= row i <= rhs[i].
//   - Objective: sense * (objcon + obj.x + sum q_v * x_i * x_j + pwl terms)
//     is minimized (sense 1 minimize, -1 maximize).
//   - Undefined values (MIP starts, hints): NaN or >= 1e101 (VRX.UNDEFINED).
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "solve/highs/presolve_rules.hpp"

namespace vrx {

// Values of the model attribute Status.
enum SolveStatus : int {
  kStatusLoaded = 1,
  kStatusOptimal = 2,
  kStatusInfeasible = 3,
  kStatusInfOrUnbd = 4,
  kStatusUnbounded = 5,
  kStatusCutoff = 6,
  kStatusIterationLimit = 7,
  kStatusNodeLimit = 8,
  kStatusTimeLimit = 9,
  kStatusSolutionLimit = 10,
  kStatusInterrupted = 11,
  kStatusNumeric = 12,
  kStatusSuboptimal = 13,
  kStatusInProgress = 14,
  kStatusUserObjLimit = 15,
  kStatusWorkLimit = 16,
  kStatusMemLimit = 17,
};

// Basis codes of VBasis / CBasis.
enum BasisCode : int {
  kBasic = 0,
  kNonbasicLower = -1,
  kNonbasicUpper = -2,
  kSuperbasic = -3,
};

inline constexpr double kInfinity = 1e100;   // VRX.INFINITY
inline constexpr double kUndefined = 1e101;  // VRX.UNDEFINED
// Doubles hold every whole number below this in size.
inline constexpr double kExactWholes = 0x1p53;

inline bool is_infinite(double v) { return v >= kInfinity || v <= -kInfinity; }
inline bool is_undefined(double v) { return v != v || v >= kUndefined; }

// The noise of a side or bound written with decimal arithmetic, relative
// to its size: 16 units in its last place (0.57 * 100 is 56.99999999999999
// and 0.57 * 100 * 3e8 misses 1.71e10 by 2e-6, each one unit).
inline constexpr double kSideNoise = 0x1p-48;

// v, or the whole number nearest it where v is within its noise of it: a
// side or bound of whole columns that decimal arithmetic put off a whole
// number counts as that number.  A whole v stays.
inline double noise_to_whole(double v) {
  const double w = std::round(v);
  return std::fabs(v - w) <= kSideNoise * std::fabs(v) ? w : v;
}

// The bounds of an integer column rounded inward (ceil lo, floor up), a bound
// within tol of an integer (or within its noise, noise_to_whole) taken as
// that integer; infinite bounds (either form) stay.  The result may cross:
// then no integer lies within the bounds.
inline void round_inward(double &lo, double &up, double tol) {
  if (lo > -kInfinity && lo < kInfinity) lo = std::ceil(noise_to_whole(lo) - tol);
  if (up > -kInfinity && up < kInfinity) up = std::floor(noise_to_whole(up) + tol);
}

// The findings of the objective's convexity test (SolveProblem::qtest).
struct QTest {
  std::mutex mu;               // held while the test runs or is read
  bool done = false;           // the test ran (or its findings were kept)
  bool convex = false;         // and Q passed it
  double shift = 0.0;          // with its Hessian's diagonal raised this much (PSDTol)
  std::vector<char> definite;  // per column: in a block found definite
};

struct SolveSOS {
  int type = 1;                 // 1 or 2
  std::vector<int> index;       // member columns
  std::vector<double> weight;   // order of the members (SOS2 adjacency)
};

// Piecewise-linear objective term f(x_col) given by breakpoints; x values
// non-decreasing (equal neighbours make a jump).  Outside the first and last
// breakpoint f continues with the slope of the first and last segment.  It
// replaces the column's linear objective coefficient.
struct SolvePWL {
  int col = -1;
  std::vector<double> x, y;
};

// One objective of a multi-objective model (ObjN..., linear only).
struct SolveObjective {
  std::vector<int> index;
  std::vector<double> value;
  double constant = 0.0;  // ObjNCon
  int priority = 0;       // ObjNPriority: higher is optimized first
  double weight = 1.0;    // ObjNWeight: blending within one priority
  double reltol = 0.0;    // ObjNRelTol
  double abstol = 1e-6;   // ObjNAbsTol
};

// General constraints, in the store's own terms (the kinds are the values
// of the attribute GenConstrType).  Field use by kind:
//   MAX/MIN: var1 resultant, vars operands (repeats allowed), num constant
//            (-1e100 for MAX, +1e100 for MIN: none)
//   ABS: var1 resultant, var2 argument
//   AND/OR: var1 resultant, vars operands
//   NORM: var1 resultant, vars operands, num which (0, 1, 2, >= 1e100)
//   INDICATOR: var1 binary, ival its value, vars/vals terms, sense, num rhs
//   PWL: var1 x, var2 y, vals x points (non-decreasing), vals2 y points
//   POLY: var1 x, var2 y, vals coefficients, highest power first
//   EXP .. LOGISTIC: var1 x, var2 y, num a (EXPA, LOGA, POW)
// A key variable of -1 was deleted from the model.  The function settings
// (pieces .. nonlinear) are the constraint's own; -1 in any of them means
// "as the parameter says" (SolveSettings).
enum SolveGenKind : int {
  kGcMax = 0, kGcMin, kGcAbs, kGcAnd, kGcOr, kGcNorm, kGcIndicator, kGcPwl, kGcPoly,
  kGcExp, kGcExpA, kGcLog, kGcLogA, kGcPow, kGcSin, kGcCos, kGcTan, kGcLogistic
};

struct SolveGenConstr {
  int kind = kGcMax;
  int var1 = -1, var2 = -1;
  int ival = 0;
  char sense = '<';
  double num = 0.0;
  std::vector<int> vars;
  std::vector<double> vals, vals2;
  std::string name;  // for messages; empty: the constraint is named by index
  int pieces = -1;
  double piece_length = -1.0, piece_error = -1.0, piece_ratio = -1.0;
  int nonlinear = -1;
};

// One quadratic constraint: lin.x + sum qval * x_qrow * x_qcol  SENSE  rhs.
struct SolveQRow {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<int> qrow, qcol;
  std::vector<double> qval;
  char sense = '<';
  double rhs = 0.0;
  std::string name;  // for messages; empty: the row is named by its index
};

struct SolveProblem {
  // columns
  std::vector<double> lb, ub, obj;
  std::vector<char> vtype;  // empty: all continuous
  // rows, compressed sparse rows
  std::vector<int64_t> rstart;  // num_rows + 1 entries (or empty with no rows)
  std::vector<int> rindex;
  std::vector<double> rvalue;
  std::vector<char> sense;
  std::vector<double> rhs;
  // Lower sides of two-sided rows: empty, or one per row; a finite entry on
  // a '<' row makes it two-sided (HiGHS takes it as it is).
  std::vector<double> rlo;
  // A basis the caller set (VBasis/CBasis codes, one per column and row):
  // the start of an LP's simplex under LPWarmStart; empty when none.
  std::vector<int> vbasis, cbasis;
  // PStart and DStart the caller set (undefined where not set; each empty
  // when none): without a basis, an LP's start under LPWarmStart.
  std::vector<double> pstart, dstart;
  // objective
  int objsense = 1;
  double objcon = 0.0;
  std::vector<int> qrow, qcol;  // obj += qval * x_qrow * x_qcol
  std::vector<double> qval;
  // The convexity test of qrow/qcol/qval, shared by the solves of one call
  // (concurrent ones among them) and kept by the caller across calls:
  // whichever solve lowers the objective first runs the test, unless `done`
  // already holds (the caller's Q did not change since it passed), and the
  // others take its findings.  None: each lowering tests.
  std::shared_ptr<QTest> qtest;
  std::vector<SolvePWL> pwl;
  // Multiple objectives: when non-empty they replace obj and objcon (objective
  // 0 is the model's own); quadratic and piecewise-linear terms cannot be
  // combined with them.
  std::vector<SolveObjective> objectives;
  // further constraints
  std::vector<SolveSOS> sos;
  // Quadratic constraints.  num_qconstrs counts them; a count above the
  // rows given in qrows (rows whose data was not handed over) is refused.
  int num_qconstrs = 0;
  // MIP start and hints: per column, or empty; undefined entries are skipped.
  std::vector<double> start, hint;
  // general constraints, lowered into rows, columns and binaries
  std::vector<SolveGenConstr> genconstrs;
  // quadratic constraints, solved by outer approximation
  std::vector<SolveQRow> qrows;

  // The columns may instead be read in place from the caller's arrays, which
  // then outlive the solve unchanged: lb, ub, obj and vtype stay empty, and
  // `in_place` holds them (a hand-over that needs no lowering; only the
  // readers of such a problem -- the column checks and lowering, the
  // quality measures -- go through columns()).
  struct Columns {
    const double *lb = nullptr, *ub = nullptr, *obj = nullptr;
    const char *vtype = nullptr;  // null: all continuous
    int n = 0;
  };
  Columns in_place;
  bool columns_in_place() const { return in_place.lb != nullptr; }
  Columns columns() const {
    if (columns_in_place()) return in_place;
    return Columns{lb.data(), ub.data(), obj.data(), vtype.empty() ? nullptr : vtype.data(),
                   static_cast<int>(lb.size())};
  }

  // The rows' senses and right-hand sides likewise (sense and rhs then stay
  // empty; read them through sides()).
  struct Sides {
    const char *sense = nullptr;
    const double *rhs = nullptr;
    int n = 0;
  };
  Sides sides_in_place;
  bool sides_are_in_place() const { return sides_in_place.sense != nullptr; }
  Sides sides() const {
    if (sides_are_in_place()) return sides_in_place;
    return Sides{sense.data(), rhs.data(), static_cast<int>(sense.size())};
  }

  int num_cols() const { return columns_in_place() ? in_place.n : static_cast<int>(lb.size()); }
  int num_rows() const { return sides_are_in_place() ? sides_in_place.n : static_cast<int>(sense.size()); }
  // Integer, semi-continuous or SOS parts make a MIP (attribute IsMIP).
  bool is_mip() const {
    const Columns c = columns();
    if (c.vtype)
      for (int j = 0; j < c.n; ++j)
        if (c.vtype[j] != 'C') return true;
    return !sos.empty();
  }
};

// Parameters that steer a solve, with their documented defaults.
class EventSink;  // solve/events.hpp

// SolutionLimit's default: no limit.
inline constexpr int kUnlimitedSolutions = 2000000000;

// What runs of a solve spent: simplex iterations (a MIP search's LP
// iterations included), barrier iterations and branch-and-bound nodes.
struct Spent {
  double iterations = 0.0, bar_iterations = 0.0, nodes = 0.0;
};

struct SolveSettings {
  double TimeLimit = kInfinity;
  double MIPGap = 1e-4;
  double MIPGapAbs = 1e-10;
  int Threads = 0;       // 0: automatic
  int Method = -1;       // -1 auto, 0 primal, 1 dual, 2 barrier, 3-5 concurrent
  int Presolve = -1;     // -1 auto, 0 off, 1 conservative, 2 aggressive
  PresolveRules presolve;  // the rules switched off (solve/highs/presolve_rules.hpp)
  int PreDual = -1;      // an LP solved as its dual: -1 HiGHS's own, 0 never, 1 always, 2 HiGHS chooses
  // the priority levels of multiple objectives (solve/multiobj.hpp):
  // MultiObjMethod the method of each level after the first (-1 the level's
  // own, 0 primal simplex, 1 dual simplex, 2 no start from the level
  // before), MultiObjPre the presolve of every level (-1 the level's own
  // Presolve, 0 off, 1 and 2 on)
  int MultiObjMethod = -1;
  int MultiObjPre = -1;
  int Seed = 0;
  int SolutionLimit = kUnlimitedSolutions;
  double NodeLimit = kInfinity;
  double IterationLimit = kInfinity;
  int BarIterLimit = 1000;
  double Cutoff = kInfinity;        // in the sense of the objective
  double BestObjStop = -kInfinity;  // likewise (stop once this good)
  double BestBdStop = kInfinity;    // likewise (stop once the bound is this bad)
  double FeasibilityTol = 1e-6;
  double OptimalityTol = 1e-6;
  double IntFeasTol = 1e-5;
  double PSDTol = 1e-6;  // a quadratic objective's tolerated negative eigenvalue
  int IntegralityFocus = 0;  // 1: a MIP answer's integer columns exactly whole
  int OutputFlag = 1;
  int PoolSolutions = 10;
  // approximation of function constraints (and of the 2-norm)
  double FuncMaxVal = 1e6;
  int FuncPieces = 0;
  double FuncPieceLength = 1e-2;
  double FuncPieceError = 1e-3;
  double FuncPieceRatio = -1.0;
  int FuncNonlinear = -1;
  // simplex, barrier and MIP search settings handed to HiGHS
  // (docs/PARAMETERS.md gives each mapping)
  int Crossover = -1;
  double ObjScale = 0.0;
  int SimplexPricing = -1;
  int ScaleFlag = -1;
  double PerturbValue = 2e-4;
  double BarConvTol = 1e-8;
  double BarQCPConvTol = 1e-6;  // the interior-point method's gap on problems with quadratic rows
  double Heuristics = 0.05;
  int MIPFocus = 0;
  int RINS = -1;
  int Symmetry = -1;
  int Cuts = -1;
  double DisplayInterval = 5.0;
  double MarkowitzTol = 0.0078125;
  int StartNodeLimit = -1;
  int NodeMethod = -1;
  int LPWarmStart = 1;  // 0: a basis the caller set is not used
  // done by the library
  int DualReductions = 1;  // 0: an infeasible-or-unbounded answer is settled
  int InfUnbdInfo = 0;     // 1: certificates of infeasible and unbounded LPs
  int PoolSearchMode = 0;
  double PoolGap = kInfinity, PoolGapAbs = kInfinity;
  double WorkLimit = kInfinity;  // in work units (kWorkSteps below)
  // GB of resident memory (solve/highs/memory_use.hpp): past SoftMemLimit a
  // solve stops with MEM_LIMIT, past MemLimit it fails with OUT_OF_MEMORY
  double SoftMemLimit = kInfinity, MemLimit = kInfinity;
  // SolFiles: called with each new incumbent of a MIP search (the
  // problem's columns first, objective in its own sense); may be empty.
  // Runs on HiGHS's threads and must not throw.
  std::function<void(const double *x, double obj)> incumbent;
  // Called with each gradient cut the outer approximation makes of a
  // quadratic row of the problem, sum val[k] x[idx[k]] <= rhs over the
  // problem's columns (valid wherever the row holds, whatever the other
  // rows); may be empty.
  std::function<void(const std::vector<int> &idx, const std::vector<double> &val, double rhs)> outer_cut;
  // Receives the solve's callback events; null when no callback is set.
  EventSink *events = nullptr;
  // The run of a concurrent solve these settings steer (0: the first run, or
  // the only one): the events keep each run's multi-objective state apart.
  int run = 0;
  // A deterministic concurrent solve's bound (work steps, kWorkSteps) set
  // by its runs that ended: a run whose own steps pass it cannot do less
  // work than one of them and stops as interrupted.  Null: none.
  const std::atomic<std::int64_t> *work_cap = nullptr;
  // What the solve's runs before this one spent as it counts them (its
  // Work, IterCount, BarIterCount, NodeCount; set by limits_left): a
  // callback's WORK is their work and this run's so far.
  Spent before;
  // A MIP run stops once its search's bound passes the Cutoff, its status
  // CUTOFF: set by the library on a run whose bound bounds the problem and
  // is evidence there (the first search and the second run:
  // cutoff_stop_holds, solve/check/answer_steps.hpp; the outer
  // approximation's masters: Rounds::settings), never by a parameter.
  bool stop_past_cutoff = false;
  // Whether a MIP run's solution (in the loaded model's columns) counts for
  // SolutionLimit and BestObjStop (stops_on_solutions), where holding the
  // loaded model is not the test: the answer check's searches on rows
  // widened (or moved), whose points must hold the rows themselves.
  // Empty: a solution counts where it holds the loaded model.
  std::function<bool(const std::vector<double> &)> counts_solution;
  // A MIP run whose solutions are a relaxation's (the outer approximation's
  // masters and every run within its loop): none is shown to the callback
  // (no MIPSOL, no count, no best objective) or handed to SolFiles; the
  // loop shows the points of the problem it finds itself.
  bool hides_solutions = false;
};

// One work unit (the Work attribute, WorkLimit) is this many steps, a step
// being one simplex iteration (LP iterations of a MIP search included); a
// barrier iteration counts kBarrierSteps steps and a branch-and-bound node
// kNodeSteps.  Deterministic: the same run on any machine does the same work.
inline constexpr double kWorkSteps = 1e4;
inline constexpr std::int64_t kBarrierSteps = 10;
inline constexpr std::int64_t kNodeSteps = 10;
// No limit on the steps.
inline constexpr std::int64_t kNoStepLimit = std::numeric_limits<std::int64_t>::max();

// The largest basis, in rows, worked on densely (KappaExact, the basis
// matrix and its singular vectors): its matrix takes kDenseBasisLimit^2
// doubles (32 MB) and its factor O(rows^3) operations.
inline constexpr int kDenseBasisLimit = 2000;
// The work of whole counts, in steps; work is compared in steps only.
inline std::int64_t work_steps(double iterations, double bar_iterations, double nodes) {
  const auto whole = [](double v) { return v > 0.0 ? std::llround(std::fmin(v, 1e15)) : 0LL; };
  return whole(iterations) + kBarrierSteps * whole(bar_iterations) + kNodeSteps * whole(nodes);
}
inline double work_units(double iterations, double bar_iterations, double nodes) {
  return static_cast<double>(work_steps(iterations, bar_iterations, nodes)) / kWorkSteps;
}
// The steps a WorkLimit names: the least whole number of steps that reaches
// it.  A limit given in decimal is not the binary number it stands for
// (0.0048 * kWorkSteps is 47.999...), so a product within a billionth of a
// whole number is that number.  kNoStepLimit for an infinite limit.
inline std::int64_t work_step_limit(double work_limit) {
  if (is_infinite(work_limit)) return kNoStepLimit;
  const double steps = work_limit * kWorkSteps;
  if (!(steps > 0.0)) return 0;
  if (steps >= 1e18) return kNoStepLimit;
  return static_cast<std::int64_t>(std::ceil(steps - 1e-9 * std::fmax(1.0, steps)));
}
// The WorkLimit of a number of steps (work_step_limit gives them back).
inline double work_limit_of(std::int64_t steps) {
  return steps == kNoStepLimit ? kInfinity : static_cast<double>(steps) / kWorkSteps;
}

// A solve made of several runs (priority levels, outer-approximation
// masters) counts IterationLimit, BarIterLimit, NodeLimit (a MIP's only)
// and WorkLimit over all of them: run takes what is left of s's limits
// after what the earlier runs spent, or its own limit where that is
// smaller, and adds their spending to what s's solve spent before
// (SolveSettings::before).  IterationLimit counts every iteration, simplex
// and barrier alike; BarIterLimit the barrier ones, and only barrier
// methods read it, so it is never used up before a run.  False, with the
// limit's status, where one is used up before the run.
inline bool limits_left(const SolveSettings &s, const Spent &spent, bool mip, SolveSettings &run, int &status) {
  const auto left = [](double limit, double used, double own) { return std::fmin(own, limit - used); };
  run.before = Spent{s.before.iterations + spent.iterations, s.before.bar_iterations + spent.bar_iterations,
                     s.before.nodes + spent.nodes};
  run.BarIterLimit = static_cast<int>(
      std::fmax(0.0, left(s.BarIterLimit, spent.bar_iterations, run.BarIterLimit)));
  if (!is_infinite(s.IterationLimit)) {
    run.IterationLimit = left(s.IterationLimit, spent.iterations + spent.bar_iterations, run.IterationLimit);
    if (run.IterationLimit <= 0.0) return status = kStatusIterationLimit, false;
  }
  if (mip && !is_infinite(s.NodeLimit)) {
    run.NodeLimit = left(s.NodeLimit, spent.nodes, run.NodeLimit);
    if (run.NodeLimit <= 0.0) return status = kStatusNodeLimit, false;
  }
  if (!is_infinite(s.WorkLimit)) {
    const std::int64_t left_steps =
        std::min(work_step_limit(run.WorkLimit),
                 work_step_limit(s.WorkLimit) - work_steps(spent.iterations, spent.bar_iterations, spent.nodes));
    if (left_steps <= 0) return status = kStatusWorkLimit, false;
    run.WorkLimit = work_limit_of(left_steps);
  }
  return true;
}

// The settings `base` for a run that checks or proves an answer after the
// runs that spent `spent` (the answer check's searches, a certificate's
// LP): what is left of s's counting limits (limits_left); with one used up,
// nothing of any, so that such a run stops at once and settles nothing.
inline SolveSettings limits_for_check(const SolveSettings &s, const Spent &spent, const SolveSettings &base) {
  SolveSettings c = base;
  int used_up = 0;
  if (!limits_left(s, spent, true, c, used_up)) {
    c.IterationLimit = std::fmin(c.IterationLimit, 0.0);
    c.NodeLimit = std::fmin(c.NodeLimit, 0.0);
    c.WorkLimit = 0.0;
  }
  return c;
}

// Sensitivity ranges of an LP solved to an optimal basis (one entry per
// column or row of the caller's problem).
struct Sensitivity {
  std::vector<double> obj_lo, obj_up, lb_lo, lb_up, ub_lo, ub_up;  // columns
  std::vector<double> rhs_lo, rhs_up;                               // rows
};

// One solution of the pool (best first).
struct PoolSolution {
  double objval = 0.0;
  std::vector<double> x;
};

struct SolveResult {
  int status = kStatusLoaded;
  bool ismip = false, isqp = false, ismultiobj = false;
  // primal and dual solution; empty when not available
  std::vector<double> x, rc, pi, slack;
  std::vector<int> vbasis, cbasis;
  double objval = std::numeric_limits<double>::quiet_NaN();
  double objbound = std::numeric_limits<double>::quiet_NaN();
  double mipgap = std::numeric_limits<double>::quiet_NaN();
  double runtime = 0.0;
  double itercount = 0.0;
  int bariter = 0;
  double nodecount = 0.0;
  int solcount = 0;
  std::vector<PoolSolution> pool;
  std::vector<double> objnval;  // one per objective of a multi-objective model
  // per quadratic constraint: rhs - activity, and the multiplier (continuous only)
  std::vector<double> qcslack, qcpi;
  // With InfUnbdInfo: an infeasible LP's certificate (every x within the
  // bounds violates farkasdual' A x >= farkasproof) and an unbounded
  // problem's improving ray; empty / NaN when there is none.
  std::vector<double> farkasdual, unbdray;
  double farkasproof = std::numeric_limits<double>::quiet_NaN();
  Sensitivity sa;                 // empty without an optimal LP basis
  std::vector<double> barx;       // the barrier's point before crossover
  double kappa = std::numeric_limits<double>::quiet_NaN();  // basis condition estimate
  // not 0: kappa is worked out when first read, from the model's kept HiGHS
  // instance while it still holds the basis of this run (warm_kappa)
  std::uint64_t kappa_run = 0;
  double work = 0.0;              // work units (kWorkSteps)
  // of a concurrent solve: the method of the run whose outcome this is
  // (0 primal simplex, 1 dual simplex, 2 barrier); -1 otherwise
  int winmethod = -1;
  // of an UNBOUNDED answer: the direction the library verified (problem's
  // columns, largest entry of size 1); empty when there is none
  std::vector<double> ray;
  // quality of x
  double boundvio = 0.0, constrvio = 0.0, intvio = 0.0;
  double maxvio() const {
    double m = boundvio > constrvio ? boundvio : constrvio;
    return m > intvio ? m : intvio;
  }
};

}  // namespace vrx
