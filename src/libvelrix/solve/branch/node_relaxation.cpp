#include "solve/branch/node_relaxation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "solve/check/interior_judgement.hpp"
#include "solve/interior/conic_form.hpp"
#include "solve/interior/interior_run.hpp"

#include <interfaces/highs_c_api.h>

namespace vrx::branch {

namespace {

// The method's gap and feasibility tolerances (relative, as it reads them).
constexpr double kTol = 1e-8;
// A column's Lagrangian gradient toward a side it has no bound on counts as
// zero where, times the column's size, it is within this share of the
// bound's size (the method's rounding); beyond it the node has no bound.
constexpr double kOpenSlope = 1e-6;

// The bound the method's dual point z proves on the node: z put in the dual
// cones (an orthant's entries at least 0, a second-order cone's first entry
// at least the norm of the rest), the rows of the columns' own bounds left
// out, and with g = Px* + q + A'z over the other rows, for every x within
// the bounds 0.5 x'Px + q'x >= 0.5 x'Px + q'x + z'(Ax - b) >=
// -0.5 x*'Px* - b'z + g'x, whose least over the bounds is the bound (a
// convex objective lies above its tangent at x*).  -inf where g leans
// toward a side without a bound by more than rounding.
double lagrangian_bound(const conic::Problem &p, const ConicForm &f, const Lowered &q, const std::vector<double> &x,
                        std::vector<double> z) {
  std::vector<char> own(static_cast<std::size_t>(p.m), 0);
  for (int i : f.col_up)
    if (i >= 0) own[i] = 1;
  for (int i : f.col_lo)
    if (i >= 0) own[i] = 1;
  int at = 0;
  for (const conic::Cone &c : p.cones) {
    if (c.kind == conic::ConeKind::kNonneg) {
      for (int i = at; i < at + c.dim; ++i) z[i] = std::max(z[i], 0.0);
    } else if (c.kind == conic::ConeKind::kSecondOrder) {
      double nrm = 0.0;
      for (int i = at + 1; i < at + c.dim; ++i) nrm += z[i] * z[i];
      z[at] = std::max(z[at], std::sqrt(nrm));
    }
    at += c.dim;
  }
  const int n = p.n;
  std::vector<double> g(p.q.begin(), p.q.end());
  double quad = 0.0;  // x*'Px*
  for (int j = 0; j < n; ++j)
    for (std::int64_t k = p.P.start[j]; k < p.P.start[j + 1]; ++k) {
      const int i = p.P.index[k];  // upper triangle: i <= j
      const double v = p.P.value[k];
      g[j] += v * x[i];
      quad += v * x[i] * x[j];
      if (i != j) g[i] += v * x[j], quad += v * x[i] * x[j];
    }
  double bound = -0.5 * quad, size = std::fabs(0.5 * quad);
  for (int i = 0; i < p.m; ++i)
    if (!own[i]) bound -= p.b[i] * z[i], size += std::fabs(p.b[i] * z[i]);
  for (int j = 0; j < n; ++j)
    for (std::int64_t k = p.A.start[j]; k < p.A.start[j + 1]; ++k)
      if (!own[p.A.index[k]]) g[j] += p.A.value[k] * z[p.A.index[k]];
  double open = 0.0;  // what the sides without a bound may hide
  for (int j = 0; j < n; ++j) {
    const double lo = q.col_lower()[j], up = q.col_upper()[j];
    const double side = g[j] > 0.0 ? lo : up;
    if (g[j] == 0.0) continue;
    if (is_infinite(side)) {
      open += std::fabs(g[j]) * std::max(1.0, std::fabs(x[j]));
      continue;
    }
    bound += g[j] * side;
    size += std::fabs(g[j] * side);
  }
  if (open > kOpenSlope * std::max(1.0, size)) return -std::numeric_limits<double>::infinity();
  return bound + q.offset;
}

}  // namespace

NodeRelaxation::NodeRelaxation(const Lowered &m, const std::vector<QcRow> &rows) : own_cols_(m.num_cols()) {
  replace_integer_squares(m, rows, q_, rows_, secants_);
  q_.own_columns();
  q_.own_entries();
  q_.own_row_sides();
  std::fill(q_.integrality.begin(), q_.integrality.end(), kHighsVarTypeContinuous);
  q_.has_integers = false;
}

void NodeRelaxation::add_row(double lo, double up, const std::vector<int> &idx, const std::vector<double> &val) {
  q_.add_row(lo, up, idx, val);
}

NodeAnswer NodeRelaxation::solve(const std::vector<int> &cols, const double *lo, const double *up,
                                 const SolveSettings &s, const std::atomic<bool> *terminate,
                                 std::chrono::steady_clock::time_point started) {
  for (std::size_t k = 0; k < cols.size(); ++k) q_.lower[cols[k]] = lo[k], q_.upper[cols[k]] = up[k];
  hold_secants(secants_, q_);
  NodeAnswer a;
  ConicForm f;
  std::string why;
  if (!conic_form(q_, rows_, f, why)) return a;
  InteriorLimits limits(s, terminate, started);
  const InteriorRun run = run_interior(f.prob, kTol, kTol, limits, LogFn(), InteriorView{1, 0.0, true});
  const conic::Result &res = run.result;
  a.iterations = res.iterations;
  if (run.stopped && res.status != conic::Status::kSolved) {
    a.kind = NodeAnswer::kStopped;
    a.stopped = run.stopped;
    return a;
  }
  // an end at the method's reduced tolerances bounds nothing to the
  // tolerances a node's bound is read to: the node stays unsettled
  if (res.reduced) return a;
  switch (res.status) {
    case conic::Status::kSolved: {
      ConicAnswer ans;
      read_answer(q_, rows_, f, res, ans);
      // the bound the dual point proves: the method's own measures of its
      // residuals are relative to the data they come from, and far out
      // along an infimum its dual objective lies above what it bounds
      a.bound = std::min(lowered_objective(q_, ans.x), lagrangian_bound(f.prob, f, q_, res.x, res.z));
      a.x = std::move(ans.x);
      a.x.resize(static_cast<std::size_t>(own_cols_));
      if (std::isfinite(a.bound)) a.kind = NodeAnswer::kOptimal;
      break;
    }
    case conic::Status::kPrimalInfeasible:
      // a node is pruned as empty only on a certificate that holds against
      // its rows and bounds as written; else it stays unsettled
      if (certificate_holds(q_, rows_, f, res.z, res.s, s.FeasibilityTol)) a.kind = NodeAnswer::kInfeasible;
      break;
    case conic::Status::kDualInfeasible:
      a.kind = NodeAnswer::kUnbounded;
      a.x.assign(res.x.begin(), res.x.begin() + own_cols_);
      break;
    default:
      break;
  }
  return a;
}

}  // namespace vrx::branch
