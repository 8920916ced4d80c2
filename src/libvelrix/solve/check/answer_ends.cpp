// The rows of kAnswerSteps after the checks of the answer itself: the
// search below the Cutoff, the capped columns' relaxations, the run
// without the objective of DualReductions 0, and the answer shown to a
// callback (solve/check/answer_steps.hpp).
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/check/answer.hpp"
#include "solve/highs/root_node.hpp"
#include "solve/lower/semi_cap.hpp"
#include "solve/result.hpp"
#include "solverapi/velrix_c.h"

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

}  // namespace

// Optimal within the gap, yet worse than the cutoff while the bound leaves
// room for a better solution: search again among the solutions better than
// the cutoff only, that search's answer walking the rows as the first's.
// None (INFEASIBLE there) means the cutoff status.
StepEnd Answer::cutoff(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kCutoff;
  const double cutoff = is_infinite(s_.Cutoff) ? kInfinity : m_.sense * s_.Cutoff;  // lowered
  if (!m_.has_integers || cutoff == kInfinity || o_.obj <= cutoff || o_.bound >= cutoff) return StepEnd::kOn;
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
  RunOutcome again = run_with_callback_rows(active, m_, cs, log_, terminate_, started_);
  if (again.callback_failed) return error_ = {VRX_ERROR_OUT_OF_MEMORY, "out of memory during the solve"}, StepEnd::kStop;
  again.iterations += o_.iterations;
  again.nodes += o_.nodes;
  return walk_again(step, f, active, nullptr, again);
}

// With a callback: the answer's point as the rows left it, where no search
// showed it to the callback (a point completed, polished, moved or
// enumerated), offered to it as an incumbent; where a lazy row it adds cuts
// the point off, the search goes again with every lazy row on a fresh
// instance, and its answer walks the rows.
StepEnd Answer::shown(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kShown;
  if (!m_.has_integers || same_point(o_.col_value, f.shown)) return StepEnd::kOn;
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
  HighsRun &with = *fresh;
  return walk_again(step, f, with, std::move(fresh), again);
}

StepEnd Answer::walk_again(AnswerStep step, AnswerFacts &f, HighsRun &with, std::unique_ptr<HighsRun> owned,
                           RunOutcome &again) {
  Confirmed nested;
  const std::uint32_t path =
      (path_ & kPathLevel) | (step == AnswerStep::kCutoff ? std::uint32_t{kPathCutoff} : std::uint32_t{0});
  if (EngineError e = Answer(p_, m_, s_, log_, terminate_, started_, with, again, r_, nested, path).walk())
    return error_ = e, StepEnd::kStop;
  if (nested.filled) {
    c_.filled = true;
    return StepEnd::kStop;
  }
  // none below the cutoff: CUTOFF
  const int st = status_of(again, s_);
  if (step == AnswerStep::kCutoff && (st == kStatusInfeasible || st == kStatusInfOrUnbd))
    rule(step, f, again, Ruling::claim(kHighsModelStatusObjectiveBound));
  std::unique_ptr<HighsRun> instance = nested.fresh ? std::move(nested.fresh) : std::move(owned);
  rule(step, f, o_, Ruling::adopt(again, instance ? &instance : nullptr, true));
  return StepEnd::kOn;
}

// Semi-continuous columns held at a cap: the relaxations beyond each cap
// (confirm_capped) on the answer, which takes their bound.
StepEnd Answer::capped(AnswerFacts &f) {
  if (m_.capped.empty()) return StepEnd::kOn;
  RunOutcome checked = o_;
  const std::function<double()> time_left = [this] { return left(); };
  if (EngineError e = confirm_capped(m_, s_, time_left, terminate_, checked)) return error_ = e, StepEnd::kStop;
  rule(AnswerStep::kCapped, f, o_, Ruling::adopt(checked, nullptr, false, kBoundCapped));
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
  rule(AnswerStep::kInfOrUnbdRun, f, o_, Ruling::adopt(settled, nullptr, false));
  return StepEnd::kOn;
}

}  // namespace vrx
