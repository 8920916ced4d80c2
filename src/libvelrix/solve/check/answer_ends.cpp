// The rows of kAnswerSteps after the checks of the answer itself: the
// search below the Cutoff, the capped columns' relaxations, and the run
// without the objective of DualReductions 0 (solve/check/answer_steps.hpp).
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
#include "solve/lower/semi_cap.hpp"
#include "solve/result.hpp"
#include "solve/stop_check.hpp"

namespace vrx {

namespace {

// DualReductions 0: an answer "infeasible or unbounded" is settled by a run
// without the objective.  A feasible point makes the problem unbounded (its
// objective is not bounded, or the first answer would have been optimal),
// none makes it infeasible.  The problem's own objective is put back.
void settle_inf_or_unbd(HighsRun &run, const Lowered &m, const SolveSettings &s, const LogFn &log,
                        const std::atomic<bool> *terminate, RunOutcome &o) {
  const std::vector<double> cost = run.clear_objective();
  if (cost.empty()) return;
  RunOutcome f = run.run(m, s, log, terminate);
  run.put_costs(cost);
  if (f.model_status != kHighsModelStatusOptimal && f.model_status != kHighsModelStatusInfeasible) return;
  // a search that pruned nodes unproven (RunOutcome::unproven_prunes) found none proves nothing
  if (f.model_status == kHighsModelStatusInfeasible && f.unproven_prunes > 0) return;
  if (log && s.OutputFlag) log(std::string("Without the objective the problem is ") +
                               (f.model_status == kHighsModelStatusOptimal ? "feasible: unbounded\n" : "infeasible\n"));
  o.model_status = f.model_status == kHighsModelStatusOptimal ? kHighsModelStatusUnbounded : kHighsModelStatusInfeasible;
  o.has_primal = o.has_dual = o.has_basis = false;
  o.iterations += f.iterations;
  o.nodes += f.nodes;
  o.found.clear();
}

// `held` with its objective held at or below `cutoff` (lowered terms): the
// row c'x <= cutoff, and each integer column's bound that row implies over
// the other columns' bounds, rounded inward past a margin for the sums'
// rounding.  Its every point is a point of held below the cutoff.
Lowered below_cutoff(const Lowered &held, double cutoff, double feas_tol) {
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

}  // namespace

// Optimal within the gap, yet worse than the cutoff while the bound leaves
// room for a better solution: search again among the solutions better than
// the cutoff only.  None means the cutoff status.  A SUBOPTIMAL answer
// (a point whose optimality nothing shows) worse than the cutoff is
// searched again so too, but that search's answer has no more evidence
// than the first: a point it finds below the cutoff stands SUBOPTIMAL, and
// none found shows nothing (NUMERIC).  Where the bound is no better than
// the cutoff, fill_result makes either CUTOFF.
StepEnd Answer::cutoff(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kCutoff;
  const double cutoff = is_infinite(s_.Cutoff) ? kInfinity : m_.sense * s_.Cutoff;  // lowered
  if (!m_.has_integers || cutoff == kInfinity || !o_.has_primal || o_.obj <= cutoff || o_.bound >= cutoff)
    return StepEnd::kOn;
  const bool claimed = status_of(o_, s_) == kStatusOptimal;
  const double bound = o_.bound;
  if (!claimed && f.read) {
    // a proof that no point is as good as the cutoff, independent of
    // HiGHS's search: the exact integer rows or the relaxation's certificate
    const Lowered below = below_cutoff(f.held, cutoff, s_.FeasibilityTol);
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
  HighsRun &active = c_.fresh ? *c_.fresh : run_;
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
  active.add_row(-std::numeric_limits<double>::infinity(), cutoff - m_.offset, idx, val);
  if (EngineError e = active.configure(cs, m_, left())) return error_ = e, StepEnd::kStop;
  RunOutcome again = active.run(m_, cs, log_, terminate_);
  again.iterations += o_.iterations;
  again.nodes += o_.nodes;
  if (!claimed) {
    const int status = status_of(again, s_);
    const bool point = again.has_primal && again.obj <= cutoff && check_point(m_, again.col_value, s_).empty();
    if (!(kLimitStatuses & status_bit(status))) {
      say(point ? "Answer check: a search below the Cutoff finds a point; nothing shows it optimal (SUBOPTIMAL)"
                : "Answer check: a search below the Cutoff finds no point, which shows nothing where the first "
                  "search's answer had no evidence (NUMERIC)");
      rule(step, f, again, Ruling::no_evidence(point));
    }
    rule(step, f, o_, Ruling::adopt(again, nullptr));
    // the first answer's bound holds all the same
    if (o_.has_primal && std::isfinite(bound) && bound <= o_.obj)
      rule(step, f, o_, Ruling::with_bound(bound, kBoundKept, false));
    return StepEnd::kOn;
  }
  // the first search ended optimal, so the restricted one cannot be
  // unbounded; one that pruned nodes unproven claims nothing
  if (!withdraw_unproven_claim(again, s_, log_) && (again.model_status == kHighsModelStatusInfeasible ||
                                                    again.model_status == kHighsModelStatusUnboundedOrInfeasible))
    again.model_status = kHighsModelStatusObjectiveBound;
  rule(step, f, o_, Ruling::adopt(again, nullptr));
  return StepEnd::kOn;
}

// Semi-continuous columns held at a cap: the relaxations beyond each cap
// (confirm_capped) on the answer, which takes their bound.
StepEnd Answer::capped(AnswerFacts &f) {
  if (m_.capped.empty()) return StepEnd::kOn;
  RunOutcome checked = o_;
  const std::function<double()> time_left = [this] { return left(); };
  if (EngineError e = confirm_capped(m_, s_, time_left, terminate_, checked)) return error_ = e, StepEnd::kStop;
  rule(AnswerStep::kCapped, f, o_, Ruling::adopt(checked, nullptr, kBoundCapped));
  return StepEnd::kOn;
}

// DualReductions 0 on the answer's instance, on what the runs before left
// of the limits.
StepEnd Answer::inf_or_unbd_run(AnswerFacts &f) {
  if (s_.DualReductions != 0) return StepEnd::kOn;
  HighsRun &active = c_.fresh ? *c_.fresh : run_;
  SolveSettings fs = s_;
  int used_up = 0;
  if (!limits_left(s_, Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes}, m_.has_integers, fs,
                   used_up)) {
    rule(AnswerStep::kInfOrUnbdRun, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, used_up, true));
    return StepEnd::kOn;
  }
  if (EngineError e = active.configure(fs, m_, left())) return error_ = e, StepEnd::kStop;
  RunOutcome settled = o_;
  settle_inf_or_unbd(active, m_, fs, log_, terminate_, settled);
  rule(AnswerStep::kInfOrUnbdRun, f, o_, Ruling::adopt(settled, nullptr));
  return StepEnd::kOn;
}

}  // namespace vrx
