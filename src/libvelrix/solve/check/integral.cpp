// A MIP answer with its integer columns at their nearest integers
// (solve/check/integral.hpp).
#include "solve/check/integral.hpp"

#include <algorithm>
#include <cmath>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/check/highs_values.hpp"
#include "solve/check/quality.hpp"
#include "solve/result.hpp"

namespace vrx {

namespace {

// The completing LP's feasibility tolerance, relative to FeasibilityTol.
constexpr double kCompleteTol = 0.1;

using highs_values::integral;

// The point holds with its integer columns rounded.
bool holds_rounded(const Lowered &m, const std::vector<double> &x, const SolveSettings &s) {
  return check_point(m, rounded(m, x), s).empty();
}

// Whether some row is further out of its sides at r (x with its integer
// columns rounded) than at x by more than the rounding's own noise: the
// continuous columns then lean on the fractions (the weight of a far
// breakpoint of a piecewise-linear term let in by a segment binary at
// 1.6e-6), and the objective they bring is not one of the problem with
// whole integers, though the rounded point passes within FeasibilityTol.
bool leans_on_fractions(const Lowered &m, const std::vector<double> &x, const std::vector<double> &r) {
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i) {
    double ax = 0.0, ar = 0.0, scale = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      ax += val[k] * x[idx[k]];
      ar += val[k] * r[idx[k]];
      scale += std::fabs(val[k] * x[idx[k]]);
    }
    const double lo = m.row_lower()[i], up = m.row_upper()[i];
    if (bound_violation(lo, up, ar) - bound_violation(lo, up, ax) > 1e-9 * std::max(1.0, scale)) return true;
  }
  return false;
}

}  // namespace

std::vector<double> rounded(const Lowered &m, const std::vector<double> &x) {
  std::vector<double> r(x);
  for (int j = 0; j < m.num_cols() && j < static_cast<int>(r.size()); ++j)
    if (integral(m.integrality[j])) r[j] = std::round(r[j]);
  return r;
}

void adopt_point(RunOutcome &o, RunOutcome &&c) {
  o.col_value = std::move(c.col_value);
  o.row_value = std::move(c.row_value);
  o.obj = c.obj;
  o.iterations += c.iterations;
}

std::string settle_integral_point(const Lowered &held, const SolveSettings &s, double time_left,
                                  const std::atomic<bool> *terminate, RunOutcome &o) {
  if (!held.has_integers || !o.has_primal || static_cast<int>(o.col_value.size()) < held.num_cols()) return {};
  std::erase_if(o.found, [&](const FoundSolution &f) {
    return static_cast<int>(f.x.size()) < held.num_cols() || !holds_rounded(held, f.x, s);
  });
  const std::vector<double> r = rounded(held, o.col_value);
  // the point as reported must meet each row within FeasibilityTol itself,
  // not with the checks' slack for rounding: HiGHS's heuristics hold rows
  // to IntFeasTol, and a row missed by 2e-6 buys the objective as much
  const bool point_holds = check_point(held, o.col_value, s, -1, 1.0).empty();
  // a whole point that holds goes to the answer check as it is
  if (r == o.col_value && point_holds) return {};
  // IntegralityFocus asks for integer columns exactly whole
  if (s.IntegralityFocus == 0 && point_holds && check_point(held, r, s, -1, 1.0).empty() &&
      !leans_on_fractions(held, o.col_value, r) && check_mip_gap(lowered_objective(held, r), o.bound, s).empty())
    return {};
  // else the point is completed, its rows held well inside FeasibilityTol
  RunOutcome c;
  if (!complete_point(held, s, kCompleteTol * s.FeasibilityTol, time_left, terminate, o.col_value, c)) {
    // a point that holds as reported, and with its integer columns rounded
    // as the answer check reads rows (whole terms exact below 2^53, others
    // to a billionth of their size), rows its rounding moves by no more than
    // that: it stands where no completion does (on rows of terms of 1e15
    // the completing LP, at tolerances of its own far below their noise,
    // finds none, and a second search kept a point far worse)
    if (s.IntegralityFocus == 0 && point_holds && holds_rounding(held, o.col_value, s)) return {};
    return "integral point: with the integer columns at their nearest integers no point meets the rows";
  }
  const std::string gap = check_mip_gap(c.obj, o.bound, s);
  // the completed point holds even where the gap fails: it takes o's place
  adopt_point(o, std::move(c));
  if (!gap.empty()) return "integral point: with the integer columns at their nearest integers the " + gap;
  return {};
}

bool holds_rounding(const Lowered &held, const std::vector<double> &x, const SolveSettings &s) {
  if (static_cast<int>(x.size()) < held.num_cols()) return false;
  const std::vector<double> r = rounded(held, x);
  return check_point(held, x, s).empty() && check_point(held, r, s).empty() && !leans_on_fractions(held, x, r);
}

bool whole_point(const Lowered &held, const std::vector<double> &x, const SolveSettings &s) {
  return static_cast<int>(x.size()) >= held.num_cols() && rounded(held, x) == x && check_point(held, x, s).empty();
}

bool complete_point(const Lowered &held, const SolveSettings &s, double run_tol, double time_left,
                    const std::atomic<bool> *terminate, const std::vector<double> &x, RunOutcome &out) {
  Lowered lp = held;
  const double zero = s.FeasibilityTol;
  for (int j = 0; j < lp.num_cols(); ++j) {
    const int type = lp.integrality[j];
    double &lo = lp.lower[j], &up = lp.upper[j];
    if (integral(type)) {
      lo = up = std::round(x[j]);
    } else if (type == kHighsVarTypeSemiContinuous && (std::fabs(x[j]) <= zero || (lo > 0.0 && x[j] < 0.5 * lo))) {
      lo = up = 0.0;  // off, as it is nearer zero than its range
    }
    lp.integrality[j] = kHighsVarTypeContinuous;
  }
  lp.has_integers = false;
  SolveSettings quiet = s;
  quiet.OutputFlag = 0;
  quiet.events = nullptr;
  quiet.incumbent = nullptr;
  quiet.Method = -1;
  quiet.FeasibilityTol = std::min(run_tol, s.FeasibilityTol);
  HighsRun run(s.Threads);
  if (run.load(lp) || run.configure(quiet, lp, time_left)) return false;
  out = run.run(lp, quiet, nullptr, terminate);
  return out.model_status == kHighsModelStatusOptimal && out.has_primal &&
         check_point(held, out.col_value, s).empty();
}

}  // namespace vrx
