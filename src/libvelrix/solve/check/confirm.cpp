// The walk down kAnswerSteps, the one writer of an answer's status and
// bound, and the evidence check the rows share (solve/check/answer.hpp).
#include "solve/check/confirm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include <interfaces/highs_c_api.h>

#include "solve/check/answer.hpp"
#include "solve/check/integral.hpp"
#include "solve/check/mip_ray.hpp"
#include "solve/check/objective_bounds.hpp"
#include "solve/check/unpresolved.hpp"
#include "solve/check/unproven.hpp"
#include "solve/check/user_model.hpp"
#include "solve/highs/presolve_rules.hpp"
#include "solve/highs/root_node.hpp"
#include "solve/result.hpp"

namespace vrx {

std::string failure_text(const RunOutcome &o) {
  std::string t = o.run_failed ? "HiGHS failed" : "HiGHS ended without an answer";
  if (!o.highs_said.empty()) t += " (HiGHS: \"" + o.highs_said + "\")";
  return t;
}

// A whole-integer point whose objective misses the run's bound by more
// than the gap allows: HiGHS's bound is that of the problem whose integer
// columns may sit IntFeasTol off their integers, and what that slack buys
// (a binary at 1 - 3e-7 freeing a row with a coefficient of 25) shrinks
// with the tolerance.  Likewise a point that passes with a bound too far
// below it: HiGHS's bound is that of relaxations whose rows hold to its MIP
// feasibility tolerance, short of the optimum by about that tolerance times
// the rows' prices (9e-6 at 1e-5 on a row priced 0.92), more than MIPGap = 0
// allows.  The second run holds integer columns and rows to 1e-9.
SolveSettings tight_integrality(const SolveSettings &s) {
  SolveSettings t = s;
  t.IntFeasTol = std::min(s.IntFeasTol, 1e-9);
  return t;
}

double entries_apart(const Lowered &m, int row) {
  const double *val = m.row_value();
  double least = std::numeric_limits<double>::infinity(), most = 0.0;
  for (int k = m.start[row]; k < m.start[row + 1]; ++k)
    if (val[k] != 0.0) least = std::min(least, std::fabs(val[k])), most = std::max(most, std::fabs(val[k]));
  return most > 0.0 ? least / most : 1.0;
}

namespace {

// The largest of row i's finite sides and terms (a coefficient times its
// column's largest finite bound).
double row_size(const Lowered &m, int i) {
  const int *idx = m.row_index();
  const double *val = m.row_value();
  double size = std::max(finite_size(m.row_lower()[i]), finite_size(m.row_upper()[i]));
  for (int k = m.start[i]; k < m.start[i + 1]; ++k)
    size = std::max(size, term_size(val[k], m.col_lower()[idx[k]], m.col_upper()[idx[k]]));
  return size;
}

// Whether row i, of size `size` (row_size), reaches kWideIntegerRow times
// the least |coefficient| of an integer column in it (semi-integer too).
bool wide_integer_row(const Lowered &m, int i, double size) {
  if (m.integrality.empty() || !(size >= RowSums::kWideIntegerRow)) return false;
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
    const int type = m.integrality[static_cast<std::size_t>(idx[k])];
    if ((type == kHighsVarTypeInteger || type == kHighsVarTypeSemiInteger) && val[k] != 0.0 &&
        size >= RowSums::kWideIntegerRow * std::fabs(val[k]))
      return true;
  }
  return false;
}

}  // namespace

bool RowSums::resolves_row(const Lowered &m, int i) {
  const double size = row_size(m, i);
  return presolve_resolves(size) && !wide_integer_row(m, i, size) && !(entries_apart(m, i) < kTinyBeside);
}

void RowSums::measure(const Lowered &m) {
  if (huge_ >= 0) return;
  double size = 0.0;
  bool tiny = false, wide = false, spread = false, strengthened = false;
  for (int i = 0; i < m.num_rows(); ++i) {
    const double own = row_size(m, i);
    size = std::max(size, own);
    wide = wide || wide_integer_row(m, i, own);
    const double apart = entries_apart(m, i);
    tiny = tiny || apart < kTinyBeside;
    spread = spread || apart < kSpreadBeside;
    strengthened = strengthened || apart < kStrengthenBeside;
  }
  huge_ = presolve_resolves(size) ? 0 : 1;
  tiny_ = tiny ? 1 : 0;
  wide_ = wide ? 1 : 0;
  spread_ = spread ? 1 : 0;
  strengthened_ = strengthened ? 1 : 0;
}

namespace {

using Clock = std::chrono::steady_clock;

// A status without the run's bound, duals, basis and (unless has_primal
// stays) solutions.
void drop_claim(RunOutcome &o) {
  o.bound = -std::numeric_limits<double>::infinity();
  o.stop_status = 0;
  o.has_dual = o.has_basis = false;
  if (!o.has_primal) o.found.clear();
}

const char *ruling_name(Ruling::Kind k) {
  switch (k) {
    case Ruling::Kind::kClaim: return "a claim";
    case Ruling::Kind::kNoEvidence: return "no evidence";
    case Ruling::Kind::kBound: return "a bound";
    case Ruling::Kind::kStopped: return "a stop";
    case Ruling::Kind::kAdopt: return "another run's answer";
    case Ruling::Kind::kOptimum: return "the enumerated optimum";
  }
  return "";
}

}  // namespace

double Answer::left() const {
  return is_infinite(s_.TimeLimit) ? kInfinity
                                   : s_.TimeLimit - std::chrono::duration<double>(Clock::now() - started_).count();
}

// The settings of the check's own runs (the completions of a point, the
// directions, the searches for any point, the Farkas LP): what the runs the
// outcome under check counts (AnswerFacts::counted) left of IterationLimit,
// NodeLimit and WorkLimit (limits_for_check).
SolveSettings Answer::checks(const AnswerFacts &f) const {
  const RunOutcome &by = *f.counted;
  return limits_for_check(s_, Spent{by.iterations, static_cast<double>(by.bar_iterations), by.nodes}, s_);
}

int Answer::limit_reached(const RunOutcome &by, double iterations) const {
  SolveSettings rest = s_;
  int used_up = 0;
  if (!limits_left(s_, Spent{by.iterations + iterations, static_cast<double>(by.bar_iterations), by.nodes}, true,
                   rest, used_up))
    return used_up;
  if (left() <= 0.0) return kStatusTimeLimit;
  if (terminate_ && terminate_->load()) return kStatusInterrupted;
  return 0;
}

void Answer::rule(AnswerStep step, AnswerFacts &f, RunOutcome &out, Ruling r) {
  std::uint32_t bound = kBoundNone;
#ifdef VIVAZADE_TESTING
  const int was = status_of(out, s_);
#endif
  switch (r.kind) {
    case Ruling::Kind::kClaim:
      out.model_status = r.model_status;
      out.has_primal = false;
      drop_claim(out);
      break;
    case Ruling::Kind::kNoEvidence:
      out.model_status = kHighsModelStatusUnknown;
      out.has_primal = r.keep_point && out.has_primal;
      drop_claim(out);
      break;
    case Ruling::Kind::kBound:
      out.bound = r.bound;
      bound = r.bound_kind;
      f.own_bound = f.own_bound || r.own_bound;
      break;
    case Ruling::Kind::kStopped:
      out.model_status = r.model_status;
      out.stop_status = r.stop_status;
      out.bound = -std::numeric_limits<double>::infinity();
      out.has_dual = out.has_basis = false;
      out.run_failed = false;
      out.has_primal = r.keep_point && out.has_primal;
      if (!out.has_primal) out.found.clear();
      break;
    case Ruling::Kind::kAdopt:
      out = std::move(*r.from);
      if (r.instance) c_.fresh = std::move(*r.instance);
      if (r.shown && s_.events && &out == &o_ && out.has_primal) f.shown = out.col_value;
      bound = r.bound_kind;
      break;
    case Ruling::Kind::kOptimum: {
      const RowPoints &pts = *r.points;
      out.model_status = kHighsModelStatusOptimal;
      out.stop_status = 0;
      out.run_failed = false;
      out.has_primal = true;
      out.has_dual = out.has_basis = false;
      out.col_dual.clear(), out.row_dual.clear(), out.row_value.clear(), out.col_basis.clear(),
          out.row_basis.clear();
      out.highs_said.clear();
      out.obj = out.bound = pts.objs.front();
      out.found.clear();
      for (std::size_t k = 0; k < pts.points.size(); ++k) out.found.push_back({pts.objs[k], pts.points[k]});
      out.col_value = out.found.front().x;
      bound = r.bound_kind;
      break;
    }
  }
#ifdef VIVAZADE_TESTING
  // the row says what the step may write: a write beyond it is a fault of
  // the table or of the step
  const AnswerStepRow &row = answer_step_row(step);
  const int now = status_of(out, s_);
  if ((now != was && !(row.sets & status_bit(now))) || !(row.bounds & bound))
    throw std::logic_error(std::string("the answer check's step \"") + row.name + "\" wrote " +
                           ruling_name(r.kind) + " its row does not name");
#else
  (void)step, (void)bound, (void)ruling_name;
#endif
}

void result_written(AnswerStep step, int was, int now) {
#ifdef VIVAZADE_TESTING
  const AnswerStepRow &row = answer_step_row(step);
  if (now != was && !(row.sets & status_bit(now)))
    throw std::logic_error(std::string("the step \"") + row.name + "\" after the walk wrote a status its row does not name");
#else
  (void)step, (void)was, (void)now;
#endif
}

bool cutoff_stop_holds(const Lowered &m, const SolveSettings &s) {
  if (!m.has_integers || is_infinite(s.Cutoff) || m.is_qp()) return false;
  RowSums sums;
  return open_objective_columns(m).size() < 2 && !sums.unresolved(m);
}

bool Answer::runs(const AnswerStepRow &row, AnswerFacts &f) {
  if (row.left_out & f.path) return false;
  const int status = status_of(o_, s_);
  const bool failed = o_.run_failed || status == kStatusNumeric;
  std::uint32_t bits = status_bit(status) | (failed ? kFailedRun : 0);
  if (!failed && status == kStatusInfOrUnbd && m_.has_integers) bits |= kMipInfOrUnbd;
  if (status == kStatusSuboptimal && f.point_checked && o_.has_primal) bits |= kPointHeld;
  if (!(bits & row.runs_on)) return false;
  const std::uint32_t n = row.needs;
  // where the model HiGHS holds is not read, the lowered one tells
  const bool integers = f.read ? f.held.has_integers : m_.has_integers;
  const bool hessian = f.read ? f.held.is_qp() : m_.is_qp();
  const double cutoff = lowered_cutoff(s_, m_.sense);
  if ((n & kNeedHeld) && !f.read) return false;
  if ((n & kNeedIntegers) && !integers) return false;
  if ((n & kNeedNoIntegers) && integers) return false;
  if ((n & kNeedNoHessian) && hessian) return false;
  if ((n & kNeedHessian) && !hessian) return false;
  if ((n & kNeedNoCaps) && !m_.capped.empty()) return false;
  if ((n & kNeedCaps) && m_.capped.empty()) return false;
  if ((n & kNeedNoGeneral) && !p_.genconstrs.empty()) return false;
  if ((n & kNeedVerdictOk) && !f.verdict.ok()) return false;
  if ((n & kNeedVerdictFailed) && f.verdict.ok()) return false;
  if ((n & kNeedFirstRun) && f.second) return false;
  if ((n & kNeedPoint) && !o_.has_primal) return false;
  if ((n & kNeedPointOrMet) && !o_.has_primal && o_.found.empty()) return false;
  if ((n & kNeedNotFailed) && failed) return false;
  if ((n & kNeedUnprovenPrunes) && o_.unproven_prunes == 0) return false;
  if ((n & kNeedRowsUnresolved) && !f.sums.unresolved(f.held)) return false;
  if ((n & kNeedHugeTerms) && !f.sums.huge(f.held)) return false;
  if ((n & kNeedWidenAsked) && (!f.widen || f.widened_tried)) return false;
  if ((n & kNeedPresolveDoubted) && !wants_unpresolved_search(f.held, s_, o_, f.sums.strengthened(f.held)))
    return false;
  if ((n & kNeedOpenObjective) && open_objective_columns(f.held).size() < 2) return false;
  if ((n & kNeedEnumerated) && !f.enumerated) return false;
  if ((n & kNeedNotEnumerated) && f.enumerated) return false;
  if ((n & kNeedHighsBound) && f.own_bound) return false;
  if ((n & kNeedDoubtedBound) && !doubted_bound(f)) return false;
  if ((n & kNeedWorseThanCutoff) && (meets_cutoff(o_.obj, cutoff) || !meets_cutoff(o_.bound, cutoff))) return false;
  if ((n & kNeedBelowCutoff) && !f.below.active) return false;
  if ((n & kNeedDualReductionsOff) && s_.DualReductions != 0) return false;
  if ((n & kNeedUnshown) && same_point(o_.col_value, f.shown)) return false;
  if ((n & (kNeedWideRows | kNeedNotHuge))) {
    const Lowered *held = held_model(f);
    if (!held || ((n & kNeedWideRows) && !f.sums.wide(*held)) || ((n & kNeedNotHuge) && f.sums.huge(*held)))
      return false;
  }
  if ((n & kNeedNoPointMet) && (o_.has_primal || !o_.found.empty())) return false;
  if ((n & kNeedRoomLeft) && limit_reached(f, 0.0)) return false;
  return true;
}

// A bound of HiGHS's search that nothing backs (kDoubtedBound): finite,
// not the library's own, above the relaxation's where that was worked out,
// and from a search that pruned nodes unproven, of a problem whose
// objective has two or more columns open on the side that improves it
// (HiGHS's conflict analysis has pruned whole searches there), or on rows
// with a term or side of 2^40 or more.  The model HiGHS holds is read for
// it where no row read it.
bool Answer::doubted_bound(AnswerFacts &f) {
  if (f.own_bound || !std::isfinite(o_.bound) || o_.bound <= f.relaxed_bound) return false;
  if (o_.unproven_prunes > 0) return true;
  const Lowered *held = held_model(f);
  return held && (open_objective_columns(*held).size() >= 2 || f.sums.huge(*held));
}

const Lowered *Answer::held_model(AnswerFacts &f) {
  if (!f.read && !f.held_read) {
    f.held_read = true;
    if (!answer_run().read_model(m_, f.held)) return nullptr;
    f.held.orig_cols = m_.orig_cols;
    f.held.orig_rows = m_.orig_rows;
    f.held_valid = true;
  }
  return f.read || f.held_valid ? &f.held : nullptr;
}

StepEnd Answer::run_step(AnswerStep step, AnswerFacts &f) {
  switch (step) {
    case AnswerStep::kRead: return read(f);
    case AnswerStep::kPointsMet: return points_met(f);
    case AnswerStep::kRowPoints: return row_points(f);
    case AnswerStep::kWidened: return widened(AnswerStep::kWidened, f);
    case AnswerStep::kWidenedShort: return widened_short(f);
    case AnswerStep::kEvidence: return evidence(f);
    case AnswerStep::kLpCertificate: return lp_certificate(f);
    case AnswerStep::kInfeasibleProof: return infeasible_proof(f);
    case AnswerStep::kOpenMip: return open_mip(f);
    case AnswerStep::kInfeasibleSearch: return infeasible_search(f);
    case AnswerStep::kWidenedHanded: return widened(AnswerStep::kWidenedHanded, f);
    case AnswerStep::kOuterApprox: return outer_approx(f);
    case AnswerStep::kSecondRun: return second_run(f);
    case AnswerStep::kWidenedAfterSecond: return widened_after_second(f);
    case AnswerStep::kUnpresolved: return unpresolved(f);
    case AnswerStep::kRecession: return recession(f);
    case AnswerStep::kOpenObjective: return open_objective(f);
    case AnswerStep::kRowPointsAgain: return row_points_again(f);
    case AnswerStep::kHugeRows: return huge_rows(f);
    case AnswerStep::kWideRows: return wide_rows(f);
    case AnswerStep::kDoubtedBound: return doubted(f);
    case AnswerStep::kCutoff: return cutoff(f);
    case AnswerStep::kBelowCutoff: return below_cutoff(f);
    case AnswerStep::kCapped: return capped(f);
    case AnswerStep::kInfOrUnbdRun: return inf_or_unbd_run(f);
    case AnswerStep::kShown: return shown(f);
    // on the filled result, after the walk (solve/solve.cpp, solve/multiobj.cpp)
    case AnswerStep::kResult:
    case AnswerStep::kPool:
    case AnswerStep::kLevels:
    case AnswerStep::kKeptStart:
    case AnswerStep::kOutsideSemi:
    case AnswerStep::kNoSolution:
    case AnswerStep::kRaisedDiagonal:
    case AnswerStep::kSemiCases: break;
  }
  return StepEnd::kOn;
}

void Answer::start(AnswerFacts &f, std::uint32_t path) const {
  f.path = path;
  f.counted = &o_;
  f.status = status_of(o_, s_);
  f.failed = o_.run_failed || f.status == kStatusNumeric;
  f.inf_or_unbd = !f.failed && f.status == kStatusInfOrUnbd && m_.has_integers;
}

// The rows in their order.  A row that searched again (StepEnd::kAgain)
// has made that search's answer the one under check: the walk starts
// again from the top with it, on the path the row names, never inside the
// row; the facts start anew but for the search below the Cutoff's and the
// point the callback last saw.
EngineError Answer::walk() {
  AnswerFacts f;
  start(f, path_ | (s_.events ? kPathCallback : kPathNoCallback));
  // the search showed the callback its incumbent (run_with_callback_rows)
  if (s_.events && m_.has_integers && o_.has_primal) f.shown = o_.col_value;
  for (;;) {
    bool settled = false, again = false;
    for (const AnswerStepRow &row : kAnswerSteps) {
      if (row.order == AnswerOrder::kOnResult || (settled && row.order != AnswerOrder::kAlways)) continue;
      if (!runs(row, f)) continue;
      const StepEnd end = run_step(row.step, f);
      if (end == StepEnd::kStop || error_) return error_;
      if (end == StepEnd::kAgain) {
        again = true;
        break;
      }
      settled = settled || end == StepEnd::kSettled;
    }
    if (!again) return error_;
    AnswerFacts next;
    start(next, f.path | f.again_path);
    next.below = f.below;
    next.shown = std::move(f.shown);
    f = std::move(next);
  }
}

// The statuses the answer check looks at: an INF_OR_UNBD without integer
// columns, a limit or an interruption is taken as HiGHS gives it.
StepEnd Answer::read(AnswerFacts &f) {
  // the rows as the library built them, not as HiGHS holds them
  if (!answer_run().read_model(m_, f.held)) return StepEnd::kSettled;  // HiGHS holds no model: nothing to check
  f.held.orig_cols = m_.orig_cols;
  f.held.orig_rows = m_.orig_rows;
  hold_points_met(AnswerStep::kRead, f.held, f, o_, f.status);
  f.read = true;
  return StepEnd::kOn;
}

// A limit, an interruption, a SUBOPTIMAL: taken as given, but for a MIP's
// point, which must hold the model HiGHS holds (a limit without a point of
// its own takes the best point met that holds it).
StepEnd Answer::points_met(AnswerFacts &f) {
  if (const Lowered *held = held_model(f)) hold_points_met(AnswerStep::kPointsMet, *held, f, o_, f.status);
  return StepEnd::kOn;
}

// HiGHS hands its callback, now and then, a MIP "solution" that misses the
// rows (infinite entries, rows off by far more than the tolerance), and may
// end a search on one that it does not claim optimal.  Points met on the
// way go to the pool only where they hold the model HiGHS holds; a limit's
// or a SUBOPTIMAL's point that does not gives way to the best of them, else
// the limit stands without a point and SUBOPTIMAL becomes NUMERIC.  A
// limit's run that ends without a point of its own (HiGHS rejected its
// incumbent) has the best of them as its point: a limit reached by the
// solutions found (SolutionLimit, BestObjStop) has the solution it counted.
// The rows below judge the other answers' points; `step` is the row that
// runs it (kRead, kPointsMet, or kSecondRun on its own run's answer).
void Answer::hold_points_met(AnswerStep step, const Lowered &held, AnswerFacts &f, RunOutcome &o, int status) {
  if (!held.has_integers) return;
  std::erase_if(o.found, [&](const FoundSolution &p) { return !check_point(held, p.x, s_).empty(); });
  if (f.failed || (status_bit(status) & kClaims)) return;
  if (!o.has_primal) {
    if (o.found.empty() || !(status_bit(status) & kLimitStatuses)) return;
    say("Answer check: the search stopped without a point of its own; the best point met that holds stands");
    o.col_value = o.found.front().x;
    o.obj = lowered_objective(held, o.col_value);
    o.row_value.clear();
    o.has_primal = true;
    return;
  }
  const std::string missed = check_point(held, o.col_value, s_);
  if (missed.empty()) return;
  say("Answer check: the point the search ended on misses the " + missed +
      (!o.found.empty()               ? "; the best point met that holds stands"
       : status == kStatusSuboptimal ? "; without a point the status is NUMERIC"
                                      : "; the status reports no solution"));
  if (o.found.empty()) {
    if (status == kStatusSuboptimal)
      rule(step, f, o, Ruling::no_evidence(false));
    else
      o.has_primal = o.has_dual = o.has_basis = false;
    return;
  }
  o.col_value = o.found.front().x;
  o.obj = lowered_objective(held, o.col_value);
  o.row_value.clear();
  o.has_dual = o.has_basis = false;
}

StepEnd Answer::evidence(AnswerFacts &f) {
  if (f.failed)
    f.verdict.failed = failure_text(o_);
  else
    f.verdict = check(AnswerStep::kEvidence, f, answer_run(), o_);
  return StepEnd::kOn;
}

// An OPTIMAL MIP answer: its columns in no row at their best bounds; where
// HiGHS pruned nodes unproven (solve/check/unproven.hpp), its point
// improved at its integer values, and the relaxation's bound in place of
// HiGHS's where the point meets it within the gap (the answer then has its
// evidence; else judge names the unproven bound).  With a callback, a
// point moved is shown to it at the end (kShown).
void Answer::settle_unproven(AnswerStep step, AnswerFacts &f, RunOutcome &out) {
  char figure[64];
  if (const int moved = rowless_to_best_bounds(f.held, out)) {
    std::snprintf(figure, sizeof figure, "%.12g", f.held.sense * out.obj);
    say("Answer check: " + std::to_string(moved) + (moved == 1 ? " column" : " columns") +
        " in no row moved to the bound the objective favours; objective " + figure);
  }
  if (out.unproven_prunes == 0) return;
  say("Answer check: " + unproven_text(out));
  if (improve_at_integers(f.held, checks(f), left(), terminate_, out)) {
    std::snprintf(figure, sizeof figure, "%.12g", f.held.sense * out.obj);
    say(std::string("Answer check: with its integer columns fixed, the continuous ones solved again improve the "
                    "objective to ") + figure);
  }
  if (std::isnan(f.relaxed_bound)) f.relaxed_bound = relaxation_bound(f.held, checks(f), left(), terminate_);
  if (std::isfinite(f.relaxed_bound) && check_mip_gap(out.obj, f.relaxed_bound, s_).empty()) {
    say("Answer check: the point meets the bound of the continuous relaxation, by its row prices, within the gap");
    rule(step, f, out, Ruling::with_bound(f.relaxed_bound, kBoundRelaxation, true));
    out.unproven_prunes = 0;
  }
}

// A point whose optimality no run proved: the relaxation's bound is ObjBound
// where it was worked out, else there is none.
void Answer::bound_unproven(AnswerStep step, AnswerFacts &f, RunOutcome &out) {
  if (!out.has_primal || !std::isfinite(f.relaxed_bound)) return;
  rule(step, f, out, Ruling::with_bound(std::min(f.relaxed_bound, out.obj), kBoundRelaxation, false));
  say("Answer check: ObjBound is the continuous relaxation's bound, by its row prices");
}

// An optimal MIP point first stands with its integer columns at whole
// numbers (solve/check/integral.hpp), then the status's evidence, then the
// caller's general constraints.
Verdict Answer::check(AnswerStep step, AnswerFacts &f, HighsRun &with, RunOutcome &out) {
  Verdict w;
  if (status_of(out, s_) == kStatusCutoff) return cutoff_evidence(step, f, out);
  if (status_of(out, s_) == kStatusOptimal) {
    w.failed = settle_integral_point(f.held, checks(f), left(), terminate_, out);
    f.integral_failed = f.integral_failed || !w.ok();
  }
  // a completed or polished point that only misses the gap still holds
  auto holds = [&] {
    double by = 0.0;
    return out.has_primal && whole_point(f.held, out.col_value, s_) &&
           genconstr_breach(p_, m_, s_, out.col_value, by) < 0;
  };
  w.point_ok = w.ok() || holds();
  if (!w.ok()) return w;
  if (status_of(out, s_) == kStatusOptimal && f.held.has_integers) settle_unproven(step, f, out);
  w = judge(with, f.held, out, s_);
  // a point whose gap or duals failed holds only with its general constraints
  if (!w.ok() && w.point_ok && !p_.genconstrs.empty() && out.has_primal) {
    double by = 0.0;
    w.point_ok = genconstr_breach(p_, m_, s_, out.col_value, by) < 0;
  }
  // the caller's general constraints, not only their lowered rows (solve/check/user_model.hpp)
  if (w.ok() && status_of(out, s_) == kStatusOptimal) {
    std::string polished;
    w.failed = hold_general_constraints(p_, m_, f.held, checks(f), left(), terminate_, out, polished);
    w.point_ok = w.ok() || holds();
    f.general_failed = f.general_failed || !w.ok() || !polished.empty();
    if (!polished.empty())
      say("Answer check: " + polished + "; with the integer columns fixed and the rest solved again, it holds");
  }
  return w;
}

// An OPTIMAL claim checked as the first run's would be (check), the first
// run's status and what the checks note left as they were where it fails:
// a claim the library tries of its own accord changes nothing it refutes.
Verdict Answer::check_claim(AnswerStep step, AnswerFacts &f, HighsRun &with, RunOutcome &out) {
  const int status = f.status;
  const bool failed = f.failed, integral_failed = f.integral_failed, general_failed = f.general_failed;
  f.status = kStatusOptimal;
  f.failed = false;
  Verdict w = check(step, f, with, out);
  if (!w.ok()) {
    f.status = status, f.failed = failed;
    f.integral_failed = integral_failed, f.general_failed = general_failed;
  }
  return w;
}

// Whether the relaxation improves without end (solve/check/mip_ray.hpp).
bool Answer::recedes(AnswerFacts &f) {
  std::vector<double> d;
  return improving_direction(m_.capped.empty() ? f.held : without_caps(f.held, m_.capped), checks(f), left(),
                             terminate_, d);
}

// An OPTIMAL answer with integer columns, or one whose point the checks
// held without a claim of optimality (a second search that ended short of
// one, as where it ran away with presolve off): unbounded where the
// relaxation improves without end.  True where it is.
bool Answer::settle(AnswerStep step, AnswerFacts &f, RunOutcome &out) {
  if (!f.held.has_integers || f.held.is_qp() || !recedes(f)) return false;
  say("Answer check: the relaxation has an improving direction; the problem is unbounded");
  rule(step, f, out, Ruling::claim(kHighsModelStatusUnbounded));
  return true;
}

StepEnd Answer::recession(AnswerFacts &f) {
  settle(AnswerStep::kRecession, f, o_);
  return StepEnd::kOn;
}

// A search stopped once its bound passed the Cutoff (SolveSettings::
// stop_past_cutoff): that bound is the evidence of CUTOFF, as a bound of
// that search is of an OPTIMAL, but where presolve is doubtful (lowered
// structures or rows of entries far apart: HiGHS's presolve has cut off
// optima there) only with the continuous relaxation's bound past the
// Cutoff too, which then is the bound; else the second run, presolve off,
// decides.
Verdict Answer::cutoff_evidence(AnswerStep step, AnswerFacts &f, RunOutcome &out) {
  Verdict w;
  if (s_.Presolve == 0 || f.second || !(has_lowered_structures(f.held) || f.sums.strengthened(f.held))) return w;
  if (std::isnan(f.relaxed_bound)) f.relaxed_bound = relaxation_bound(f.held, checks(f), left(), terminate_);
  const double cutoff = lowered_cutoff(s_, m_.sense);
  if (std::isfinite(f.relaxed_bound) && !meets_cutoff(f.relaxed_bound, cutoff)) {
    say("Answer check: the search's bound passed the Cutoff, and so does the continuous relaxation's");
    rule(step, f, out, Ruling::with_bound(f.relaxed_bound, kBoundRelaxation, true));
    return w;
  }
  w.failed = "the search's bound passed the Cutoff after a presolve that may cut off points there, and the "
             "relaxation's does not";
  w.point_ok = false;
  return w;
}

HighsRun &Answer::answer_run() { return c_.fresh ? *c_.fresh : run_; }

EngineError confirm_answer(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
                           const std::atomic<bool> *terminate, Clock::time_point started, HighsRun &run,
                           RunOutcome &o, SolveResult &r, Confirmed &c, std::uint32_t path) {
  return Answer(p, m, s, log, terminate, started, run, o, r, c, path).walk();
}

}  // namespace vrx
