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
#include "solve/check/centred_rows.hpp"
#include "solve/check/farkas_lp.hpp"
#include "solve/check/integer_rows.hpp"
#include "solve/check/integral.hpp"
#include "solve/check/mip_ray.hpp"
#include "solve/check/open_mip.hpp"
#include "solve/check/unpresolved.hpp"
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
      std::to_string(f.points.within) + " meet it within FeasibilityTol and the bounds, " + std::to_string(f.points.held) +
      " of them every row, the best at objective " + buf + "; it is the optimum");
  rule(step, f, o_, Ruling::optimum(f.points));
  return true;
}

StepEnd Answer::row_points(AnswerFacts &f) {
  return settle_row_points(AnswerStep::kRowPoints, f) ? StepEnd::kSettled : StepEnd::kOn;
}

// the enumeration stands against a later run's answer as against the first's
StepEnd Answer::row_points_again(AnswerFacts &f) {
  settle_row_points(AnswerStep::kRowPointsAgain, f);
  return StepEnd::kOn;
}

// An INFEASIBLE or failed answer on rows HiGHS's sums cannot resolve: the
// problem with its rows widened by the rounding of their size (solve/
// check/widened_rows.hpp), solved in a fresh instance on what the first run
// left of the limits.  Its search's bound is not taken: on such rows HiGHS
// has declared nodes infeasible whose LP it failed to solve and closed
// short of a point.  The bound is widened_bound's, valid for any prices.
// True where that settles the answer: a point that holds the rows
// themselves, OPTIMAL where that bound holds it within the gap, else
// SUBOPTIMAL (with that bound, where it has one).  A point no better than
// at_hand (the lowered objective of a checked point the answer has) is not
// taken.  On rows of wide integers, a search that meets no point goes
// again about the relaxation's optimum (centred_search); with centred_only,
// that search alone.
bool Answer::widened_search(AnswerStep step, AnswerFacts &f, double at_hand, bool centred_only) {
  f.widened_tried = true;
  // the stops on the solutions found count only points that hold the rows
  // themselves (it ended SOLUTION_LIMIT on a point of the widened rows that
  // missed them)
  SolveSettings rs = s_;
  rs.counts_solution = [&](const std::vector<double> &x) { return check_point(f.held, x, s_).empty(); };
  int used_up = 0;
  if (!limits_left(s_, Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes}, true, rs, used_up)) {
    f.widened_stopped = used_up;
    return false;
  }
  const Lowered wide = widened_rows(f.held, s_.FeasibilityTol);
  auto fresh = std::make_unique<HighsRun>(s_.Threads > 0 ? s_.Threads : -1);
  if (fresh->load(wide) || fresh->configure(rs, wide, left())) return false;
  RunOutcome again;
  if (!centred_only) again = run_with_callback_rows(*fresh, wide, rs, log_, terminate_, started_);
  if (again.callback_failed) return false;
  bool centred = false;
  if (f.sums.wide(f.held) &&
      (centred_only || (again.found.empty() && !again.has_primal &&
                        !(status_bit(status_of(again, s_)) & kLimitStatuses)))) {
    // on what both searches left
    const Spent spent{o_.iterations + again.iterations, static_cast<double>(o_.bar_iterations), o_.nodes + again.nodes};
    SolveSettings cs = s_;
    int stopped = 0;
    if (limits_left(s_, spent, true, cs, stopped)) {
      RunOutcome about = centred_search(f.held, wide, cs, centred);
      if (centred) {
        about.iterations += again.iterations;
        about.nodes += again.nodes;
        again = std::move(about);
      }
    }
  }
  if (centred_only && !centred) return false;
  again.iterations += o_.iterations;
  again.nodes += o_.nodes;
  const int status = status_of(again, s_);
  // HiGHS's own absolute check of the point it ended on fails on such rows
  // too (a row of 8e16 read 16 off): the best point it met that holds the
  // rows is then checked as the answer, as a claim of the search's with its
  // own objective for a bound (none is taken from it: widened_bound decides
  // below)
  if ((again.run_failed || status == kStatusNumeric || status == kStatusSuboptimal) && !again.found.empty()) {
    std::erase_if(again.found, [&](const FoundSolution &p) { return !check_point(f.held, p.x, s_).empty(); });
    if (!again.found.empty()) {
      say("Answer check: the search with the rows widened ended without an answer (" + failure_text(again) +
          "); the best point it met that holds the rows stands in its place");
      again.model_status = kHighsModelStatusOptimal;
      again.run_failed = false;
      again.has_primal = true;
      again.col_value = again.found.front().x;
      again.obj = again.bound = again.found.front().obj;
      again.row_value.clear();
    }
  }
  // a stop on the solutions found (SolutionLimit, BestObjStop), counted
  // only on points that hold the rows: the stop's status at its point
  if (const int st = status_of(again, s_);
      (st == kStatusSolutionLimit || st == kStatusUserObjLimit) && again.has_primal && again.obj < at_hand &&
      check_point(f.held, again.col_value, s_).empty()) {
    say("Answer check: with the rows widened by 64 units in the last place of their size, a search finds a point "
        "that holds the rows, and stops there on the solutions found; the status is the stop's");
    rule(step, f, o_, Ruling::adopt(again, &fresh, !centred, kBoundNone));
    rule(step, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, st, true));
    return true;
  }
  if (status_of(again, s_) != kStatusOptimal || !check_claim(step, f, *fresh, again).point_ok) {
    say("Answer check: with the rows widened by 64 units in the last place of their size, a search finds no point "
        "that holds the rows either");
    if (const int st = status_of(again, s_); status_bit(st) & kLimitStatuses) f.widened_stopped = st;
    return false;
  }
  if (!(again.obj < at_hand)) {
    say("Answer check: with the rows widened by 64 units in the last place of their size, a search finds no better "
        "point");
    return false;
  }
  StopCheck stop(s_, terminate_, started_);
  const double bound = widened_bound(
      f.held, wide, limits_for_check(s_, Spent{again.iterations, static_cast<double>(again.bar_iterations), again.nodes}, s_),
      stop, left(), terminate_, again.iterations);
  const std::string gap = check_mip_gap(again.obj, bound, s_);
  // a bound short of the gap with the solve's limits used up: the limit's
  // status, not SUBOPTIMAL
  const int limit = gap.empty() ? 0 : stop.stopped() ? stop.status() : limit_reached(again, 0.0);
  const std::string found = "Answer check: with the rows widened by 64 units in the last place of their size, a "
                            "search finds a point that holds the rows";
  say(gap.empty() ? found + ", and the widened relaxation's Lagrangian bound holds it"
      : limit     ? found + ", and the solve's limits leave no room to bound it within the gap; the status is "
                            "the limit's"
                  : found + ", but nothing bounds it (" + gap + "); the status says so (SUBOPTIMAL)");
  // a centred search ran without the callback: the point goes to it
  // afterwards (kShown)
  rule(step, f, o_, Ruling::adopt(again, &fresh, !centred));
  if (gap.empty()) {
    rule(step, f, o_, Ruling::with_bound(bound, kBoundWidened, true));
    settle(step, f, o_);
  } else {
    rule(step, f, o_, limit ? Ruling::stopped(kHighsModelStatusInterrupt, limit, true) : Ruling::no_evidence(true));
    // a bound of the problem all the same
    if (bound <= o_.obj) rule(step, f, o_, Ruling::with_bound(bound, kBoundWidened, false));
  }
  return true;
}

// kWidened on a failed run; kWidenedHanded where a row above handed it the
// answer (a point no better than the one at hand is not taken)
StepEnd Answer::widened(AnswerStep step, AnswerFacts &f) {
  const double at_hand = step == AnswerStep::kWidened ? kInfinity : f.widen_at_hand;
  return widened_search(step, f, at_hand) ? StepEnd::kSettled : StepEnd::kOn;
}

// kWidenedShort: a run a limit stopped short of any point on rows of wide
// integers, with room left in the solve's limits: the search about the
// relaxation's optimum alone.
StepEnd Answer::widened_short(AnswerFacts &f) {
  return widened_search(AnswerStep::kWidenedShort, f, kInfinity, true) ? StepEnd::kSettled : StepEnd::kOn;
}

// The search of widened_search on rows of wide integer columns: about the
// whole values nearest the relaxation's optimum (solve/check/centred_rows.hpp),
// in an instance of its own without the callback (its points are those of
// the moved problem), its outcome moved back.  `centred` false where the
// relaxation has no optimum.  The stops on the solutions found count only
// points that, moved back, hold `held`.
RunOutcome Answer::centred_search(const Lowered &held, const Lowered &wide, const SolveSettings &rs,
                                  bool &centred) {
  centred = false;
  double iterations = 0.0;
  std::vector<double> centre;
  if (!relaxation_centre(wide, rs, left(), terminate_, iterations, centre)) return {};
  RunOutcome again;
  double nodes = 0.0;
  // held near the centre first, then (no point there: the relaxation's
  // optimum lay 3.5e7 from every whole point of a model) within the
  // columns' own ranges, on what the first left
  for (const bool near : {true, false}) {
    SolveSettings cs = rs;
    cs.events = nullptr;
    int used_up = 0;
    if (!near && !limits_left(rs, Spent{iterations, 0.0, nodes}, true, cs, used_up)) break;
    const Lowered moved = moved_by(wide, centre, near);
    cs.counts_solution = [&](const std::vector<double> &x) {
      RunOutcome back;
      back.has_primal = true;
      back.col_value = x;
      moved_back(wide, centre, back);
      return check_point(held, back.col_value, s_).empty();
    };
    HighsRun run(s_.Threads > 0 ? s_.Threads : -1);
    if (run.load(moved) || run.configure(cs, moved, left())) break;
    run.let_dives_run();
    say(std::string("Answer check: rows of integer columns near 2^31: the search goes about the whole point nearest "
                    "the relaxation's optimum") + (near ? "" : ", over the columns' whole ranges"));
    again = run.run(moved, cs, log_, terminate_);
    again.iterations += iterations;
    again.nodes += nodes;
    iterations = again.iterations, nodes = again.nodes;
    moved_back(wide, centre, again);
    centred = true;
    if (again.has_primal || !again.found.empty() || (status_bit(status_of(again, s_)) & kLimitStatuses)) break;
  }
  return again;
}

// kWidenedAfterSecond: where the second run handed it the answer (settled
// there, SUBOPTIMAL or NUMERIC), the widened rows' search on what both runs
// left; stopped by the solve's limits, the limit's status
StepEnd Answer::widened_after_second(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kWidenedAfterSecond;
  if (widened_search(step, f, f.widen_at_hand) || !f.widened_stopped) return StepEnd::kSettled;
  rule(step, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, f.widened_stopped, true));
  say("Answer check: the solve's limits stopped the search that could settle it, the status is the limit's");
  bound_unproven(step, f, o_);
  return StepEnd::kSettled;
}

void Answer::hand_to_widened(AnswerFacts &f, double at_hand) {
  if (f.widened_tried || f.held.is_qp()) return;
  f.widen = true;
  f.widen_at_hand = at_hand;
}

// Evidence of INFEASIBLE that no HiGHS search on the whole model gives:
// the exact integer-row proof (solve/check/integer_rows.hpp), its columns'
// bounds whatever they are, or (unless rows_only) the relaxation's Farkas
// certificate, checked against the rows (solve/check/infeasible_mip.hpp),
// or where HiGHS's sums cannot resolve some rows, the others alone having
// no point (resolved_rows_infeasible).
bool Answer::infeasible_proven(AnswerFacts &f, bool rows_only) {
  if (f.rows_proven < 0) {
    StopCheck stop(s_, terminate_, started_);
    const IntegerRows rows = integer_rows(f.held, s_, stop, true);
    if (!rows.infeasible.empty()) say("Answer check: integer rows: " + rows.infeasible);
    f.rows_proven = rows.infeasible.empty() ? 0 : 1;
  }
  if (f.rows_proven == 1 || rows_only) return f.rows_proven == 1;
  if (f.proven < 0)
    f.proven = relaxation_infeasible(f.held, checks(f), left(), terminate_) || resolved_rows_infeasible(f) ? 1 : 0;
  return f.proven == 1;
}

// A MIP whose rows HiGHS's sums resolve, but for some: those rows dropped,
// the rest are a relaxation whose sums HiGHS does resolve, and its search
// with presolve off at its default tolerances finding no point is the
// evidence a run of the whole model would give (small rows of whole
// columns with no common point, beside a row of 1 and 1e8 whose entries
// lie too far apart, ended NUMERIC).
bool Answer::resolved_rows_infeasible(AnswerFacts &f) {
  if (!f.held.has_integers || !f.sums.unresolved(f.held)) return false;
  const int rows = f.held.num_rows();
  std::vector<char> keep(static_cast<std::size_t>(rows), 0);
  int kept = 0;
  for (int i = 0; i < rows; ++i) kept += keep[static_cast<std::size_t>(i)] = RowSums::resolves_row(f.held, i);
  if (kept == 0 || kept == rows) return false;
  const Lowered part = rows_kept(f.held, keep);
  RowSums sums;
  if (sums.unresolved(part)) return false;
  std::vector<double> x;
  if (search_point(part, unpresolved_search(f), left(), terminate_, x, 0, kUnpresolvedPointNodes) !=
      PointSearch::kNone)
    return false;
  say("Answer check: the rows HiGHS's sums resolve have no point by themselves (a search with presolve off finds "
      "none)");
  return true;
}

// an INFEASIBLE LP (or QP) without HiGHS's certificate stands on the
// library's own: the row duals of its elastic program, checked as HiGHS's
// ray would be; an UNBOUNDED LP whose HiGHS ray fails its check, on the
// improving direction of the program over the recession cones, checked
// alike (a ray HiGHS does not give at all is left to the second run, as
// before)
StepEnd Answer::lp_certificate(AnswerFacts &f) {
  if (f.status == kStatusUnbounded) {
    if (f.verdict.agreement || !lp_direction_holds(f)) return StepEnd::kOn;
    say("Answer check: " + f.verdict.failed + ", but an improving direction of the LP holds");
    f.verdict = Verdict{};
    return StepEnd::kSettled;
  }
  std::vector<double> y;
  if (!elastic_farkas(f.held, checks(f), left(), terminate_, y)) return StepEnd::kOn;
  say("Answer check: " + f.verdict.failed + ", but the Farkas certificate of the LP's elastic program holds");
  f.verdict = Verdict{};
  return StepEnd::kSettled;
}

bool Answer::lp_direction_holds(const AnswerFacts &f) {
  std::vector<double> d;
  return !f.held.has_integers && !f.held.is_qp() &&
         recession_of(f.held, checks(f), left(), terminate_, d) == Recession::kImproves;
}

// an INFEASIBLE whose search pruned nodes unproven stands with a proof
StepEnd Answer::infeasible_proof(AnswerFacts &f) {
  if (!infeasible_proven(f)) return StepEnd::kOn;
  say("Answer check: " + f.verdict.failed + ", but the problem is proven infeasible");
  return StepEnd::kSettled;
}

// An UNBOUNDED or INF_OR_UNBD answer with integer columns: a point and an
// improving direction of the relaxation (solve/check/open_mip.hpp).
StepEnd Answer::open_mip(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kOpenMip;
  Lowered opened;
  if (!m_.capped.empty()) opened = without_caps(f.held, m_.capped);
  Verdict &v = f.verdict;
  auto claim = [&](int model_status, const std::string &why) {
    if (!why.empty()) say("Answer check: " + why);
    rule(step, f, o_, Ruling::claim(model_status));
    return StepEnd::kSettled;
  };
  double spent = 0.0;  // the direction's iterations
  // a search that finds no point is evidence as infeasible_search reads it
  const SolveSettings unpresolved = unpresolved_search(f);
  switch (settle_open_mip(f.held, m_.capped.empty() ? f.held : opened, o_, checks(f),
                          presolve_doubtful(f) ? &unpresolved : nullptr, left(), terminate_, f.point, spent)) {
    case OpenAnswer::kUnbounded:
      return claim(kHighsModelStatusUnbounded,
                   "a point satisfies every row and bound, and the relaxation has an improving direction; the "
                   "problem is unbounded");
    case OpenAnswer::kOpenEmpty:
      // the search's INFEASIBLE agrees with an INF_OR_UNBD, not with an
      // UNBOUNDED; HiGHS's searches have found no point on feasible models
      // whose rows reach 1e9 and more, and with the direction there INFEASIBLE
      // stands only on the exact integer rows
      if (f.inf_or_unbd && infeasible_proven(f, true))
        return claim(kHighsModelStatusInfeasible,
                     "the relaxation improves without end, and the integer rows admit no point; the problem is "
                     "infeasible");
      if (f.inf_or_unbd)
        return claim(kHighsModelStatusUnboundedOrInfeasible,
                     "the relaxation improves without end, and a search for any point finds none");
      [[fallthrough]];
    case OpenAnswer::kInfOrUnbd:
      return claim(kHighsModelStatusUnboundedOrInfeasible,
                   f.inf_or_unbd ? "" : "the relaxation improves without end, but no point was found");
    case OpenAnswer::kInfeasible:
      // a search that finds no point is no evidence on rows HiGHS's sums
      // cannot resolve (as for an INFEASIBLE answer): a proof, else the
      // widened rows' search, else the claim has none
      if (f.sums.unresolved(f.held) && !infeasible_proven(f)) {
        say("Answer check: the relaxation has no improving direction, and a search for any point finds none, but "
            "HiGHS's sums cannot resolve the rows' terms");
        f.not_open = true;
        v.failed = "no point found, but HiGHS's sums cannot resolve the rows' terms";
        v.agreement = false;
        hand_to_widened(f, kInfinity);  // kWidenedHanded
        return StepEnd::kOn;
      }
      return claim(kHighsModelStatusInfeasible,
                   "the relaxation has no improving direction, and a search for any point finds none; the problem "
                   "is infeasible");
    case OpenAnswer::kNotOpen:
      f.not_open = true;
      v.failed = f.point.empty() ? "the relaxation has no improving direction"
                                 : "the relaxation has no improving direction, and a point satisfies every row and bound";
      v.agreement = false;
      return StepEnd::kOn;
    case OpenAnswer::kRefused:
      // the claim has no evidence, and a run that agrees with it gives none
      v.failed = "the relaxation's improving direction does not hold";
      v.agreement = false;
      return StepEnd::kOn;
    case OpenAnswer::kUnsettled:
      // the direction's program stopped at what the runs left of the
      // solve's limits: the claim goes unchecked, the answer is the limit's
      if (const int limit = limit_reached(f, spent)) {
        say("Answer check: the solve's limits leave no room to check the claim; the status is the limit's");
        rule(step, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, limit, false));
        return StepEnd::kSettled;
      }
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
// none.  The cheaper evidence goes first: the integer rows, then the
// relaxation's certificate, then the search; but where presolve decided
// the first run before any LP iteration, the presolved search costs less
// than the certificate's LP, and where its finding none or a point settles
// the answer, the certificate is not sought.  HiGHS's presolve, which may
// have said the first INFEASIBLE, has called feasible problems infeasible
// without the objective too where the model has lowered structures or rows
// whose entries lie far apart; there the presolved search finding none is
// no evidence, and a search with presolve off follows, bounded by the first
// run's own cost.  Where the first run was itself the presolved search
// (was_point_search), that search is the evidence and no proof is sought:
// a proof only ever confirms an INFEASIBLE, which then stands either way.
// Settled where a point and a direction make it UNBOUNDED, or the widened
// search decides.
StepEnd Answer::infeasible_search(AnswerFacts &f) {
  const bool resolved = !f.sums.unresolved(f.held);
  const bool doubtful = presolve_doubtful(f);
  if (resolved && !doubtful && was_point_search(f)) {
    say("Answer check: the problem has no objective, and the search that found no point searched for any "
        "point, with presolve, at HiGHS's tolerances or looser");
    return StepEnd::kOn;
  }
  const bool search_first = resolved && !doubtful && o_.iterations == 0 && o_.nodes == 0;
  if (infeasible_proven(f, search_first)) return StepEnd::kOn;
  // on rows of wide integers no search of HiGHS's is evidence, and its
  // search for any point has run as long as the first run without meeting
  // the point that the widened rows' search about the relaxation's optimum
  // then found in a fraction of that: that search goes at once
  const bool wide_rows = !resolved && f.sums.wide(f.held);
  PointSearch found = wide_rows ? PointSearch::kNone
                                : as_point(f, search_point(f.held, checks(f), left(), terminate_, f.point, -1,
                                                           kInfinity, false));
  if (search_first && found == PointSearch::kUnsettled && infeasible_proven(f)) return StepEnd::kOn;
  Verdict &v = f.verdict;
  if (found == PointSearch::kNone && resolved && !doubtful) {
    say("Answer check: a search for any point finds none either");
  } else if (found == PointSearch::kNone && resolved) {
    const PointSearch again = as_point(
        f, search_point(f.held, unpresolved_search(f), left(), terminate_, f.point, 0, kUnpresolvedPointNodes));
    if (again == PointSearch::kNone)
      say("Answer check: a search for any point finds none either, with presolve on and with it off");
    found = again;
  } else if (found == PointSearch::kNone) {
    say(wide_rows ? "Answer check: rows of integer columns near 2^31, where no search of HiGHS's is evidence: the "
                    "widened rows' searches decide"
                  : "Answer check: a search for any point finds none either, but HiGHS's sums cannot resolve the "
                    "rows' terms");
    hand_to_widened(f, kInfinity);  // kWidenedHanded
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

// Whether the first run was itself the search for any point the check
// would make (search_point): a problem without an objective, searched by
// the library's first run (no callback, no second run) with presolve, its
// tolerances no tighter than HiGHS's defaults (with which that search
// runs): a point that search finds, the first run would have taken.
bool Answer::was_point_search(const AnswerFacts &f) const {
  if (f.second || (f.path & kPathCallback) || s_.Presolve == 0 || f.held.is_qp() ||
      s_.FeasibilityTol < kHighsDefaultTolerance || s_.IntFeasTol < kHighsDefaultTolerance)
    return false;
  for (int j = 0; j < f.held.num_cols(); ++j)
    if (f.held.cost_of(j) != 0.0) return false;
  return true;
}

// The settings of the search for any point with presolve off: the check's,
// its work held to a few times the first run's own (kUnpresolvedWorkTimes,
// at least kUnpresolvedWorkSteps): without presolve a search may run far
// longer than the one it checks.
// HiGHS's presolve has called feasible problems infeasible, with the
// objective and without it, where the model has lowered structures or rows
// whose entries lie far apart.
bool Answer::presolve_doubtful(AnswerFacts &f) const {
  return has_lowered_structures(f.held) || f.sums.spread(f.held);
}

SolveSettings Answer::unpresolved_search(const AnswerFacts &f) const {
  SolveSettings b = checks(f);
  const RunOutcome &first = o_;
  const std::int64_t steps = std::max(kUnpresolvedWorkSteps, kUnpresolvedWorkTimes * work_steps(first.iterations,
                                                                                        first.bar_iterations,
                                                                                        first.nodes));
  b.WorkLimit = std::min(b.WorkLimit, work_limit_of(steps));
  return b;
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
  // the relaxation's bound, by its row prices, is evidence HiGHS's sums do not give
  if (std::isnan(f.relaxed_bound)) f.relaxed_bound = relaxation_bound(f.held, checks(f), left(), terminate_);
  if (std::isfinite(f.relaxed_bound) && check_mip_gap(o_.obj, f.relaxed_bound, s_).empty()) {
    say("Answer check: HiGHS's sums cannot resolve the rows' terms (a term or side of 2^40 or more), but the point "
        "meets the bound of the continuous relaxation, by its row prices, within the gap");
    rule(step, f, o_, Ruling::with_bound(f.relaxed_bound, kBoundRelaxation, true));
    return StepEnd::kOn;
  }
  // the relaxation not solved, the solve's limits used up: the claim goes
  // unchecked, the answer is the limit's
  if (!std::isfinite(f.relaxed_bound))
    if (const int limit = limit_reached(f, 0.0)) {
      say("Answer check: HiGHS's sums cannot resolve the rows' terms (a term or side of 2^40 or more), and the "
          "solve's limits leave no room to bound the continuous relaxation; the status is the limit's");
      rule(step, f, o_, Ruling::stopped(kHighsModelStatusInterrupt, limit, true));
      return StepEnd::kOn;
    }
  say("Answer check: HiGHS's sums cannot resolve the rows' terms (a term or side of 2^40 or more), so the "
      "search's bound is no evidence of optimality; the point holds (SUBOPTIMAL)");
  rule(step, f, o_, Ruling::no_evidence(true));
  // the relaxation's bound holds all the same
  bound_unproven(step, f, o_);
  return StepEnd::kOn;
}


// An OPTIMAL answer on rows of wide integers, not huge (kWideRows): the
// relaxation's bound where it holds the point within the gap; else the
// widened rows searched about the relaxation's optimum (centred_search),
// on what the runs left of the limits (HiGHS's searches there have ended
// "optimal" 30% past the optimum, a second run agreeing).  A point of it
// that holds the rows and is better than the answer's by more than the gap
// (and than the rounding of the objective's sums) refutes the answer and
// takes its place: OPTIMAL where the relaxation's bound holds it within
// the gap, that bound its own, else SUBOPTIMAL.  Nothing refuting it, the
// answer stands as it was.
StepEnd Answer::wide_rows(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kWideRows;
  if (std::isnan(f.relaxed_bound)) f.relaxed_bound = relaxation_bound(f.held, checks(f), left(), terminate_);
  if (!std::isfinite(f.relaxed_bound)) return StepEnd::kOn;
  if (check_mip_gap(o_.obj, f.relaxed_bound, s_).empty()) {
    say("Answer check: HiGHS's sums cannot resolve the rows' terms (2^30 times an integer column's coefficient or "
        "more), but the point meets the bound of the continuous relaxation, by its row prices, within the gap");
    rule(step, f, o_, Ruling::with_bound(f.relaxed_bound, kBoundRelaxation, true));
    return StepEnd::kOn;
  }
  SolveSettings cs = s_;
  int used_up = 0;
  if (!limits_left(s_, Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes}, true, cs, used_up))
    return StepEnd::kOn;
  const Lowered wide = widened_rows(f.held, s_.FeasibilityTol);
  bool centred = false;
  RunOutcome again = centred_search(f.held, wide, cs, centred);
  if (!centred || again.callback_failed) return StepEnd::kOn;
  again.iterations += o_.iterations;
  again.nodes += o_.nodes;
  if (status_of(again, s_) != kStatusOptimal || !check_claim(step, f, answer_run(), again).point_ok)
    return StepEnd::kOn;
  // (its objective as the check left it)
  const double noise = 1e-9 * std::max(1.0, std::fabs(o_.obj));
  if (!(o_.obj - again.obj > noise) || check_mip_gap(o_.obj, again.obj, s_).empty()) return StepEnd::kOn;
  const bool holds = check_mip_gap(again.obj, f.relaxed_bound, s_).empty();
  say(std::string("Answer check: about the relaxation's optimum a search finds a better point that holds the rows") +
      (holds ? ", and the bound of the continuous relaxation holds it within the gap"
             : "; nothing bounds it within the gap (SUBOPTIMAL)"));
  // the instance the answer had stays: it holds the rows themselves
  rule(step, f, o_, Ruling::adopt(again, nullptr, false, kBoundRelaxation));
  if (!holds) rule(step, f, o_, Ruling::no_evidence(true));
  rule(step, f, o_, Ruling::with_bound(f.relaxed_bound, kBoundRelaxation, true));
  return StepEnd::kOn;
}

// A bound of HiGHS's search that nothing backs, at a status that claims no
// optimum (doubted_bound): the continuous relaxation's bound, by its row
// prices, takes its place (none where it is not solved: the solve's limits
// may leave it no room).  For an OPTIMAL the checks above do the same.
StepEnd Answer::doubted(AnswerFacts &f) {
  const AnswerStep step = AnswerStep::kDoubtedBound;
  const Lowered *held = held_model(f);
  if (!held) return StepEnd::kOn;
  if (std::isnan(f.relaxed_bound)) f.relaxed_bound = relaxation_bound(*held, checks(f), left(), terminate_);
  const bool solved = std::isfinite(f.relaxed_bound);
  const double bound = !solved ? -kInfinity : o_.has_primal ? std::min(f.relaxed_bound, o_.obj) : f.relaxed_bound;
  rule(step, f, o_, Ruling::with_bound(bound, solved ? kBoundRelaxation : kBoundNone, true));
  const std::string why = o_.unproven_prunes > 0 ? unproven_text(o_) : "HiGHS's bound is no evidence on this model";
  say("Answer check: " + why + (solved ? "; ObjBound is the continuous relaxation's bound, by its row prices"
                                       : "; the continuous relaxation is not solved, so there is no ObjBound"));
  return StepEnd::kOn;
}

}  // namespace vrx
