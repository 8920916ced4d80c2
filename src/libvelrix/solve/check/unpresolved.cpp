// The second search with presolve off (solve/check/unpresolved.hpp).
#include "solve/check/unpresolved.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <interfaces/highs_c_api.h>

#include "solve/check/answer.hpp"
#include "solve/check/integral.hpp"
#include "solve/highs/root_node.hpp"
#include "solve/result.hpp"

namespace vrx {

namespace {

// Problems with lowered structures or rows of entries far apart, up to
// this many columns plus rows, get the search (it about doubles their solve
// time).  Other plain MIPs do not: no such reduction was seen on them (none
// in 9,000 random MIPs of up to 8 columns), and the search would double
// their time too.
constexpr int kStructuredSize = 20000;
// The second search's node limit: this many, or twice the first run's.
constexpr double kLeastNodes = 1000.0;
// What the tolerances may buy of the objective, relative (refutes_bound).
constexpr double kTolerancesBuy = 1e-4;
// Gains under kTolerancesBuy are weighed on points polished (kPolishTol),
// and count from this much, relative.
constexpr double kLeastGain = 1e-6;

// Whether obj lies below bound by more than the MIP gap allows and more
// than `least` relative.
bool below_by(double obj, double bound, const SolveSettings &s, double least) {
  const double scale = std::max(1.0, std::fabs(bound));
  return obj < bound - std::max({s.MIPGapAbs, s.MIPGap * std::fabs(bound), least * scale});
}

bool beyond_gap(double obj, double bound, const SolveSettings &s) { return below_by(obj, bound, s, kLeastGain); }

std::string figure(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}


// Whether the second search's outcome `again` refutes o: better than o's
// bound, also as the checks settle its point (whole integer columns).  A
// gain under what the tolerances may buy is weighed on the point polished
// (integer columns fixed at their nearest integers, the rest solved again
// to tight tolerances): it refutes o where it survives that.  `claim_holds`:
// the search completed and its own answer passes the checks.  A point that
// holds refutes o all the same where that answer does not (its gap, say).
bool refuted(HighsRun &run, const Lowered &held, const SolveSettings &s, const SolveSettings &rs,
             const OutcomeCheck &check, const RunOutcome &o, double time_left,
             const std::atomic<bool> *terminate, RunOutcome &again, bool &claim_holds) {
  claim_holds = false;
  if (!beyond_gap(again.obj, o.bound, s)) return false;
  // a search that pruned nodes unproven (RunOutcome::unproven_prunes) did not complete
  const bool completed = status_of(again, rs) == kStatusOptimal && again.unproven_prunes == 0;
  claim_holds = completed && check(run, again).ok();
  // a point that holds only through integer columns IntFeasTol off their
  // integers (a binary at 1e-6 under a big-M of 1e6) refutes nothing
  if (!claim_holds && (!check_point(held, again.col_value, s).empty() ||
                       !check_point(held, rounded(held, again.col_value), s).empty()))
    return false;
  if (refutes_bound(again.obj, o.bound, s)) return true;
  if (!beyond_gap(again.obj, o.bound, s)) return false;
  // the polish runs on what both searches left of the limits
  SolveSettings ps = s;
  int used_up = 0;
  if (!limits_left(s,
                   Spent{o.iterations + again.iterations, static_cast<double>(o.bar_iterations + again.bar_iterations),
                         o.nodes + again.nodes},
                   true, ps, used_up))
    return false;
  RunOutcome theirs;
  if (!complete_point(held, ps, kPolishTol, time_left, terminate, again.col_value, theirs) ||
      !beyond_gap(theirs.obj, o.bound, s))
    return false;
  adopt_point(again, std::move(theirs));
  return true;
}

}  // namespace

// A member of a lowered SOS set 1e-6 off zero under a binary held to
// IntFeasTol gains the objective about 1e-5, and such gains are no sign of
// a reduction that cut off the optimum (those seen cost 1e-3 and more of
// the objective).
bool refutes_bound(double obj, double bound, const SolveSettings &s) {
  return below_by(obj, bound, s, kTolerancesBuy);
}

bool has_lowered_structures(const Lowered &held) {
  return has_semi_columns(held) || held.num_cols() > held.orig_cols || held.num_rows() > held.orig_rows;
}

bool wants_unpresolved_search(const Lowered &held, const SolveSettings &s, const RunOutcome &o,
                              bool rows_far_apart) {
  if (s.Presolve == 0 || held.is_qp() || !o.has_primal || status_of(o, s) != kStatusOptimal) return false;
  if (!held.has_integers && !has_semi_columns(held)) return false;
  const int size = held.num_cols() + held.num_rows();
  return (has_lowered_structures(held) || rows_far_apart) && size <= kStructuredSize;
}

Unpresolved search_unpresolved(HighsRun &run, const Lowered &held, const SolveSettings &s, const LogFn &log,
                               const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                               double time_left, const OutcomeCheck &check, const RunOutcome &o, RunOutcome &found) {
  // on the instance that ran the first search: a second instance's MIP run
  // in between leaves HiGHS unable to run this one's model again
  SolveSettings rs = s;
  rs.Presolve = 0;
  rs.OutputFlag = 0;  // the first run logged the search; this one says only what it found
  rs.NodeLimit = std::max(kLeastNodes, 2.0 * o.nodes);
  // on what the first search left of the limits (a caller's NodeLimit
  // bounds both searches together)
  int used_up = 0;
  if (!limits_left(s, Spent{o.iterations, static_cast<double>(o.bar_iterations), o.nodes}, true, rs, used_up))
    return Unpresolved::kNothing;
  const auto entered = std::chrono::steady_clock::now();
  auto restore = [&] { return run.configure(s, held, time_left); };
  RunOutcome again;
  bool completed = false, replaced = false;
  double searched_iterations = 0.0, searched_nodes = 0.0;
  // The search holds integer columns to IntFeasTol; where its point beats
  // the bound only through that (an integer column off its integer, which
  // rounded leaves a row short), once more with them held to 1e-9, on
  // what the searches before left of the limits.
  for (int attempt = 0; attempt < 2 && !replaced; ++attempt) {
    SolveSettings as = rs;
    double left = time_left;
    if (attempt == 1) {
      if (!again.has_primal || !refutes_bound(again.obj, o.bound, s)) break;
      searched_iterations += again.iterations, searched_nodes += again.nodes;
      as = tight_integrality(rs);
      if (!limits_left(s, Spent{o.iterations + searched_iterations, static_cast<double>(o.bar_iterations),
                                o.nodes + searched_nodes},
                       true, as, used_up))
        break;
      left -= std::chrono::duration<double>(std::chrono::steady_clock::now() - entered).count();
      if (left <= 0.0) break;
    }
    if (run.configure(as, held, left)) break;
    if (s.IntegralityFocus == 0) run.use_int_feas_tol(as);
    run.set_start(o.col_value);
    again = run_with_callback_rows(run, held, as, LogFn{}, terminate, started);
    replaced = !again.run_failed && !again.callback_failed && again.has_primal &&
               refuted(run, held, s, as, check, o, left, terminate, again, completed);
  }
  restore();
  if (s.IntegralityFocus == 0) run.use_int_feas_tol(s);
  if (!replaced) return Unpresolved::kNothing;
  const std::string what = "Answer check: a second search with presolve off finds a point of objective " +
                           figure(held.sense * again.obj) + ", better than the first search's bound " +
                           figure(held.sense * o.bound);
  again.iterations += o.iterations + searched_iterations;
  again.nodes += o.nodes + searched_nodes;
  if (log && s.OutputFlag)
    log(what + (completed ? "; its answer holds\n"
                          : "; that search did not complete within its node limit, or its own answer does not "
                            "hold\n"));
  found = std::move(again);
  return completed ? Unpresolved::kCompleted : Unpresolved::kShort;
}

}  // namespace vrx
