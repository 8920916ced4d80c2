// The rows of kAnswerSteps that settle an answer by the library's own
// searches and proofs: the enumerated row points, the widened rows, the
// infeasibility proofs and searches, an open MIP's point and direction,
// and the rows HiGHS's sums cannot resolve (solve/check/answer_steps.hpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <interfaces/highs_c_api.h>

#include "solve/check/answer.hpp"
#include "solve/check/farkas_lp.hpp"
#include "solve/check/integer_rows.hpp"
#include "solve/check/integral.hpp"
#include "solve/check/mip_ray.hpp"
#include "solve/check/open_mip.hpp"
#include "solve/check/unproven.hpp"
#include "solve/check/user_model.hpp"
#include "solve/check/widened_rows.hpp"
#include "solve/highs/root_node.hpp"
#include "solve/result.hpp"
#include "solve/stop_check.hpp"

namespace vrx {

// A pure-integer problem whose rows HiGHS's sums cannot resolve and whose
// whole points one equality row pins down (solve/check/row_points.hpp):
// where the outcome has no answer, or claims one worse than the best of
// those points or without a point that holds, that point is the answer,
// its objective the bound (the points are all there are).  Enumerated once;
// true where it took the outcome's place.
bool Answer::settle_row_points(AnswerStep step, AnswerFacts &f) {
  if (!f.rows_tried) {
    f.rows_tried = true;
    if (!f.held.has_integers || left_out(AnswerStep::kRowPoints, f) || !p_.genconstrs.empty() ||
        !m_.capped.empty() || !f.sums.unresolved(f.held))
      return false;
    StopCheck stop(s_, terminate_, started_);
    f.points = vrx::row_points(f.held, s_, stop, static_cast<std::size_t>(std::max(s_.PoolSolutions, 1)));
  }
  if (!f.points.complete || f.points.points.empty()) return false;
  f.enumerated = true;
  const double best = f.points.objs.front();
  // the outcome's point as the integral check takes it: its integer columns
  // at their nearest integers, every row held within FeasibilityTol
  const int status = status_of(o_, s_);
  const bool failed = o_.run_failed || status == kStatusNumeric;
  const bool claim = status == kStatusOptimal && !failed && o_.has_primal &&
                     static_cast<int>(o_.col_value.size()) >= f.held.num_cols();
  const std::vector<double> whole = claim ? rounded(f.held, o_.col_value) : std::vector<double>();
  const bool has_point = claim && check_point(f.held, whole, s_, -1, 1.0).empty();
  const double obj = has_point ? lowered_objective(f.held, whole) : 0.0;
  const bool worse = has_point && obj > best && !check_mip_gap(obj, best, s_).empty();
  if (has_point && !worse) return false;  // the outcome is no worse: its own checks follow
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.17g", m_.sense * best);
  const std::string why = failed                     ? failure_text(o_)
                          : worse                    ? "the optimum claimed is worse than a point of the problem"
                          : status == kStatusOptimal ? "the optimal point does not hold with its integer columns whole"
                          : status == kStatusInfeasible ? "no point found, yet a point meets every row"
                                                        : "no optimum backed by its checks";
  say("Answer check: " + why + "; equality row " + std::to_string(f.points.row) + " pins the whole points down: " +
      std::to_string(f.points.exact) + " meet it exactly within the bounds, " + std::to_string(f.points.held) +
      " of them every row, the best at objective " + buf + "; it is the optimum");
  rule(step, f, o_, Ruling::optimum(f.points));
  return true;
}

StepEnd Answer::row_points(AnswerFacts &f) {
  return settle_row_points(AnswerStep::kRowPoints, f) ? StepEnd::kSettled : StepEnd::kOn;
}

// An INFEASIBLE or failed answer on rows HiGHS's sums cannot resolve: the
// problem with its rows widened by the rounding of their size (solve/
// check/widened_rows.hpp), solved in a fresh instance on what the first run
// left of the limits.  Its search's bound is not taken: on such rows HiGHS
// has declared nodes infeasible whose LP it failed to solve and closed
// short of a point.  The bound is widened_bound's, valid for any prices.
// True where that settles the answer: a point that holds the rows
// themselves, OPTIMAL where that bound holds it within the gap, else
// SUBOPTIMAL (with that bound, where it has one).
bool Answer::widened_search(AnswerFacts &f) {
  if (left_out(AnswerStep::kWidened, f) || f.held.is_qp()) return false;
  SolveSettings rs = s_;
  int used_up = 0;
  if (!limits_left(s_, Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes}, true, rs, used_up))
    return false;
  const Lowered wide = widened_rows(f.held);
  auto fresh = std::make_unique<HighsRun>(s_.Threads > 0 ? s_.Threads : -1);
  if (fresh->load(wide) || fresh->configure(rs, wide, left())) return false;
  RunOutcome again = run_with_callback_rows(*fresh, wide, rs, log_, terminate_, started_);
  if (again.callback_failed) return false;
  again.iterations += o_.iterations;
  again.nodes += o_.nodes;
  if (status_of(again, s_) != kStatusOptimal || !check_claim(f, *fresh, again).point_ok) {
    say("Answer check: with the rows widened by 64 units in the last place of their size, a search finds no point "
        "that holds the rows either");
    return false;
  }
  StopCheck stop(s_, terminate_, started_);
  const double bound = widened_bound(f.held, wide, s_, stop, left(), terminate_, again.iterations);
  const std::string gap = check_mip_gap(again.obj, bound, s_);
  say(gap.empty() ? "Answer check: with the rows widened by 64 units in the last place of their size, a search "
                    "finds a point that holds the rows, and the widened relaxation's Lagrangian bound holds it"
                  : "Answer check: with the rows widened by 64 units in the last place of their size, a search "
                    "finds a point that holds the rows, but nothing bounds it (" + gap + "); the status says so (SUBOPTIMAL)");
  rule(AnswerStep::kWidened, f, o_, Ruling::adopt(again, &fresh, true));
  if (gap.empty()) {
    rule(AnswerStep::kWidened, f, o_, Ruling::with_bound(bound, kBoundWidened, true));
    settle(f, o_);
  } else {
    rule(AnswerStep::kWidened, f, o_, Ruling::no_evidence(true));
    // a bound of the problem all the same
    if (bound <= o_.obj) rule(AnswerStep::kWidened, f, o_, Ruling::with_bound(bound, kBoundWidened, false));
  }
  return true;
}

StepEnd Answer::widened(AnswerFacts &f) { return widened_search(f) ? StepEnd::kSettled : StepEnd::kOn; }

// Evidence of INFEASIBLE that no HiGHS search gives: the relaxation's
// Farkas certificate, checked against the rows (solve/check/
// infeasible_mip.hpp), or the exact integer-row proof (solve/check/
// integer_rows.hpp), its columns' bounds whatever they are.
bool Answer::infeasible_proven(AnswerFacts &f) {
  if (f.proven < 0) {
    StopCheck stop(s_, terminate_, started_);
    const IntegerRows rows = integer_rows(f.held, s_, stop, true);
    if (!rows.infeasible.empty()) say("Answer check: integer rows: " + rows.infeasible);
    f.proven = !rows.infeasible.empty() || relaxation_infeasible(f.held, checks(f), left(), terminate_);
  }
  return f.proven == 1;
}

// an INFEASIBLE LP (or QP) without HiGHS's certificate stands on the
// library's own: the row duals of its elastic program, checked as HiGHS's
// ray would be
StepEnd Answer::lp_certificate(AnswerFacts &f) {
  std::vector<double> y;
  if (!elastic_farkas(f.held, checks(f), left(), terminate_, y)) return StepEnd::kOn;
  say("Answer check: " + f.verdict.failed + ", but the Farkas certificate of the LP's elastic program holds");
  f.verdict = Verdict{};
  return StepEnd::kSettled;
}

// an INFEASIBLE whose search pruned nodes unproven stands with a proof
StepEnd Answer::infeasible_proof(AnswerFacts &f) {
  if (o_.unproven_prunes == 0 || !infeasible_proven(f)) return StepEnd::kOn;
  say("Answer check: " + f.verdict.failed + ", but the problem is proven infeasible");
  return StepEnd::kSettled;
}

// An UNBOUNDED or INF_OR_UNBD answer with integer columns: a point and an
// improving direction of the relaxation (solve/check/open_mip.hpp).
StepEnd Answer::open_mip(AnswerFacts &f) {
  if (f.failed || (f.status != kStatusUnbounded && !f.inf_or_unbd)) return StepEnd::kOn;
  const AnswerStep step = AnswerStep::kOpenMip;
  Lowered opened;
  if (!m_.capped.empty()) opened = without_caps(f.held, m_.capped);
  Verdict &v = f.verdict;
  auto claim = [&](int model_status, const std::string &why) {
    if (!why.empty()) say("Answer check: " + why);
    rule(step, f, o_, Ruling::claim(model_status));
    return StepEnd::kSettled;
  };
  switch (settle_open_mip(f.held, m_.capped.empty() ? f.held : opened, o_, checks(f), left(), terminate_, f.point)) {
    case OpenAnswer::kUnbounded:
      return claim(kHighsModelStatusUnbounded,
                   "a point satisfies every row and bound, and the relaxation has an improving direction; the "
                   "problem is unbounded");
    case OpenAnswer::kOpenEmpty:
      // the search's INFEASIBLE agrees with an INF_OR_UNBD, not with an UNBOUNDED
      if (f.inf_or_unbd)
        return claim(kHighsModelStatusInfeasible,
                     "the relaxation improves without end, and a search for any point finds none; the problem is "
                     "infeasible");
      [[fallthrough]];
    case OpenAnswer::kInfOrUnbd:
      return claim(kHighsModelStatusUnboundedOrInfeasible,
                   f.inf_or_unbd ? "" : "the relaxation improves without end, but no point was found");
    case OpenAnswer::kInfeasible:
      return claim(kHighsModelStatusInfeasible,
                   "the relaxation has no improving direction, and a search for any point finds none; the problem "
                   "is infeasible");
    case OpenAnswer::kNotOpen:
      f.not_open = true;
      v.failed = f.point.empty() ? "the relaxation has no improving direction"
                                 : "the relaxation has no improving direction, and a point satisfies every row and bound";
      v.agreement = false;
      return StepEnd::kOn;
    case OpenAnswer::kUnsettled:
      return f.inf_or_unbd ? StepEnd::kSettled : StepEnd::kOn;  // the run's answer stands as it came
  }
  return StepEnd::kOn;
}

// a point that holds the lowered rows within their tolerances but misses a
// general constraint (weights on a curve's points of 9000), or holds only
// with its integer columns off their integers, is no point of the caller's
// problem: with general constraints the search found none (their lowered
// rows are all it can hold); without, it leaves the answer open (a whole
// point elsewhere has met decimal rows the search's point missed)
PointSearch Answer::as_point(AnswerFacts &f, PointSearch found) {
  if (found != PointSearch::kFound || holds_as_point(p_, m_, f.held, checks(f), left(), terminate_, f.point))
    return found;
  say("Answer check: the point a search for any point found holds only within the tolerances of the lowered "
      "rows and integers; it is no point of the problem");
  f.point.clear();
  f.near_point = f.near_point || p_.genconstrs.empty();
  return f.near_point ? PointSearch::kUnsettled : PointSearch::kNone;
}

// An INFEASIBLE answer with integer columns: a proof (infeasible_proven),
// else a search for any point (solve/check/infeasible_mip.hpp) that finds
// none with presolve off -- HiGHS's presolve, which may have said the
// first INFEASIBLE, finding none again is no evidence.  Settled where a
// point and a direction make it UNBOUNDED, or the widened search decides.
StepEnd Answer::infeasible_search(AnswerFacts &f) {
  if (infeasible_proven(f)) return StepEnd::kOn;
  Verdict &v = f.verdict;
  PointSearch found = as_point(f, search_point(f.held, checks(f), left(), terminate_, f.point));
  const bool resolved = !f.sums.unresolved(f.held);
  if (found == PointSearch::kNone && resolved) {
    const PointSearch again =
        as_point(f, search_point(f.held, checks(f), left(), terminate_, f.point, 0, kUnpresolvedPointNodes));
    if (again == PointSearch::kNone)
      say("Answer check: a search for any point finds none either, with presolve on and with it off");
    found = again;
  } else if (found == PointSearch::kNone) {
    say("Answer check: a search for any point finds none either, but HiGHS's sums cannot resolve the rows' "
        "terms");
    if (widened_search(f)) return StepEnd::kSettled;
    found = PointSearch::kUnsettled;
  }
  if (found == PointSearch::kFound && !f.held.is_qp() && recedes(f)) {
    // a point and a direction of the relaxation (solve/check/mip_ray.hpp)
    say("Answer check: a point satisfies every row and bound, and the relaxation improves without end; the "
        "problem is unbounded");
    rule(AnswerStep::kInfeasibleSearch, f, o_, Ruling::claim(kHighsModelStatusUnbounded));
    return StepEnd::kSettled;
  } else if (found == PointSearch::kFound) {
    v.failed = "a point satisfies every row and bound";
  } else if (found == PointSearch::kUnsettled) {
    v.failed = "no certificate, and no search for any point with presolve off settled it";
    // a run with presolve off that finds nothing either stands, where
    // HiGHS resolves the rows and no search found a point near one
    v.agreement = resolved && !f.near_point;
  }
  return StepEnd::kOn;
}

// An OPTIMAL MIP answer whose bound comes from HiGHS's search on rows its
// sums cannot resolve: its LPs hold such rows to a tolerance below the
// doubles' spacing at their terms' size, and the nodes they call infeasible
// may hold whole points (random rows with terms of 1e14 ended "optimal" at
// a point 12% worse than the optimum).  Without the enumeration of
// row_points behind it, the bound is no evidence: the point stands,
// SUBOPTIMAL.
StepEnd Answer::huge_rows(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kHugeRows;
  // the enumeration stands against a later run's answer as against the first
  if (f.enumerated && settle_row_points(step, f)) return StepEnd::kOn;
  if (f.enumerated || f.own_bound || status_of(o_, s_) != kStatusOptimal || !f.sums.huge(f.held))
    return StepEnd::kOn;
  // the relaxation's bound, by its row prices, is evidence HiGHS's sums do not give
  if (std::isnan(f.relaxed_bound)) f.relaxed_bound = relaxation_bound(f.held, checks(f), left(), terminate_);
  if (std::isfinite(f.relaxed_bound) && check_mip_gap(o_.obj, f.relaxed_bound, s_).empty()) {
    say("Answer check: HiGHS's sums cannot resolve the rows' terms (a term or side of 2^40 or more), but the point "
        "meets the bound of the continuous relaxation, by its row prices, within the gap");
    rule(step, f, o_, Ruling::with_bound(f.relaxed_bound, kBoundRelaxation, true));
    return StepEnd::kOn;
  }
  say("Answer check: HiGHS's sums cannot resolve the rows' terms (a term or side of 2^40 or more), so the "
      "search's bound is no evidence of optimality; the point holds (SUBOPTIMAL)");
  rule(step, f, o_, Ruling::no_evidence(true));
  return StepEnd::kOn;
}

}  // namespace vrx
