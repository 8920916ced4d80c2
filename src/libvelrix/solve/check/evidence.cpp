// The checks behind a status (solve/check/evidence.hpp).
#include "solve/check/evidence.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <interfaces/highs_c_api.h>

#include "solve/check/highs_values.hpp"
#include "solve/check/quality.hpp"
#include "solve/check/unproven.hpp"
#include "solve/result.hpp"

namespace vrx {

namespace {

constexpr double kOpen = std::numeric_limits<double>::infinity();

using highs_values::open;

// A ray's tolerance, of its largest entry; and the entries of a unit ray
// taken for a solve's noise where a row holds only by them.
constexpr double kRayTol = 1e-7;
constexpr double kRayNoise = 1e-9;

std::string figure(const char *what, int at, double v, double allowed) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %d off by %.3g (allowed %.3g)", what, at, v, allowed);
  return buf;
}

using highs_values::integral;
using highs_values::semi;

// Whether the term a v of column j is exact: a whole column (or one
// written as parts, `parts`) at a whole value, a whole coefficient, and a
// product the doubles hold as it is (below 2^53; beyond, a row's terms are
// read as any others).
bool exact_term(const Lowered &m, const std::vector<char> &parts, int j, double a, double v) {
  const int type = m.integrality.empty() ? kHighsVarTypeContinuous : m.integrality[j];
  return (integral(type) || (!parts.empty() && parts[j])) && v == std::round(v) && a == std::round(a) &&
         std::fabs(a * v) < kExactWholes;
}

// Row activities A x (or A d) and, per row, the sum of |a_ij x_j|.
void activities(const Lowered &m, const std::vector<double> &x, std::vector<double> &act,
                std::vector<double> &scale) {
  const int rows = m.num_rows();
  act.assign(rows, 0.0);
  scale.assign(rows, 0.0);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < rows; ++i)
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const double t = val[k] * x[idx[k]];
      act[i] += t;
      scale[i] += std::fabs(t);
    }
}

// Q x from the lower triangle, and per column the sum of |q_ij x_j|.
void hessian_times(const Lowered &m, const std::vector<double> &x, std::vector<double> &qx,
                   std::vector<double> &scale) {
  const int n = m.num_cols();
  qx.assign(n, 0.0);
  scale.assign(n, 0.0);
  for (int j = 0; j + 1 < static_cast<int>(m.qstart.size()); ++j)
    for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k) {
      const int i = m.qindex[k];
      const double v = m.qvalue[k];
      qx[i] += v * x[j];
      scale[i] += std::fabs(v * x[j]);
      if (i != j) {
        qx[j] += v * x[i];
        scale[j] += std::fabs(v * x[i]);
      }
    }
}

}  // namespace

std::string check_point(const Lowered &m, const std::vector<double> &x, const SolveSettings &s, int rows,
                        double slack) {
  const int n = m.num_cols();
  if (static_cast<int>(x.size()) < n) return "no point for every column";
  const double ftol = slack * s.FeasibilityTol, itol = slack * s.IntFeasTol;
  // the columns written as parts are whole too (their parts are)
  std::vector<char> parts(m.wide.empty() ? 0 : n, 0);
  for (const Lowered::WideSplit &w : m.wide)
    if (w.col < static_cast<int>(parts.size())) parts[w.col] = 1;
  for (int j = 0; j < n; ++j) {
    const int type = m.integrality.empty() ? kHighsVarTypeContinuous : m.integrality[j];
    const double lo = m.col_lower()[j], up = m.col_upper()[j], v = x[j];
    if (!std::isfinite(v)) return figure("bound of column", j, v, 0.0);
    double off = bound_violation(lo, up, v);
    // rounding noise of the bound the point is off: a semi-continuous
    // column's cap of 1e5 says nothing of a miss of its lower bound 3
    double missed = v < lo ? lo : up;
    if (semi(type) && std::fabs(v) < off) off = std::fabs(v), missed = 0.0;  // zero is allowed
    const double allowed = ftol + kTermsNoise * (open(missed) ? 0.0 : std::fabs(missed));
    if (off > allowed) return figure("bound of column", j, off, allowed);
    // a whole column at its nearest integer within its bounds: a bound of
    // 6586427917 is not held by 6586427916, whatever a billionth of it is
    if ((integral(type) || (!parts.empty() && parts[j])) && !semi(type) && std::fabs(missed) < kExactWholes) {
      const double whole_off = bound_violation(lo, up, std::round(v));
      if (whole_off > ftol) return figure("bound of column", j, whole_off, ftol);
    }
    if (integral(type) && std::fabs(v - std::round(v)) > itol)
      return figure("integrality of column", j, std::fabs(v - std::round(v)), itol);
  }
  std::vector<double> act, scale;
  activities(m, x, act, scale);
  // a whole column's term at a whole value, with a whole coefficient, is
  // exact below 2^53: a billionth of a row's size is the solve's inaccuracy
  // in the other columns' values only, and the doubles' noise of the sum
  // (3e8 x + 3e8 y = -4 is missed by 4 at x = -10, y = 10, a miss a
  // billionth of the terms, 6e9, would pass)
  const int *idx = m.row_index();
  const double *val = m.row_value();
  const int checked = rows < 0 ? m.num_rows() : std::min(rows, m.num_rows());
  for (int i = 0; i < checked; ++i) {
    double exact = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k)
      if (const int j = idx[k]; exact_term(m, parts, j, val[k], x[j])) exact += std::fabs(val[k] * x[j]);
    const double off = bound_violation(m.row_lower()[i], m.row_upper()[i], act[i]);
    const double allowed = ftol + kTermsNoise * std::max(scale[i] - exact, 0.0) + kSumNoise * exact;
    if (off > allowed) return figure("row", i, off, allowed);
  }
  return {};
}

std::string check_mip_gap(double obj, double bound, const SolveSettings &s) {
  if (!std::isfinite(obj) || !std::isfinite(bound)) return "MIP gap: no finite objective and bound";
  const double allowed =
      std::max(s.MIPGapAbs, s.MIPGap * std::fabs(obj)) * (1.0 + 1e-6) + kTermsNoise * std::max(1.0, std::fabs(obj));
  const double gap = std::fabs(obj - bound);
  if (gap <= allowed) return {};
  char buf[160];
  std::snprintf(buf, sizeof buf, "MIP gap |ObjVal - ObjBound| = %.6g (allowed %.3g)", gap, allowed);
  return buf;
}

std::string check_kkt(const Lowered &m, const std::vector<double> &x, const std::vector<double> &row_dual,
                      const SolveSettings &s) {
  const int n = m.num_cols(), rows = m.num_rows();
  if (static_cast<int>(row_dual.size()) < rows) return "dual values: none";
  const double dtol = 10.0 * s.OptimalityTol, ptol = 10.0 * s.FeasibilityTol;
  // reduced costs z = c + Qx - A'y, with the size of their terms
  std::vector<double> z, zscale;
  hessian_times(m, x, z, zscale);
  for (int j = 0; j < n; ++j) {
    z[j] += m.cost_of(j);  // the costs may be read in place (borrowed_obj)
    zscale[j] += std::fabs(m.cost_of(j));
  }
  const int *idx = m.row_index();
  const double *val = m.row_value();
  std::vector<double> act(rows, 0.0);
  for (int i = 0; i < rows; ++i) {
    const double y = row_dual[i];
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      act[i] += val[k] * x[idx[k]];
      z[idx[k]] -= val[k] * y;
      zscale[idx[k]] += std::fabs(val[k] * y);
    }
  }
  // A price pushing against a side is allowed only on a finite side the
  // point (nearly) meets.
  auto against = [&](double price, double tol, double lo, double up, double v) {
    if (price > tol) return open(lo) ? kOpen : std::max(0.0, v - lo - ptol * std::max(1.0, std::fabs(lo)));
    if (price < -tol) return open(up) ? kOpen : std::max(0.0, up - v - ptol * std::max(1.0, std::fabs(up)));
    return 0.0;
  };
  for (int j = 0; j < n; ++j) {
    const double tol = dtol * std::max(1.0, zscale[j]);
    if (against(z[j], tol, m.col_lower()[j], m.col_upper()[j], x[j]) > 0.0)
      return figure("reduced cost of column", j, z[j], tol);
  }
  for (int i = 0; i < rows; ++i)
    if (against(row_dual[i], dtol, m.row_lower()[i], m.row_upper()[i], act[i]) > 0.0)
      return figure("price of row", i, row_dual[i], dtol);
  return {};
}

namespace {

// A unit ray d (largest entry 1) within the cones to 1e-7: the bounds', the
// rows' (to 1e-7 of a row's terms, where they pass 1), Q d = 0, c'd < 0.
std::string ray_within(const Lowered &m, const std::vector<double> &d, std::vector<double> &act,
                       std::vector<double> &scale) {
  const int n = m.num_cols();
  const double tol = kRayTol;
  double slope = 0.0, slope_scale = 0.0;
  for (int j = 0; j < n; ++j) {
    if ((!open(m.col_lower()[j]) && d[j] < -tol) || (!open(m.col_upper()[j]) && d[j] > tol))
      return figure("ray leaves the bounds of column", j, d[j], tol);
    slope += m.cost_of(j) * d[j];
    slope_scale += std::fabs(m.cost_of(j) * d[j]);
  }
  activities(m, d, act, scale);
  for (int i = 0; i < m.num_rows(); ++i) {
    const double allowed = tol * std::max(1.0, scale[i]);
    if ((!open(m.row_lower()[i]) && act[i] < -allowed) || (!open(m.row_upper()[i]) && act[i] > allowed))
      return figure("ray leaves row", i, act[i], allowed);
  }
  std::vector<double> qd, qscale;
  hessian_times(m, d, qd, qscale);
  for (int j = 0; j < n; ++j)
    if (std::fabs(qd[j]) > tol * std::max(1.0, qscale[j])) return figure("ray meets the Hessian in column", j, qd[j], tol);
  if (!(slope < -tol * std::max(1.0, slope_scale))) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "ray does not improve the objective (slope %.3g)", slope);
    return buf;
  }
  return {};
}

// The first row the ray leaves by more than 1e-7 of that row's own terms
// (-1: none).  Along such a row the ray's points drift off at a fixed rate:
// a row of small terms (entries of 2.5e-15 on a row of 1s, balancing an
// entry of 4e14 in another row) passes the test above, which allows 1e-7
// of the unit ray, and so would a problem that is not unbounded.
int row_left_by_own_terms(const Lowered &m, const std::vector<double> &act, const std::vector<double> &scale) {
  for (int i = 0; i < m.num_rows(); ++i) {
    const double allowed = kRayTol * scale[i];
    if ((!open(m.row_lower()[i]) && act[i] < -allowed) || (!open(m.row_upper()[i]) && act[i] > allowed)) return i;
  }
  return -1;
}

}  // namespace

std::string check_ray(const Lowered &m, const std::vector<double> &ray) {
  const int n = m.num_cols();
  if (static_cast<int>(ray.size()) < n) return "ray: none";
  double big = 0.0;
  for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(ray[j]));
  if (!(big > 0.0) || !std::isfinite(big)) return "ray: none";
  std::vector<double> d(ray.begin(), ray.begin() + n);
  for (double &v : d) v /= big;
  std::vector<double> act, scale;
  if (std::string failed = ray_within(m, d, act, scale); !failed.empty()) return failed;
  const int left = row_left_by_own_terms(m, act, scale);
  if (left < 0) return {};
  // Such a row holds where its terms are a solve's noise (entries near
  // 1e-16 where the ray is 0): the ray without its entries below 1e-9 must
  // then hold, every row to its own terms.
  for (double &v : d)
    if (std::fabs(v) <= kRayNoise) v = 0.0;
  const std::string failed = ray_within(m, d, act, scale);
  if (!failed.empty()) return failed + " (without its entries below 1e-9)";
  if (const int i = row_left_by_own_terms(m, act, scale); i >= 0)
    return figure("ray leaves row, by its own terms,", i, act[i], kRayTol * scale[i]);
  return {};
}

namespace {

// The least y'Ax can be over the rows' sides (y_i > 0 takes the lower side,
// y_i < 0 the upper), and the most (A'y)'x can be over the bounds.  -inf /
// +inf where a side or bound that matters is open.
bool farkas_holds(const Lowered &m, const std::vector<double> &y, double sign) {
  const int n = m.num_cols(), rows = m.num_rows();
  double big = 0.0;
  for (int i = 0; i < rows; ++i) big = std::max(big, std::fabs(y[i]));
  if (!(big > 0.0) || !std::isfinite(big)) return false;
  const double tol = 1e-9;
  std::vector<double> r(n, 0.0), rscale(n, 0.0);
  double least = 0.0, least_scale = 0.0;
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < rows; ++i) {
    const double yi = sign * y[i] / big;
    if (std::fabs(yi) <= tol) continue;
    const double side = yi > 0.0 ? m.row_lower()[i] : m.row_upper()[i];
    if (open(side)) return false;
    least += yi * side;
    least_scale += std::fabs(yi * side);
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      r[idx[k]] += yi * val[k];
      rscale[idx[k]] += std::fabs(yi * val[k]);
    }
  }
  double most = 0.0, most_scale = 0.0;
  for (int j = 0; j < n; ++j) {
    if (std::fabs(r[j]) <= 1e-9 * std::max(1.0, rscale[j])) continue;
    const double bound = r[j] > 0.0 ? m.col_upper()[j] : m.col_lower()[j];
    if (open(bound)) return false;
    most += r[j] * bound;
    most_scale += std::fabs(r[j] * bound);
  }
  return least > most + 1e-9 * std::max(1.0, least_scale + most_scale);
}

}  // namespace

std::string check_farkas(const Lowered &m, const std::vector<double> &y) {
  if (static_cast<int>(y.size()) < m.num_rows()) return "Farkas certificate: none";
  if (farkas_sign(m, y) != 0) return {};
  return "Farkas certificate: does not separate the rows from the bounds";
}

int farkas_sign(const Lowered &m, const std::vector<double> &y) {
  if (static_cast<int>(y.size()) < m.num_rows()) return 0;
  return farkas_holds(m, y, 1.0) ? 1 : farkas_holds(m, y, -1.0) ? -1 : 0;
}

Verdict judge(HighsRun &run, const Lowered &held, const RunOutcome &o, const SolveSettings &s) {
  Verdict v;
  const int status = status_of(o, s);
  const bool mip = held.has_integers;
  if (status == kStatusOptimal) {
    if (!o.has_primal) {
      v.failed = "no solution";
      v.point_ok = false;
      return v;
    }
    v.failed = check_point(held, o.col_value, s);
    if (!v.ok()) {
      v.point_ok = false;
      return v;
    }
    if (mip && o.unproven_prunes > 0) {
      v.failed = unproven_text(o);  // solve/check/unproven.hpp
    } else if (mip) {
      v.failed = check_mip_gap(o.obj, o.bound, s);
      v.gap_only = !v.ok();
    } else if (!o.has_dual)
      v.failed = "dual values: none";
    else
      v.failed = check_kkt(held, o.col_value, o.row_dual, s);
  } else if (status == kStatusUnbounded) {
    std::vector<double> d;
    if (mip) {
      v.failed = "ray: none for a problem with integer columns";
      v.agreement = true;
    } else if (!run.primal_ray(held.num_cols(), d)) {
      // HiGHS finds none (presolve settled it, or no simplex ran): a
      // second run of an LP that reaches the same status stands instead
      v.failed = "ray: none";
      v.agreement = !held.is_qp();
    } else {
      v.failed = check_ray(held, d);
    }
  } else if (status == kStatusInfeasible && mip && o.unproven_prunes > 0) {
    v.failed = unproven_text(o);
  } else if (status == kStatusInfeasible && !mip) {
    std::vector<double> y;
    v.failed = run.dual_ray(y) ? check_farkas(held, y) : "Farkas certificate: none";
    v.agreement = true;
  }
  return v;
}

}  // namespace vrx
