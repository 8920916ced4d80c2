// The rows of kAnswerSteps that run HiGHS again on the answer's problem:
// the other path where the evidence fails (the outer approximation, the
// second run), the search with presolve off, and the search with the
// objective's open columns bounded (solve/check/answer_steps.hpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <interfaces/highs_c_api.h>

#include "solve/check/answer.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/check/integral.hpp"
#include "solve/check/objective_bounds.hpp"
#include "solve/check/unpresolved.hpp"
#include "solve/check/user_model.hpp"
#include "solve/interior/interior_solve.hpp"
#include "solve/highs/root_node.hpp"
#include "solve/quadratic/outer_approx.hpp"
#include "solve/result.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

// The problem with its row matrix, senses and right-hand sides as arrays of
// its own, for the outer approximation, which reads them so; rows handed
// over lowered come from the model HiGHS holds (its first rows).
SolveProblem with_rows(const SolveProblem &p, const Lowered &held) {
  SolveProblem q = p;
  const SolveProblem::Sides sd = p.sides();
  q.sense.assign(sd.sense, sd.sense + sd.n);
  q.rhs.assign(sd.rhs, sd.rhs + sd.n);
  q.sides_in_place = {};
  if (q.rstart.empty() && sd.n > 0) {
    q.rstart.assign(1, 0);
    for (int i = 0; i < sd.n; ++i) {
      for (int k = held.start[i]; k < held.start[i + 1]; ++k) {
        q.rindex.push_back(held.index[k]);
        q.rvalue.push_back(held.value[k]);
      }
      q.rstart.push_back(static_cast<int64_t>(q.rindex.size()));
    }
  }
  return q;
}

}  // namespace

// A convex QP whose answer lacks its evidence: the interior-point method
// (a continuous one), else the outer approximation with the objective by
// cuts; either fills the whole result.
StepEnd Answer::outer_approx(AnswerFacts &f) {
  SolveProblem q = with_rows(p_, f.held);
  const double iterations = o_.iterations;
  if (!f.held.has_integers) {
    say("Answer check: " + f.verdict.failed + "; solving again by the interior-point method");
    if (solve_interior(q, f.held, s_, log_, terminate_, started_, r_)) {
      r_.itercount += iterations;
      c_.filled = true;
      return StepEnd::kStop;
    }
  }
  say("Answer check: " + f.verdict.failed + "; solving again by outer approximation");
  if (EngineError e = solve_outer_approx(q, f.held, s_, log_, terminate_, started_, r_, true)) {
    say("Outer approximation refused: " + e.text);
    rule(AnswerStep::kOuterApprox, f, o_, Ruling::no_evidence(false));
    return StepEnd::kSettled;
  }
  r_.itercount += iterations;
  c_.filled = true;
  return StepEnd::kStop;
}

// The second run, in a fresh instance with presolve off, where the first
// lacks its evidence (the verdict says why).
StepEnd Answer::second_run(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kSecondRun;
  const Verdict &v = f.verdict;
  // as after a failed run of a problem with semi-continuous columns: HiGHS
  // ends with "Solve error" where its point breaks such a column's range,
  // advising a smaller integrality tolerance (its words reach the library
  // only when it logs, and logging must not change the answer)
  // a general constraint missed, as rows and integers held to HiGHS's
  // tolerances let it be: the polished point's objective then falls short of
  // HiGHS's bound by what they bought; likewise the run that follows a false
  // INFEASIBLE, where presolve's reductions were just such a tolerance's
  const bool tighter = f.integral_failed || f.general_failed || v.gap_only ||
                       (f.failed && has_semi_columns(f.held)) || (f.status == kStatusInfeasible && !f.point.empty());
  const std::string integers = tighter ? ", integers and rows held to 1e-9" : "";
  // it runs on what the first left of the solve's limits
  SolveSettings rs = s_;
  rs.Presolve = 0;
  // its bound past the Cutoff ends it (CUTOFF) where that bound is evidence
  rs.stop_past_cutoff = cutoff_stop_holds(f.held, s_);
  int used_up = 0;
  if (!limits_left(s_, Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes},
                   f.held.has_integers, rs, used_up)) {
    rule(step, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, used_up, !f.failed && v.point_ok));
    say((f.failed ? "Numerical trouble: " : "Answer check: ") + v.failed + "; the solve's limits leave no second run");
    bound_unproven(step, f, o_);
    return StepEnd::kSettled;
  }
  say(f.failed ? "Numerical trouble: " + v.failed +
                     "; solving again in a fresh HiGHS instance with presolve off, at its default tolerances" +
                     integers
               : "Answer check: " + v.failed + "; solving again in a fresh HiGHS instance with presolve off" + integers);
  auto fresh = std::make_unique<HighsRun>(s_.Threads > 0 ? s_.Threads : -1);
  if (EngineError e = fresh->load(f.held)) return error_ = e, StepEnd::kStop;
  if (EngineError e = fresh->configure(rs, f.held, left())) return error_ = e, StepEnd::kStop;
  fresh->use_default_tolerances();
  if (tighter) fresh->use_int_feas_tol(tight_integrality(s_));
  // the first run's checked point (an OPTIMAL claim whose gap or duals
  // failed) starts the second
  const bool first_held = !f.failed && f.status == kStatusOptimal && v.point_ok && o_.has_primal;
  // the first run's point within the tolerances, its integer columns whole
  // or not (HiGHS's, where no whole point near it meets the rows): an
  // answer all the same, which a stricter run finding nothing does not undo
  double by = 0.0;
  const bool first_point = first_held || (!f.failed && f.status == kStatusOptimal && o_.has_primal &&
                                          check_point(f.held, o_.col_value, s_).empty() &&
                                          genconstr_breach(p_, m_, s_, o_.col_value, by) < 0);
  if (!f.point.empty()) fresh->set_start(f.point);
  else if (first_held && f.held.has_integers) fresh->set_start(o_.col_value);
  RunOutcome again = run_with_callback_rows(*fresh, f.held, rs, log_, terminate_, started_);
  if (again.callback_failed) return error_ = {VRX_ERROR_OUT_OF_MEMORY, "out of memory during the solve"}, StepEnd::kStop;
  again.iterations += o_.iterations;
  again.nodes += o_.nodes;
  f.counted = &again;  // the checks below run on what both runs left
  const int st2 = status_of(again, s_);
  // a run HiGHS ended in a solve error claims that failure: it is no limit
  const bool claims = again.run_failed || st2 == kStatusOptimal || st2 == kStatusUnbounded ||
                      st2 == kStatusInfeasible || st2 == kStatusNumeric;
  Verdict v2;
  if (!claims) {
    // a limit or an interruption: the second run's status stands as it is,
    // its point as the first run's would (kPointsMet)
    hold_points_met(step, f.held, f, again, st2);
  } else if (again.run_failed || st2 == kStatusNumeric) {
    v2.failed = failure_text(again);
  } else {
    v2 = check(step, f, *fresh, again);
  }
  // where the exact integer rows admit no whole point, an INFEASIBLE
  // stands whatever the run's own evidence (nodes it pruned unproven) and
  // a first point off its integers says: that point is no point of the
  // problem (3e8 x + 3e8 y = -4, met by y = 9.999999987 within IntFeasTol
  // and by no whole y)
  const bool first_whole = first_point && whole_point(f.held, o_.col_value, s_);
  auto no_whole_point = [&] {
    return f.held.has_integers && f.point.empty() && !first_whole && infeasible_proven(f, true);
  };
  if (st2 == kStatusInfeasible && no_whole_point()) v2 = Verdict{};
  // a point that refutes the answer, or the first run's checked point:
  // HiGHS at integers and rows held to 1e-9 has called such a problem
  // infeasible
  else if ((!f.point.empty() || first_point) && st2 == kStatusInfeasible)
    v2.failed = "a point satisfies every row and bound";
  // ... and its INF_OR_UNBD (no limit: a claim the run makes without its
  // evidence), unless the relaxation improves without end
  if ((!f.point.empty() || first_point) && st2 == kStatusInfOrUnbd && f.held.has_integers && !f.held.is_qp() &&
      !recedes(f))
    v2.failed = "a point satisfies every row and bound, and the relaxation has no improving direction";
  // a MIP's INFEASIBLE stands from a run with presolve off at HiGHS's
  // default tolerances whose sums resolve the rows, else with a proof or
  // a search with presolve off at those tolerances that finds none
  if (v2.ok() && st2 == kStatusInfeasible && f.held.has_integers &&
      (tighter || f.near_point || f.sums.unresolved(f.held)) && !infeasible_proven(f)) {
    if (f.near_point)
      v2.failed = "a search found a point within the tolerances, though not one of the problem, and nothing proves "
                  "there is none";
    else if (f.sums.unresolved(f.held))
      v2.failed = "no point found, but HiGHS's sums cannot resolve the rows' terms";
    else if (as_point(f, search_point(f.held, checks(f), left(), terminate_, f.point, 0, kUnpresolvedPointNodes)) !=
             PointSearch::kNone)
      v2.failed = "a run with integers and rows held to 1e-9 finds no point, and nothing proves there is none";
    else
      say("Answer check: a search for any point with presolve off, at HiGHS's default tolerances, finds none "
          "either");
  }
  // (a point that holds as the check reads it, though its own check failed
  // on the way: on rows of terms of 1e15 a run at integers and rows held to
  // 1e-9 has kept a point 2 % worse)
  const bool first_stands = first_held || (first_point && holds_rounding(f.held, o_.col_value, s_));
  if (first_stands && st2 == kStatusOptimal && v2.ok() && refutes_bound(o_.obj, again.bound, s_))
    v2.failed = "the first run's point is better than this run's bound";
  if (f.not_open && (st2 == kStatusUnbounded || st2 == kStatusInfOrUnbd))
    v2.failed = "the relaxation has no improving direction";
  // an UNBOUNDED LP whose second run gives a ray the check refuses: that
  // ray is evidence against the claim, not a run that agrees with it (the
  // direction program runs here unless the LP certificate step ran it on
  // the first run's refused ray)
  const bool direction_tried = f.status == kStatusUnbounded && !v.agreement;
  if (st2 == kStatusUnbounded && !direction_tried && !v2.ok() && !v2.agreement && lp_direction_holds(f))
    v2 = Verdict{};
  const bool agreed = !f.failed && v.agreement && st2 == f.status && (v2.ok() || v2.agreement);
  if (v2.ok() || agreed) {
    if (claims && !f.failed)
      say(agreed && !v2.ok() ? "Answer check: the second run agrees" : "Answer check: the second run's answer holds");
    // where a run rejected whole points of its own on rows HiGHS's sums
    // cannot resolve, its bound is none, and the widened rows' search may
    // yet find a better point (kWidenedAfterSecond): a first point met that
    // way held, and the second run's, 2 % worse, stood in its place
    const bool rejected = o_.rejected_points > 0 || again.rejected_points > 0;
    if (rejected && f.held.has_integers && f.sums.unresolved(f.held)) hand_to_widened(f, again.obj);
    rule(step, f, o_, Ruling::adopt(again, &fresh, true));
    f.counted = &o_;
    // the rows below check this run's answer as the first's, with its settings
    f.second = true;
    f.tighter = tighter;
    return StepEnd::kOn;
  }
  // neither run has its evidence
  const bool second_point = st2 == kStatusOptimal && v2.point_ok && again.has_primal;
  const bool has_point = second_point || first_point;
  // the counts are both runs', whichever answer stays
  const double iterations = again.iterations, nodes = again.nodes;
  const int bar_iterations = o_.bar_iterations + again.bar_iterations;
  // points that hold only with their integer columns off their integers,
  // where the exact integer rows admit no whole point: none of them is a
  // point of the problem
  if (!(second_point && whole_point(f.held, again.col_value, s_)) && no_whole_point()) {
    say("Answer check failed again: " + v2.failed + "; the integer rows admit no whole point, the problem is "
        "infeasible");
    rule(step, f, o_, Ruling::claim(kHighsModelStatusInfeasible));
    o_.iterations = iterations, o_.nodes = nodes, o_.bar_iterations = bar_iterations;
    f.counted = &o_;
    return StepEnd::kSettled;
  }
  const bool rejected = o_.rejected_points > 0 || again.rejected_points > 0;
  // the better of two points that hold (a run at integers and rows held to
  // 1e-9 has ended "optimal" short of the first run's point)
  if (second_point ? !first_stands || again.obj <= o_.obj : !first_point) rule(step, f, o_, Ruling::adopt(again, &fresh, true));
  o_.iterations = iterations, o_.nodes = nodes, o_.bar_iterations = bar_iterations;
  f.counted = &o_;
  if (f.widened_stopped) {
    // the search that could have settled it stopped at the solve's limits
    rule(step, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, f.widened_stopped, has_point));
    say("Answer check failed again: " + v2.failed + "; the solve's limits stopped the search that could settle it, "
        "the status is the limit's");
  } else {
    rule(step, f, o_, Ruling::no_evidence(has_point));
    say("Answer check failed again: " + v2.failed + "; the status says so (" +
        (o_.has_primal ? "SUBOPTIMAL" : "NUMERIC") + ")");
  }
  bound_unproven(step, f, o_);
  // on rows HiGHS's sums cannot resolve, with no point at all or where
  // HiGHS rejected whole points of its own (a row of 7e17 read 128 off: it
  // closes their nodes, and then keeps a far worse point, calls the problem
  // infeasible or fails on the point it kept), the widened rows' search
  // (unless it ran already) decides, on what both runs left
  // (kWidenedAfterSecond)
  if ((!has_point || rejected) && f.held.has_integers && f.sums.unresolved(f.held))
    hand_to_widened(f, o_.has_primal ? o_.obj : kInfinity);
  return StepEnd::kSettled;
}

// presolve's reductions may have cut off the optimum (solve/check/unpresolved.hpp)
StepEnd Answer::unpresolved(AnswerFacts &f) {
  RunOutcome found;
  const Unpresolved what = search_unpresolved(
      answer_run(), f.held, s_, log_, terminate_, started_, left(),
      [this, &f](HighsRun &with, RunOutcome &out) { return check(AnswerStep::kUnpresolved, f, with, out); }, o_,
      found);
  if (what == Unpresolved::kNothing) return StepEnd::kOn;
  // a search that did not complete: the better point stands, no bound does
  // and the status claims no optimum (the limit's, where the solve's limits
  // stopped it)
  if (what == Unpresolved::kShort) {
    const int limit = limit_reached(found, 0.0);
    say(limit ? "Answer check: the solve's limits stopped that search; the status is the limit's"
              : "Answer check: that search proves no optimum; the status says so (SUBOPTIMAL)");
    rule(AnswerStep::kUnpresolved, f, found,
         limit ? Ruling::stopped(kHighsModelStatusInterrupt, limit, true) : Ruling::no_evidence(true));
  }
  rule(AnswerStep::kUnpresolved, f, o_, Ruling::adopt(found, nullptr, true));
  f.point_checked = true;
  return StepEnd::kOn;
}

// An OPTIMAL claim that nothing backs: its point stays, as SUBOPTIMAL.
void Answer::unbacked(AnswerStep step, AnswerFacts &f, const std::string &why) {
  rule(step, f, o_, Ruling::no_evidence(true));
  say("Answer check: " + why + "; HiGHS's search proves no optimum there, the status says so (SUBOPTIMAL)");
}

// An OPTIMAL MIP answer whose objective has two or more columns open on the
// side that improves it (solve/check/objective_bounds.hpp): backed by the
// relaxation reaching its objective, else replaced by the answer of a
// search again with those columns bounded by its objective (at most one
// left open), started at its point and on what is left of the limits.  An
// answer of the second run is searched again with its settings (presolve
// off, HiGHS's default tolerances, with `tighter` integers and rows held to
// 1e-9).
StepEnd Answer::open_objective(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kOpenObjective;
  const std::vector<int> cols = open_objective_columns(f.held);
  const std::string open =
      "the objective has " + std::to_string(cols.size()) + " columns open on the side that improves it";
  ObjectiveBoundsResult b =
      bound_open_objective(f.held, cols, o_.col_value, s_,
                           Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes}, terminate_, started_);
  o_.iterations += b.iterations;
  switch (b.what) {
    case ObjectiveBounds::kRelaxationReaches:
      return StepEnd::kOn;
    case ObjectiveBounds::kStopped:
      // as a run stopped at that limit: the point stands, the claim goes
      rule(step, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, b.stop_status, true));
      say("Answer check: " + open + "; the solve's limits stopped their bounds by the objective");
      return StepEnd::kOn;
    case ObjectiveBounds::kUnsettled:
      unbacked(step, f, open + ", and the relaxation's LP did not settle");
      return StepEnd::kOn;
    case ObjectiveBounds::kBounded:
      break;
  }
  if (b.still_open > 1) {
    unbacked(step, f, open + ", " + std::to_string(b.still_open) + " of them without a bound under the point's objective");
    // the relaxation's optimum bounds the problem's
    rule(step, f, o_, Ruling::with_bound(b.relaxation, kBoundRelaxationLp, false));
    return StepEnd::kOn;
  }
  search_bounded(f, b.bounded, f.second, f.tighter, open + "; bounded by the point's objective, a second search");
  // a point the search proves no optimum keeps the relaxation's bound
  if (o_.has_primal && status_of(o_, s_) != kStatusOptimal && std::isfinite(b.relaxation) && b.relaxation > o_.bound)
    rule(step, f, o_, Ruling::with_bound(std::min(b.relaxation, o_.obj), kBoundRelaxationLp, false));
  return StepEnd::kOn;
}

// The search again on `bounded` (open_objective), started at the answer's
// point; where its answer misses only by its gap or integrality, once more
// with integers and rows held to 1e-9 (as the second run).
void Answer::search_bounded(AnswerFacts &f, const Lowered &bounded, bool second, bool tighter,
                            const std::string &what) {
  const AnswerStep step = AnswerStep::kOpenObjective;
  auto fresh = std::make_unique<HighsRun>(s_.Threads > 0 ? s_.Threads : -1);
  if (fresh->load(bounded)) return unbacked(step, f, what + " was refused by HiGHS");
  bool adopted = false;  // the answer holds a point of fresh's runs
  auto finish = [&] {
    if (adopted) c_.fresh = std::move(fresh);
  };
  for (;;) {
    SolveSettings rs = s_;
    rs.OutputFlag = 0;  // the first run logged the search; this one says only what it found
    if (second) rs.Presolve = 0;
    int used_up = 0;
    if (!limits_left(s_, Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes}, true, rs,
                     used_up)) {
      rule(step, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, used_up, true));
      say("Answer check: " + what + " is left out: the solve's limits leave nothing for it");
      return finish();
    }
    // a few times the first run's work, as the search for any point with
    // presolve off, and at least kOpenSearchWorkSteps: without the restart
    // that settled the first run at its root HiGHS has searched such a
    // problem without end (a free whole column beside 9 x1 + x6 >= 21.52)
    const double cap = work_limit_of(std::max(
        kOpenSearchWorkSteps, kUnpresolvedWorkTimes * work_steps(o_.iterations, o_.bar_iterations, o_.nodes)));
    const bool capped = cap < rs.WorkLimit;
    if (capped) rs.WorkLimit = cap;
    if (fresh->configure(rs, bounded, left())) {
      unbacked(step, f, what + " was refused by HiGHS");
      return finish();
    }
    if (second) fresh->use_default_tolerances();
    if (tighter) fresh->use_int_feas_tol(tight_integrality(s_));
    else if (!second && s_.IntegralityFocus == 0) fresh->use_int_feas_tol(s_);
    fresh->set_start(o_.col_value);
    const LogFn quiet;
    RunOutcome again = run_with_callback_rows(*fresh, bounded, rs, quiet, terminate_, started_);
    if (again.callback_failed) {
      error_ = {VRX_ERROR_OUT_OF_MEMORY, "out of memory during the solve"};
      return;
    }
    again.iterations += o_.iterations;
    again.nodes += o_.nodes;
    o_.iterations = again.iterations;
    o_.nodes = again.nodes;
    const int st = status_of(again, rs);
    const bool better = again.has_primal && again.obj < o_.obj;
    char figures[96];
    std::snprintf(figures, sizeof figures, " finds %.10g, better than %.10g", f.held.sense * again.obj,
                  f.held.sense * o_.obj);
    if (!again.run_failed && st == kStatusOptimal) {
      Verdict w = check(step, f, *fresh, again);
      // the answer's own point below the search's bound refutes it (HiGHS's
      // presolve has emptied a lowered MIP and called a worse point optimal):
      // once more as the second run goes, presolve off
      if (w.ok() && refutes_bound(o_.obj, again.bound, s_)) {
        if (!second) {
          second = true;
          continue;
        }
        w.failed = "the answer's point is better than its bound";
      }
      if (w.ok()) {
        if (better) say("Answer check: " + what + figures + "; its answer holds");
        rule(step, f, o_, Ruling::adopt(again, nullptr, true));
        adopted = true;
        return finish();
      }
      if (w.point_ok && better) rule(step, f, o_, Ruling::adopt(again, nullptr, true)), adopted = true;
      if (w.point_ok && !tighter) {
        tighter = true;
        continue;
      }
      unbacked(step, f, what + " ends optimal, but " + w.failed);
      return finish();
    }
    if (!again.run_failed && capped && st == kStatusWorkLimit) {
      // the check's own bound, not the caller's: a better point stands,
      // the claim goes
      if (better && check_point(f.held, again.col_value, s_).empty()) {
        rule(step, f, o_, Ruling::adopt(again, nullptr, true));
        adopted = true;
      }
      unbacked(step, f, what + " reached the work its check may take");
      return finish();
    }
    if (!again.run_failed && (again.stop_status != 0 || st == kStatusTimeLimit || st == kStatusIterationLimit ||
                              st == kStatusNodeLimit || st == kStatusWorkLimit || st == kStatusInterrupted)) {
      // a limit: the better point stands with it
      if (better && check_point(f.held, again.col_value, s_).empty()) {
        rule(step, f, o_, Ruling::adopt(again, nullptr, true));
        adopted = true;
      } else {
        rule(step, f, o_, Ruling::stopped(again.model_status, again.stop_status, true));
      }
      say("Answer check: " + what + " stopped at a limit");
      return finish();
    }
    // a failed run once more as the second run goes: presolve off, HiGHS's default tolerances
    if (again.run_failed && !second) {
      second = true;
      continue;
    }
    unbacked(step, f, what + (again.run_failed ? ": " + failure_text(again) : " ended without an answer"));
    return finish();
  }
}

}  // namespace vrx
