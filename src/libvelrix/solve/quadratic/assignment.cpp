// A problem's continuous part at an integer assignment (solve/quadratic/assignment.hpp).
#include "solve/quadratic/assignment.hpp"

#include <cmath>
#include <limits>

#include <interfaces/highs_c_api.h>

#include "solve/lower/wide_integers.hpp"
#include "solve/quadratic/outer_approx.hpp"

namespace vrx {

namespace {

bool is_integer_like(int type) { return type == kHighsVarTypeInteger || type == kHighsVarTypeSemiInteger; }

bool open_integer(const Lowered &m, int j) {
  return m.integrality[j] == kHighsVarTypeInteger && (is_infinite(m.col_lower()[j]) || is_infinite(m.col_upper()[j]));
}

// The parts of each column linked to its parts, from the column's value in
// x (a whole value gives whole parts; they then meet its tie row exactly).
void parts_from_columns(const Lowered &m, std::vector<double> &x) {
  for (const Lowered::WideSplit &w : m.wide) {
    if (!w.linked) continue;  // the parts hold the value, the column none
    const double v = x[w.col];
    x[w.high] = std::floor(v / w.weight);
    x[w.low] = v - w.weight * x[w.high];
  }
}

}  // namespace

bool only_parts_as_helpers(const Lowered &m) {
  for (const Lowered::WideSplit &w : m.wide)
    if (!w.linked || w.high < m.orig_cols || w.low < m.orig_cols) return false;
  return m.num_cols() == m.orig_cols + 2 * static_cast<int>(m.wide.size());
}

bool has_open_integers(const Lowered &m) {
  if (!m.has_integers) return false;
  for (int j = 0; j < m.num_cols(); ++j)
    if (open_integer(m, j)) return true;
  return false;
}

std::vector<double> round_integers(const Lowered &m, std::vector<double> x) {
  for (int j = 0; j < m.num_cols() && j < static_cast<int>(x.size()); ++j)
    if (is_integer_like(m.integrality[j])) x[j] = std::round(x[j]);
  if (!m.wide.empty() && static_cast<int>(x.size()) >= m.num_cols()) {
    for (const Lowered::WideSplit &w : m.wide)
      if (w.linked) x[w.col] = std::round(x[w.col]);
    parts_from_columns(m, x);
  }
  return x;
}

Lowered fixed_assignment(const Lowered &m, const std::vector<double> &x, const double *lower,
                         const double *upper, bool open_unbounded) {
  Lowered q = m;
  q.own_columns();
  for (int j = 0; j < q.num_cols(); ++j) {
    q.lower[j] = lower[j], q.upper[j] = upper[j];
    const int t = q.integrality[j];
    if (t == kHighsVarTypeContinuous) continue;
    if (open_unbounded && open_integer(m, j)) {
      q.integrality[j] = kHighsVarTypeContinuous;
      continue;
    }
    const double v = is_integer_like(t) ? std::round(x[j]) : x[j];
    q.lower[j] = q.upper[j] = v;
    q.integrality[j] = kHighsVarTypeContinuous;
  }
  q.has_integers = false;
  return q;
}

bool solve_at_assignment(const SolveProblem &p, const Lowered &m, const std::vector<double> &x,
                         const SolveSettings &s, const std::atomic<bool> *terminate,
                         std::chrono::steady_clock::time_point started, AssignmentAnswer &out,
                         double &iterations, bool open_unbounded) {
  if (!only_parts_as_helpers(m) || static_cast<int>(x.size()) < m.num_cols()) return false;
  const Lowered fixed = fixed_assignment(m, x, m.col_lower(), m.col_upper(), open_unbounded);
  SolveSettings qs = s;
  qs.OutputFlag = 0;
  qs.events = nullptr;
  SolveResult r;
  // with a quadratic objective, HiGHS's QP solver takes the masters; where
  // it fails, the objective goes by cuts (every master an LP)
  for (const bool by_cuts : {false, true}) {
    if (by_cuts && !fixed.is_qp()) return false;
    Lowered q = fixed;
    r = SolveResult{};
    const EngineError e = solve_outer_approx(p, q, qs, LogFn{}, terminate, started, r, by_cuts);
    iterations += r.itercount;
    if (!e && r.status != kStatusNumeric) break;
    if (by_cuts) return false;
  }
  out.status = r.status;
  out.x.clear();
  if (r.solcount > 0 && static_cast<int>(r.x.size()) == m.orig_cols) {
    // the solve reports the problem's own columns: the parts follow theirs
    out.x = r.x;
    out.x.resize(static_cast<std::size_t>(m.num_cols()));
    parts_from_columns(m, out.x);
    out.obj = m.sense * r.objval;
  }
  out.bound = std::isfinite(r.objbound) ? m.sense * r.objbound : -std::numeric_limits<double>::infinity();
  return true;
}

}  // namespace vrx
