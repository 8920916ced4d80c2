// The judgement of the interior-point method's answers
// (solve/check/interior_judgement.hpp).
#include "solve/check/interior_judgement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "solve/check/evidence.hpp"
#include "solve/conic/residuals.hpp"

namespace vrx {

namespace {

// A ray's curvature along a quadratic row (the row divided by its largest
// coefficient, the ray by its largest entry) below this is the method's
// rounding: entries of 1e-9 give 1e-18.
constexpr double kRayCurvature = 1e-15;
// A ray's growth out of a quadratic row's linear terms or a cone, relative
// to the size of their terms along it (and at most this of the ray, its
// largest entry 1): the method's rays are met to its tolerances.
constexpr double kRayGrowth = 1e-7;
// A certificate's entries of A'z on columns without the bound they need, at
// most this share of the separation it shows: a point that meets the rows
// would lie ten million times the model's units out (the method's own
// test holds A'z to 1e-8 of b'z).
constexpr double kOpenResidual = 1e-7;

// v taken into the cones (`dual`: z's; these cones are their own duals but
// for the zero cone, whose dual is free).
void into_cones(const std::vector<conic::Cone> &cones, std::vector<double> &v, bool dual) {
  int at = 0;
  for (const conic::Cone &c : cones) {
    if (c.kind == conic::ConeKind::kZero) {
      if (!dual)
        for (int i = at; i < at + c.dim; ++i) v[i] = 0.0;
    } else if (c.kind == conic::ConeKind::kNonneg) {
      for (int i = at; i < at + c.dim; ++i) v[i] = std::max(v[i], 0.0);
    } else {
      double nrm = 0.0;
      for (int i = at + 1; i < at + c.dim; ++i) nrm += v[i] * v[i];
      nrm = std::sqrt(nrm);
      const double t = v[at];
      if (nrm <= -t) {
        for (int i = at; i < at + c.dim; ++i) v[i] = 0.0;
      } else if (nrm > t) {  // onto the cone's boundary: ((t + |v|)/2)(1, v/|v|)
        const double h = 0.5 * (t + nrm);
        v[at] = h;
        for (int i = at + 1; i < at + c.dim; ++i) v[i] *= h / nrm;
      }
    }
    at += c.dim;
  }
}

// A direction of judge_limit_ray keeps at least this share of the
// objective's fall once the columns its bounds stop are taken off it.
constexpr double kKeptFall = 0.5;

// y = |P| x for P's upper triangle (x >= 0): the terms of Px.
void abs_multiply(const conic::Csc &P, const std::vector<double> &x, std::vector<double> &y) {
  for (int j = 0; j < P.cols; ++j)
    for (std::int64_t k = P.start[j]; k < P.start[j + 1]; ++k) {
      const int i = P.index[k];
      const double v = std::fabs(P.value[k]);
      y[i] += v * x[j];
      if (i != j) y[j] += v * x[i];
    }
}

// g(x) = sum v x_i x_j + c'x - b of a quadratic row (oriented, normalized).
double row_value(const QcRow &q, const std::vector<double> &x) {
  double g = -q.b;
  for (std::size_t k = 0; k < q.li.size(); ++k) g += q.lv[k] * x[q.li[k]];
  for (std::size_t k = 0; k < q.qv.size(); ++k) g += q.qv[k] * x[q.qi[k]] * x[q.qj[k]];
  return g;
}

// The least each row's slack b - Ax of p can be within m's bounds (-inf
// where a column open that way bears on it).
std::vector<double> least_slacks(const conic::Problem &p, const Lowered &m) {
  std::vector<double> least(p.b);
  for (int j = 0; j < p.n; ++j)
    for (std::int64_t k = p.A.start[j]; k < p.A.start[j + 1]; ++k) {
      const double v = p.A.value[k];
      if (v == 0.0) continue;
      least[p.A.index[k]] -= v * (v > 0.0 ? m.col_upper()[j] : m.col_lower()[j]);
    }
  for (double &v : least)
    if (std::isnan(v)) v = -kInfinity;
  return least;
}

}  // namespace

std::string judge_optimum(const conic::Problem &p, const std::vector<double> &x, const std::vector<double> &zin,
                          const SolveSettings &set, double tol_gap, double tol_feas) {
  if (static_cast<int>(x.size()) < p.n || static_cast<int>(zin.size()) < p.m) return "no point or no duals";
  const std::vector<double> xs(x.begin(), x.begin() + p.n);
  std::vector<double> s(p.m, 0.0), z(zin.begin(), zin.begin() + p.m);
  conic::multiply_add(p.A, xs.data(), s.data());  // Ax
  for (int i = 0; i < p.m; ++i) s[i] = p.b[i] - s[i];
  into_cones(p.cones, s, false);
  into_cones(p.cones, z, true);
  const conic::Residuals r = conic::residuals_at(p.P, p.q, p.A, p.b, xs, s, z);
  const double gap = std::max(set.OptimalityTol, 10.0 * tol_gap);
  const double primal = std::max(set.FeasibilityTol, 10.0 * tol_feas);
  const double dual = std::max(set.OptimalityTol, 10.0 * tol_feas);
  char buf[160];
  if (!(r.pres_rel <= primal))
    std::snprintf(buf, sizeof buf, "primal residual %.3g of the data's size (allowed %.3g)", r.pres_rel, primal);
  else if (!(r.dres_rel <= dual))
    std::snprintf(buf, sizeof buf, "dual residual %.3g of the data's size (allowed %.3g)", r.dres_rel, dual);
  else if (!(r.gap_rel <= gap))
    std::snprintf(buf, sizeof buf, "gap %.3g of the objective's size (allowed %.3g)", r.gap_rel, gap);
  else
    return {};
  return buf;
}

double dual_growth(const conic::Problem &p, const std::vector<double> &x, const std::vector<double> &z) {
  if (static_cast<int>(x.size()) < p.n || static_cast<int>(z.size()) < p.m) return 0.0;
  std::vector<double> atz(p.n, 0.0), px(p.n, 0.0);
  conic::multiply_t_add(p.A, z.data(), atz.data());
  if (p.P.cols > 0) conic::sym_multiply_add(p.P, x.data(), px.data());
  double a = 0.0, o = 0.0;
  for (int j = 0; j < p.n; ++j) a = std::max(a, std::fabs(atz[j])), o = std::max({o, std::fabs(p.q[j]), std::fabs(px[j])});
  return a / (1.0 + o);
}

bool certificate_holds(const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f,
                       const std::vector<double> &zin, const std::vector<double> &s, double tol) {
  const conic::Problem &p = f.prob;
  if (static_cast<int>(zin.size()) < p.m) return false;
  std::vector<char> bound_row(p.m, 0);
  for (int i : f.col_up)
    if (i >= 0) bound_row[i] = 1;
  for (int i : f.col_lo)
    if (i >= 0) bound_row[i] = 1;
  double big = 0.0;
  for (int i = 0; i < p.m; ++i)
    if (!bound_row[i]) big = std::max(big, std::fabs(zin[i]));
  if (!(big > 0.0) || !std::isfinite(big)) return false;
  std::vector<double> z(zin.begin(), zin.begin() + p.m);
  for (double &v : z) v /= big;
  // z within the dual cones
  int at = 0;
  for (const conic::Cone &c : p.cones) {
    if (c.kind == conic::ConeKind::kNonneg) {
      for (int i = at; i < at + c.dim; ++i)
        if (!bound_row[i] && z[i] < 0.0) return false;
    } else if (c.kind == conic::ConeKind::kSecondOrder) {
      double nrm = 0.0;
      for (int i = at + 1; i < at + c.dim; ++i) nrm += z[i] * z[i];
      if (z[at] < std::sqrt(nrm)) return false;
    }
    at += c.dim;
  }
  // what the rows' tolerances give: tol on a linear row, on a cone the
  // move of its sides for a row as written loosened by tol (a ball's at its
  // radius, a cone's at the method's last slack, or at the least its side
  // can be within the bounds where that is more: the move shrinks as the
  // side grows, so no point within the bounds moves it further; x^2 <= t^2
  // with t = 1 gives tol / 2, where at the apex it gives sqrt(tol))
  std::vector<double> give(p.m, tol), moved(p.b);
  const std::vector<double> floor = least_slacks(p, m);
  for (std::size_t k = 0; k < rows.size() && k < f.qplace.size(); ++k) {
    const ConicForm::Place &pl = f.qplace[k];
    if (pl.cone < 0) continue;
    const double t = std::max(static_cast<int>(s.size()) > pl.cone ? s[pl.cone] : 0.0, floor[pl.cone]);
    move_side(f, rows[k], k, tol / rows[k].unit, t, moved);
    for (int i = pl.cone; i < pl.cone + pl.dim; ++i) give[i] = std::fabs(moved[i] - p.b[i]);
  }
  double bz = 0.0, size = 0.0;
  for (int i = 0; i < p.m; ++i)
    if (!bound_row[i]) bz += p.b[i] * z[i] + give[i] * std::fabs(z[i]), size += std::fabs(p.b[i] * z[i]);
  double least = 0.0, open = 0.0;
  for (int j = 0; j < p.n; ++j) {
    double g = 0.0, gs = 0.0;
    for (std::int64_t k = p.A.start[j]; k < p.A.start[j + 1]; ++k)
      if (!bound_row[p.A.index[k]]) g += p.A.value[k] * z[p.A.index[k]], gs += std::fabs(p.A.value[k] * z[p.A.index[k]]);
    if (std::fabs(g) <= 1e-12 * gs) continue;  // a sum that cancels to its rounding
    const double side = g > 0.0 ? m.col_lower()[j] - tol : m.col_upper()[j] + tol;
    if (is_infinite(side)) {
      open = std::max(open, std::fabs(g));
      continue;
    }
    least += g * side;
    size += std::fabs(g * side);
  }
  const double separation = least - bz;
  return separation > 1e-9 * std::max(1.0, size) && open <= kOpenResidual * separation;
}

std::vector<double> as_ray(const Lowered &m, const std::vector<double> &d) {
  if (static_cast<int>(d.size()) < m.num_cols()) return {};
  std::vector<double> u(d.begin(), d.begin() + m.num_cols());
  double big = 0.0;
  for (double v : u) big = std::max(big, std::fabs(v));
  if (!(big > 0.0) || !std::isfinite(big)) return {};
  for (int j = 0; j < m.num_cols(); ++j) {
    double &v = u[j];
    v /= big;
    if (std::fabs(v) <= 1e-9 || (v < 0.0 && !is_infinite(m.col_lower()[j])) ||
        (v > 0.0 && !is_infinite(m.col_upper()[j])))
      v = 0.0;
  }
  return u;
}

std::string ray_holds(const Lowered &m, const std::vector<QcRow> &rows, const std::vector<double> &u) {
  if (u.empty()) return "no direction";
  if (std::string off = check_ray(m, u); !off.empty()) return off;
  char buf[160];
  // the objective's curvature along u, each term counted: -x + 1e-10 x^2
  // has its minimum at x = 5e9, however small 2e-10 x is beside Hx's test
  double curve = 0.0, big = 0.0;
  for (int c = 0; c + 1 < static_cast<int>(m.qstart.size()); ++c)
    for (int k = m.qstart[c]; k < m.qstart[c + 1]; ++k) {
      const int i = m.qindex[k];
      curve += (i == c ? 1.0 : 2.0) * m.qvalue[k] * u[i] * u[c];
      big = std::max(big, std::fabs(m.qvalue[k]));
    }
  if (curve > kRayCurvature * big) {
    std::snprintf(buf, sizeof buf, "the objective curves along it by %.3g (largest term %.3g)", curve, big);
    return buf;
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const QcRow &q = rows[k];
    if (q.kind == QcRow::kCone) {
      // within kRayGrowth of its terms' size along u, and of u itself; and
      // as written (x'x <= y z) likewise: at the cone's edge (z = 0) the
      // norm's excess is the square of the squares' growth, which such a
      // direction leaves the row by
      double size = 0.0, terms = 0.0, value = 0.0;
      for (std::size_t t = 0; t < q.tidx.size(); ++t) size += std::fabs(q.tval[t] * u[q.tidx[t]]);
      for (std::size_t t = 0; t < q.fidx.size(); ++t) size += std::fabs(q.fval[t] * u[q.fidx[t]]);
      for (std::size_t t = 0; t < q.qv.size(); ++t) {
        const double v = q.qv[t] * u[q.qi[t]] * u[q.qj[t]];
        value += v, terms += std::fabs(v);
      }
      const double off = q.cone_norm(u.data()) - q.cone_t(u.data());
      if (off > kRayGrowth * std::min(1.0, size) || value > kRayGrowth * terms) {
        std::snprintf(buf, sizeof buf, "it leaves cone %zu by %.3g (as written by %.3g of its terms %.3g)", k, off,
                      value, terms);
        return buf;
      }
      continue;
    }
    // a convex row's recession: no curvature along u (its quadratic part
    // at u, every term of which counts however small beside the others),
    // and its linear terms do not grow
    QcRow lin = q;
    lin.b = 0.0;
    lin.qi.clear(), lin.qj.clear(), lin.qv.clear();
    QcRow quad = q;
    quad.b = 0.0;
    quad.li.clear(), quad.lv.clear();
    // (the linear terms' growth within kRayGrowth of their own size along
    // u, and of u itself)
    double size = 0.0;
    for (std::size_t t = 0; t < q.li.size(); ++t) size += std::fabs(q.lv[t] * u[q.li[t]]);
    const double curve = row_value(quad, u), slope = row_value(lin, u), grow = kRayGrowth * std::min(1.0, size);
    if (curve > kRayCurvature || slope > grow || (q.equality && slope < -grow)) {
      std::snprintf(buf, sizeof buf, "quadratic constraint %zu curves along it by %.3g, its terms grow by %.3g", k,
                    curve, slope);
      return buf;
    }
  }
  return {};
}

std::string judge_limit_ray(const ConicForm &f, const std::vector<double> &x, double tol, std::vector<double> &d) {
  const conic::Problem &p = f.prob;
  if (static_cast<int>(x.size()) < p.n) return "no direction";
  const double qx = conic::dot(p.q, std::vector<double>(x.begin(), x.begin() + p.n));
  if (!(qx < 0.0) || !std::isfinite(qx)) return "the objective does not fall along it";
  std::vector<char> zero_row(p.m, 0);
  for (int i = 0, at = 0; i < static_cast<int>(p.cones.size()); at += p.cones[i++].dim)
    if (p.cones[i].kind == conic::ConeKind::kZero)
      std::fill(zero_row.begin() + at, zero_row.begin() + at + p.cones[i].dim, 1);
  const bool curved = p.P.cols == p.n && p.P.nnz() > 0;
  std::string said;
  // where the objective curves, its columns are first kept off the
  // direction (then Pd = 0 as it is), then kept on it
  for (int pass = curved ? 0 : 1; pass < 2; ++pass) {
    std::vector<double> u(x.begin(), x.begin() + p.n);
    for (int j = 0; j < p.n; ++j) {
      const int up = j < static_cast<int>(f.col_up.size()) ? f.col_up[j] : -1;
      const int lo = j < static_cast<int>(f.col_lo.size()) ? f.col_lo[j] : -1;
      if ((u[j] > 0.0 && up >= 0) || (u[j] < 0.0 && lo >= 0) || (up >= 0 && zero_row[up])) u[j] = 0.0;
    }
    if (pass == 0)
      for (int j = 0; j < p.n; ++j)
        for (std::int64_t k = p.P.start[j]; k < p.P.start[j + 1]; ++k) u[j] = 0.0, u[p.P.index[k]] = 0.0;
    // a cone or row the direction misses whose entries do not grow with it
    // (the point's own part over the fall) has its columns kept at the
    // point's values, as a bound keeps its column, and the rest judged again
    for (int round = 0;; ++round) {
      const double qd = conic::dot(p.q, u);
      if (!(qd <= kKeptFall * qx)) {
        if (round == 0 || said.empty()) said = "the objective falls along it only through columns its bounds stop";
        break;
      }
      d = u;
      for (double &v : d) v /= -qd;
      // each cone's residual relative to its terms: Ad + s for the s of the
      // cone nearest -Ad
      std::vector<double> ad(p.m, 0.0), terms(p.m, 0.0);
      conic::multiply_add(p.A, d.data(), ad.data());
      for (int j = 0; j < p.n; ++j)
        for (std::int64_t k = p.A.start[j]; k < p.A.start[j + 1]; ++k)
          terms[p.A.index[k]] += std::fabs(p.A.value[k] * d[j]);
      std::vector<double> s(ad);
      for (double &v : s) v = -v;
      into_cones(p.cones, s, false);
      // (the zero cone and the orthant are products of one-row cones: each
      // of their rows is judged on its own terms, a row of small terms
      // not against another's large ones)
      double rows = 0.0;
      std::vector<char> missed(p.m, 0);
      auto judge = [&](int from, int to) {
        double res = 0.0, size = 0.0;
        for (int r = from; r < to; ++r) res = std::max(res, std::fabs(ad[r] + s[r])), size = std::max(size, terms[r]);
        if (res > 0.0) rows = std::max(rows, res / size);
        if (res > tol * size) std::fill(missed.begin() + from, missed.begin() + to, 1);
      };
      for (int i = 0, at = 0; i < static_cast<int>(p.cones.size()); at += p.cones[i++].dim) {
        if (p.cones[i].kind == conic::ConeKind::kSecondOrder)
          judge(at, at + p.cones[i].dim);
        else
          for (int r = at; r < at + p.cones[i].dim; ++r) judge(r, r + 1);
      }
      // Pd relative to its terms
      double curve = 0.0;
      if (curved && pass == 1) {
        std::vector<double> pd(p.n, 0.0), pt(p.n, 0.0), ad_abs(d);
        for (double &v : ad_abs) v = std::fabs(v);
        conic::sym_multiply_add(p.P, d.data(), pd.data());
        abs_multiply(p.P, ad_abs, pt);
        for (int j = 0; j < p.n; ++j)
          if (pd[j] != 0.0) curve = std::max(curve, std::fabs(pd[j]) / pt[j]);
      }
      char buf[160];
      if (!(rows <= tol))
        std::snprintf(buf, sizeof buf, "a cone or row misses it by %.3g of its terms (allowed %.3g)", rows, tol);
      else if (!(curve <= tol))
        std::snprintf(buf, sizeof buf, "the objective curves along it by %.3g of its terms (allowed %.3g)", curve, tol);
      else
        return {};
      said = buf;
      if (!(rows <= tol) || !std::isfinite(rows)) {
        bool kept = false;
        for (int j = 0; j < p.n; ++j)
          for (std::int64_t k = p.A.start[j]; k < p.A.start[j + 1] && u[j] != 0.0; ++k)
            if (missed[p.A.index[k]]) u[j] = 0.0, kept = true;
        if (kept) continue;
      }
      break;
    }
  }
  d.clear();
  return said;
}

}  // namespace vrx
