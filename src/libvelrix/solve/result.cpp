// Status mapping and result assembly.
#include "solve/result.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "solve/check/answer_steps.hpp"
#include "solve/check/quality.hpp"
#include "solve/lower/wide_integers.hpp"

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int basis_code(HighsInt s) {
  switch (s) {
    case kHighsBasisStatusBasic: return kBasic;
    case kHighsBasisStatusUpper: return kNonbasicUpper;
    case kHighsBasisStatusZero: return kSuperbasic;
    default: return kNonbasicLower;
  }
}

bool all_finite(const std::vector<double> &x) {
  for (double v : x)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

double lowered_cutoff(const SolveSettings &s, int sense) {
  if (is_infinite(s.Cutoff)) return kInf;
  return sense * s.Cutoff;
}

int status_of(const RunOutcome &o, const SolveSettings &s) {
  switch (o.model_status) {
    case kHighsModelStatusOptimal:
    case kHighsModelStatusModelEmpty: return kStatusOptimal;
    case kHighsModelStatusInfeasible: return kStatusInfeasible;
    case kHighsModelStatusUnboundedOrInfeasible: return kStatusInfOrUnbd;
    case kHighsModelStatusUnbounded: return kStatusUnbounded;
    case kHighsModelStatusObjectiveBound: return kStatusCutoff;
    case kHighsModelStatusObjectiveTarget: return kStatusUserObjLimit;
    case kHighsModelStatusTimeLimit: return kStatusTimeLimit;
    case kHighsModelStatusIterationLimit:
      // WorkLimit bounds an LP's iterations too
      return o.iterations < s.IterationLimit && o.bar_iterations < s.BarIterLimit && work_limit_reached(o, s)
                 ? kStatusWorkLimit
                 : kStatusIterationLimit;
    case kHighsModelStatusSolutionLimit:
      // HiGHS reports its node limit as a solution limit too
      return !is_infinite(s.NodeLimit) && o.nodes >= s.NodeLimit ? kStatusNodeLimit : kStatusSolutionLimit;
    case kHighsModelStatusInterrupt: return o.stop_status ? o.stop_status : kStatusInterrupted;
    default: return o.has_primal ? kStatusSuboptimal : kStatusNumeric;
  }
}

bool work_limit_reached(const RunOutcome &o, const SolveSettings &s) {
  return !is_infinite(s.WorkLimit) &&
         work_steps(o.iterations, o.bar_iterations, o.nodes) >= work_step_limit(s.WorkLimit);
}

std::string unproven_text(const RunOutcome &o) {
  const int rejected = o.rejected_points, failed = o.unproven_prunes - rejected;
  auto count = [](int k, const char *one, const char *many) { return std::to_string(k) + (k == 1 ? one : many); };
  std::string text = "HiGHS pruned ";
  if (failed > 0)
    text += count(failed, " node", " nodes") + " with all integer columns fixed without solving " +
            (failed == 1 ? "its LP" : "their LPs");
  if (failed > 0 && rejected > 0) text += ", and ";
  if (failed == 0) text = "HiGHS ";
  if (rejected > 0)
    text += "rejected " + count(rejected, " whole point", " whole points") + " of its own, whose nodes it prunes all the same";
  return text + "; its bound is unproven";
}

int cut_off_status(int status, double bound, double cutoff) {
  if (status == kStatusOptimal) return kStatusCutoff;
  if (status == kStatusSuboptimal) return meets_cutoff(bound, cutoff) ? kStatusNumeric : kStatusCutoff;
  return status;
}

int stop_status(int status, double obj, double bound, int sense, const SolveSettings &s) {
  if (status != kStatusSuboptimal) return status;
  const bool obj_met = !is_infinite(s.BestObjStop) && obj <= sense * s.BestObjStop;
  const bool bound_met = !is_infinite(s.BestBdStop) && bound >= sense * s.BestBdStop;
  return obj_met || bound_met ? kStatusUserObjLimit : status;
}

bool has_solution(const RunOutcome &o, int status) {
  if (!o.has_primal) return false;
  return status != kStatusInfeasible && status != kStatusInfOrUnbd && status != kStatusUnbounded &&
         status != kStatusCutoff;
}

void fill_result(const SolveProblem &p, const Lowered &m, RunOutcome &o,
                 const SolveSettings &s, SolveResult &r) {
  const int n = m.orig_cols, rows = m.orig_rows, sense = m.sense;
  const int answered = status_of(o, s);
  r.status = answered;
  r.ismip = m.has_integers || p.is_mip();  // also when the discrete parts restrict nothing
  r.isqp = m.is_qp();
  r.itercount = o.iterations;
  r.bariter = o.bar_iterations;
  r.nodecount = o.nodes;
  r.x.clear(), r.rc.clear(), r.pi.clear(), r.slack.clear(), r.vbasis.clear(), r.cbasis.clear();
  r.pool.clear();
  r.solcount = 0;
  r.objval = r.objbound = r.mipgap = kNaN;

  const double cutoff = lowered_cutoff(s, sense);
  bool solved = has_solution(o, r.status);
  // a limit's point on a path the answer check does not read (HiGHS holds
  // no model) has at least no entry that is not finite
  if (solved && r.status != kStatusOptimal && r.status != kStatusSuboptimal) solved = all_finite(o.col_value);
  // a MIP's point has its bound: none reads as the least it can be
  const double bound = std::isnan(o.bound) ? -kInf : o.bound;
  if (solved && !meets_cutoff(o.obj, cutoff)) {
    // worse than the cutoff: no solution counts
    solved = false;
    r.status = cut_off_status(r.status, bound, cutoff);
  }
  if (solved) r.status = stop_status(r.status, o.obj, bound, sense, s);
  result_written(AnswerStep::kResult, answered, r.status);
  if (m.has_integers && (std::isfinite(bound) || solved)) r.objbound = in_sense(sense, bound);
  if (!m.has_integers && r.status == kStatusOptimal) r.objbound = in_sense(sense, o.obj);
  fill_lp_extras(p, m, o, r);
  if (!solved) {
    if (m.has_integers) r.mipgap = kInf;
    return;
  }

  // The run's arrays become the result's, each cut to the problem's own
  // columns and rows and rewritten in place (no second copy of every value).
  // The activities are the problem's own rows' at the point (HiGHS's leave
  // out entries too small for it: solve/highs/tiny_terms.hpp); rows handed
  // over lowered are measured at them, before they become the slacks.
  fill_wide_columns(m, o.col_value);  // the columns written as parts, from the parts
  own_row_activities(m, o.col_value, rows, o.row_value);
  const double rowvio =
      p.rstart.empty() && p.num_rows() > 0 ? row_activity_violation(p, o.row_value) : 0.0;
  const double pwl_shift = pwl_objective_shift(m, o.col_value, s.FeasibilityTol);
  r.x = std::move(o.col_value);
  r.x.resize(n);
  r.objval = in_sense(sense, o.obj + pwl_shift);
  r.slack = std::move(o.row_value);
  r.slack.resize(rows);
  const double *rhs = p.sides().rhs;
  for (int i = 0; i < rows; ++i) r.slack[i] = rhs[i] - r.slack[i];
  if (o.has_dual) {
    r.pi = std::move(o.row_dual);
    r.pi.resize(rows);
    r.rc = std::move(o.col_dual);
    r.rc.resize(n);
    for (double &v : r.pi) v = sense * v;
    for (double &v : r.rc) v = sense * v;
  }
  if (o.has_basis) {
    r.vbasis = std::move(o.col_basis);
    r.vbasis.resize(n);
    r.cbasis = std::move(o.row_basis);
    r.cbasis.resize(rows);
    for (int &b : r.vbasis) b = basis_code(b);
    for (int &b : r.cbasis) b = b == kHighsBasisStatusBasic ? kBasic : kNonbasicLower;
  }

  // the pool: the returned solution first, then other solutions met, best
  // first, within PoolGap and PoolGapAbs of the returned one; a search
  // stopped by SolutionLimit counts no more solutions than that
  r.pool.push_back(PoolSolution{r.objval, r.x});
  size_t limit = static_cast<size_t>(std::max(s.PoolSolutions, 1));
  if (r.status == kStatusSolutionLimit) limit = std::min(limit, static_cast<size_t>(std::max(s.SolutionLimit, 1)));
  const double gap_abs = is_infinite(s.PoolGapAbs) ? kInf : s.PoolGapAbs;
  const double gap_rel = is_infinite(s.PoolGap) ? kInf : s.PoolGap * std::fabs(o.obj);
  const double worst = o.obj + std::min(gap_abs, gap_rel);
  for (const FoundSolution &f : o.found) {
    if (r.pool.size() >= limit) break;
    const double obj = lowered_objective(m, f.x);
    if (!meets_cutoff(obj, cutoff) || obj > worst) continue;
    const double shown = obj + pwl_objective_shift(m, f.x, s.FeasibilityTol);
    std::vector<double> x(f.x.begin(), f.x.begin() + n);
    bool seen = false;
    for (const PoolSolution &q : r.pool) {
      double d = 0.0;
      for (int j = 0; j < n; ++j) d = std::max(d, std::fabs(q.x[j] - x[j]));
      if (d <= 1e-9) seen = true;
    }
    if (!seen) r.pool.push_back(PoolSolution{in_sense(sense, shown), std::move(x)});
  }
  r.solcount = static_cast<int>(r.pool.size());

  if (m.has_integers) r.mipgap = relative_mip_gap(r.objbound, r.objval);
  const Violations v = measure_violations(p, r.x);
  r.boundvio = v.bound;
  // rows handed over lowered are measured at the activities HiGHS reports
  r.constrvio = p.rstart.empty() && p.num_rows() > 0 ? rowvio : v.constr;
  r.intvio = v.integrality;
}

bool unshift_objective(const Lowered &m, const SolveSettings &s, SolveResult &r) {
  if (!(m.qshift > 0.0) || m.qshift_cols.empty()) return false;
  if (!r.x.empty() && !std::isnan(r.objval)) r.objval -= m.sense * psd_raise(m, r.x);
  for (PoolSolution &q : r.pool) q.objval -= m.sense * psd_raise(m, q.x);
  if (std::isfinite(r.objbound)) r.objbound = m.sense * (m.sense * r.objbound - 0.5 * m.qshift * m.qshift_reach);
  if (!r.ismip || r.solcount == 0) return false;
  if (!std::isnan(r.mipgap)) r.mipgap = relative_mip_gap(r.objbound, r.objval);
  // the search's gap was that of the raised objective: OPTIMAL stands only
  // where the model's own bound keeps MIPGap or MIPGapAbs too
  const double gap = m.sense * (r.objval - r.objbound);
  if (r.status != kStatusOptimal || gap <= std::max(s.MIPGapAbs, s.MIPGap * std::fabs(r.objval))) return false;
  r.status = kStatusSuboptimal;
  return true;
}

}  // namespace vrx
