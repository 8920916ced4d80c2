// Violations of a solution against the problem as the caller stated it.
#include "solve/check/quality.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vrx {

// Measures how far a point misses the bounds, integrality and rows of a problem, each as the
// largest single absolute miss, not a sum. measure_violations works out row activities from the
// problem's own rows; where it holds none, row_activity_violation judges activities handed in,
// such as those own_row_activities computes from a lowered model. The gap and objective helpers
// stand apart, and nothing keeps state between calls.
double bound_violation(double lo, double up, double v) {
  double vio = 0.0;
  if (!is_infinite(lo)) vio = std::max(vio, lo - v);
  if (!is_infinite(up)) vio = std::max(vio, v - up);
  return vio;
}

Violations measure_violations(const SolveProblem &p, const std::vector<double> &x) {
  Violations out;
  const SolveProblem::Columns c = p.columns();
  const int n = std::min(c.n, static_cast<int>(x.size()));
  for (int j = 0; j < n; ++j) {
    const char t = c.vtype ? c.vtype[j] : 'C';
    double lo = c.lb[j], up = c.ub[j];
    if (t == 'B') lo = std::max(lo, 0.0), up = std::min(up, 1.0);
    double vb = bound_violation(lo, up, x[j]);
    // The nearer of zero and the range counts: with bounds 2 to 10, 0.5 misses by 0.5, not 1.5.
    if (t == 'S' || t == 'N') vb = std::min(vb, std::fabs(x[j]));  // zero is allowed
    out.bound = std::max(out.bound, vb);
    if (t == 'B' || t == 'I' || (t == 'N' && x[j] != 0.0))
      out.integrality = std::max(out.integrality, std::fabs(x[j] - std::round(x[j])));
  }
  if (p.rstart.empty()) return out;  // rows handed over lowered: see row_activity_violation
  const SolveProblem::Sides sd = p.sides();
  for (int i = 0; i < sd.n; ++i) {
    double act = 0.0;
    for (int64_t k = p.rstart[i]; k < p.rstart[i + 1]; ++k) act += p.rvalue[k] * x[p.rindex[k]];
    const double r = sd.rhs[i];
    double vio = 0.0;
    // An equality row passes both sense tests, so a miss on either side counts.
    if (sd.sense[i] != '>' && !is_infinite(r)) vio = std::max(vio, act - r);
    if (sd.sense[i] != '<' && !is_infinite(r)) vio = std::max(vio, r - act);
    // A finite rlo adds a lower side whatever the sense: '<' with rhs 5 and rlo 2 misses by 1 at
    // activity 1.
    if (!p.rlo.empty() && !is_infinite(p.rlo[i])) vio = std::max(vio, p.rlo[i] - act);
    out.constr = std::max(out.constr, vio);
  }
  return out;
}

double row_activity_violation(const SolveProblem &p, const std::vector<double> &activity) {
  double worst = 0.0;
  const SolveProblem::Sides sd = p.sides();
  const int rows = std::min(sd.n, static_cast<int>(activity.size()));
  for (int i = 0; i < rows; ++i) {
    const double act = activity[i], r = sd.rhs[i];
    double vio = 0.0;
    if (sd.sense[i] != '>' && !is_infinite(r)) vio = std::max(vio, act - r);
    if (sd.sense[i] != '<' && !is_infinite(r)) vio = std::max(vio, r - act);
    if (!p.rlo.empty() && !is_infinite(p.rlo[i])) vio = std::max(vio, p.rlo[i] - act);
    worst = std::max(worst, vio);
  }
  return worst;
}

// Overwrites the first `rows` activities with sums at x; later entries stay, and the vector only
// ever grows. Where the model or x is too short, activity is left untouched.
void own_row_activities(const Lowered &m, const std::vector<double> &x, int rows, std::vector<double> &activity) {
  if (rows <= 0 || m.num_rows() < rows || static_cast<int>(x.size()) < m.num_cols()) return;
  if (static_cast<int>(activity.size()) < rows) activity.resize(rows);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < rows; ++i) {
    double act = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) act += val[k] * x[idx[k]];
    activity[i] = act;
  }
}

// The gap is relative to objval, not the bound: bound 90 against value 100 gives 0.1. A zero
// objval allows no division, so anything but an exact match is infinite.
double relative_mip_gap(double objbound, double objval) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (std::isnan(objbound)) return inf;
  const double gap = std::fabs(objbound - objval);
  if (objval != 0.0) return gap / std::fabs(objval);
  return gap == 0.0 ? 0.0 : inf;
}

double objective_value(const SolveObjective &o, const std::vector<double> &x) {
  double v = o.constant;
  for (size_t k = 0; k < o.index.size(); ++k) v += o.value[k] * x[o.index[k]];
  return v;
}

}  // namespace vrx
