// One more run where a status lacks its evidence (solve/check/confirm.hpp).
#include "solve/check/confirm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/check/integer_rows.hpp"
#include "solve/check/integral.hpp"
#include "solve/check/mip_ray.hpp"
#include "solve/check/objective_bounds.hpp"
#include "solve/check/open_mip.hpp"
#include "solve/check/row_points.hpp"
#include "solve/check/unpresolved.hpp"
#include "solve/check/unproven.hpp"
#include "solve/check/user_model.hpp"
#include "solve/check/widened_rows.hpp"
#include "solve/quadratic/infimum.hpp"
#include "solve/quadratic/outer_approx.hpp"
#include "solve/result.hpp"
#include "solve/highs/presolve_rules.hpp"
#include "solve/highs/root_node.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

using Clock = std::chrono::steady_clock;

double time_left(const SolveSettings &s, Clock::time_point started) {
  return is_infinite(s.TimeLimit)
             ? kInfinity
             : s.TimeLimit - std::chrono::duration<double>(Clock::now() - started).count();
}

// HiGHS's own words on a failed or unfinished run.
std::string failure_text(const RunOutcome &o) {
  std::string t = o.run_failed ? "HiGHS failed" : "HiGHS ended without an answer";
  if (!o.highs_said.empty()) t += " (HiGHS: \"" + o.highs_said + "\")";
  return t;
}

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

// A status without the run's bound, duals, basis and (unless has_primal
// stays) solutions.
void downgrade_to_status(RunOutcome &o) {
  o.bound = -std::numeric_limits<double>::infinity();
  o.stop_status = 0;
  o.has_dual = o.has_basis = false;
  if (!o.has_primal) o.found.clear();
}

// No evidence from either run: a checked point of an OPTIMAL claim stays
// as SUBOPTIMAL, anything else is NUMERIC without a solution; no bound
// stands (a failed gap check is the bound's contradiction).
void downgrade(RunOutcome &o, bool keep_point) {
  o.model_status = kHighsModelStatusUnknown;
  o.has_primal = keep_point && o.has_primal;
  downgrade_to_status(o);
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

// HiGHS's sums over m's rows resolve them where no row side or term (a
// coefficient times its column's largest finite bound) reaches the size at
// which HiGHS's presolve no longer does (solve/highs/presolve_rules.hpp),
// and no entry is below kTinyBeside of its row's largest.
// Where they do not, HiGHS has said INFEASIBLE of such problems with
// presolve off as well, and a search that finds nothing proves nothing.
// A row entry smaller than this fraction of its row's largest.
constexpr double kTinyBeside = 1e-7;

// The largest row side or term of m, and whether some row has an entry
// below kTinyBeside of its largest.
double row_size(const Lowered &m, bool &tiny) {
  double size = 0.0;
  tiny = false;
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i) {
    size = std::max({size, finite_size(m.row_lower()[i]), finite_size(m.row_upper()[i])});
    double least = std::numeric_limits<double>::infinity(), most = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      size = std::max(size, term_size(val[k], m.col_lower()[idx[k]], m.col_upper()[idx[k]]));
      if (val[k] != 0.0) least = std::min(least, std::fabs(val[k])), most = std::max(most, std::fabs(val[k]));
    }
    // an entry below HiGHS's feasibility tolerance beside the row's largest:
    // its searches have called rows of 1e-9 beside 6.1 infeasible, with and
    // without presolve, where a whole point meets them exactly
    tiny = tiny || least < kTinyBeside * most;
  }
  return size;
}

// The checks of one answer and, where they fail, the second run.
class Confirm {
 public:
  Confirm(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
          const std::atomic<bool> *terminate, Clock::time_point started, HighsRun &run, RunOutcome &o,
          SolveResult &r, Confirmed &c)
      : p_(p), m_(m), s_(s), log_(log), terminate_(terminate), started_(started), run_(run), o_(o), r_(r), c_(c) {}

  EngineError confirm();

 private:
  EngineError confirm_run();
  void bound_without_evidence();
  double left() const { return time_left(s_, started_); }
  SolveSettings checks() const;
  void say(const std::string &line) const {
    if (log_ && s_.OutputFlag) log_(line + "\n");
  }
  Verdict check(HighsRun &with, RunOutcome &out);
  bool recedes();
  void to_status(RunOutcome &out, int model_status, const std::string &why);
  void unbounded(RunOutcome &out, const std::string &why) {
    to_status(out, kHighsModelStatusUnbounded, why + "; the problem is unbounded");
  }
  void settle(RunOutcome &out, bool point_checked = false);
  bool settle_open(Verdict &v);
  bool settle_row_points();
  bool search_infeasible(Verdict &v);
  Verdict check_claim(HighsRun &with, RunOutcome &out);
  bool widened_search();
  bool infeasible_proven();
  PointSearch as_point(PointSearch found);
  void settle_unproven(RunOutcome &out);
  void bound_unproven(RunOutcome &out);
  EngineError second_run(const Verdict &v);
  // `second`: the answer came from the second run, whose settings (presolve
  // off, HiGHS's default tolerances, with `tighter` integers and rows held
  // to 1e-9) the search again takes
  EngineError close_open_objective(bool second = false, bool tighter = false);
  EngineError search_bounded(const Lowered &bounded, bool second, bool tighter, const std::string &what);
  void unbacked(const std::string &why);

  const SolveProblem &p_;
  const Lowered &m_;
  const SolveSettings &s_;
  const LogFn &log_;
  const std::atomic<bool> *terminate_;
  Clock::time_point started_;
  HighsRun &run_;
  RunOutcome &o_;
  SolveResult &r_;
  Confirmed &c_;
  int status_ = 0;           // the status the first run is about to report
  const RunOutcome *counted_ = &o_;  // the outcome under check: its runs' counts (checks())
  bool numeric_ = false;     // the first run failed or ended NUMERIC
  bool inf_or_unbd_ = false; // an INF_OR_UNBD answer with integer columns
  Lowered held_;             // the model HiGHS holds, read back
  bool integral_failed_ = false;  // the first run's point failed with whole integer columns
  bool general_failed_ = false;   // a point missed a general constraint, polished or not
  bool not_open_ = false;         // the relaxation has no improving direction
  std::vector<double> point_;     // a point that refutes the answer
  int proven_ = -1;               // infeasible_proven, once worked out
  int resolved_ = -1;             // whether HiGHS's sums resolve held_'s rows, once worked out
  bool sized_ = true;             // ... and whether no term or side reaches kPresolveRowSize
  bool read_ = false;             // held_ is the model HiGHS holds
  bool rows_tried_ = false;       // settle_row_points enumerated (or could not)
  RowPoints points_;              // what it found
  bool enumerated_ = false;       // ... every point, some of them held
  bool resolved() {
    if (resolved_ < 0) {
      bool tiny = false;
      sized_ = presolve_resolves(row_size(held_, tiny));
      resolved_ = sized_ && !tiny;
    }
    return resolved_ == 1;
  }
  // a search found a point within the tolerances that is no point of the
  // problem (as_point): a run that finds none at those tolerances is wrong
  bool near_point_ = false;
  // the relaxation's bound (relaxation_bound), once a run's bound was unproven
  double relaxed_bound_ = std::numeric_limits<double>::quiet_NaN();
  // the answer's bound is the library's own (the relaxation's or the widened
  // rows' Lagrangian), not HiGHS's search's
  bool own_bound_ = false;
};

// An OPTIMAL MIP answer: its columns in no row at their best bounds; where
// HiGHS pruned nodes unproven (solve/check/unproven.hpp), its point
// improved at its integer values, and the relaxation's bound in place of
// HiGHS's where the point meets it within the gap (the answer then has its
// evidence; else judge names the unproven bound).  With a callback no
// point is moved.
void Confirm::settle_unproven(RunOutcome &out) {
  // a callback's lazy rows are those of the points it saw: no other point is made
  const bool may_move = !s_.events;
  char figure[64];
  if (const int moved = may_move ? rowless_to_best_bounds(held_, out) : 0) {
    std::snprintf(figure, sizeof figure, "%.12g", held_.sense * out.obj);
    say("Answer check: " + std::to_string(moved) + (moved == 1 ? " column" : " columns") +
        " in no row moved to the bound the objective favours; objective " + figure);
  }
  if (out.unproven_prunes == 0) return;
  say("Answer check: " + unproven_text(out));
  if (may_move && improve_at_integers(held_, checks(), left(), terminate_, out)) {
    std::snprintf(figure, sizeof figure, "%.12g", held_.sense * out.obj);
    say(std::string("Answer check: with its integer columns fixed, the continuous ones solved again improve the "
                    "objective to ") + figure);
  }
  if (std::isnan(relaxed_bound_)) relaxed_bound_ = relaxation_bound(held_, checks(), left(), terminate_);
  if (std::isfinite(relaxed_bound_) && check_mip_gap(out.obj, relaxed_bound_, s_).empty()) {
    say("Answer check: the point meets the bound of the continuous relaxation, by its row prices, within the gap");
    out.bound = relaxed_bound_;
    out.unproven_prunes = 0;
    own_bound_ = true;
  }
}

// A point whose optimality no run proved: the relaxation's bound is ObjBound
// where it was worked out, else there is none.
void Confirm::bound_unproven(RunOutcome &out) {
  if (!out.has_primal || !std::isfinite(relaxed_bound_)) return;
  out.bound = std::min(relaxed_bound_, out.obj);
  say("Answer check: ObjBound is the continuous relaxation's bound, by its row prices");
}

// The settings of the check's own runs (the completions of a point, the
// directions, the searches for any point, the Farkas LP): what the runs the
// outcome under check counts (counted_) left of IterationLimit, NodeLimit
// and WorkLimit (limits_for_check).
SolveSettings Confirm::checks() const {
  const RunOutcome &by = *counted_;
  return limits_for_check(s_, Spent{by.iterations, static_cast<double>(by.bar_iterations), by.nodes}, s_);
}

// An optimal MIP point first stands with its integer columns at whole
// numbers (solve/check/integral.hpp), then the status's evidence, then the
// caller's general constraints.
Verdict Confirm::check(HighsRun &with, RunOutcome &out) {
  Verdict w;
  if (status_of(out, s_) == kStatusOptimal) {
    w.failed = settle_integral_point(held_, checks(), left(), terminate_, out);
    integral_failed_ = integral_failed_ || !w.ok();
  }
  // a completed or polished point that only misses the gap still holds
  auto holds = [&] {
    double by = 0.0;
    return out.has_primal && whole_point(held_, out.col_value, s_) &&
           genconstr_breach(p_, m_, s_, out.col_value, by) < 0;
  };
  w.point_ok = w.ok() || holds();
  if (!w.ok()) return w;
  if (status_of(out, s_) == kStatusOptimal && held_.has_integers) settle_unproven(out);
  w = judge(with, held_, out, s_);
  // a point whose gap or duals failed holds only with its general constraints
  if (!w.ok() && w.point_ok && !p_.genconstrs.empty() && out.has_primal) {
    double by = 0.0;
    w.point_ok = genconstr_breach(p_, m_, s_, out.col_value, by) < 0;
  }
  // the caller's general constraints, not only their lowered rows (solve/check/user_model.hpp)
  if (w.ok() && status_of(out, s_) == kStatusOptimal) {
    std::string polished;
    w.failed = hold_general_constraints(p_, m_, held_, checks(), left(), terminate_, out, polished);
    w.point_ok = w.ok() || holds();
    general_failed_ = general_failed_ || !w.ok() || !polished.empty();
    if (!polished.empty())
      say("Answer check: " + polished + "; with the integer columns fixed and the rest solved again, it holds");
  }
  return w;
}

// Whether the relaxation improves without end (solve/check/mip_ray.hpp).
bool Confirm::recedes() {
  std::vector<double> d;
  return improving_direction(m_.capped.empty() ? held_ : without_caps(held_, m_.capped), checks(), left(), terminate_,
                             d);
}

void Confirm::to_status(RunOutcome &out, int model_status, const std::string &why) {
  if (!why.empty()) say("Answer check: " + why);
  out.model_status = model_status;
  out.has_primal = false;
  downgrade_to_status(out);
}

// An OPTIMAL answer with integer columns, or one whose point the checks
// held without a claim of optimality (a second search that ended short of
// one, as where it ran away with presolve off): unbounded where the
// relaxation improves without end.
void Confirm::settle(RunOutcome &out, bool point_checked) {
  const bool has_point = status_of(out, s_) == kStatusOptimal || (point_checked && out.has_primal);
  if (!has_point || !held_.has_integers || held_.is_qp() || s_.events || !recedes()) return;
  unbounded(out, "the relaxation has an improving direction");
}

// An UNBOUNDED or INF_OR_UNBD answer with integer columns: a point and an
// improving direction of the relaxation (solve/check/open_mip.hpp); true
// where that settles the answer.
bool Confirm::settle_open(Verdict &v) {
  Lowered opened;
  if (!m_.capped.empty()) opened = without_caps(held_, m_.capped);
  switch (settle_open_mip(held_, m_.capped.empty() ? held_ : opened, o_, checks(), left(), terminate_, point_)) {
    case OpenAnswer::kUnbounded:
      unbounded(o_, "a point satisfies every row and bound, and the relaxation has an improving direction");
      return true;
    case OpenAnswer::kOpenEmpty:
      // the search's INFEASIBLE agrees with an INF_OR_UNBD, not with an UNBOUNDED
      if (inf_or_unbd_) {
        to_status(o_, kHighsModelStatusInfeasible,
                  "the relaxation improves without end, and a search for any point finds none; the problem is "
                  "infeasible");
        return true;
      }
      [[fallthrough]];
    case OpenAnswer::kInfOrUnbd:
      to_status(o_, kHighsModelStatusUnboundedOrInfeasible,
                inf_or_unbd_ ? "" : "the relaxation improves without end, but no point was found");
      return true;
    case OpenAnswer::kInfeasible:
      to_status(o_, kHighsModelStatusInfeasible,
                "the relaxation has no improving direction, and a search for any point finds none; the problem "
                "is infeasible");
      return true;
    case OpenAnswer::kNotOpen:
      not_open_ = true;
      v.failed = point_.empty() ? "the relaxation has no improving direction"
                                : "the relaxation has no improving direction, and a point satisfies every row and bound";
      v.agreement = false;
      return false;
    case OpenAnswer::kUnsettled:
      return inf_or_unbd_;  // the run's answer stands as it came
  }
  return false;
}

// A pure-integer problem whose rows HiGHS's sums cannot resolve and whose
// whole points one equality row pins down (solve/check/row_points.hpp):
// where the outcome has no answer, or claims one worse than the best of
// those points or without a point that holds, that point is the answer,
// its objective the bound (the points are all there are).  Enumerated once;
// true where it took the outcome's place.
bool Confirm::settle_row_points() {
  if (!rows_tried_) {
    rows_tried_ = true;
    if (!held_.has_integers || s_.events || !p_.genconstrs.empty() || !m_.capped.empty() || resolved()) return false;
    StopCheck stop(s_, terminate_, started_);
    points_ = row_points(held_, s_, stop, static_cast<std::size_t>(std::max(s_.PoolSolutions, 1)));
  }
  if (!points_.complete || points_.points.empty()) return false;
  enumerated_ = true;
  const double best = points_.objs.front();
  // the outcome's point as the integral check takes it: its integer columns
  // at their nearest integers, every row held within FeasibilityTol
  const int status = status_of(o_, s_);
  const bool failed = o_.run_failed || status == kStatusNumeric;
  const bool claim = status == kStatusOptimal && !failed && o_.has_primal &&
                     static_cast<int>(o_.col_value.size()) >= held_.num_cols();
  const std::vector<double> whole = claim ? rounded(held_, o_.col_value) : std::vector<double>();
  const bool has_point = claim && check_point(held_, whole, s_, -1, 1.0).empty();
  const double obj = has_point ? lowered_objective(held_, whole) : 0.0;
  const bool worse = has_point && obj > best && !check_mip_gap(obj, best, s_).empty();
  if (has_point && !worse) return false;  // the outcome is no worse: its own checks follow
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.17g", m_.sense * best);
  const std::string why = failed                     ? failure_text(o_)
                          : worse                    ? "the optimum claimed is worse than a point of the problem"
                          : status == kStatusOptimal ? "the optimal point does not hold with its integer columns whole"
                          : status == kStatusInfeasible ? "no point found, yet a point meets every row"
                                                        : "no optimum backed by its checks";
  say("Answer check: " + why + "; equality row " + std::to_string(points_.row) + " pins the whole points down: " +
      std::to_string(points_.exact) + " meet it exactly within the bounds, " + std::to_string(points_.held) +
      " of them every row, the best at objective " + buf + "; it is the optimum");
  o_.model_status = kHighsModelStatusOptimal;
  o_.stop_status = 0;
  o_.run_failed = false;
  o_.has_primal = true;
  o_.has_dual = o_.has_basis = false;
  o_.col_dual.clear(), o_.row_dual.clear(), o_.row_value.clear(), o_.col_basis.clear(), o_.row_basis.clear();
  o_.highs_said.clear();
  o_.obj = o_.bound = best;
  o_.found.clear();
  for (std::size_t k = 0; k < points_.points.size(); ++k) o_.found.push_back({points_.objs[k], points_.points[k]});
  o_.col_value = o_.found.front().x;
  return true;
}

// Evidence of INFEASIBLE that no HiGHS search gives: the relaxation's
// Farkas certificate, checked against the rows (solve/check/
// infeasible_mip.hpp), or the exact integer-row proof (solve/check/
// integer_rows.hpp), its columns' bounds whatever they are.
bool Confirm::infeasible_proven() {
  if (proven_ < 0) {
    StopCheck stop(s_, terminate_, started_);
    const IntegerRows rows = integer_rows(held_, s_, stop, true);
    if (!rows.infeasible.empty()) say("Answer check: integer rows: " + rows.infeasible);
    proven_ = !rows.infeasible.empty() || relaxation_infeasible(held_, checks(), left(), terminate_);
  }
  return proven_ == 1;
}

// a point that holds the lowered rows within their tolerances but misses a
// general constraint (weights on a curve's points of 9000), or holds only
// with its integer columns off their integers, is no point of the caller's
// problem: with general constraints the search found none (their lowered
// rows are all it can hold); without, it leaves the answer open (a whole
// point elsewhere has met decimal rows the search's point missed)
PointSearch Confirm::as_point(PointSearch found) {
  if (found != PointSearch::kFound || holds_as_point(p_, m_, held_, checks(), left(), terminate_, point_))
    return found;
  say("Answer check: the point a search for any point found holds only within the tolerances of the lowered "
      "rows and integers; it is no point of the problem");
  point_.clear();
  near_point_ = near_point_ || p_.genconstrs.empty();
  return near_point_ ? PointSearch::kUnsettled : PointSearch::kNone;
}

// An INFEASIBLE answer with integer columns: a proof (infeasible_proven),
// else a search for any point (solve/check/infeasible_mip.hpp) that finds
// none with presolve off -- HiGHS's presolve, which may have said the
// first INFEASIBLE, finding none again is no evidence.  True where a
// point and a direction make it UNBOUNDED.
bool Confirm::search_infeasible(Verdict &v) {
  PointSearch found = as_point(search_point(held_, checks(), left(), terminate_, point_));
  const bool resolved = this->resolved();
  if (found == PointSearch::kNone && resolved) {
    const PointSearch again =
        as_point(search_point(held_, checks(), left(), terminate_, point_, 0, kUnpresolvedPointNodes));
    if (again == PointSearch::kNone)
      say("Answer check: a search for any point finds none either, with presolve on and with it off");
    found = again;
  } else if (found == PointSearch::kNone) {
    say("Answer check: a search for any point finds none either, but HiGHS's sums cannot resolve the rows' "
        "terms");
    if (widened_search()) return true;
    found = PointSearch::kUnsettled;
  }
  if (found == PointSearch::kFound && !held_.is_qp() && recedes()) {
    // a point and a direction of the relaxation (solve/check/mip_ray.hpp)
    unbounded(o_, "a point satisfies every row and bound, and the relaxation improves without end");
    return true;
  } else if (found == PointSearch::kFound) {
    v.failed = "a point satisfies every row and bound";
  } else if (found == PointSearch::kUnsettled) {
    v.failed = "no certificate, and no search for any point with presolve off settled it";
    // a run with presolve off that finds nothing either stands, where
    // HiGHS resolves the rows and no search found a point near one
    v.agreement = resolved && !near_point_;
  }
  return false;
}

// An OPTIMAL claim checked as the first run's would be (check), the first
// run's status and what the checks note left as they were where it fails:
// a claim the library tries of its own accord changes nothing it refutes.
Verdict Confirm::check_claim(HighsRun &with, RunOutcome &out) {
  const int status = status_;
  const bool numeric = numeric_, integral_failed = integral_failed_, general_failed = general_failed_;
  status_ = kStatusOptimal;
  numeric_ = false;
  Verdict w = check(with, out);
  if (!w.ok()) {
    status_ = status, numeric_ = numeric;
    integral_failed_ = integral_failed, general_failed_ = general_failed;
  }
  return w;
}

// An INFEASIBLE or failed answer on rows HiGHS's sums cannot resolve: the
// problem with its rows widened by the rounding of their size (solve/
// check/widened_rows.hpp), solved in a fresh instance on what the first run left
// of the limits.  Its search's bound is not taken: on such rows HiGHS has
// declared nodes infeasible whose LP it failed to solve and closed short
// of a point.  The bound is widened_bound's, valid for any prices.  True
// where that settles the answer: a point that holds the rows themselves,
// OPTIMAL where that bound holds it within the gap, else SUBOPTIMAL (with
// that bound, where it has one).
bool Confirm::widened_search() {
  if (s_.events || held_.is_qp()) return false;
  SolveSettings rs = s_;
  RunOutcome before = o_;
  if (!limits_after(s_, before, true, rs)) return false;
  const Lowered wide = widened_rows(held_);
  auto fresh = std::make_unique<HighsRun>(s_.Threads > 0 ? s_.Threads : -1);
  if (fresh->load(wide) || fresh->configure(rs, wide, left())) return false;
  RunOutcome again = fresh->run(wide, rs, log_, terminate_);
  if (again.callback_failed) return false;
  again.iterations += o_.iterations;
  again.nodes += o_.nodes;
  if (status_of(again, s_) != kStatusOptimal || !check_claim(*fresh, again).point_ok) {
    say("Answer check: with the rows widened by 64 units in the last place of their size, a search finds no point "
        "that holds the rows either");
    return false;
  }
  StopCheck stop(s_, terminate_, started_);
  const double bound = widened_bound(
      held_, wide, limits_for_check(s_, Spent{again.iterations, static_cast<double>(again.bar_iterations), again.nodes}, s_),
      stop, left(), terminate_, again.iterations);
  const std::string gap = check_mip_gap(again.obj, bound, s_);
  say(gap.empty() ? "Answer check: with the rows widened by 64 units in the last place of their size, a search "
                    "finds a point that holds the rows, and the widened relaxation's Lagrangian bound holds it"
                  : "Answer check: with the rows widened by 64 units in the last place of their size, a search "
                    "finds a point that holds the rows, but nothing bounds it (" + gap + "); the status says so (SUBOPTIMAL)");
  again.bound = bound;
  o_ = std::move(again);
  c_.fresh = std::move(fresh);
  if (gap.empty()) {
    own_bound_ = true;
    settle(o_);
  } else {
    downgrade(o_, true);
    if (bound <= o_.obj) o_.bound = bound;  // a bound of the problem all the same
  }
  return true;
}

// The second run, in a fresh instance with presolve off, where the first
// lacks its evidence (v says why).
EngineError Confirm::second_run(const Verdict &v) {
  // as after a failed run of a problem with semi-continuous columns: HiGHS
  // ends with "Solve error" where its point breaks such a column's range,
  // advising a smaller integrality tolerance (its words reach the library
  // only when it logs, and logging must not change the answer)
  // a general constraint missed, as rows and integers held to HiGHS's
  // tolerances let it be: the polished point's objective then falls short of
  // HiGHS's bound by what they bought; likewise the run that follows a false
  // INFEASIBLE, where presolve's reductions were just such a tolerance's
  const bool tighter = integral_failed_ || general_failed_ || v.gap_only || (numeric_ && has_semi_columns(held_)) ||
                       (status_ == kStatusInfeasible && !point_.empty());
  const std::string integers = tighter ? ", integers and rows held to 1e-9" : "";
  // it runs on what the first left of the solve's limits
  SolveSettings rs = s_;
  rs.Presolve = 0;
  if (!limits_after(s_, o_, held_.has_integers, rs)) {
    say((numeric_ ? "Numerical trouble: " : "Answer check: ") + v.failed + "; the solve's limits leave no second run");
    o_.run_failed = false;
    o_.has_primal = o_.has_primal && !numeric_ && v.point_ok;
    if (!o_.has_primal) o_.found.clear();
    bound_unproven(o_);
    return {};
  }
  say(numeric_ ? "Numerical trouble: " + v.failed +
                     "; solving again in a fresh HiGHS instance with presolve off, at its default tolerances" +
                     integers
               : "Answer check: " + v.failed + "; solving again in a fresh HiGHS instance with presolve off" + integers);
  auto fresh = std::make_unique<HighsRun>(s_.Threads > 0 ? s_.Threads : -1);
  if (EngineError e = fresh->load(held_)) return e;
  if (EngineError e = fresh->configure(rs, held_, left())) return e;
  fresh->use_default_tolerances();
  if (tighter) fresh->use_int_feas_tol(tight_integrality(s_));
  // the first run's checked point (an OPTIMAL claim whose gap or duals
  // failed) starts the second
  const bool first_held = !numeric_ && status_ == kStatusOptimal && v.point_ok && o_.has_primal;
  // the first run's point within the tolerances, its integer columns whole
  // or not (HiGHS's, where no whole point near it meets the rows): an
  // answer all the same, which a stricter run finding nothing does not undo
  double by = 0.0;
  const bool first_point = first_held || (!numeric_ && status_ == kStatusOptimal && o_.has_primal &&
                                          check_point(held_, o_.col_value, s_).empty() &&
                                          genconstr_breach(p_, m_, s_, o_.col_value, by) < 0);
  if (!point_.empty()) fresh->set_start(point_);
  else if (first_held && held_.has_integers) fresh->set_start(o_.col_value);
  RunOutcome again = run_with_callback_rows(*fresh, held_, rs, log_, terminate_, started_);
  if (again.callback_failed) return {VRX_ERROR_OUT_OF_MEMORY, "out of memory during the solve"};
  again.iterations += o_.iterations;
  again.nodes += o_.nodes;
  counted_ = &again;  // the checks below run on what both runs left
  const int st2 = status_of(again, s_);
  // a run HiGHS ended in a solve error claims that failure: it is no limit
  const bool claims = again.run_failed || st2 == kStatusOptimal || st2 == kStatusUnbounded ||
                      st2 == kStatusInfeasible || st2 == kStatusNumeric;
  Verdict v2;
  if (!claims) {
    // a limit or an interruption: the second run's status stands as it is
  } else if (again.run_failed || st2 == kStatusNumeric) {
    v2.failed = failure_text(again);
  } else {
    v2 = check(*fresh, again);
  }
  // a point that refutes the answer, or the first run's checked point:
  // HiGHS at integers and rows held to 1e-9 has called such a problem
  // infeasible
  if ((!point_.empty() || first_point) && st2 == kStatusInfeasible) v2.failed = "a point satisfies every row and bound";
  // a MIP's INFEASIBLE stands from a run with presolve off at HiGHS's
  // default tolerances whose sums resolve the rows, else with a proof or
  // a search with presolve off at those tolerances that finds none
  if (v2.ok() && st2 == kStatusInfeasible && held_.has_integers &&
      (tighter || near_point_ || !resolved()) && !infeasible_proven()) {
    if (near_point_)
      v2.failed = "a search found a point within the tolerances, though not one of the problem, and nothing proves "
                  "there is none";
    else if (!resolved())
      v2.failed = "no point found, but HiGHS's sums cannot resolve the rows' terms";
    else if (as_point(search_point(held_, checks(), left(), terminate_, point_, 0, kUnpresolvedPointNodes)) !=
             PointSearch::kNone)
      v2.failed = "a run with integers and rows held to 1e-9 finds no point, and nothing proves there is none";
    else
      say("Answer check: a search for any point with presolve off, at HiGHS's default tolerances, finds none "
          "either");
  }
  if (first_held && st2 == kStatusOptimal && v2.ok() && refutes_bound(o_.obj, again.bound, s_))
    v2.failed = "the first run's point is better than this run's bound";
  if (not_open_ && (st2 == kStatusUnbounded || st2 == kStatusInfOrUnbd))
    v2.failed = "the relaxation has no improving direction";
  const bool agreed = !numeric_ && v.agreement && st2 == status_;
  if (v2.ok() || agreed) {
    if (claims && !numeric_)
      say(agreed && !v2.ok() ? "Answer check: the second run agrees" : "Answer check: the second run's answer holds");
    o_ = std::move(again);
    counted_ = &o_;
    c_.fresh = std::move(fresh);
    settle(o_);
    return close_open_objective(true, tighter);
  }
  // neither run has its evidence
  const bool second_point = st2 == kStatusOptimal && v2.point_ok && again.has_primal;
  // the better of two points that hold (a run at integers and rows held to
  // 1e-9 has ended "optimal" short of the first run's point)
  if (second_point ? !first_held || again.obj <= o_.obj : !first_point) {
    o_ = std::move(again);
    c_.fresh = std::move(fresh);
  }
  downgrade(o_, second_point || first_point);
  say("Answer check failed again: " + v2.failed + "; the status says so (" +
      (o_.has_primal ? "SUBOPTIMAL" : "NUMERIC") + ")");
  bound_unproven(o_);
  return {};
}

// An OPTIMAL MIP answer whose bound comes from HiGHS's search on rows its
// sums cannot resolve: its LPs hold such rows to a tolerance below the
// doubles' spacing at their terms' size, and the nodes they call infeasible
// may hold whole points (random rows with terms of 1e14 ended "optimal" at
// a point 12% worse than the optimum).  Without the enumeration of
// row_points behind it, the bound is no evidence: the point stands,
// SUBOPTIMAL.
void Confirm::bound_without_evidence() {
  // the enumeration stands against a later run's answer as against the first
  if (read_ && enumerated_ && settle_row_points()) return;
  if (!read_ || enumerated_ || own_bound_ || !held_.has_integers || status_of(o_, s_) != kStatusOptimal || resolved() || sized_)
    return;
  // the relaxation's bound, by its row prices, is evidence HiGHS's sums do not give
  if (std::isnan(relaxed_bound_)) relaxed_bound_ = relaxation_bound(held_, checks(), left(), terminate_);
  if (std::isfinite(relaxed_bound_) && check_mip_gap(o_.obj, relaxed_bound_, s_).empty()) {
    say("Answer check: HiGHS's sums cannot resolve the rows' terms (a term or side of 2^40 or more), but the point "
        "meets the bound of the continuous relaxation, by its row prices, within the gap");
    o_.bound = relaxed_bound_;
    own_bound_ = true;
    return;
  }
  say("Answer check: HiGHS's sums cannot resolve the rows' terms (a term or side of 2^40 or more), so the "
      "search's bound is no evidence of optimality; the point holds (SUBOPTIMAL)");
  downgrade(o_, true);
}

// An OPTIMAL claim that nothing backs: its point stays, as SUBOPTIMAL.
void Confirm::unbacked(const std::string &why) {
  downgrade(o_, true);
  say("Answer check: " + why + "; HiGHS's search proves no optimum there, the status says so (SUBOPTIMAL)");
}

// An OPTIMAL MIP answer whose objective has two or more columns open on the
// side that improves it (solve/check/objective_bounds.hpp): backed by the
// relaxation reaching its objective, else replaced by the answer of a
// search again with those columns bounded by its objective (at most one
// left open), started at its point and on what is left of the limits.
EngineError Confirm::close_open_objective(bool second, bool tighter) {
  if (status_of(o_, s_) != kStatusOptimal || !o_.has_primal || !held_.has_integers || held_.is_qp() || s_.events)
    return {};
  const std::vector<int> cols = open_objective_columns(held_);
  if (cols.size() < 2) return {};
  const std::string open =
      "the objective has " + std::to_string(cols.size()) + " columns open on the side that improves it";
  ObjectiveBoundsResult b =
      bound_open_objective(held_, cols, o_.col_value, s_,
                           Spent{o_.iterations, static_cast<double>(o_.bar_iterations), o_.nodes}, terminate_, started_);
  o_.iterations += b.iterations;
  switch (b.what) {
    case ObjectiveBounds::kRelaxationReaches:
      return {};
    case ObjectiveBounds::kStopped:
      // as a run stopped at that limit: the point stands, the claim goes
      o_.model_status = kHighsModelStatusInterrupt;
      o_.stop_status = b.stop_status;
      o_.bound = -std::numeric_limits<double>::infinity();
      say("Answer check: " + open + "; the solve's limits stopped their bounds by the objective");
      return {};
    case ObjectiveBounds::kUnsettled:
      unbacked(open + ", and the relaxation's LP did not settle");
      return {};
    case ObjectiveBounds::kBounded:
      break;
  }
  if (b.still_open > 1) {
    unbacked(open + ", " + std::to_string(b.still_open) + " of them without a bound under the point's objective");
    o_.bound = b.relaxation;  // the relaxation's optimum bounds the problem's
    return {};
  }
  return search_bounded(b.bounded, second, tighter, open + "; bounded by the point's objective, a second search");
}

// The search again on `bounded` (close_open_objective), started at o_'s
// point; where its answer misses only by its gap or integrality, once more
// with integers and rows held to 1e-9 (as the second run).
EngineError Confirm::search_bounded(const Lowered &bounded, bool second, bool tighter, const std::string &what) {
  auto fresh = std::make_unique<HighsRun>(s_.Threads > 0 ? s_.Threads : -1);
  if (fresh->load(bounded)) {
    unbacked(what + " was refused by HiGHS");
    return {};
  }
  bool adopted = false;  // o_ holds a point of fresh's runs
  auto finish = [&] {
    if (adopted) c_.fresh = std::move(fresh);
    return EngineError{};
  };
  for (;;) {
    SolveSettings rs = s_;
    rs.OutputFlag = 0;  // the first run logged the search; this one says only what it found
    if (second) rs.Presolve = 0;
    if (!limits_after(s_, o_, true, rs)) {
      say("Answer check: " + what + " is left out: the solve's limits leave nothing for it");
      return finish();
    }
    if (fresh->configure(rs, bounded, left())) {
      unbacked(what + " was refused by HiGHS");
      return finish();
    }
    if (second) fresh->use_default_tolerances();
    if (tighter) fresh->use_int_feas_tol(tight_integrality(s_));
    else if (!second && s_.IntegralityFocus == 0) fresh->use_int_feas_tol(s_);
    fresh->set_start(o_.col_value);
    const LogFn quiet;
    RunOutcome again = run_with_callback_rows(*fresh, bounded, rs, quiet, terminate_, started_);
    if (again.callback_failed) return {VRX_ERROR_OUT_OF_MEMORY, "out of memory during the solve"};
    again.iterations += o_.iterations;
    again.nodes += o_.nodes;
    o_.iterations = again.iterations;
    o_.nodes = again.nodes;
    const int st = status_of(again, rs);
    const bool better = again.has_primal && again.obj < o_.obj;
    char figures[96];
    std::snprintf(figures, sizeof figures, " finds %.10g, better than %.10g", held_.sense * again.obj,
                  held_.sense * o_.obj);
    if (!again.run_failed && st == kStatusOptimal) {
      const Verdict w = check(*fresh, again);
      if (w.ok()) {
        if (better) say("Answer check: " + what + figures + "; its answer holds");
        o_ = std::move(again);
        adopted = true;
        return finish();
      }
      if (w.point_ok && better) o_ = std::move(again), adopted = true;
      if (w.point_ok && !tighter) {
        tighter = true;
        continue;
      }
      unbacked(what + " ends optimal, but " + w.failed);
      return finish();
    }
    if (!again.run_failed && (again.stop_status != 0 || st == kStatusTimeLimit || st == kStatusIterationLimit ||
                              st == kStatusNodeLimit || st == kStatusWorkLimit || st == kStatusInterrupted)) {
      // a limit: the better point stands with it
      if (better && check_point(held_, again.col_value, s_).empty()) {
        o_ = std::move(again);
        adopted = true;
      } else {
        o_.model_status = again.model_status;
        o_.stop_status = again.stop_status;
        o_.bound = -std::numeric_limits<double>::infinity();
      }
      say("Answer check: " + what + " stopped at a limit");
      return finish();
    }
    // a failed run once more as the second run goes: presolve off, HiGHS's default tolerances
    if (again.run_failed && !second) {
      second = true;
      continue;
    }
    unbacked(what + (again.run_failed ? ": " + failure_text(again) : " ended without an answer"));
    return finish();
  }
}

EngineError Confirm::confirm() {
  const EngineError e = confirm_run();
  if (!e && !c_.filled) bound_without_evidence();
  return e;
}

EngineError Confirm::confirm_run() {
  status_ = status_of(o_, s_);
  numeric_ = o_.run_failed || status_ == kStatusNumeric;
  inf_or_unbd_ = !numeric_ && status_ == kStatusInfOrUnbd && m_.has_integers;
  if (!numeric_ && !inf_or_unbd_ && status_ != kStatusOptimal && status_ != kStatusUnbounded &&
      status_ != kStatusInfeasible)
    return {};
  // the rows as the library built them, not as HiGHS holds them
  if (!run_.read_model(m_, held_)) return {};  // HiGHS holds no model: nothing to check
  held_.orig_cols = m_.orig_cols;
  held_.orig_rows = m_.orig_rows;
  read_ = true;
  if (settle_row_points()) return {};
  if (numeric_ && held_.has_integers && !resolved() && widened_search()) return {};
  Verdict v;
  if (numeric_)
    v.failed = failure_text(o_);
  else
    v = check(run_, o_);
  // an INFEASIBLE whose search pruned nodes unproven stands with a proof
  if (!v.ok() && status_ == kStatusInfeasible && o_.unproven_prunes > 0 && held_.has_integers &&
      infeasible_proven()) {
    say("Answer check: " + v.failed + ", but the problem is proven infeasible");
    return {};
  }
  if (!numeric_ && (status_ == kStatusUnbounded || inf_or_unbd_) && held_.has_integers && !held_.is_qp() &&
      !s_.events && settle_open(v))
    return {};
  if (v.ok() && status_ == kStatusInfeasible && held_.has_integers && !infeasible_proven() && search_infeasible(v))
    return {};
  if (v.ok()) {
    // presolve's reductions may have cut off the optimum (solve/check/unpresolved.hpp)
    const bool replaced =
        wants_unpresolved_search(held_, s_, o_) &&
        search_unpresolved(run_, held_, s_, log_, terminate_, started_, left(),
                           [this](HighsRun &with, RunOutcome &out) { return check(with, out); }, o_);
    settle(o_, replaced);
    return close_open_objective();
  }
  if (held_.is_qp() && m_.capped.empty()) {
    say("Answer check: " + v.failed + "; solving again by outer approximation");
    SolveProblem q = with_rows(p_, held_);
    const double iterations = o_.iterations;
    if (EngineError e = solve_outer_approx(q, held_, s_, log_, terminate_, started_, r_, true)) {
      say("Outer approximation refused: " + e.text);
      downgrade(o_, false);
      return {};
    }
    r_.itercount += iterations;
    c_.filled = true;
    return {};
  }
  return second_run(v);
}

}  // namespace

EngineError confirm_answer(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
                           const std::atomic<bool> *terminate, Clock::time_point started, HighsRun &run,
                           RunOutcome &o, SolveResult &r, Confirmed &c) {
  return Confirm(p, m, s, log, terminate, started, run, o, r, c).confirm();
}

}  // namespace vrx
