// The settings of a solve as HiGHS's options (configure), and the
// tolerances a run may take in their place.  Every option a run depends on
// is set on each run: a kept instance holds what the last run left.
#include "solve/highs/highs_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solverapi/velrix_c.h"

#include <interfaces/highs_c_api.h>

#include "solve/highs/highs_options.hpp"
#include "solve/highs/highs_owner.hpp"
#include "solve/highs/presolve_rules.hpp"

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kIntMax = std::numeric_limits<int>::max();

int clamp_int(double v) {
  if (!(v < kIntMax)) return kIntMax;
  return v < 0 ? 0 : static_cast<int>(v);
}

constexpr double kDefaultPerturbValue = 2e-4;  // PerturbValue's default
constexpr double kLeastIpmTolerance = 1e-12;   // HiGHS takes no smaller
constexpr double kDefaultMarkowitzTol = 0.0078125;
constexpr double kLeastPivotThreshold = 8e-4, kMostPivotThreshold = 0.5;  // HiGHS's range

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

EngineError HighsRun::configure(const SolveSettings &s, const Lowered &m, double time_left) {
  if (!highs_) return {VRX_ERROR_OUT_OF_MEMORY, "could not create a HiGHS instance"};
  void *h = highs_;
  bool ok = true;
  auto num = [&](HighsOpt o, double v) { ok &= options_.set(h, o, v); };
  auto str = [&](HighsOpt o, const char *v) { ok &= options_.set(h, o, v); };
  auto unset = [&](HighsOpt o) { ok &= options_.reset(h, o); };

  // HiGHS logs to the callback only, on every run (run): the output
  // parameters decide what reaches the user's log, never how HiGHS runs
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
  const bool lp = !m.has_integers && !m.is_qp();
  // HiGHS's simplex and IPX work in the run's thread alone; its MIP search,
  // QP solver and HiPO barrier are given the pool
  const bool workers = !lp || (s.Method == 2 && barrier_uses_pool());
  if (const int threads = ready_pool(s.Threads, workers); threads > 0)
    num(HighsOpt::Threads, threads);
  else
    unset(HighsOpt::Threads);
  num(HighsOpt::MipMaxNodes, clamp_int(s.NodeLimit));
  str(HighsOpt::Presolve, s.Presolve == 0 ? "off" : s.Presolve < 0 ? "choose" : "on");
  // The lambda weights of a piecewise-linear curve (an objective term or a
  // general constraint) include columns that duplicate others (an end ray
  // and its column, weights on collinear points); HiGHS's postsolve does not
  // undo every merge of such columns and prints on standard output where it
  // cannot, whatever OutputFlag says; so does the undo of a merge whose
  // column is open below with a positive upper bound, where that column ends
  // nonbasic at zero.  The two whole parts of an integer column written as
  // parts (solve/lower/wide_integers.hpp) are parallel in every row and in
  // the objective: merged, they are the column again, with its bounds
  // beyond HiGHS's 32-bit integers, at which its root stalls.
  const bool parts = !m.wide.empty() || !wide_.empty();
  const int duplicates_off =
      m.lambda_weights || lambda_weights_ || duplicates_print_ || parts ? 1 << kRuleParallelRowsAndCols : 0;
  num(HighsOpt::PresolveRuleOff, presolve_rule_off(s.presolve) | duplicates_off);
  // A MIP search solves its root LP on an instance of its own, presolved with
  // HiGHS's default rules whatever presolve_rule_off says: there columns
  // parallel once relaxed (a continuous column and an integer one, lambda
  // weights) are merged, and the postsolve of such a merge prints on standard
  // output.  The search's own presolve has reduced that LP already.  (HiGHS
  // also presolves an LP of the search that ended in error, again with its
  // default rules; no option reaches that instance.)
  num(HighsOpt::MipRootPresolveOnly, 1.0);
  if (s.presolve.AggFill < 0)
    unset(HighsOpt::PresolveMaxFillin);
  else
    num(HighsOpt::PresolveMaxFillin, s.presolve.AggFill);
  // A barrier run of an LP stops before crossover so that its point can be
  // kept; the run then does the crossover itself unless Crossover is 0.
  ok &= highs_detail::set_dualize(options_, h, s.PreDual, lp);
  ipx_dual_ = lp && s.PreDual == 1 && s.Method != 0 && s.Method != 1;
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
  // the heuristics that solve sub-MIPs may never come back on a MIP whose
  // rows carry an integer column beyond HiGHS's integers (highs_load.cpp),
  // or where a sub-MIP's presolve would make a continuous column one
  const bool sub_mips_stall = wide_integers_ || beyond_highs_integers(integral_reach());
  num(HighsOpt::MipRunRins, s.RINS != 0 && !sub_mips_stall);
  if (sub_mips_stall) {
    num(HighsOpt::MipRunRens, 0.0);
    num(HighsOpt::MipRunRootReducedCost, 0.0);
  } else {
    unset(HighsOpt::MipRunRens);
    unset(HighsOpt::MipRunRootReducedCost);
  }
  num(HighsOpt::MipDetectSymmetry, s.Symmetry != 0);
  num(HighsOpt::MipCutsAtNodes, s.Cuts != 0);
  // SolutionLimit is the callback's count alone (highs_events.cpp): HiGHS
  // counts solutions that miss the rows too
  unset(HighsOpt::MipMaxImprovingSols);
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
  // WorkLimit bounds an LP's or a QP's iterations (a MIP search is stopped by the
  // callback, which sees its nodes too): the limit's whole steps, and for
  // the barrier the first iteration whose steps reach them
  const std::int64_t steps = work_step_limit(s.WorkLimit);
  const double simplex_steps = steps == kNoStepLimit ? kInf : static_cast<double>(steps);
  const double barrier_steps =
      steps == kNoStepLimit ? kInf : static_cast<double>(steps / kBarrierSteps + (steps % kBarrierSteps != 0));
  num(HighsOpt::SimplexIterationLimit, clamp_int(std::min(s.IterationLimit, simplex_steps)));
  // and the QP solver's, a step each (it calls no callback that could stop it)
  num(HighsOpt::QpIterationLimit, clamp_int(std::min(s.IterationLimit, simplex_steps)));
  num(HighsOpt::IpmIterationLimit, clamp_int(std::min(static_cast<double>(s.BarIterLimit), barrier_steps)));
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

void HighsRun::without_feasibility_jump() {
  if (highs_) options_.set(highs_, HighsOpt::MipFeasibilityJump, 0.0);
}

bool HighsRun::use_default_tolerances() {
  bool changed = false;
  if (!highs_) return changed;
  for (HighsOpt o : {HighsOpt::PrimalFeasibilityTolerance, HighsOpt::DualFeasibilityTolerance,
                     HighsOpt::MipFeasibilityTolerance}) {
    double current = 0.0, lo = 0.0, hi = 0.0, def = 0.0;
    if (Highs_getDoubleOptionValues(highs_, highs_detail::kOpts[static_cast<int>(o)].name, &current, &lo, &hi, &def) !=
        kHighsStatusOk)
      continue;
    if (current != def && options_.set(highs_, o, def)) changed = true;
  }
  return changed;
}

}  // namespace vrx
