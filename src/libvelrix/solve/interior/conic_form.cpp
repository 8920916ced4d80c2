#include "solve/interior/conic_form.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "solve/compensated.hpp"
#include "solve/interior/quad_factor.hpp"

namespace vrx {

namespace {

using conic::Cone;
using conic::ConeKind;
using Terms = std::vector<std::pair<int, double>>;

// A cone's side within this share of its columns' size (at least 1) of zero
// is at the cone's apex.
constexpr double kApex = 1e-6;
// A convex row's side, b + h'h below, within this share of its terms' size
// below zero is zero: rounding.
constexpr double kBelowZero = 1e-12;
// Entries a column of a Hessian held dense (on average).
constexpr double kDenseHessian = 100.0;

// The rows as they are made, each tagged with its cone: 0 the zero cone,
// 1 the orthant, 2 + c the c-th second-order cone; numbered in that order
// at the end.
struct Rows {
  std::vector<Terms> terms;
  std::vector<double> b;
  std::vector<int> group;
  int socs = 0;
  std::vector<int> soc_dim;

  // a'x + s = rhs, s in the group's cone; its index (as made)
  int add(int g, Terms t, double rhs) {
    terms.push_back(std::move(t));
    b.push_back(rhs);
    group.push_back(g);
    return static_cast<int>(b.size()) - 1;
  }
  // The sides lo <= a'x <= up: the equality, or a row per finite side.
  void sides(const Terms &a, double lo, double up, int &at_up, int &at_lo) {
    at_up = at_lo = -1;
    if (!is_infinite(lo) && lo == up) {
      at_up = add(0, a, up);
      return;
    }
    if (!is_infinite(up)) at_up = add(1, a, up);
    if (!is_infinite(lo)) {
      Terms neg = a;
      for (auto &e : neg) e.second = -e.second;
      at_lo = add(1, std::move(neg), -lo);
    }
  }
  int open_cone(int dim) {
    soc_dim.push_back(dim);
    return 2 + socs++;
  }
};

Terms negated(const std::vector<int> &idx, const std::vector<double> &val, double f = 1.0) {
  Terms t;
  t.reserve(idx.size());
  for (std::size_t k = 0; k < idx.size(); ++k) t.emplace_back(idx[k], -f * val[k]);
  return t;
}

// The square completed: h with F'h = c/2 as far as F's columns reach (F's
// rows come in elimination order, each led by its pivot column, which no
// row before it leads), and the rest of c, c - 2F'h, in `rest`.  Then
// x'Qx + c'x = ||Fx + h||^2 - h'h + rest'x.
void complete_square(const std::vector<FactorRow> &f, const Terms &c, std::vector<double> &h, Terms &rest) {
  std::unordered_map<int, double> left;  // c/2 less what the rows so far take
  for (const auto &[j, v] : c) left[j] += 0.5 * v;
  h.assign(f.size(), 0.0);
  for (std::size_t i = 0; i < f.size(); ++i) {
    const auto &[v, root] = f[i].front();
    const auto it = left.find(v);
    h[i] = it == left.end() ? 0.0 : it->second / root;
    for (const auto &[j, a] : f[i]) left[j] -= a * h[i];
  }
  rest.clear();
  for (const auto &[j, v] : left)
    if (std::fabs(v) > 1e-14 * (1.0 + std::fabs(v))) rest.emplace_back(j, 2.0 * v);
  std::sort(rest.begin(), rest.end());
}

// The scale k of the rotated form's sides k and B/k, B = beta - rest'x
// the row's side: the method resolves the row where the two are alike,
// and loses it where one is 1e10 times the other (1e-6 x^2 <= 1 + 1e6 y
// at y = 1e4: the sides 1 and 1e10 hide the square of x below the
// rounding of the cone's size).  k is the root of the side's size where
// a point's side is given (`side` above zero, below 1 too), else of
// beta's, at least 1, though no more than the root of the largest side the columns' bounds
// allow: where those hold B to 1e-6, sides 1 and 1e-6 would leave the
// square of x known to the cone's rows' rounding divided by 1e-6 (x^2 <=
// 1e-6 + 1e-12 y with y up to 1e4 met 1e-4 off).
double rotated_scale(const Lowered &m, double beta, const Terms &rest, double side) {
  if (side > 0.0) return std::sqrt(side);
  const double low = std::max(1.0, std::fabs(beta));
  double top = beta, size = std::fabs(beta);
  for (const auto &[j, v] : rest) {
    const double bound = -v > 0.0 ? m.col_upper()[j] : m.col_lower()[j];
    if (is_infinite(bound)) return std::sqrt(low);
    top -= v * bound;
    size += std::fabs(v * bound);
  }
  // (a top within rounding of zero holds the square at zero, a side no scale balances)
  return std::sqrt(top > kBelowZero * size && top < low ? top : low);
}

// A convex row x'Qx + c'x <= b as its cone, the square completed
// (complete_square): ||Fx + h|| <= sqrt(b + h'h) where c lies in F's reach,
// else ||Fx + h||^2 <= beta = b + h'h - rest'x as
// ||(Fx + h, (k - beta/k)/2)|| <= (k + beta/k)/2.  False where Q is no sum
// of squares (then nothing was added).
bool add_convex(const Lowered &m, const QcRow &q, double side, bool own, Rows &rows, ConicForm::Place &place) {
  std::vector<FactorRow> f;
  if (!square_root_rows(q.qi, q.qj, q.qv, f)) return false;
  Terms c;
  for (std::size_t t = 0; t < q.li.size(); ++t) c.emplace_back(q.li[t], q.lv[t]);
  if (f.empty()) {  // no quadratic part left: c'x <= b
    rows.sides(c, -kInfinity, q.b, place.up, place.lo);
    return true;
  }
  std::vector<double> h;
  Terms rest;
  complete_square(f, c, h, rest);
  // (b and h'h may both pass 1e12 and cancel to 1: a ball far from zero)
  CompensatedSum hh;
  hh.add(q.b);
  for (double v : h) hh.add(v, v);
  const double beta = hh.value();
  const int d = static_cast<int>(f.size());
  // A side below zero beyond rounding has no point, ||Fx + h||^2 <= beta <
  // 0: the rotated form keeps it so (its two sides' difference is k), where
  // the side's root would be read as 0 and give the row a point
  double size = std::fabs(q.b);
  for (double v : h) size += v * v;
  if (rest.empty() && beta >= -kBelowZero * std::max(1.0, size)) {  // (sqrt(beta), Fx + h)
    const int g = rows.open_cone(1 + d);
    place.k = 0.0;
    place.cone = rows.add(g, Terms{}, std::sqrt(std::max(beta, 0.0)));
    place.dim = 1 + d;
  } else {  // s0 = (k + beta/k)/2, s1 = (k - beta/k)/2 with beta's rest'x moved to A
    const double k = own && !(side > 0.0) && beta != 0.0 ? std::sqrt(std::fabs(beta)) : rotated_scale(m, beta, rest, side);
    place.k = k;
    const int g = rows.open_cone(2 + d);
    Terms t0, t1;
    for (const auto &[j, v] : rest) t0.emplace_back(j, v / (2.0 * k)), t1.emplace_back(j, -v / (2.0 * k));
    place.cone = rows.add(g, std::move(t0), 0.5 * (k + beta / k));
    rows.add(g, std::move(t1), 0.5 * (k - beta / k));
    place.dim = 2 + d;
  }
  for (std::size_t i = 0; i < f.size(); ++i) {
    for (auto &e : f[i]) e.second = -e.second;
    rows.add(rows.group.back(), std::move(f[i]), h[i]);
  }
  return true;
}

void add_cone(const QcRow &q, Rows &rows, ConicForm::Place &place) {
  const int forms = q.num_forms();
  const int g = rows.open_cone(1 + forms);
  place.cone = rows.add(g, negated(q.tidx, q.tval), 0.0);
  for (int f = 0; f < forms; ++f) {
    Terms t;
    for (int k = q.fstart[f]; k < q.fstart[f + 1]; ++k) t.emplace_back(q.fidx[k], -q.fval[k]);
    rows.add(g, std::move(t), 0.0);
  }
  place.dim = 1 + forms;
}

// The upper triangle of the lowered Hessian (its lower triangle by columns).
void upper_hessian(const Lowered &m, conic::Csc &P) {
  const int n = m.num_cols();
  P.rows = P.cols = n;
  P.start.assign(static_cast<std::size_t>(n) + 1, 0);
  P.index.clear();
  P.value.clear();
  if (!m.is_qp() || m.qstart.empty()) return;
  std::vector<std::int64_t> count(static_cast<std::size_t>(n) + 1, 0);
  for (int c = 0; c < n; ++c)
    for (int k = m.qstart[c]; k < m.qstart[c + 1]; ++k) ++count[m.qindex[k] + 1];
  for (int j = 0; j < n; ++j) count[j + 1] += count[j];
  P.start = count;
  P.index.resize(static_cast<std::size_t>(count[n]));
  P.value.resize(static_cast<std::size_t>(count[n]));
  std::vector<std::int64_t> next(count.begin(), count.end() - 1);
  for (int c = 0; c < n; ++c)  // columns in order: each upper column gets its rows ascending
    for (int k = m.qstart[c]; k < m.qstart[c + 1]; ++k) {
      const std::int64_t at = next[m.qindex[k]]++;
      P.index[at] = c;
      P.value[at] = m.qvalue[k];
    }
}

// A by columns from the rows (numbered already), repeated entries summed.
void columns_of(const std::vector<Terms> &terms, const std::vector<int> &row_of, int n, conic::Csc &A) {
  const int m = static_cast<int>(terms.size());
  A.rows = m;
  A.cols = n;
  std::vector<std::int64_t> count(static_cast<std::size_t>(n) + 1, 0);
  for (const Terms &t : terms)
    for (const auto &e : t) ++count[e.first + 1];
  for (int j = 0; j < n; ++j) count[j + 1] += count[j];
  std::vector<std::pair<int, double>> by_col(static_cast<std::size_t>(count[n]));
  std::vector<std::int64_t> next(count.begin(), count.end() - 1);
  for (int i = 0; i < m; ++i)
    for (const auto &[j, v] : terms[i]) by_col[next[j]++] = {row_of[i], v};
  A.start.assign(1, 0);
  A.index.clear();
  A.value.clear();
  A.index.reserve(by_col.size());
  A.value.reserve(by_col.size());
  for (int j = 0; j < n; ++j) {
    auto first = by_col.begin() + count[j], last = by_col.begin() + count[j + 1];
    std::sort(first, last, [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto it = first; it != last; ++it) {
      if (!A.index.empty() && static_cast<std::int64_t>(A.index.size()) > A.start.back() &&
          A.index.back() == it->first)
        A.value.back() += it->second;
      else
        A.index.push_back(it->first), A.value.push_back(it->second);
    }
    A.start.push_back(static_cast<std::int64_t>(A.index.size()));
  }
}

// The rows as made numbered (the zero cone, the orthant, then each cone in
// turn: cones are made one after another, so their rows follow in order)
// into p's A, b and cones over n columns; row_of[i] is row i's number.  P
// is left without entries and q at zero.
void assemble(const Rows &rows, int n, conic::Problem &p, std::vector<int> &row_of) {
  const int total = static_cast<int>(rows.b.size());
  row_of.assign(total, 0);
  int at = 0, zero = 0, nonneg = 0;
  for (int g : {0, 1, 2})
    for (int i = 0; i < total; ++i)
      if (std::min(rows.group[i], 2) == g) row_of[i] = at++, zero += g == 0, nonneg += g == 1;
  p.n = n;
  p.m = total;
  p.P.rows = p.P.cols = n;
  p.P.start.assign(static_cast<std::size_t>(n) + 1, 0);
  p.P.index.clear(), p.P.value.clear();
  p.q.assign(n, 0.0);
  columns_of(rows.terms, row_of, n, p.A);
  p.b.assign(total, 0.0);
  for (int i = 0; i < total; ++i) p.b[row_of[i]] = rows.b[i];
  p.cones.clear();
  if (zero > 0) p.cones.push_back(Cone{ConeKind::kZero, zero});
  if (nonneg > 0) p.cones.push_back(Cone{ConeKind::kNonneg, nonneg});
  for (int d : rows.soc_dim) p.cones.push_back(Cone{ConeKind::kSecondOrder, d});
}

}  // namespace

bool conic_form(const Lowered &m, const std::vector<QcRow> &qrows, ConicForm &f, std::string &why,
                const std::vector<double> *sides, bool own) {
  const int n = m.num_cols();
  Rows rows;
  f.row_up.assign(m.num_rows(), -1);
  f.row_lo.assign(m.num_rows(), -1);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i) {
    Terms a;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) a.emplace_back(idx[k], val[k]);
    rows.sides(a, m.row_lower()[i], m.row_upper()[i], f.row_up[i], f.row_lo[i]);
  }
  f.col_up.assign(n, -1);
  f.col_lo.assign(n, -1);
  for (int j = 0; j < n; ++j) rows.sides(Terms{{j, 1.0}}, m.col_lower()[j], m.col_upper()[j], f.col_up[j], f.col_lo[j]);
  f.qplace.assign(qrows.size(), ConicForm::Place{});
  for (std::size_t k = 0; k < qrows.size(); ++k) {
    const QcRow &q = qrows[k];
    ConicForm::Place &pl = f.qplace[k];
    if (q.kind == QcRow::kLinear && q.li.empty() && (q.equality ? q.b == 0.0 : q.b >= 0.0)) {
      continue;  // 0 <= b: no row (a row whose side is always zero has no interior)
    } else if (q.kind == QcRow::kLinear) {
      Terms a;
      for (std::size_t t = 0; t < q.li.size(); ++t) a.emplace_back(q.li[t], q.lv[t]);
      rows.sides(a, q.equality ? q.b : -kInfinity, q.b, pl.up, pl.lo);
    } else if (q.kind == QcRow::kCone) {
      add_cone(q, rows, pl);
    } else if (!add_convex(m, q, sides && k < sides->size() ? (*sides)[k] : 0.0, own, rows, pl)) {
      why = "the quadratic part of a row is not a sum of squares within the tolerances";
      return false;
    }
  }
  std::vector<int> row_of;
  assemble(rows, n, f.prob, row_of);
  upper_hessian(m, f.prob.P);
  for (int j = 0; j < n; ++j) f.prob.q[j] = m.cost_of(j);
  auto renumber = [&](std::vector<int> &v) {
    for (int &i : v)
      if (i >= 0) i = row_of[i];
  };
  renumber(f.row_up), renumber(f.row_lo), renumber(f.col_up), renumber(f.col_lo);
  for (ConicForm::Place &pl : f.qplace) {
    if (pl.up >= 0) pl.up = row_of[pl.up];
    if (pl.lo >= 0) pl.lo = row_of[pl.lo];
    if (pl.cone >= 0) pl.cone = row_of[pl.cone];
  }
  return true;
}

bool direction_program(const Lowered &m, const std::vector<QcRow> &qrows, conic::Problem &p) {
  const int n = m.num_cols();
  // not over a dense objective Hessian, whose square-root rows cost about
  // the cube of its size, more than the method's runs, with no limit read
  // meanwhile
  if (static_cast<double>(m.qindex.size()) > kDenseHessian * n) return false;
  Rows rows;
  int up = -1, lo = -1;
  // a finite side's recession is zero, an open one stays open
  auto home = [](double side, double open) { return is_infinite(side) ? open : 0.0; };
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i) {
    Terms a;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) a.emplace_back(idx[k], val[k]);
    rows.sides(a, home(m.row_lower()[i], -kInfinity), home(m.row_upper()[i], kInfinity), up, lo);
  }
  for (int j = 0; j < n; ++j)
    rows.sides(Terms{{j, 1.0}}, home(m.col_lower()[j], -1.0), home(m.col_upper()[j], 1.0), up, lo);
  // F d = 0 of a sum of squares d'Sd = ||F d||^2, each of F's rows an equation
  auto flat = [&](const std::vector<int> &qi, const std::vector<int> &qj, const std::vector<double> &qv) {
    std::vector<FactorRow> f;
    if (!square_root_rows(qi, qj, qv, f)) return false;
    for (FactorRow &r : f) rows.add(0, std::move(r), 0.0);
    return true;
  };
  for (const QcRow &q : qrows) {
    Terms c;
    for (std::size_t t = 0; t < q.li.size(); ++t) c.emplace_back(q.li[t], q.lv[t]);
    if (q.kind == QcRow::kCone) {
      ConicForm::Place unused;
      add_cone(q, rows, unused);
      continue;
    }
    if (q.kind == QcRow::kConvex && !flat(q.qi, q.qj, q.qv)) return false;
    if (!c.empty()) rows.sides(c, q.kind == QcRow::kLinear && q.equality ? 0.0 : -kInfinity, 0.0, up, lo);
  }
  // the objective's Hessian (lower triangle by columns) as the form d'Hd
  std::vector<int> hi, hj;
  std::vector<double> hv;
  for (int c = 0; c + 1 < static_cast<int>(m.qstart.size()); ++c)
    for (int k = m.qstart[c]; k < m.qstart[c + 1]; ++k)
      hi.push_back(c), hj.push_back(m.qindex[k]), hv.push_back(m.qindex[k] == c ? m.qvalue[k] : 2.0 * m.qvalue[k]);
  if (!hv.empty() && !flat(hi, hj, hv)) return false;
  std::vector<int> row_of;
  assemble(rows, n, p, row_of);
  for (int j = 0; j < n; ++j) p.q[j] = m.cost_of(j);
  return true;
}

std::vector<double> unbalanced_sides(const std::vector<QcRow> &rows, const ConicForm &f, const std::vector<double> &s,
                                     double far) {
  std::vector<double> sides(rows.size(), 0.0);
  bool any = false;
  for (std::size_t k = 0; k < rows.size() && k < f.qplace.size(); ++k) {
    const ConicForm::Place &pl = f.qplace[k];
    if (rows[k].kind != QcRow::kConvex || !(pl.k > 0.0) || pl.cone < 0 ||
        static_cast<std::size_t>(pl.cone) + 1 >= s.size())
      continue;
    // s0 - s1 = B/k, the other side k
    const double side = pl.k * (s[pl.cone] - s[pl.cone + 1]);
    const double ratio = side / (pl.k * pl.k);
    if (!std::isfinite(side) || !(side > 0.0) || (ratio <= far && ratio >= 1.0 / far)) continue;
    sides[k] = side;
    any = true;
  }
  if (!any) sides.clear();
  return sides;
}

void read_answer(const Lowered &m, const std::vector<QcRow> &qrows, const ConicForm &f, const conic::Result &r,
                 ConicAnswer &a) {
  const int n = m.num_cols();
  a.x.assign(r.x.begin(), r.x.begin() + n);
  for (int j = 0; j < n; ++j)  // a fixed column is its value, not the method's approach to it
    if (m.col_lower()[j] == m.col_upper()[j]) a.x[j] = m.col_lower()[j];
  auto z = [&](int i) { return i >= 0 ? r.z[i] : 0.0; };
  // an upper side's (or an equality's) row pushes with +z, a lower side's with -z
  a.row_dual.resize(m.num_rows());
  for (int i = 0; i < m.num_rows(); ++i) a.row_dual[i] = z(f.row_lo[i]) - z(f.row_up[i]);
  a.col_dual.resize(n);
  for (int j = 0; j < n; ++j) a.col_dual[j] = z(f.col_lo[j]) - z(f.col_up[j]);
  a.qmult.assign(qrows.size(), 0.0);
  for (std::size_t k = 0; k < qrows.size(); ++k) {
    const QcRow &q = qrows[k];
    const ConicForm::Place &pl = f.qplace[k];
    if (pl.cone < 0) {
      a.qmult[k] = z(pl.up) - z(pl.lo);
    } else if (q.kind == QcRow::kConvex) {
      // z = alpha (s0, -s1, -(Fx + h)) at the optimum, and A'z over the cone
      // is alpha/2 times the row's gradient: lambda = alpha/2, which is
      // (z0 - z1)/(2k) in the rotated form and z0/(2 s0) with s0 constant
      a.qmult[k] = pl.k > 0.0 ? (r.z[pl.cone] - r.z[pl.cone + 1]) / (2.0 * pl.k)
                              : r.s[pl.cone] > 0.0 ? r.z[pl.cone] / (2.0 * r.s[pl.cone]) : 0.0;
    } else {
      // z = alpha (T, -L) at the optimum: alpha (L'L x - T t) is lambda's
      // gradient term over 2 rfactor.  At the cone's apex (T and L zero)
      // the row's gradient vanishes and no multiplier of it means anything:
      // none is read there
      const double t = r.s[pl.cone];
      double xs = 1.0;
      for (int j : q.tidx) xs = std::max(xs, std::fabs(r.x[j]));
      for (int j : q.fidx) xs = std::max(xs, std::fabs(r.x[j]));
      if (t > kApex * xs) a.qmult[k] = r.z[pl.cone] / (2.0 * q.rfactor * t);
    }
  }
}

}  // namespace vrx

namespace vrx {

std::vector<double> slacks_at(const conic::Problem &prob, const std::vector<double> &x) {
  std::vector<double> s = prob.b;
  for (int j = 0; j < prob.n && static_cast<std::size_t>(j) < x.size(); ++j)
    for (std::int64_t t = prob.A.start[j]; t < prob.A.start[j + 1]; ++t) s[prob.A.index[t]] -= prob.A.value[t] * x[j];
  return s;
}

void move_side(const ConicForm &f, const QcRow &q, std::size_t k, double d, double t, std::vector<double> &b) {
  const ConicForm::Place &pl = f.qplace[k];
  if (pl.cone < 0) return;
  if (q.kind == QcRow::kConvex && pl.k > 0.0) {  // beta + d: b0 = (k + beta/k)/2, b1 = (k - beta/k)/2
    b[pl.cone] += 0.5 * d / pl.k;
    b[pl.cone + 1] -= 0.5 * d / pl.k;
  } else if (q.kind == QcRow::kConvex) {  // sqrt(beta) to sqrt(beta + d)
    const double r = b[pl.cone];
    b[pl.cone] = std::sqrt(std::max(r * r + d, 0.0));
  } else {  // ||L|| <= T to ||L|| <= sqrt(T^2 + d / rfactor)
    const double s0 = std::max(t, 0.0);
    b[pl.cone] += std::sqrt(std::max(s0 * s0 + d / q.rfactor, 0.0)) - s0;
  }
}

conic::Problem tightened(const ConicForm &f, const std::vector<QcRow> &rows, const std::vector<double> &by,
                         const std::vector<double> &s, const conic::Problem &from) {
  conic::Problem p = from;
  for (std::size_t k = 0; k < rows.size() && k < by.size(); ++k)
    if (by[k] > 0.0 && f.qplace[k].cone >= 0) move_side(f, rows[k], k, -by[k], s[f.qplace[k].cone], p.b);
  return p;
}

conic::Problem loosened(const ConicForm &f, const std::vector<QcRow> &rows, double d, const std::vector<double> &s) {
  conic::Problem p = f.prob;
  const int zero = p.cones.empty() || p.cones[0].kind != conic::ConeKind::kZero ? 0 : p.cones[0].dim;
  auto widen = [&](int i) {
    if (i >= zero) p.b[i] += d;  // an equality's row (the zero cone) stays
  };
  for (std::size_t i = 0; i < f.row_up.size(); ++i) {
    if (f.row_up[i] >= 0) widen(f.row_up[i]);
    if (f.row_lo[i] >= 0) widen(f.row_lo[i]);
  }
  for (std::size_t k = 0; k < rows.size() && k < f.qplace.size(); ++k) {
    const ConicForm::Place &pl = f.qplace[k];
    if (pl.cone >= 0) {
      move_side(f, rows[k], k, d / rows[k].unit, static_cast<int>(s.size()) > pl.cone ? s[pl.cone] : 0.0, p.b);
    } else {
      if (pl.up >= 0) widen(pl.up);
      if (pl.lo >= 0) widen(pl.lo);
    }
  }
  return p;
}

void conic_duals(const ConicForm &f, const ConicAnswer &a, std::vector<double> &z) {
  // a price y of a side pair: +y on the lower side's row, -y on the upper's
  auto put = [&](int up, int lo, double y) {
    if (up >= 0) z[up] = 0.0;
    if (lo >= 0) z[lo] = 0.0;
    if (y > 0.0 && lo >= 0) z[lo] = y;
    else if (up >= 0) z[up] = -y;  // an equality's row takes either sign
    else if (lo >= 0) z[lo] = y;   // a price on no side of its own: a dual residual
  };
  for (std::size_t i = 0; i < f.row_up.size() && i < a.row_dual.size(); ++i) put(f.row_up[i], f.row_lo[i], a.row_dual[i]);
  for (std::size_t j = 0; j < f.col_up.size() && j < a.col_dual.size(); ++j) put(f.col_up[j], f.col_lo[j], a.col_dual[j]);
  for (std::size_t k = 0; k < f.qplace.size() && k < a.qmult.size(); ++k)
    if (f.qplace[k].cone < 0) put(f.qplace[k].up, f.qplace[k].lo, -a.qmult[k]);
}

}  // namespace vrx
