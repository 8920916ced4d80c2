// The equations HiGHS's presolve scales to whole terms, making a
// continuous column an integer one.
#include "solve/highs/scaled_equations.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

// HiGHS's presolve (1.15) makes a continuous column integral where an
// equation ties it to whole terms alone: a_x x = r - sum a_j z_j with the
// z_j integer.  It scales the equation by d / g, d the least multiplier
// that makes the side and the other coefficients whole and g their
// greatest common divisor, keeps a_x d / g x as an integer column, bounds
// scaled alike, and rounds the bounds its terms imply to whole values.
// Its reductions feed one another: a column fixed by its bounds, by a
// singleton equation or by rows of one term leaves the equations as
// constants, and a column made whole counts as an integer one in the
// equations after it.  Where the scaled terms (a coefficient times its
// column's largest finite bound) reach 2^30, that goes wrong two ways.  The
// scaled column's own term: its root walks its values as an integer
// column's (kHighsIntegerReach), a continuous column in [-1e7, 0.12] beside
// coefficients of 1.63, 8 and 9 and a side of 55.25 became one in
// [1199, 5e9], and the root stalled.  Another column's term: the sums of
// such terms lose more than the tolerance the bounds are rounded with,
// -1.608 x0 - 5.638 x1 + 0.25 y = -10 (x1 >= -1e9 besides a row that holds
// it above 97) scaled by 500 gave 125 y a lower bound of -532737, cutting
// off the optimum at -532738, and HiGHS called a worse point optimal.
// The largest d looked for: an equation that needs a larger one is not
// foreseen.
constexpr double kMostMultiplier = 1e6;

bool whole(double y) { return std::fabs(y - std::round(y)) <= std::max(1e-7, 1e-12 * std::fabs(y)); }

// The least q <= most with q y whole, from the convergents of y's fraction,
// or 0 where none is.
double denominator(double y, double most) {
  double f = y - std::floor(y), k0 = 0.0, k1 = 1.0;
  for (int step = 0; step < 64 && k1 <= most; ++step) {
    if (whole(k1 * y)) return k1;
    if (f == 0.0) break;
    const double inv = 1.0 / f, a = std::floor(inv);
    f = inv - a;
    const double k2 = a * k1 + k0;
    k0 = k1;
    k1 = k2;
  }
  return 0.0;
}

// d / g for an equation's whole terms' coefficients and its side r; 0
// where no d up to kMostMultiplier makes them whole.
double whole_multiplier(const std::vector<double> &whole_terms, double r) {
  double d = 1.0;
  auto fit = [&d](double v) {
    if (whole(d * v)) return true;
    const double q = denominator(d * v, kMostMultiplier / d);
    d *= q;
    return q != 0.0;
  };
  for (double v : whole_terms)
    if (!fit(v)) return 0.0;
  if (!fit(r)) return 0.0;
  std::int64_t g = 0;
  auto take = [&g, &d](double v) {
    const double y = std::fabs(std::round(d * v));
    if (y >= 0x1p53) g = 1;
    else if (g != 1) g = std::gcd(g, static_cast<std::int64_t>(y));
  };
  for (double v : whole_terms) take(v);
  take(r);
  return d / static_cast<double>(g > 0 ? g : 1);
}

// Rounds of reading the equations that wait on others: each round after
// the first only where the one before it fixed a column or made one whole.
constexpr int kRounds = 8;

bool integer_type(int type) { return type == kHighsVarTypeInteger || type == kHighsVarTypeSemiInteger; }

// Whether bounds leave a column one value, as presolve reads them: within
// its tolerances, a few units in the last place beyond them.  No wider in
// proportion to the bounds: a continuous column in [2^31 - 1, 2^31 + 1000]
// tied to two whole parts by an equation is no fixed one (read so, the
// equation had no continuous column left, and presolve, kept on, made the
// column an integer one whose root stalled).
bool one_value(double lower, double upper) {
  return std::isfinite(lower) && std::isfinite(upper) && upper - lower <= std::max(1e-6, 1e-12 * std::fabs(lower));
}

}  // namespace

// Reads equation (side, terms): fixes the column of a singleton, or keeps
// an equation whose one continuous column the others make whole (Learned);
// Later where two continuous columns are left, which another equation may
// yet fix or make whole.
template <class Look>
ScaledEquations::Read ScaledEquations::read(double side, const int *idx, const double *val, std::size_t count,
                                            int n, Look look) {
  int continuous = -1, open = 0, last = -1;
  std::size_t kept = 0;
  std::vector<double> &whole_terms = whole_terms_;
  whole_terms.clear();
  for (std::size_t k = 0; k < count; ++k) {
    const int j = idx[k];
    if (j < 0 || j >= n || val[k] == 0.0) continue;
    const ColumnLook c = look(k);
    const auto f = fixed_.empty() ? fixed_.end() : fixed_.find(j);
    if (f != fixed_.end() || one_value(c.lower, c.upper)) {
      side -= val[k] * (f != fixed_.end() ? f->second : c.lower);
      continue;
    }
    ++kept;
    last = static_cast<int>(k);
    const auto s = scale_.empty() ? scale_.end() : scale_.find(j);
    if (integer_type(c.type) || s != scale_.end()) {
      whole_terms.push_back(s != scale_.end() ? val[k] / s->second : val[k]);
    } else {
      if (++open > 1) return Read::Later;
      continuous = last;
    }
  }
  if (kept == 1 && std::isfinite(side)) {  // a singleton: its column is fixed
    fixed_[idx[last]] = side / val[last];
    return Read::Learned;
  }
  if (open != 1 || whole_terms.empty() || !std::isfinite(side)) return Read::Done;
  const double multiplier = whole_multiplier(whole_terms, side);
  if (multiplier == 0.0) return Read::Done;
  const std::size_t begin = terms_.size();
  for (std::size_t k = 0; k < count; ++k)
    if (idx[k] >= 0 && idx[k] < n && val[k] != 0.0 && !fixed_.count(idx[k]) && !one_value(look(k).lower, look(k).upper))
      terms_.push_back({idx[k], std::fabs(val[k])});
  equations_.push_back({multiplier, std::fabs(side), begin, terms_.size()});
  scale_[idx[continuous]] = multiplier * std::fabs(val[continuous]);
  return Read::Learned;
}

void ScaledEquations::find(const Lowered &m) {
  equations_.clear();
  terms_.clear();
  fixed_.clear();
  scale_.clear();
  const int n = m.num_cols();
  integers_ = m.has_integers && m.integrality.size() >= static_cast<std::size_t>(n);
  if (!integers_) return;
  const int *idx = m.row_index();
  const double *val = m.row_value();
  const double *lower = m.col_lower(), *upper = m.col_upper();
  fix_by_singleton_rows(m);
  auto read_row = [&](int i) {
    const int *ri = idx + m.start[i];
    return read(m.row_lower()[i], ri, val + m.start[i], static_cast<std::size_t>(m.start[i + 1] - m.start[i]), n,
                [&](std::size_t k) {
                  const int j = ri[k];
                  return ColumnLook{m.integrality[j], lower[j], upper[j]};
                });
  };
  // the first round reads every equation, the others those left waiting
  std::vector<int> waiting;
  bool learned = false;
  for (int i = 0; i < m.num_rows(); ++i) {
    if (m.row_lower()[i] != m.row_upper()[i] || !std::isfinite(m.row_lower()[i])) continue;
    const Read r = read_row(i);
    learned = learned || r == Read::Learned;
    if (r == Read::Later) waiting.push_back(i);
  }
  for (int round = 1; round < kRounds && learned && !waiting.empty(); ++round) {
    learned = false;
    std::size_t left = 0;
    for (const int i : waiting) {
      const Read r = read_row(i);
      learned = learned || r == Read::Learned;
      if (r == Read::Later) waiting[left++] = i;
    }
    waiting.resize(left);
  }
}

// Rows of one term are bounds to presolve: a column that two of them, or
// one with its own bounds, leave one value is fixed.
void ScaledEquations::fix_by_singleton_rows(const Lowered &m) {
  const int n = m.num_cols();
  std::unordered_map<int, std::pair<double, double>> narrowed;
  for (int i = 0; i < m.num_rows(); ++i) {
    if (m.start[i + 1] - m.start[i] != 1) continue;
    const int j = m.row_index()[m.start[i]];
    const double a = m.row_value()[m.start[i]];
    if (j < 0 || j >= n || a == 0.0) continue;
    const double lo = m.row_lower()[i] / a, up = m.row_upper()[i] / a;
    const auto at = narrowed.try_emplace(j, m.col_lower()[j], m.col_upper()[j]).first;
    at->second.first = std::max(at->second.first, a > 0.0 ? lo : up);
    at->second.second = std::min(at->second.second, a > 0.0 ? up : lo);
  }
  for (const auto &[j, b] : narrowed)
    if (one_value(b.first, b.second)) fixed_[j] = b.first;
}

void ScaledEquations::add(double lo, double up, const int *idx, const double *val, std::size_t count,
                          const ColumnLook *looks, int n) {
  if (!integers_ || lo != up || !std::isfinite(lo)) return;
  read(lo, idx, val, count, n, [looks](std::size_t k) { return looks[k]; });
}

double ScaledEquations::reach(const std::vector<double> &col_bound) const {
  double reach = 0.0;
  for (const Equation &e : equations_) {
    double size = e.side;
    for (std::size_t k = e.begin; k < e.end; ++k) {
      const auto [j, a] = terms_[k];
      if (static_cast<std::size_t>(j) < col_bound.size()) size = std::max(size, a * col_bound[j]);
    }
    reach = std::max(reach, e.multiplier * size);
  }
  return reach;
}

}  // namespace vrx
