// A direction of unboundedness projected onto the equations an exact ray
// keeps (solve/check/ray_projection.hpp).
#include "solve/check/ray_projection.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "solve/orthonormal_rows.hpp"

namespace vrx {

namespace {

// An activity along the ray (its largest entry 1) within this share of its
// row's coefficients is the method's noise about zero: the row's equation
// joins the projection.  The method's rays were met off by up to 6e-6.
constexpr double kNoise = 1e-5;
// A row whose remainder, once the equations before it are taken out, is
// at most this share of its own size adds nothing new.
constexpr double kDependent = 1e-9;
// The dense projection's work at most (rows times rank times columns).
constexpr double kMostWork = 3e8;
// Projections again after holding what the last one broke, at most.
constexpr int kRounds = 4;

using SparseRow = std::map<int, double>;

class Projection {
 public:
  Projection(const Lowered &m, const std::vector<double> &u) : m_(m), u_(u), fixed_(m.num_cols(), 0) {}

  // Column j at zero where its bounds leave it no room either way, or one
  // bound and the ray lies on it within its noise.
  void columns() {
    for (int j = 0; j < m_.num_cols(); ++j) {
      const bool lo = !is_infinite(m_.col_lower()[j]), up = !is_infinite(m_.col_upper()[j]);
      if ((lo && up) || ((lo || up) && std::fabs(u_[j]) <= kNoise)) fixed_[j] = 1;
    }
  }
  // a'd = 0 where the row has both sides (`both`) or its activity along u
  // is within the noise of zero.
  void add(const SparseRow &a, bool both) {
    double act = 0.0, size = 0.0;
    for (const auto &[j, v] : a) act += v * u_[j], size += std::fabs(v);
    if (!(size > 0.0)) return;
    if (both || std::fabs(act) <= kNoise * size) rows_.push_back(a);
  }
  void add_symmetric(const std::vector<int> &ri, const std::vector<int> &ci, const std::vector<double> &v,
                     double off_diagonal) {
    std::map<int, SparseRow> by_row;
    for (std::size_t k = 0; k < v.size(); ++k) {
      const double w = ri[k] == ci[k] ? v[k] : off_diagonal * v[k];
      by_row[ri[k]][ci[k]] += w;
      if (ri[k] != ci[k]) by_row[ci[k]][ri[k]] += w;
    }
    for (const auto &[i, a] : by_row) add(a, true);
  }
  // After a projection d: columns d moved past a bound they have (the
  // projection knows no signs) held at zero, and one-sided rows d moved past
  // their side held at it; whether any was, for the projection again.
  bool hold_what_d_breaks(const std::vector<double> &d, const std::vector<SparseRow> &one_sided,
                          const std::vector<std::pair<bool, bool>> &sides) {
    bool more = false;
    for (int j = 0; j < m_.num_cols(); ++j) {
      if (fixed_[j]) continue;
      if ((d[j] < 0.0 && !is_infinite(m_.col_lower()[j])) || (d[j] > 0.0 && !is_infinite(m_.col_upper()[j])))
        fixed_[j] = 1, more = true;
    }
    for (std::size_t i = 0; i < one_sided.size(); ++i) {
      double act = 0.0, size = 0.0;
      for (const auto &[j, v] : one_sided[i]) act += v * d[j], size += std::fabs(v * d[j]);
      if ((sides[i].first && act < -1e-12 * size) || (sides[i].second && act > 1e-12 * size))
        rows_.push_back(one_sided[i]), more = true;
    }
    return more;
  }
  // After a projection d: a cone d leaves where a side of it is at zero
  // (the projection took it there, or a bound holds it) has its squares'
  // columns held at zero too (x'x <= y z, or x'x <= y^2, at y = 0), and one
  // whose side T(d) is within the noise of zero has every form at zero;
  // whether any was, for the projection again.
  bool hold_cones(const std::vector<double> &d, const std::vector<QcRow> &rows) {
    bool more = false;
    for (const QcRow &q : rows) {
      if (q.kind != QcRow::kCone || !(q.cone_norm(d.data()) > q.cone_t(d.data()))) continue;
      bool side_at_zero = false;
      for (int j : q.sides)
        if (fixed_[j] || std::fabs(d[j]) <= kNoise) side_at_zero = true, more = more || !fixed_[j], fixed_[j] = 1;
      if (side_at_zero) {
        for (int j : q.squares) more = more || !fixed_[j], fixed_[j] = 1;
        continue;
      }
      SparseRow t;
      double td = 0.0, size = 0.0;
      for (std::size_t k = 0; k < q.tidx.size(); ++k) t[q.tidx[k]] += q.tval[k];
      for (const auto &[j, v] : t) td += v * d[j], size += std::fabs(v);
      if (!(std::fabs(td) <= kNoise * size) || held_cones_.count(&q)) continue;
      held_cones_.insert(&q);
      rows_.push_back(t);
      for (int f = 0; f < q.num_forms(); ++f) {
        SparseRow a;
        for (int k = q.fstart[f]; k < q.fstart[f + 1]; ++k) a[q.fidx[k]] += q.fval[k];
        rows_.push_back(a);
      }
      more = true;
    }
    return more;
  }
  std::vector<double> project() const {
    std::vector<int> free;
    std::vector<int> at(m_.num_cols(), -1);
    for (int j = 0; j < m_.num_cols(); ++j)
      if (!fixed_[j]) at[j] = static_cast<int>(free.size()), free.push_back(j);
    const double n = static_cast<double>(free.size()), r = static_cast<double>(rows_.size());
    if (free.empty() || r * n * std::min(r, n) > kMostWork) return {};
    OrthonormalRows basis(kDependent);
    for (const SparseRow &a : rows_) {
      std::vector<double> b(free.size(), 0.0);
      for (const auto &[j, v] : a)
        if (at[j] >= 0) b[at[j]] += v;
      basis.add(std::move(b));
    }
    std::vector<double> d(free.size());
    for (std::size_t k = 0; k < free.size(); ++k) d[k] = u_[free[k]];
    basis.take_off(d);
    double big = 0.0;
    for (double v : d) big = std::max(big, std::fabs(v));
    if (!(big > 0.0) || !std::isfinite(big)) return {};
    std::vector<double> out(m_.num_cols(), 0.0);
    for (std::size_t k = 0; k < free.size(); ++k) out[free[k]] = d[k] / big;
    return out;
  }

 private:
  const Lowered &m_;
  const std::vector<double> &u_;
  std::vector<char> fixed_;
  std::vector<SparseRow> rows_;
  std::set<const QcRow *> held_cones_;
};

}  // namespace

std::vector<double> projected_ray(const Lowered &m, const std::vector<QcRow> &rows, const std::vector<double> &u) {
  if (static_cast<int>(u.size()) < m.num_cols()) return {};
  Projection p(m, u);
  p.columns();
  const int *idx = m.row_index();
  const double *val = m.row_value();
  // the one-sided rows (which side is finite: lower, upper), for the rounds
  std::vector<SparseRow> one_sided;
  std::vector<std::pair<bool, bool>> sides;
  for (int i = 0; i < m.num_rows(); ++i) {
    SparseRow a;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) a[idx[k]] += val[k];
    const bool lo = !is_infinite(m.row_lower()[i]), up = !is_infinite(m.row_upper()[i]);
    if (lo != up) one_sided.push_back(a), sides.emplace_back(lo, up);
    p.add(a, lo && up);
  }
  // the objective's Hessian (lower triangle by columns): H d = 0
  std::vector<int> hi, hj;
  std::vector<double> hv;
  for (int c = 0; c + 1 < static_cast<int>(m.qstart.size()); ++c)
    for (int k = m.qstart[c]; k < m.qstart[c + 1]; ++k) hi.push_back(m.qindex[k]), hj.push_back(c), hv.push_back(m.qvalue[k]);
  p.add_symmetric(hi, hj, hv, 1.0);
  for (const QcRow &q : rows) {
    SparseRow lin;
    for (std::size_t k = 0; k < q.li.size(); ++k) lin[q.li[k]] += q.lv[k];
    if (q.kind == QcRow::kCone) {
      // a cone whose side the ray leaves at zero: every form at zero too
      SparseRow t;
      for (std::size_t k = 0; k < q.tidx.size(); ++k) t[q.tidx[k]] += q.tval[k];
      double tu = 0.0, size = 0.0;
      for (const auto &[j, v] : t) tu += v * u[j], size += std::fabs(v);
      if (!(std::fabs(tu) <= kNoise * size)) continue;
      p.add(t, true);
      for (int f = 0; f < q.num_forms(); ++f) {
        SparseRow a;
        for (int k = q.fstart[f]; k < q.fstart[f + 1]; ++k) a[q.fidx[k]] += q.fval[k];
        p.add(a, true);
      }
      continue;
    }
    // a convex row keeps its curvature at zero along a ray (x = x' S x ...
    // with S's off-diagonal entries halved), its linear terms from growing
    p.add_symmetric(q.qi, q.qj, q.qv, 0.5);
    p.add(lin, q.kind == QcRow::kLinear && q.equality);
  }
  // the projection knows no signs: what it moves past a bound or a side is
  // held there, and it is projected again, a few rounds at most
  std::vector<double> d = p.project();
  for (int round = 0; round < kRounds && !d.empty(); ++round) {
    const bool broke = p.hold_what_d_breaks(d, one_sided, sides);
    if (!p.hold_cones(d, rows) && !broke) break;
    d = p.project();
  }
  return d;
}

}  // namespace vrx
