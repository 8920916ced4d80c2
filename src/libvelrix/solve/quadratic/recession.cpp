// The direction LP and the unboundedness of a convex QP (solve/recession.hpp).
#include "solve/quadratic/recession.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/check/highs_values.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/result.hpp"

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using highs_values::open;

// The recession cone of the interval [lo, up]: [0, 0], [0, inf), (-inf, 0]
// or everything.
double cone_lower(double lo) { return open(lo) ? -kInf : 0.0; }
double cone_upper(double up) { return open(up) ? kInf : 0.0; }

// Settings of the helper LPs: quiet, no callback, tight feasibility (the
// direction must hold Q d = 0 well within the ray check's tolerance).
SolveSettings helper_settings(const SolveSettings &s) {
  SolveSettings h = s;
  h.OutputFlag = 0;
  h.events = nullptr;
  h.Method = -1;
  h.Presolve = -1;
  h.IterationLimit = kInfinity;
  h.FeasibilityTol = 1e-9;
  h.OptimalityTol = 1e-9;
  return h;
}

// Runs lp; the outcome when HiGHS ends optimal with a point.
bool run_lp(const Lowered &lp, const SolveSettings &s, double time_left, const std::atomic<bool> *terminate,
            RunOutcome &o, double &iterations) {
  const SolveSettings h = helper_settings(s);
  HighsRun run(h.Threads);
  if (run.load(lp) || run.configure(h, lp, time_left)) return false;
  o = run.run(lp, h, LogFn{}, terminate);
  iterations += o.iterations;
  return !o.run_failed && status_of(o, h) == kStatusOptimal && o.has_primal;
}

// One entry v of a symmetric matrix at (i, j) and (j, i).
struct Term {
  int i, j;
  double v;
};

// Sorts a row's terms by column and adds up repeated columns (HiGHS refuses
// them).
void merge_terms(std::vector<int> &idx, std::vector<double> &val) {
  std::vector<std::pair<int, double>> t;
  for (size_t k = 0; k < idx.size(); ++k) t.emplace_back(idx[k], val[k]);
  std::sort(t.begin(), t.end());
  idx.clear(), val.clear();
  for (auto [j, v] : t) {
    if (!idx.empty() && idx.back() == j)
      val.back() += v;
    else
      idx.push_back(j), val.push_back(v);
  }
}

// The rows (S d)_i = 0 of the symmetric matrix S of the terms, one per row
// of S with an entry.
void add_null_rows(Lowered &lp, const std::vector<Term> &terms) {
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<int> order;
  auto put = [&](int i, int j, double v) {
    if (i >= static_cast<int>(rows.size())) rows.resize(i + 1);
    if (rows[i].empty()) order.push_back(i);
    rows[i].emplace_back(j, v);
  };
  for (const Term &t : terms) {
    put(t.i, t.j, t.v);
    if (t.i != t.j) put(t.j, t.i, t.v);
  }
  std::sort(order.begin(), order.end());
  std::vector<int> idx;
  std::vector<double> val;
  for (int i : order) {
    idx.clear(), val.clear();
    for (auto [j, v] : rows[i]) idx.push_back(j), val.push_back(v);
    merge_terms(idx, val);
    lp.add_row(0.0, 0.0, idx, val);
  }
}

}  // namespace

double qp_iteration_cap(const Lowered &m) { return 100.0 * (m.num_cols() + m.num_rows()) + 100000.0; }

bool may_recede(const Lowered &m) {
  for (int j = 0; j < m.num_cols(); ++j)
    if (open(m.col_lower()[j]) || open(m.col_upper()[j])) return true;
  return false;
}

Lowered direction_lp(const Lowered &m, bool hold_integers) {
  const int n = m.num_cols(), rows = m.num_rows();
  Lowered d;
  d.orig_cols = n;
  d.lambda_weights = m.lambda_weights;
  d.cost.resize(n);
  d.lower.resize(n);
  d.upper.resize(n);
  d.integrality.assign(n, kHighsVarTypeContinuous);
  for (int j = 0; j < n; ++j) {
    d.cost[j] = m.cost_of(j);
    d.lower[j] = std::max(-1.0, cone_lower(m.col_lower()[j]));
    d.upper[j] = std::min(1.0, cone_upper(m.col_upper()[j]));
    if (hold_integers && !m.integrality.empty() && m.integrality[j] != kHighsVarTypeContinuous)
      d.lower[j] = d.upper[j] = 0.0;
  }
  const int *idx = m.row_index();
  const double *val = m.row_value();
  d.start.assign(m.start.begin(), m.start.end());
  d.index.assign(idx, idx + m.num_entries());
  d.value.assign(val, val + m.num_entries());
  d.rlower.resize(rows);
  d.rupper.resize(rows);
  for (int i = 0; i < rows; ++i) {
    d.rlower[i] = cone_lower(m.row_lower()[i]);
    d.rupper[i] = cone_upper(m.row_upper()[i]);
  }
  // Q d = 0 (lower triangle by columns); on a block the convexity test found
  // definite that is d = 0 there, held by the bounds instead of its rows
  auto definite = [&](int j) { return j < static_cast<int>(m.qdefinite.size()) && m.qdefinite[j]; };
  std::vector<Term> q;
  for (int j = 0; j + 1 < static_cast<int>(m.qstart.size()); ++j) {
    if (definite(j)) {
      d.lower[j] = d.upper[j] = 0.0;
      for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k) d.lower[m.qindex[k]] = d.upper[m.qindex[k]] = 0.0;
      continue;
    }
    for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k) q.push_back({m.qindex[k], j, m.qvalue[k]});
  }
  add_null_rows(d, q);
  d.orig_rows = d.num_rows();
  return d;
}

void add_qrow_recession(Lowered &lp, const std::vector<QcRow> &rows) {
  std::vector<Term> q;
  std::vector<int> idx;
  std::vector<double> val;
  for (const QcRow &r : rows) {
    if (r.kind == QcRow::kConvex) {
      // x'Qx with the pair (i, j) once: the symmetric matrix has v / 2 off
      // the diagonal; Q d = 0 does not depend on the scale
      q.clear();
      for (size_t k = 0; k < r.qv.size(); ++k) q.push_back({r.qi[k], r.qj[k], r.qi[k] == r.qj[k] ? r.qv[k] : 0.5 * r.qv[k]});
      add_null_rows(lp, q);
      if (!r.li.empty()) lp.add_row(-kInf, 0.0, r.li, r.lv);
    } else if (r.kind == QcRow::kCone) {
      // sum_k |L_k(d)| <= T(d), with u_k >= |L_k(d)| in columns of their own
      idx.clear(), val.clear();
      for (size_t k = 0; k < r.tidx.size(); ++k) idx.push_back(r.tidx[k]), val.push_back(-r.tval[k]);
      std::vector<int> fi;
      std::vector<double> fv;
      for (int f = 0; f < r.num_forms(); ++f) {
        const int u = lp.add_col(0.0, 0.0, kInf, false);
        idx.push_back(u), val.push_back(1.0);
        for (double sign : {1.0, -1.0}) {
          // u - sign L_f(d) >= 0
          fi.assign(1, u), fv.assign(1, 1.0);
          for (int k = r.fstart[f]; k < r.fstart[f + 1]; ++k) fi.push_back(r.fidx[k]), fv.push_back(-sign * r.fval[k]);
          merge_terms(fi, fv);
          lp.add_row(0.0, kInf, fi, fv);
        }
      }
      merge_terms(idx, val);
      lp.add_row(-kInf, 0.0, idx, val);
    } else if (r.equality) {
      lp.add_row(0.0, 0.0, r.li, r.lv);
    } else {
      lp.add_row(-kInf, 0.0, r.li, r.lv);
    }
  }
}

bool improving_direction(const Lowered &lp, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, std::vector<double> &d, double &iterations) {
  // with every column held at zero no direction moves: no LP to run
  bool moves = false;
  for (int j = 0; j < lp.num_cols() && !moves; ++j) moves = lp.col_lower()[j] < lp.col_upper()[j];
  if (!moves) return false;
  RunOutcome o;
  if (!run_lp(lp, s, time_left, terminate, o, iterations)) return false;
  double size = 0.0, big = 0.0;
  for (int j = 0; j < lp.orig_cols; ++j) {
    size += std::fabs(lp.cost[j] * o.col_value[j]);
    big = std::max(big, std::fabs(o.col_value[j]));
  }
  if (!(o.obj < -1e-9 * std::max(1.0, size)) || !(big > 0.0)) return false;
  d.assign(o.col_value.begin(), o.col_value.begin() + lp.orig_cols);
  for (double &v : d) v /= big;
  return true;
}

bool point_of_rows(const Lowered &m, const SolveSettings &s, double time_left,
                   const std::atomic<bool> *terminate, std::vector<double> &x, double &iterations) {
  Lowered f = m;
  f.own_columns();
  std::fill(f.cost.begin(), f.cost.end(), 0.0);
  f.offset = 0.0;
  f.qstart.clear(), f.qindex.clear(), f.qvalue.clear(), f.qdefinite.clear();
  f.has_integers = false;
  f.integrality.assign(f.num_cols(), kHighsVarTypeContinuous);
  RunOutcome o;
  if (!run_lp(f, s, time_left, terminate, o, iterations)) return false;
  if (!check_point(f, o.col_value, s).empty()) return false;
  x = std::move(o.col_value);
  return true;
}

bool settle_unbounded_qp(const Lowered &m, const SolveSettings &s, const LogFn &log, double time_left,
                         const std::atomic<bool> *terminate, SolveResult &r) {
  if (!m.is_qp() || m.has_integers || !may_recede(m)) return false;
  double iterations = 0.0;
  std::vector<double> d, x;
  const Lowered lp = direction_lp(m);
  if (!improving_direction(lp, s, time_left, terminate, d, iterations)) return false;
  if (const std::string why = check_ray(m, d); !why.empty()) {
    if (log && s.OutputFlag) log("Recession check: " + why + "; the QP is solved as it is\n");
    return false;
  }
  if (!point_of_rows(m, s, time_left, terminate, x, iterations)) return false;
  if (log && s.OutputFlag) {
    double slope = 0.0;
    for (int j = 0; j < m.num_cols(); ++j) slope += m.cost_of(j) * d[j];
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "Recession check: the objective falls by %.6g per unit along a direction every row and "
                  "bound admits, from a point of the rows: unbounded\n",
                  -slope);
    log(buf);
  }
  r.status = kStatusUnbounded;
  r.itercount = iterations;
  d.resize(m.orig_cols);
  r.ray = std::move(d);
  return true;
}

}  // namespace vrx
