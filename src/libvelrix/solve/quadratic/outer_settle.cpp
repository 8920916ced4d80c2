// The endings of the outer-approximation loop: the incumbent against the
// bound and the gap, a MIP master's incumbent polished and its bound closed
// or refuted, and the points within every row's tolerance that stand where
// a master turns infeasible.
#include "solve/quadratic/outer_rounds.hpp"

#include "solve/check/answer_steps.hpp"
#include "solve/check/evidence.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/check/integral.hpp"
#include "solve/check/objective_bounds.hpp"
#include "solve/lower/wide_integers.hpp"
#include "solve/quadratic/assignment.hpp"
#include "solve/quadratic/infimum.hpp"

namespace vrx::outer {

// Whether the incumbent meets the bound within kSupremumTol (a MIP's
// within the gap asked for too): a loop that ends without a point within
// every row then still ends OPTIMAL on its incumbent.
bool Rounds::incumbent_meets_bound(const Loop &L) const {
  if (L.inc.empty() || !std::isfinite(bound)) return false;
  return L.inc_obj - bound <= kSupremumTol * std::max(1.0, std::fabs(bound)) || (L.m.has_integers && within_gap(L));
}

bool Rounds::within_gap(const Loop &L) const {
  const SolveSettings &s = L.s;
  return !L.inc.empty() && L.inc_obj - bound <= std::max(s.MIPGapAbs, s.MIPGap * std::fabs(L.inc_obj));
}

// A MIP loop that ends within the gap: OPTIMAL, unless the incumbent lies
// on a box that binds.
bool Rounds::end_within_gap(Loop &L) {
  return end(box_binds(L) ? beyond_box : kStatusOptimal);
}

// The incumbent's continuous part at its integer assignment, once per
// incumbent: by HiGHS's QP solver for a MIQP (polish_qp), else by rounds
// refining its rows as a continuous master's point is (without quadratic
// rows the incumbent holds every row exactly: its epigraph columns are
// completed).
void Rounds::polish_incumbent(Loop &L) {
  if (L.inc.empty() || settle.polished == L.inc_version) return;
  if (L.nuser > 0 && have_relaxed) {
    Refine polish;
    const std::vector<double> fix = L.inc;
    continuous_rounds(L, relaxed, kFixedRounds, &fix, nullptr, terminate, clock(), iters, &polish);
    if (L.inc.empty()) L.consider(fix);  // the rounds broke off: the point as it was
    settle.unsettled |= polish.unsettled;
  } else if (own.qp) {
    std::vector<double> y;
    if (polish_qp(*own.qp, L.inc, L.m.lower, L.m.upper, L.s, time_left(), terminate, y, iters)) {
      std::vector<double> at = L.inc;
      std::copy(y.begin(), y.end(), at.begin());
      L.epi.complete(L.rows, at);  // the epigraph columns at the new point
      L.consider(at);
    }
  }
  settle.polished = L.inc_version;
}

// With the MIP master's point x of a MIQP within every row: the
// incumbent polished, and where the bound stays further from it than
// MIPGap asks (at least kMipObjectiveTol relative), the rows x violates at
// all go to `violated` and the rows tight at the incumbent are cut there,
// so that the next master's bound comes closer; after kMipSettleRounds
// such rounds the status says the bound did not settle.  (With quadratic
// rows a point within FeasibilityTol of them may be better than any that
// holds them exactly: the bound then stays below the polished incumbent,
// and the answer is the master's point, as for a continuous master.)
void Rounds::settle_bound(Loop &L, const std::vector<double> &x) {
  if (L.nuser > 0) return;
  polish_incumbent(L);
  if (L.inc.empty()) return;
  const SolveSettings &s = L.s;
  const double target =
      std::max(s.MIPGapAbs, std::max(s.MIPGap, kMipObjectiveTol) * std::max(1.0, std::fabs(L.inc_obj)));
  if (L.inc_obj - bound <= target) return;
  for (int k = 0; k < static_cast<int>(L.rows.size()); ++k)
    if (const double v = row_violation(L.rows[k], x.data()); v > kRefineViolation) violated.emplace_back(v, k);
  if (violated.empty()) return;
  if (settle.left-- == 0) {
    L.say("Outer approximation: the bound stayed %.3e from the incumbent after %d rounds", L.inc_obj - bound,
          kMipSettleRounds);
    violated.clear();
    settle.unsettled = true;
    return;
  }
  CutBatch batch;
  for (int k = 0; k < static_cast<int>(L.rows.size()); ++k)
    if (L.rows[k].kind != QcRow::kLinear && row_tight(L.rows[k], L.inc.data(), L.tol) &&
        make_cut(L.rows[k], L.inc.data(), cut))
      batch.add(cut, k, true);
  if (batch.size() > 0) batch.flush(L, run.get(), have_relaxed ? relaxed.run.get() : nullptr);
}

// A MIQCP's OPTIMAL end: the incumbent's continuous part solved again at
// its integer assignment as a continuous problem (solve_at_assignment),
// and, where integer columns lack a bound, with those left open and the
// point found rounded and solved again; the points may replace the
// incumbent.  HiGHS's MIP solver may end a master "optimal" with a bound
// that is only its own incumbent where the master reaches further (a cone
// side growing without end towards an infimum): a point beating the
// master's bound by more than the tolerance refutes it, and the bounds of
// the assignments solved stand for it (the fixed assignment's also where
// its solve is optimal: its point is then within the tolerance of it).
// The open solve's bound, which counts the integrality gap of the open
// columns, only where the incumbent comes within the tolerance of it.
// Where the master's bound was refuted, an incumbent still further from
// the bound than MIPGap asks (at least kSupremumTol relative) makes the
// status SUBOPTIMAL; elsewhere the master's end stands (its point, within
// the rows' tolerance, may pass the polished one by that tolerance's
// worth, which no closing of the bound removes).
void Rounds::settle_assignment(Loop &L) {
  const auto take = [this, &L](const std::vector<double> &x) {
    if (x.empty() || !check_point(*own.qcp, x, L.s).empty()) return;
    std::vector<double> at = L.inc;
    std::copy(x.begin(), x.end(), at.begin());
    // the assignments are solved without the box on unbounded columns; a
    // point beyond it is the model's, but the loop's answer is judged
    // within the box (the answer check holds it to the master's bounds)
    if (!check_point(L.m, at, L.s, 0).empty()) return;
    if (L.has_epigraph) L.epi.complete(L.rows, at);
    L.consider(at);
  };
  AssignmentAnswer fixed, open, rounded;
  const bool have_fixed = solve_at_assignment(L.p, *own.qcp, L.inc, L.s, terminate, started, fixed, iters);
  take(fixed.x);
  const bool have_open = has_open_integers(*own.qcp) &&
                         solve_at_assignment(L.p, *own.qcp, L.inc, L.s, terminate, started, open, iters, true);
  // the open point with its integers rounded, as it is and polished (far
  // out, where the fixed side's cuts may no longer settle, as it is)
  const std::vector<double> near = have_open ? round_integers(*own.qcp, open.x) : std::vector<double>{};
  take(near);
  const bool have_rounded =
      !near.empty() && solve_at_assignment(L.p, *own.qcp, near, L.s, terminate, started, rounded, iters);
  if (have_rounded) take(rounded.x);
  const SolveSettings &s = L.s;
  const auto target = [&s](double b) {
    return std::max(s.MIPGapAbs, std::max(s.MIPGap, kSupremumTol) * std::max(1.0, std::fabs(b)));
  };
  // a solve's bound where it has one (its master's, optimal or not settled)
  const auto bound_of = [](bool have, const AssignmentAnswer &a) {
    return have && (a.status == kStatusOptimal || a.status == kStatusSuboptimal) ? a.bound : kInf;
  };
  const bool refuted = L.inc_obj < bound - target(bound);
  double to = bound;
  if (refuted || (have_fixed && fixed.status == kStatusOptimal)) to = std::min(to, bound_of(have_fixed, fixed));
  if (refuted) to = std::min(to, bound_of(have_rounded, rounded));
  if (const double b = bound_of(have_open, open); std::isfinite(b) && L.inc_obj - b <= target(b))
    to = std::min(to, b);
  if (refuted && !(to <= L.inc_obj)) to = -kInf;  // no bound left below the incumbent
  bound = std::min(bound, to);
  if (!refuted || L.inc_obj - bound <= target(bound)) return;
  L.say("Outer approximation: the incumbent stays %.3e from the bound %.10g, more than the objective's "
        "tolerance %.1e (SUBOPTIMAL)",
        L.inc_obj - bound, L.m.sense * bound, target(bound));
  status = kStatusSuboptimal;
}

// A MIP's OPTIMAL end whose incumbent (polished: its rows held more
// tightly than the master held them) lies further from the bound than
// MIPGap and MIPGapAbs allow is SUBOPTIMAL: the master's point within
// FeasibilityTol of a quadratic row may beat every point that holds the
// row more tightly, and its bound then stays below the incumbent.  The
// gap allowed is at least kSupremumTol relative (an infimum the loop only
// approaches counts as reached there).
void Rounds::gap_kept(const Loop &L) {
  if (L.inc.empty() || !std::isfinite(bound) || within_gap(L) ||
      L.inc_obj - bound <= kSupremumTol * std::max(1.0, std::fabs(bound)))
    return;
  L.say("Outer approximation: the incumbent stays %.3e from the bound %.10g, more than MIPGap and MIPGapAbs "
        "allow (SUBOPTIMAL)",
        L.inc_obj - bound, L.m.sense * bound);
  status = kStatusSuboptimal;
}

namespace {

// Whether one of the master's rows holds entries further apart than
// RowSums::kStrengthenBeside: its own rows (those before the cuts), or any.
bool rows_far_apart(const Loop &L, bool own_only) {
  const int rows = own_only ? std::min(L.base_rows, L.m.num_rows()) : L.m.num_rows();
  for (int i = 0; i < rows; ++i)
    if (entries_apart(L.m, i) < RowSums::kStrengthenBeside) return true;
  return false;
}

}  // namespace

// A MIP master whose rows hold terms beyond what HiGHS's presolve resolves
// runs with presolve off, and there HiGHS's search at the masters' tight
// tolerance has pruned the optimum (a master of min -x + 0.5x^2 over
// integers in [5, 3e9], with cuts up to 4.5e18, ended at x = 6 with that
// as its bound).  A presolved master whose own rows hold entries far
// apart has had its optimum cut off by the coefficients presolve
// strengthens there (1e-8 x + y <= 20, whole x in [5, 3e9] and y in
// [0, 10], min -x - y + y^2 / 2 ended at x = 1909091011 with that as its
// bound).  Such an OPTIMAL end has the last master, as HiGHS holds it,
// solved again on a fresh instance with presolve off at FeasibilityTol: a
// looser tolerance only lowers its bound.  A bound it does not reach
// stands no longer: the bound is its own, its point is weighed as an
// incumbent, and where the incumbent is then off the bound by more than
// the gap the status is SUBOPTIMAL (gap_kept).  Where it cannot run, the
// claim is not confirmed: SUBOPTIMAL.
void Rounds::confirm_mip_bound(Loop &L) {
  if (seeking || !run || !std::isfinite(bound) || bound_confirmed) return;
  const char *why = nullptr;
  if (run->rows_beyond_presolve())
    why = "with rows beyond what HiGHS's presolve resolves";
  else if (L.s.Presolve != 0 && !presolve_off && rows_far_apart(L, true))
    why = "presolved with rows of entries far apart";
  Lowered held;
  RunOutcome again;
  if (why && master_unpresolved(L, why, true, held, again)) lower_bound_to(L, again);
}

// The last MIP master, as HiGHS holds it (in held), solved again on a
// fresh instance with presolve off; false (said, and with `needed` the
// status SUBOPTIMAL) where it could not be read or solved to an optimum.
bool Rounds::master_unpresolved(Loop &L, const char *why, bool needed, Lowered &held, RunOutcome &again) {
  const char *then = needed ? "SUBOPTIMAL" : "the claim stands";
  if (!run->read_model(L.m.sense, held)) {
    L.say("Outer approximation: the last MIP master, %s, could not be read to confirm its bound (%s)", why, then);
    if (needed) status = kStatusSuboptimal;
    return false;
  }
  // a check's run: no callback sees it
  SolveSettings rs = L.s;
  rs.OutputFlag = 0;
  rs.Presolve = 0;
  rs.events = nullptr;
  // a run only the cuts call for proves or refutes nothing the claim needs:
  // it takes a few times the rounds' work, as the open columns' search
  if (!needed)
    rs.WorkLimit = std::min(rs.WorkLimit, work_limit_of(std::max(kOpenSearchWorkSteps,
                                                                 kUnpresolvedWorkTimes * work_steps(iters, bar, nodes))));
  std::unique_ptr<HighsRun> fresh;
  bool ran = false;
  // HiGHS's search may fail at one tolerance and not at another (the
  // masters' own is tighter): once more at theirs.  The incumbent is the
  // start, as the masters have it.
  for (const double tol : {L.s.FeasibilityTol, refine.master_tol(L.s, breach_rounds > 0)}) {
    rs.FeasibilityTol = tol;
    ran = run_fresh(L, held, rs, fresh, again, &L.inc);
    nodes += again.nodes;
    if (!ran || again.model_status != kHighsModelStatusSolveError) break;
  }
  if (!ran || status_of(again, rs) != kStatusOptimal || !std::isfinite(again.bound) || again.unproven_prunes > 0) {
    L.say("Outer approximation: the last MIP master, %s, was not solved again to confirm its bound (HiGHS model "
          "status %d; %s)",
          why, ran ? again.model_status : -1, then);
    if (needed) status = kStatusSuboptimal;
    return false;
  }
  return true;
}

// Where the run again bounds the objective below the loop's bound by more
// than the tolerance: its bound stands in the loop's place and its point
// (the epigraph completed) is weighed as an incumbent.
void Rounds::lower_bound_to(Loop &L, const RunOutcome &again) {
  bound_confirmed = true;
  const double tol = kSupremumTol * std::max(1.0, std::fabs(bound));
  if (again.bound >= bound - tol) return;
  L.say("Outer approximation: the last MIP master solved again bounds the objective by %.10g, below %.10g; "
        "the bound is the lower",
        L.m.sense * again.bound, L.m.sense * bound);
  bound = again.bound;
  proven_bound = std::min(proven_bound, again.bound);
  if (again.has_primal && static_cast<int>(again.col_value.size()) >= L.m.num_cols()) {
    std::vector<double> x(again.col_value.begin(), again.col_value.begin() + L.m.num_cols());
    fill_wide_columns(L.m, x);  // the master read back knows no parts: a column written as parts from them
    if (L.has_epigraph) L.epi.complete(L.rows, x);
    L.consider(x);
  }
}

// A MIP loop's OPTIMAL end whose last master, presolved, holds rows of
// entries far apart, its cuts among them (an objective's tangents with
// entries of 3e-8 beside 1: presolve strengthened them until a master of
// 11 columns ended at -18.9 with that as its bound, where a point of 58.2
// holds the problem).  The master is solved again with presolve off;
// where that run's point, its integer columns rounded, holds the master's
// rows and, as an incumbent, every row of the problem with an objective
// below the bound by more than the tolerance, the bound is refuted: the
// rounds go on with presolve off, from that run's bound, and the cuts
// close in on the optimum the presolved master cut off.  Nothing else
// refutes it: a lower bound alone (a run that lets an integer column sit
// 2e-7 off zero under a big coefficient bounds it lower), a point of the
// master that breaks a cone by 1 as written far out along its edge, or a
// run that proves nothing.  Where the master's own rows hold the entries
// far apart, such a run is taken as confirm_mip_bound takes it.  Whether
// the rounds go on.
bool Rounds::again_unpresolved(Loop &L) {
  if (status != kStatusOptimal || !L.m.has_integers || seeking || !run || !std::isfinite(bound) ||
      L.s.Presolve == 0 || presolve_off || run->presolve_held_off() || !rows_far_apart(L, false))
    return false;
  const bool own_rows = rows_far_apart(L, true);
  Lowered held;
  RunOutcome again;
  // where only the cuts hold such entries, a run that proves nothing
  // leaves the claim as it was
  if (!master_unpresolved(L, "presolved with rows of entries far apart", own_rows, held, again)) {
    bound_confirmed = true;
    return false;
  }
  const double tol = kSupremumTol * std::max(1.0, std::fabs(bound));
  if (again.has_primal && static_cast<int>(again.col_value.size()) >= held.num_cols()) {
    std::vector<double> whole = rounded(held, again.col_value);
    if (check_point(held, whole, L.s).empty()) {
      whole.resize(static_cast<std::size_t>(L.m.num_cols()));
      fill_wide_columns(L.m, whole);
      if (L.has_epigraph) L.epi.complete(L.rows, whole);
      L.consider(whole);
    }
  }
  if (L.inc.empty() || L.inc_obj >= bound - tol) {
    if (own_rows) lower_bound_to(L, again);
    bound_confirmed = true;
    return false;
  }
  L.say("Outer approximation: the last MIP master solved again with presolve off has a point of objective "
        "%.10g beyond its bound %.10g; the rounds go on with presolve off",
        L.m.sense * L.inc_obj, L.m.sense * bound);
  bound = std::min(bound, again.bound);
  proven_bound = std::min(proven_bound, again.bound);
  presolve_off = true;
  status = kStatusLoaded;
  have_final = false;
  return true;
}

// A continuous problem's OPTIMAL end whose incumbent passes the last
// master's bound by more than the tolerance: the bound does not hold (a
// cut taken far out lost a term to rounding, or the rows' tolerance lets
// points past the model's own optimum), so it proves nothing of the
// incumbent and the status is SUBOPTIMAL, with no bound.
void Rounds::refute_bound(const Loop &L) {
  if (L.inc.empty() || !std::isfinite(bound)) return;
  const double tol = kSupremumTol * std::max(1.0, std::fabs(bound));
  if (L.inc_obj >= bound - tol) return;
  L.say("Outer approximation: the point passes the master's bound %.10g by %.3e, more than the tolerance %.1e; "
        "the bound does not hold (SUBOPTIMAL)",
        L.m.sense * bound, bound - L.inc_obj, tol);
  status = kStatusSuboptimal;
  bound = -kInf;
}

// A continuous master's point that holds every row within its tolerance
// and is refined further: kept, since the refining cuts are violated by
// no more than the tolerance and may leave the next master infeasible.
void Rounds::hold_within(const Loop &L, const RunOutcome &o) {
  std::vector<double> y(o.col_value);
  if (!complete_loose(L.loose, y) || !L.feasible(y)) return;
  within = o;
  have_within = true;
}

// A master left infeasible by cuts at a point within every row's
// tolerance: that point is the answer (its objective is the bound of the
// master it came from), not infeasibility, which would claim that no
// point holds the rows within FeasibilityTol.
bool Rounds::end_at_within(Loop &L) {
  L.say("Outer approximation: the cuts refining a point within FeasibilityTol left master %d infeasible; "
        "that point stands",
        round);
  L.inc.clear(), L.inc_obj = kInf;
  L.consider(within.col_value);
  last = std::move(within);
  have_within = false;
  have_final = true;
  return end(refine.unsettled ? kStatusSuboptimal : kStatusOptimal);
}

// Whether the caller's general constraints hold at y with its integer
// columns whole: a point found only at FeasibilityTol may stand on an
// integer column IntFeasTol off its integer, which a curve of slope 700
// turns into a piecewise-linear constraint missed by 1e-3.
bool Rounds::whole_holds(const Loop &L, const std::vector<double> &y) const {
  if (!L.m.has_integers || L.p.genconstrs.empty()) return true;
  double by = 0.0;
  return genconstr_breach(L.p, L.m, L.s, rounded(L.m, y), by) < 0;
}

// A master infeasible at its own feasibility tolerance (tighter than
// FeasibilityTol) that has, at FeasibilityTol, a point within every row's
// tolerance and the model's bounds: that point is the answer, with the
// objective of that master as its bound (cuts at a point that breaks a
// row by less than the tolerance, or the first cuts with every column
// fixed there, leave no point at the tighter one).  True when it ends the
// loop so; a box or a sought direction keeps the verdicts they have.
bool Rounds::end_at_tolerance(Loop &L) {
  if (boxed || seeking) return false;
  RunOutcome o;
  const bool ran = master_at_tolerance(*run, L.m.sense, L.s, L.tol, time_left(), terminate, o);
  iters += o.iterations;
  if (!ran) return false;
  std::vector<double> y(o.col_value);
  if (!complete_loose(L.loose, y) || !L.feasible(y) || !check_point(L.m, y, L.s).empty() || !whole_holds(L, y))
    return false;
  L.say("Outer approximation: master %d has no point at its own tolerance; at FeasibilityTol it has one "
        "within every row's tolerance, which stands",
        round);
  L.inc.clear(), L.inc_obj = kInf;
  L.consider(o.col_value);
  const double rb = L.m.has_integers ? o.bound : o.obj;
  if (std::isfinite(rb)) bound = std::max(bound, rb);
  last = std::move(o);
  have_final = true;
  status = kStatusOptimal;
  return true;
}
}  // namespace vrx::outer
