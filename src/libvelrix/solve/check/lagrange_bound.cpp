// A lower bound from the Lagrangian of a convex QCP (lagrange_bound.hpp).
#include "solve/check/lagrange_bound.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "solve/check/convex_weights.hpp"
#include "solve/check/evidence.hpp"
#include "solve/compensated.hpp"

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The most free columns and rows met at the point the dense system takes.
constexpr int kMostUnknowns = 160;
// A row or bound within this (relative to 1 + its terms) of the point is
// held as an equation; so is a quadratic row (any multiplier of the right
// sign gives a bound: this only decides which help).
constexpr double kMet = 1e-6;
// The multipliers of the quadratic rows tried: the method's times 2^k.
constexpr int kScaleFrom = -30, kScaleTo = 90, kScaleStep = 3;
// How many times what the tolerances give a refutation's bound must be.
constexpr double kRefuted = 2.0;
// How many points within the bounds a refutation is sought about.
constexpr int kBoxRounds = 4;
// L's curvature below -this of its largest is not convex; below this, no
// curvature (its rounding).
constexpr double kCurveNoise = 1e-12;

// A row held as an equation: its entries over the columns, its side beta
// and which sign of mu the side takes (+1: an upper side, -1: a lower, 0:
// both); for the rows alone, how far a point the checks take may pass the
// side (`give`).
struct Held {
  std::vector<std::pair<int, double>> a;
  double beta = 0.0;
  int sign = 0;
  double give = 0.0;
};

// v x_i x_j summed over a quadratic row, plus its linear terms, minus b.
double row_at(const QcRow &q, const std::vector<double> &x, double *size = nullptr) {
  CompensatedSum g;
  double s = std::fabs(q.b);
  g.add(-q.b);
  for (std::size_t k = 0; k < q.li.size(); ++k) g.add(q.lv[k], x[q.li[k]]), s += std::fabs(q.lv[k] * x[q.li[k]]);
  for (std::size_t k = 0; k < q.qv.size(); ++k)
    g.add(q.qv[k], x[q.qi[k]], x[q.qj[k]]), s += std::fabs(q.qv[k] * x[q.qi[k]] * x[q.qj[k]]);
  if (size) *size = s;
  return g.value();
}

// The side of a row with sides [lo, up] met at activity v (within kMet of
// the terms' size `size`), as a Held's beta and sign; false where neither is.
bool met_side(double lo, double up, double v, double size, double &beta, int &sign) {
  const double near = kMet * (1.0 + size);
  if (!is_infinite(lo) && !is_infinite(up) && lo == up) return beta = lo, sign = 0, true;
  const double dl = is_infinite(lo) ? kInf : std::fabs(v - lo), du = is_infinite(up) ? kInf : std::fabs(v - up);
  if (du <= near && du <= dl) return beta = up, sign = 1, true;
  if (dl <= near) return beta = lo, sign = -1, true;
  return false;
}

// Scales the rows and columns of K (dense, row-major, k x k) by powers of
// two until each one's largest entry is about 1 (alternate square roots of
// its largest): `row` and `col` take the factors.  A KKT system of
// curvature lambda beside rows of unit entries has its multipliers' block
// of size 1 / lambda, which elimination against its largest entry would
// read as a pivot that vanishes.
void equilibrate(std::vector<long double> &K, int k, std::vector<long double> &row, std::vector<long double> &col) {
  constexpr int kPasses = 40;
  row.assign(k, 1.0L), col.assign(k, 1.0L);
  auto factor = [](long double most) { return most > 0.0L ? std::ldexp(1.0L, -std::ilogb(most) / 2) : 1.0L; };
  for (int pass = 0; pass < kPasses; ++pass) {
    bool even = true;
    std::vector<long double> fr(k), fc(k);
    for (int i = 0; i < k; ++i) {
      long double mr = 0.0L, mc = 0.0L;
      for (int j = 0; j < k; ++j) mr = std::max(mr, std::fabs(K[i * k + j])), mc = std::max(mc, std::fabs(K[j * k + i]));
      fr[i] = factor(mr), fc[i] = factor(mc);
      even = even && fr[i] == 1.0L && fc[i] == 1.0L;
    }
    if (even) return;
    for (int i = 0; i < k; ++i) {
      row[i] *= fr[i], col[i] *= fc[i];
      for (int j = 0; j < k; ++j) K[i * k + j] *= fr[i] * fc[j];
    }
  }
}

// Solves K y = r (K dense, row-major, k x k) by elimination with partial
// pivoting, K equilibrated first; false where a pivot vanishes.
bool solve_dense(std::vector<long double> &K, std::vector<long double> &r, int k) {
  std::vector<long double> row, col;
  equilibrate(K, k, row, col);
  for (int i = 0; i < k; ++i) r[i] *= row[i];
  long double big = 0.0L;
  for (long double v : K) big = std::max(big, std::fabs(v));
  if (!(big > 0.0L)) return false;
  for (int c = 0; c < k; ++c) {
    int p = c;
    for (int i = c + 1; i < k; ++i)
      if (std::fabs(K[i * k + c]) > std::fabs(K[p * k + c])) p = i;
    if (!(std::fabs(K[p * k + c]) > 1e-30L * big)) return false;
    if (p != c) {
      for (int j = 0; j < k; ++j) std::swap(K[p * k + j], K[c * k + j]);
      std::swap(r[p], r[c]);
    }
    for (int i = c + 1; i < k; ++i) {
      const long double f = K[i * k + c] / K[c * k + c];
      if (f == 0.0L) continue;
      for (int j = c; j < k; ++j) K[i * k + j] -= f * K[c * k + j];
      r[i] -= f * r[c];
    }
  }
  for (int c = k - 1; c >= 0; --c) {
    long double v = r[c];
    for (int j = c + 1; j < k; ++j) v -= K[c * k + j] * r[j];
    r[c] = v / K[c * k + c];
  }
  for (int i = 0; i < k; ++i) r[i] *= col[i];
  return true;
}

// Whether the dense symmetric H (n x n) is positive semi-definite to its
// rounding: a Cholesky factor with the largest diagonal first, stopping
// where what is left is below the noise of the largest entry.
bool semi_definite(std::vector<long double> H, int n) {
  long double big = 0.0L;
  for (int i = 0; i < n; ++i) big = std::max(big, std::fabs(H[i * n + i]));
  const long double noise = kCurveNoise * std::max(big, 1e-300L);
  std::vector<char> done(n, 0);
  for (int step = 0; step < n; ++step) {
    int p = -1;
    for (int i = 0; i < n; ++i)
      if (!done[i] && (p < 0 || H[i * n + i] > H[p * n + p])) p = i;
    if (H[p * n + p] <= noise) {
      // what is left must be about zero
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          if (!done[i] && !done[j] && std::fabs(H[i * n + j]) > noise) return false;
      return true;
    }
    done[p] = 1;
    const long double d = H[p * n + p];
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (!done[i] && !done[j]) H[i * n + j] -= H[i * n + p] * H[p * n + j] / d;
  }
  return true;
}

// The Lagrangian of m and its quadratic rows about a point x: its free
// columns, the rows and bounds met at x (held as equations) and the
// quadratic rows met there (curved, each with its multiplier's weight).
// With tol >= 0, the Lagrangian of the rows alone: no objective, no column
// fixed (a fixed column's bounds are held rows, which the checks allow to
// give as any other), each held side's give what the checks allow a point
// within tol.
class Lagrangian {
 public:
  Lagrangian(const Lowered &m, const std::vector<QcRow> &rows, const std::vector<double> &x,
             const std::vector<double> &qmult, double tol = -1.0);
  bool too_big() const { return nf_ + static_cast<int>(held_.size()) > kMostUnknowns; }
  // The bound for lambda = weight * 2^s, and the minimizer (the columns L
  // is level along at rest); false where none counts.  `give` takes what
  // the rows' tolerances let a point lower the Lagrangian by: sum lambda_k
  // tol and |mu_i| times each held side's; `kept` the minimizer with the
  // level columns at their values instead (empty where none moved).
  bool bound_at(int s, LagrangeBound &out, double *give = nullptr, std::vector<double> *kept = nullptr) const;
  // The same Lagrangian with the weights moved to where the curved rows'
  // curvatures sum to a convex one (convex_weights.hpp); none where theirs
  // already do.
  std::optional<Lagrangian> convexified() const;

 private:
  void take_row(Held h, double lo, double up, double value, double size, double fixed, double unit = 0.0);
  double tolerances_give(const std::vector<double> &lambda, const std::vector<double> &mu,
                         const std::vector<int> &on) const;
  // (`sizes`: the sums of their terms' magnitudes instead, what their
  // rounding is measured against)
  std::vector<long double> hessian(const std::vector<double> &lambda, bool sizes = false) const;
  void gradient(const std::vector<double> &y, const std::vector<double> &lambda, const std::vector<double> &mu,
                const std::vector<int> &on, std::vector<long double> &g, bool sizes = false) const;
  double objective(const std::vector<double> &y) const;
  // the value of column j's bounds nearest zero
  double rest(int j) const {
    return std::clamp(0.0, m_.col_lower()[j], std::max(m_.col_lower()[j], m_.col_upper()[j]));
  }
  // a held row's a'y - beta over the free columns
  double excess(const Held &h, const std::vector<double> &y) const {
    CompensatedSum v;
    v.add(-h.beta);
    for (const auto &e : h.a) v.add(e.second, y[e.first]);
    return v.value();
  }

  const Lowered &m_;
  const std::vector<QcRow> &rows_;
  const double tol_;
  const bool alone_;
  int n_ = 0, nf_ = 0;
  std::vector<double> x_;
  std::vector<int> at_, free_;
  std::vector<Held> held_;
  std::vector<int> curved_;
  std::vector<double> weight_;
};

Lagrangian::Lagrangian(const Lowered &m, const std::vector<QcRow> &rows, const std::vector<double> &x,
                       const std::vector<double> &qmult, double tol)
    : m_(m),
      rows_(rows),
      tol_(tol),
      alone_(tol >= 0.0),
      n_(m.num_cols()),
      x_(x.begin(), x.begin() + m.num_cols()),
      at_(m.num_cols(), -1) {
  // the free columns; a fixed one is a constant at its bound
  for (int j = 0; j < n_; ++j) {
    const double lo = m.col_lower()[j], up = m.col_upper()[j];
    if (!alone_ && !is_infinite(lo) && lo == up) {
      x_[j] = lo;
    } else {
      at_[j] = static_cast<int>(free_.size());
      free_.push_back(j);
    }
  }
  nf_ = static_cast<int>(free_.size());
  for (int i = 0; i < m.num_rows(); ++i) {
    CompensatedSum v, fixed;
    double size = 0.0;
    Held h;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const int j = m.row_index()[k];
      const double a = m.row_value()[k];
      v.add(a, x_[j]), size += std::fabs(a * x_[j]);
      if (at_[j] >= 0)
        h.a.push_back({j, a});
      else
        fixed.add(a, x_[j]);
    }
    take_row(std::move(h), m.row_lower()[i], m.row_upper()[i], v.value(), size, fixed.value());
  }
  for (int j : free_) {
    Held h;
    h.a.push_back({j, 1.0});
    take_row(std::move(h), m.col_lower()[j], m.col_upper()[j], x_[j], std::fabs(x_[j]), 0.0);
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const QcRow &q = rows[k];
    double size = 0.0;
    const double g = row_at(q, x_, &size);
    if (q.qv.empty()) {
      Held h;
      CompensatedSum fixed;
      for (std::size_t t = 0; t < q.li.size(); ++t)
        if (at_[q.li[t]] >= 0)
          h.a.push_back({q.li[t], q.lv[t]});
        else
          fixed.add(q.lv[t], x_[q.li[t]]);
      take_row(std::move(h), q.equality ? q.b : -kInf, q.b, g + q.b, size, fixed.value(), q.unit);
    } else if (g >= -kMet * (1.0 + size) || (alone_ && k < qmult.size() && qmult[k] > 0.0)) {
      curved_.push_back(static_cast<int>(k));
      weight_.push_back(k < qmult.size() && qmult[k] > 0.0 ? qmult[k] : 1.0);
    }
  }
}

// A row met at x (its sides [lo, up], its activity `value` of terms of
// `size`) held over the free columns: its side less the fixed columns' part.
// Its give for the rows alone: a quadratic row's (`unit` its normalized
// units, 0 for a row or bound of m) tol as written, a row's or bound's
// what check_point allows beside its side (the noise it allows a row
// relative to a point's terms is that sum's rounding, which no point
// within tol in exact terms needs).
void Lagrangian::take_row(Held h, double lo, double up, double value, double size, double fixed, double unit) {
  if (!met_side(lo, up, value, size, h.beta, h.sign)) return;
  if (alone_) h.give = unit > 0.0 ? tol_ / unit : kCheckSlack * tol_ + kTermsNoise * std::fabs(h.beta);
  h.beta -= fixed;
  held_.push_back(std::move(h));
}

std::vector<long double> Lagrangian::hessian(const std::vector<double> &lambda, bool sizes) const {
  const int nf = nf_;
  std::vector<long double> H(static_cast<std::size_t>(nf) * nf, 0.0L);
  auto put = [&](int i, int j, long double v) {
    if (i < 0 || j < 0) return;
    if (sizes) v = std::fabs(v);
    H[i * nf + j] += v;
    if (i != j) H[j * nf + i] += v;
  };
  for (int c = 0; !alone_ && c + 1 < static_cast<int>(m_.qstart.size()); ++c)
    for (int k = m_.qstart[c]; k < m_.qstart[c + 1]; ++k) put(at_[m_.qindex[k]], at_[c], m_.qvalue[k]);
  for (std::size_t r = 0; r < curved_.size(); ++r) {
    const QcRow &q = rows_[curved_[r]];
    for (std::size_t k = 0; k < q.qv.size(); ++k)
      put(at_[q.qi[k]], at_[q.qj[k]], (q.qi[k] == q.qj[k] ? 2.0L : 1.0L) * lambda[r] * q.qv[k]);
  }
  return H;
}

// The Lagrangian's gradient at y over the free columns, for multipliers
// lambda of the curved rows and mu of the held ones `on`.
void Lagrangian::gradient(const std::vector<double> &y, const std::vector<double> &lambda,
                          const std::vector<double> &mu, const std::vector<int> &on,
                          std::vector<long double> &g, bool sizes) const {
  g.assign(nf_, 0.0L);
  auto put = [&](int j, long double v) {
    if (at_[j] >= 0) g[at_[j]] += sizes ? std::fabs(v) : v;
  };
  for (int j = 0; !alone_ && j < n_; ++j) put(j, m_.cost_of(j));
  for (int c = 0; !alone_ && c + 1 < static_cast<int>(m_.qstart.size()); ++c)
    for (int k = m_.qstart[c]; k < m_.qstart[c + 1]; ++k) {
      const int i = m_.qindex[k];
      put(i, static_cast<long double>(m_.qvalue[k]) * y[c]);
      if (i != c) put(c, static_cast<long double>(m_.qvalue[k]) * y[i]);
    }
  for (std::size_t r = 0; r < curved_.size(); ++r) {
    const QcRow &q = rows_[curved_[r]];
    const long double l = lambda[r];
    for (std::size_t k = 0; k < q.li.size(); ++k) put(q.li[k], l * q.lv[k]);
    for (std::size_t k = 0; k < q.qv.size(); ++k) {
      const int i = q.qi[k], j = q.qj[k];
      put(i, (i == j ? 2.0L : 1.0L) * l * q.qv[k] * y[j]);
      if (i != j) put(j, l * q.qv[k] * y[i]);
    }
  }
  for (std::size_t h = 0; h < on.size(); ++h)
    for (const auto &e : held_[on[h]].a) put(e.first, static_cast<long double>(mu[h]) * e.second);
}

double Lagrangian::objective(const std::vector<double> &y) const {
  if (alone_) return 0.0;
  CompensatedSum f;
  f.add(m_.offset);
  for (int j = 0; j < n_; ++j) f.add(m_.cost_of(j), y[j]);
  for (int c = 0; c + 1 < static_cast<int>(m_.qstart.size()); ++c)
    for (int k = m_.qstart[c]; k < m_.qstart[c + 1]; ++k) {
      const int i = m_.qindex[k];
      f.add((i == c ? 0.5 : 1.0) * m_.qvalue[k], y[i], y[c]);
    }
  return f.value();
}

// sum lambda_k tol (in each curved row's normalized units) + sum |mu_i| give_i
double Lagrangian::tolerances_give(const std::vector<double> &lambda, const std::vector<double> &mu,
                                   const std::vector<int> &on) const {
  CompensatedSum g;
  for (std::size_t r = 0; r < curved_.size(); ++r) g.add(lambda[r] * (tol_ / rows_[curved_[r]].unit));
  for (std::size_t h = 0; h < on.size(); ++h) g.add(std::fabs(mu[h]) * held_[on[h]].give);
  return g.value();
}

std::optional<Lagrangian> Lagrangian::convexified() const {
  // the columns the curved rows curve along, numbered in turn
  std::vector<int> at(n_, -1);
  int n = 0;
  std::vector<Curvature> c(curved_.size());
  for (std::size_t r = 0; r < curved_.size(); ++r) {
    const QcRow &q = rows_[curved_[r]];
    for (std::size_t k = 0; k < q.qv.size(); ++k) {
      const int i = q.qi[k], j = q.qj[k];
      if (at_[i] < 0 || at_[j] < 0) continue;
      if (at[i] < 0) at[i] = n++;
      if (at[j] < 0) at[j] = n++;
      c[r].i.push_back(std::min(at[i], at[j])), c[r].j.push_back(std::max(at[i], at[j]));
      c[r].v.push_back((i == j ? 2.0 : 1.0) * q.qv[k]);
    }
  }
  std::optional<std::vector<double>> w = convex_weights(n, c, weight_);
  if (!w) return std::nullopt;
  std::optional<Lagrangian> out(*this);
  out->weight_ = std::move(*w);
  return out;
}

bool Lagrangian::bound_at(int s, LagrangeBound &out, double *give, std::vector<double> *kept) const {
  const int nf = nf_;
  std::vector<double> lambda(curved_.size());
  for (std::size_t r = 0; r < curved_.size(); ++r) lambda[r] = std::ldexp(weight_[r], s);
  const std::vector<long double> H = hessian(lambda);
  if (!semi_definite(H, nf)) return false;
  std::vector<int> on(held_.size());
  for (std::size_t h = 0; h < held_.size(); ++h) on[h] = static_cast<int>(h);
  // a column L does not curve along, with no held row in it: L is level
  // along it where its slope is nil (a cone's side free of cost beside a
  // side fixed at zero; the columns of a ray the rows meet on, whose
  // curvatures cancel), and it rests at the value of its bounds nearest
  // zero, where the rounding of that cancellation weighs least; else L has
  // no minimum.  Nil is to the rounding of the terms that make up the
  // curvature or the slope, not beside the other columns' (in mixed units
  // a slope a millionth of theirs is real)
  const std::vector<long double> Hs = hessian(lambda, true);
  std::vector<char> flat(nf, 1);
  for (int i = 0; i < nf; ++i)
    for (int j = 0; j < nf && flat[i]; ++j) flat[i] = std::fabs(H[i * nf + j]) <= kCurveNoise * Hs[i * nf + j];
  // the held rows as equations; a multiplier of the wrong sign lets its row
  // go (the largest first), and the system is solved again
  for (;;) {
    const int na = static_cast<int>(on.size()), k = nf + na;
    std::vector<char> idle(flat);
    for (int h = 0; h < na; ++h)
      for (const auto &t : held_[on[h]].a) idle[at_[t.first]] = 0;
    std::vector<double> x0 = x_;
    for (int i = 0; i < nf; ++i)
      if (idle[i]) x0[free_[i]] = rest(free_[i]);
    std::vector<long double> g0, gs;
    gradient(x0, lambda, {}, {}, g0);
    gradient(x0, lambda, {}, {}, gs, true);
    std::vector<long double> K(static_cast<std::size_t>(k) * k, 0.0L), r(k, 0.0L);
    for (int i = 0; i < nf; ++i)
      for (int j = 0; j < nf; ++j) K[i * k + j] = H[i * nf + j];
    for (int i = 0; i < nf; ++i) r[i] = -g0[i];
    for (int i = 0; i < nf; ++i) {
      if (!idle[i]) continue;
      if (std::fabs(g0[i]) > kCurveNoise * gs[i]) return false;
      K[i * k + i] = 1.0L, r[i] = 0.0L;
    }
    for (int h = 0; h < na; ++h) {
      const Held &e = held_[on[h]];
      for (const auto &t : e.a) K[(nf + h) * k + at_[t.first]] = t.second, K[at_[t.first] * k + nf + h] = t.second;
      r[nf + h] = -excess(e, x0);
    }
    if (!solve_dense(K, r, k)) return false;
    int worst = -1;
    long double by = 0.0L;
    for (int h = 0; h < na; ++h)
      if (const long double wrong = -held_[on[h]].sign * r[nf + h]; wrong > by) by = wrong, worst = h;
    if (worst >= 0) {
      on.erase(on.begin() + worst);
      continue;
    }
    std::vector<double> y = x0;
    for (int i = 0; i < nf; ++i) y[free_[i]] = static_cast<double>(x0[free_[i]] + r[i]);
    std::vector<double> mu(na);
    for (int h = 0; h < na; ++h) mu[h] = static_cast<double>(r[nf + h]);
    // y is the minimizer rounded: min L = L(y) - g'H^-1 g / 2 for L's
    // gradient g at y (H's null space counted as the rounding of its
    // largest entry)
    std::vector<long double> gy;
    gradient(y, lambda, mu, on, gy);
    std::vector<long double> Hr(H), hg(gy);
    long double big = 0.0L;
    for (int i = 0; i < nf; ++i) big = std::max(big, std::fabs(H[i * nf + i]));
    for (int i = 0; i < nf; ++i) Hr[i * nf + i] += kCurveNoise * std::max(big, 1e-300L);
    if (!solve_dense(Hr, hg, nf)) return false;
    long double fall = 0.0L;
    for (int i = 0; i < nf; ++i) fall += 0.5L * gy[i] * hg[i];
    CompensatedSum L;
    L.add(objective(y));
    for (std::size_t c = 0; c < curved_.size(); ++c) L.add(lambda[c], row_at(rows_[curved_[c]], y));
    for (int h = 0; h < na; ++h) L.add(mu[h], excess(held_[on[h]], y));
    L.add(-static_cast<double>(fall));
    out.bound = L.value();
    if (kept) kept->clear();
    if (kept && x0 != x_) {
      *kept = y;
      for (int i = 0; i < nf; ++i)
        if (idle[i]) (*kept)[free_[i]] = x_[free_[i]];
    }
    out.point = std::move(y);
    if (give) *give = tolerances_give(lambda, mu, on);
    return true;
  }
}

}  // namespace

std::vector<LagrangeBound> lagrange_bounds(const Lowered &m, const std::vector<QcRow> &rows,
                                           const std::vector<double> &x, const std::vector<double> &qmult) {
  std::vector<LagrangeBound> out;
  if (static_cast<int>(x.size()) < m.num_cols()) return out;
  const Lagrangian L(m, rows, x, qmult);
  if (L.too_big()) return out;
  const std::optional<Lagrangian> C = L.convexified();
  for (const Lagrangian *at : {&L, C ? &*C : nullptr}) {
    if (!at) continue;
    for (int s = kScaleFrom; s <= kScaleTo; s += kScaleStep) {
      LagrangeBound b;
      std::vector<double> kept;
      if (!at->bound_at(s, b, nullptr, &kept)) continue;
      const double bound = b.bound;
      out.push_back(std::move(b));
      if (!kept.empty()) out.push_back({bound, std::move(kept)});
    }
  }
  return out;
}

bool rows_refuted(const Lowered &m, const std::vector<QcRow> &rows, const std::vector<double> &x,
                  const std::vector<double> &qmult, double tol, double &times) {
  const int n = m.num_cols();
  if (static_cast<int>(x.size()) < n || !(tol > 0.0)) return false;
  // about x, then about the Lagrangian's minimizer put within the bounds,
  // where the bounds it passed are held (their multipliers then raise the
  // bound, or have the wrong sign and let them go); the method's
  // multipliers, or where they leave the Lagrangian not convex (rows whose
  // curvatures cancel, x^2 in one and -x^2 in another, ask equal ones,
  // which the method's rounding leaves only nearly so) the weights moved
  // the least share to a convex sum: any of the right sign give a bound
  std::vector<double> at(x.begin(), x.begin() + n);
  for (int round = 0; round < kBoxRounds; ++round) {
    const Lagrangian L(m, rows, at, qmult, tol);
    if (L.too_big()) return false;
    LagrangeBound b;
    double give = 0.0;
    if (!L.bound_at(0, b, &give)) {
      const std::optional<Lagrangian> C = L.convexified();
      if (!C || !C->bound_at(0, b, &give)) break;
    }
    if (b.bound > 0.0 && b.bound > kRefuted * give) return times = b.bound / give, true;
    for (int j = 0; j < n; ++j) b.point[j] = std::max(m.col_lower()[j], std::min(b.point[j], m.col_upper()[j]));
    if (b.point == at) break;
    at = std::move(b.point);
  }
  return false;
}

}  // namespace vrx
