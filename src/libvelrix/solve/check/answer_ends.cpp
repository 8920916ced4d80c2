// The rows of kAnswerSteps after the checks of the answer itself: the
// search below the Cutoff, the capped columns' relaxations, the run
// without the objective of DualReductions 0, and the answer shown to a
// callback (solve/check/answer_steps.hpp).
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/check/answer.hpp"
#include "solve/check/evidence.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/check/integer_rows.hpp"
#include "solve/highs/root_node.hpp"
#include "solve/lower/semi_cap.hpp"
#include "solve/result.hpp"
#include "solve/stop_check.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

// DualReductions 0: an answer "infeasible or unbounded" is settled by a run
// without the objective.  A feasible point makes the problem unbounded (its
// objective is not bounded, or the first answer would have been optimal),
// none makes it infeasible.  The problem's own objective is put back.  The
// run's point must hold the problem's rows; where it does not, or the run
// fails (HiGHS's presolve without the objective has left a point 149 off a
// row of 3e8 and ended in a solve error), a MIP is searched for any point
// with presolve off, on a fresh instance under a node limit, instead.
void settle_inf_or_unbd(HighsRun &run, const Lowered &m, const SolveSettings &s, double time_left, const LogFn &log,
                        const std::atomic<bool> *terminate, RunOutcome &o) {
  const std::vector<double> cost = run.clear_objective();
  if (cost.empty()) return;
  RunOutcome f = run.run(m, s, log, terminate);
  run.put_costs(cost);
  bool feasible = f.model_status == kHighsModelStatusOptimal && f.has_primal && check_point(m, f.col_value, s).empty();
  // a search that pruned nodes unproven (RunOutcome::unproven_prunes) found none proves nothing
  bool infeasible = f.model_status == kHighsModelStatusInfeasible && f.unproven_prunes == 0;
  if (!feasible && !infeasible && m.has_integers) {
    std::vector<double> x;
    const PointSearch found = search_point(m, s, time_left, terminate, x, 0, kUnpresolvedPointNodes);
    feasible = found == PointSearch::kFound;
    infeasible = found == PointSearch::kNone;
  }
  if (!feasible && !infeasible) return;
  if (log && s.OutputFlag)
    log(std::string("Without the objective the problem is ") + (feasible ? "feasible: unbounded\n" : "infeasible\n"));
  o.model_status = feasible ? kHighsModelStatusUnbounded : kHighsModelStatusInfeasible;
  o.has_primal = o.has_dual = o.has_basis = false;
  o.iterations += f.iterations;
  o.nodes += f.nodes;
  o.found.clear();
}

// `held` with its objective held at or below `cutoff` (lowered terms): the
// row c'x <= cutoff, and each integer column's bound that row implies over
// the other columns' bounds, rounded inward past a margin for the sums'
// rounding.  Its every point is a point of held below the cutoff.
Lowered held_below_cutoff(const Lowered &held, double cutoff, double feas_tol) {
  Lowered q = held;
  q.own_columns();
  std::vector<int> idx;
  std::vector<double> val;
  const double side = cutoff - held.offset;
  double least = 0.0, size = std::fabs(side);  // the least of c'x over the bounds, its terms' size
  int open = 0, open_col = -1;
  for (int j = 0; j < held.num_cols(); ++j) {
    const double c = held.cost_of(j);
    if (c == 0.0) continue;
    idx.push_back(j), val.push_back(c);
    const double t = c > 0.0 ? c * held.col_lower()[j] : c * held.col_upper()[j];
    if (is_infinite(std::fabs(t)) || !std::isfinite(t)) ++open, open_col = j;
    else least += t, size += std::fabs(t);
  }
  q.add_row(-kInfinity, side, idx, val);
  for (std::size_t k = 0; k < idx.size() && open <= 1; ++k) {
    const int j = idx[k];
    const double c = val[k];
    const bool own_open = open == 1 && j == open_col;
    if (open == 1 && !own_open) continue;
    const bool integer = !q.integrality.empty() && q.integrality[j] == kHighsVarTypeInteger;
    if (!integer) continue;
    // c x_j <= side - (the least of the other terms)
    const double rest = own_open ? least : least - (c > 0.0 ? c * held.col_lower()[j] : c * held.col_upper()[j]);
    const double v = (side - rest) / c;
    const double margin = (feas_tol + 1e-9 * size) / std::fabs(c) + 1e-9 * std::fabs(v);
    if (c > 0.0) q.upper[j] = std::min(q.upper[j], std::floor(v + margin));
    else q.lower[j] = std::max(q.lower[j], std::ceil(v - margin));
  }
  return q;
}

// How far below the Cutoff the search below it holds the objective where
// held at the Cutoff HiGHS rejected points and found none: well past the
// tolerance HiGHS holds that row to (its LPs' and its MIP check's,
// configure: the smaller of IntFeasTol and FeasibilityTol, on the row as
// scaled), so that its LPs offer no point past the Cutoff as whole.
double cutoff_margin(const SolveSettings &s) { return 10.0 * std::min(s.IntFeasTol, s.FeasibilityTol); }

}  // namespace

// Optimal within the gap, yet worse than the cutoff while the bound leaves
// room for a better solution: search again among the solutions better than
// the cutoff only, and hand that search's answer back to the walk, which
// starts again from the top with it on kPathCutoff, where this row does
// not run (kBelowCutoff reads its answer).  The row of the search holds
// the objective at the cutoff itself: a point whose objective is the
// cutoff meets it (a row held below it by HiGHS's tolerance cut off 11 at
// a Cutoff of 11).  A point HiGHS takes within its tolerance above the
// cutoff meets it in no check: CUTOFF, as at any such point.  A SUBOPTIMAL
// answer (a point nothing shows optimal) worse than the cutoff goes the
// same way, after a proof that no point is as good as the cutoff is
// sought; the first answer's bound holds all the same.  Where the bound is
// no better than the cutoff, fill_result makes either CUTOFF.
StepEnd Answer::cutoff(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kCutoff;
  const double cutoff = lowered_cutoff(s_, m_.sense);
  const bool claimed = status_of(o_, s_) == kStatusOptimal;
  const double bound = o_.bound;
  if (!claimed && f.read) {
    // a proof that no point is as good as the cutoff, independent of
    // HiGHS's search: the exact integer rows or the relaxation's certificate
    const Lowered below = held_below_cutoff(f.held, cutoff, s_.FeasibilityTol);
    StopCheck stop(s_, terminate_, started_);
    const IntegerRows rows = integer_rows(below, s_, stop, true);
    if (!rows.infeasible.empty() || relaxation_infeasible(below, checks(f), left(), terminate_)) {
      say("Answer check: with the objective held below the Cutoff the problem is proven infeasible" +
          (rows.infeasible.empty() ? std::string(" (the relaxation's certificate)") : " (integer rows: " + rows.infeasible + ")"));
      rule(step, f, o_, Ruling::claim(kHighsModelStatusObjectiveBound));
      if (std::isfinite(bound)) rule(step, f, o_, Ruling::with_bound(bound, kBoundKept, false));
      return StepEnd::kOn;
    }
  }
  HighsRun &active = answer_run();
  std::vector<int> idx;
  std::vector<double> val;
  for (int j = 0; j < m_.num_cols(); ++j)
    if (const double c = m_.cost_of(j); c != 0.0) idx.push_back(j), val.push_back(c);
  // (on what the first search left of the limits; none left, its point,
  // worse than the cutoff, goes too)
  SolveSettings cs = s_;
  int used_up = 0;
  if (!limits_left(s_, Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes}, true, cs, used_up)) {
    rule(step, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, used_up, false));
    return StepEnd::kOn;
  }
  // the search with the objective held at most at `side` (false: error_ says why)
  auto search_below = [&](double side, RunOutcome &out) {
    if (active.add_row(-std::numeric_limits<double>::infinity(), side, idx, val) == kHighsStatusError) {
      error_ = {VRX_ERROR_NOT_SUPPORTED,
                "the row that holds the objective below the Cutoff cannot go to HiGHS: " + active.row_refused()};
      return false;
    }
    if (EngineError e = active.configure(cs, m_, left())) return error_ = e, false;
    out = run_with_callback_rows(active, m_, cs, log_, terminate_, started_);
    if (out.callback_failed) return error_ = {VRX_ERROR_OUT_OF_MEMORY, "out of memory during the solve"}, false;
    return true;
  };
  RunOutcome again;
  if (!search_below(cutoff - m_.offset, again)) return StepEnd::kStop;
  // HiGHS's LPs, on the row as scaled, take a point a little past the
  // Cutoff that its check of a whole point, on the row as given, rejects,
  // pruning the node unproven (an optimum 5e-6 past it): with no point
  // found, the search again with the row held below the Cutoff by
  // cutoff_margin, where its LPs take no such point
  if (!again.has_primal && again.rejected_points > 0 &&
      limits_left(s_, Spent{o_.iterations + again.iterations, static_cast<double>(o_.bar_iterations), o_.nodes + again.nodes},
                  true, cs, used_up)) {
    say("Answer check: below the Cutoff HiGHS rejected points past it and found none; searching again with the "
        "objective held below the Cutoff by HiGHS's tolerance");
    RunOutcome held;
    if (!search_below(cutoff - m_.offset - cutoff_margin(s_), held)) return StepEnd::kStop;
    held.iterations += again.iterations;
    held.nodes += again.nodes;
    again = std::move(held);
  }
  again.iterations += o_.iterations;
  again.nodes += o_.nodes;
  rule(step, f, o_, Ruling::adopt(again, nullptr, true));
  f.below = {true, claimed, bound};
  f.again_path = kPathCutoff;
  return StepEnd::kAgain;
}

// The search below the Cutoff's answer, as the rows left it: none there is
// CUTOFF.  HiGHS's INFEASIBLE below the cutoff stands on the first
// answer's evidence, which a SUBOPTIMAL one has not: NUMERIC then, and the
// first answer's bound holds all the same.
StepEnd Answer::below_cutoff(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kBelowCutoff;
  const int st = status_of(o_, s_);
  if (st == kStatusInfeasible || st == kStatusInfOrUnbd || st == kStatusCutoff) {
    if (f.below.claimed) {
      if (st != kStatusCutoff) rule(step, f, o_, Ruling::claim(kHighsModelStatusObjectiveBound));
    } else {
      say("Answer check: a search below the Cutoff finds no point, which shows nothing where the first answer had "
          "no evidence (NUMERIC)");
      rule(step, f, o_, Ruling::no_evidence(false));
    }
  }
  const double bound = f.below.bound;
  if (!f.below.claimed && o_.has_primal && std::isfinite(bound) && bound > o_.bound && bound <= o_.obj)
    rule(step, f, o_, Ruling::with_bound(bound, kBoundKept, false));
  return StepEnd::kOn;
}

// With a callback: the answer's point as the rows left it, where no search
// showed it to the callback (a point completed, polished, moved or
// enumerated), offered to it as an incumbent; where a lazy row it adds cuts
// the point off, the search goes again with every lazy row on a fresh
// instance, and its answer goes back to the walk, which starts again from
// the top with it.
StepEnd Answer::shown(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kShown;
  if (offer_incumbent(m_, s_, o_)) {
    f.shown = o_.col_value;
    return StepEnd::kOn;
  }
  say("Lazy constraints: the answer's point, as the checks left it, is cut off by a lazy row; solving again "
      "with " + std::to_string(s_.events->lazy_count()) + " lazy rows");
  SolveSettings rs = s_;
  int used_up = 0;
  if (!limits_left(s_, Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes}, true, rs, used_up)) {
    rule(step, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, used_up, false));
    return StepEnd::kOn;
  }
  // the model HiGHS held (a priority level's rows with it), the callback's rows added again
  const Lowered &model = f.held;
  auto fresh = std::make_unique<HighsRun>(s_.Threads > 0 ? s_.Threads : -1);
  if (EngineError e = fresh->load(model)) return error_ = e, StepEnd::kStop;
  if (EngineError e = fresh->configure(rs, model, left())) return error_ = e, StepEnd::kStop;
  if (s_.IntegralityFocus == 0) fresh->use_int_feas_tol(s_);
  RunOutcome again = run_with_callback_rows(*fresh, model, rs, log_, terminate_, started_);
  if (again.callback_failed) return error_ = {VRX_ERROR_OUT_OF_MEMORY, "out of memory during the solve"}, StepEnd::kStop;
  again.iterations += o_.iterations;
  again.nodes += o_.nodes;
  rule(step, f, o_, Ruling::adopt(again, &fresh, true));
  f.again_path = 0;
  return StepEnd::kAgain;
}

// Semi-continuous columns held at a cap: the relaxations beyond each cap
// (confirm_capped) on the answer, which takes their bound.
StepEnd Answer::capped(AnswerFacts &f) {
  RunOutcome checked = o_;
  const std::function<double()> time_left = [this] { return left(); };
  if (EngineError e = confirm_capped(m_, s_, time_left, terminate_, checked)) return error_ = e, StepEnd::kStop;
  rule(AnswerStep::kCapped, f, o_, Ruling::adopt(checked, nullptr, false, kBoundCapped));
  return StepEnd::kOn;
}

// DualReductions 0 on the answer's instance, on what the runs before left
// of the limits.
StepEnd Answer::inf_or_unbd_run(AnswerFacts &f) {
  HighsRun &active = answer_run();
  SolveSettings fs = s_;
  int used_up = 0;
  if (!limits_left(s_, Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes}, m_.has_integers, fs,
                   used_up)) {
    rule(AnswerStep::kInfOrUnbdRun, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, used_up, true));
    return StepEnd::kOn;
  }
  if (EngineError e = active.configure(fs, m_, left())) return error_ = e, StepEnd::kStop;
  RunOutcome settled = o_;
  settle_inf_or_unbd(active, m_, fs, left(), log_, terminate_, settled);
  // a MIP search that finds no point is no proof (HiGHS's have found none
  // on feasible models whose rows reach 1e9 and more): INFEASIBLE stands on
  // the integer rows or the relaxation's certificate, else INF_OR_UNBD stays
  if (settled.model_status == kHighsModelStatusInfeasible && m_.has_integers && !(f.read && infeasible_proven(f))) {
    say("Answer check: without the objective a search finds no point, which nothing proves; the status stays "
        "INF_OR_UNBD");
    return StepEnd::kOn;
  }
  rule(AnswerStep::kInfOrUnbdRun, f, o_, Ruling::adopt(settled, nullptr, false));
  return StepEnd::kOn;
}

}  // namespace vrx
