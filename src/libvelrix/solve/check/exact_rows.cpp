// Equality rows held exactly (solve/check/exact_rows.hpp).
#include "solve/check/exact_rows.hpp"
#include "solve/check/highs_values.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

using highs_values::open;

// A multiplier's magnitude is rounded once or twice on its way into a
// weight: the weight is taken a little larger, never smaller.
double upward(double w) { return w * (1.0 + 1e-12); }

Int128 magnitude(Int128 x) { return x < 0 ? -x : x; }

// Rows hold numbers of at most 125 bits, so that negating, halving or
// adding two of them never leaves 128.
constexpr Int128 kLargest = static_cast<Int128>(1) << 125;
bool held(const ExactRow &r) {
  const auto fits = [](Int128 v) { return -kLargest <= v && v <= kLargest; };
  if (!fits(r.rhs)) return false;
  for (const auto &[j, v] : r.a)
    if (!fits(v)) return false;
  return true;
}

// The terms of a row before they are brought to one scale: the column
// terms (a column may come more than once) and the right-hand side's parts.
struct Terms {
  std::vector<std::pair<int, double>> cols;
  std::vector<double> rhs;
};

// The exact row the terms add up to; false where they do not fit.
bool exact_row(const Terms &t, ExactRow &out) {
  int scale = 0;
  std::vector<std::pair<Int128, int>> parts;
  auto split = [&](double v) {
    Int128 mantissa = 0;
    int exponent = 0;
    if (!split_double(v, mantissa, exponent)) return false;
    if (mantissa != 0) scale = std::max(scale, -exponent);
    parts.emplace_back(mantissa, exponent);
    return true;
  };
  for (const auto &[j, v] : t.cols)
    if (!split(v)) return false;
  for (double v : t.rhs)
    if (!split(v)) return false;
  bool ok = true;
  std::size_t k = 0;
  for (const auto &[j, v] : t.cols) {
    const auto &[mantissa, exponent] = parts[k++];
    if (mantissa == 0) continue;
    Int128 &a = out.a[j];
    a = exact_add(a, exact_shift(mantissa, exponent + scale, ok), ok);
  }
  for (std::size_t r = 0; r < t.rhs.size(); ++r) {
    const auto &[mantissa, exponent] = parts[k++];
    if (mantissa != 0) out.rhs = exact_add(out.rhs, exact_shift(mantissa, exponent + scale, ok), ok);
  }
  for (auto it = out.a.begin(); it != out.a.end();) it = it->second == 0 ? out.a.erase(it) : std::next(it);
  out.scale = scale;
  return ok && held(out);
}

// v * x as the exact sum of two doubles; false where the error term may
// have been rounded itself (underflow) or the product overflows.
bool exact_product(double v, double x, double &hi, double &lo) {
  hi = v * x;
  if (!std::isfinite(hi)) return false;
  if (v == 0.0 || x == 0.0) return lo = 0.0, true;
  if (std::fabs(hi) < 1e-280) return false;
  lo = std::fma(v, x, -hi);
  return true;
}

// Divides the row by the greatest common divisor of its numbers.
void reduce(ExactRow &r) {
  Int128 d = magnitude(r.rhs);
  for (const auto &[j, v] : r.a) d = exact_gcd(d, v);
  if (d <= 1) return;
  for (auto &[j, v] : r.a) v /= d;
  r.rhs /= d;
  r.weight = upward(r.weight / static_cast<double>(d));
  r.reach = upward(r.reach / static_cast<double>(d));
}

// c less the multiple of p that takes column j out of it, both multiplied
// by the least integers that do so; false where it does not fit.
bool combine(ExactRow &c, ExactRow p, int j) {
  const int scale = std::max(c.scale, p.scale);
  if (!rescale(c, scale) || !rescale(p, scale)) return false;
  const Int128 pj = p.a.at(j), cj = c.a.at(j), g = exact_gcd(pj, cj);
  const Int128 fc = pj / g, fp = cj / g;  // fc * c - fp * p
  bool ok = true;
  for (auto &[col, v] : c.a) v = exact_mul(fc, v, ok);
  for (const auto &[col, v] : p.a) {
    Int128 &t = c.a[col];
    t = exact_sub(t, exact_mul(fp, v, ok), ok);
  }
  c.rhs = exact_sub(exact_mul(fc, c.rhs, ok), exact_mul(fp, p.rhs, ok), ok);
  if (!ok || !held(c)) return false;
  for (auto it = c.a.begin(); it != c.a.end();) it = it->second == 0 ? c.a.erase(it) : std::next(it);
  c.weight = upward(static_cast<double>(magnitude(fc)) * c.weight + static_cast<double>(magnitude(fp)) * p.weight);
  c.reach = upward(static_cast<double>(magnitude(fc)) * c.reach + static_cast<double>(magnitude(fp)) * p.reach);
  c.rows.insert(c.rows.end(), p.rows.begin(), p.rows.end());
  reduce(c);
  return true;
}

// c less q times p (both at one scale already); false where it does not fit.
bool subtract_multiple(ExactRow &c, const ExactRow &p, Int128 q) {
  bool ok = true;
  for (const auto &[col, v] : p.a) {
    Int128 &t = c.a[col];
    t = exact_sub(t, exact_mul(q, v, ok), ok);
  }
  c.rhs = exact_sub(c.rhs, exact_mul(q, p.rhs, ok), ok);
  if (!ok || !held(c)) return false;
  for (auto it = c.a.begin(); it != c.a.end();) it = it->second == 0 ? c.a.erase(it) : std::next(it);
  c.weight = upward(c.weight + static_cast<double>(magnitude(q)) * p.weight);
  c.reach = upward(c.reach + static_cast<double>(magnitude(q)) * p.reach);
  // each problem row once: Euclid's steps combine the same rows again and
  // again, and their lists, appended, doubled at each step
  std::vector<int> theirs = p.rows;
  std::sort(c.rows.begin(), c.rows.end());
  std::sort(theirs.begin(), theirs.end());
  std::vector<int> both;
  std::set_union(c.rows.begin(), c.rows.end(), theirs.begin(), theirs.end(), std::back_inserter(both));
  c.rows = std::move(both);
  return true;
}

}  // namespace

Int128 exact_add(Int128 x, Int128 y, bool &ok) {
  Int128 r = 0;
  if (__builtin_add_overflow(x, y, &r)) ok = false;
  return r;
}

Int128 exact_sub(Int128 x, Int128 y, bool &ok) {
  Int128 r = 0;
  if (__builtin_sub_overflow(x, y, &r)) ok = false;
  return r;
}

Int128 exact_mul(Int128 x, Int128 y, bool &ok) {
  Int128 r = 0;
  if (__builtin_mul_overflow(x, y, &r)) ok = false;
  return r;
}

Int128 exact_shift(Int128 x, int bits, bool &ok) {
  if (x == 0) return 0;
  if (bits < 0 || bits > 125) {
    ok = false;
    return 0;
  }
  return exact_mul(x, static_cast<Int128>(1) << bits, ok);
}

Int128 exact_gcd(Int128 x, Int128 y) {
  x = magnitude(x), y = magnitude(y);
  while (y != 0) {
    const Int128 r = x % y;
    x = y;
    y = r;
  }
  return x;
}

Int128 floor_div(Int128 x, Int128 d) {
  Int128 q = x / d;
  if (x % d != 0 && x < 0) --q;
  return q;
}

Int128 floor_mod(Int128 x, Int128 d) {
  const Int128 r = x % d;
  return r < 0 ? r + d : r;
}

bool split_double(double v, Int128 &mantissa, int &exponent) {
  if (!std::isfinite(v)) return false;
  mantissa = 0, exponent = 0;
  if (v == 0.0) return true;
  int e = 0;
  // |v| = f 2^e with f in [0.5, 1): f 2^53 is a whole number of at most 53 bits
  long long m = static_cast<long long>(std::ldexp(std::frexp(v, &e), 53));
  e -= 53;
  while (m % 2 == 0) m /= 2, ++e;
  mantissa = m;
  exponent = e;
  // the split gives back v itself (it does by construction: checked all the same)
  return std::ldexp(static_cast<double>(m), e) == v;
}

double ExactRow::real(Int128 v) const { return std::ldexp(static_cast<double>(v), -scale); }

bool rescale(ExactRow &r, int scale) {
  if (scale == r.scale) return true;
  bool ok = true;
  for (auto &[j, v] : r.a) v = exact_shift(v, scale - r.scale, ok);
  r.rhs = exact_shift(r.rhs, scale - r.scale, ok);
  r.scale = scale;
  return ok && held(r);
}

std::vector<ExactRow> exact_equality_rows(const Lowered &m, const Spend &spend) {
  std::vector<ExactRow> out;
  const int *idx = m.row_index();
  const double *val = m.row_value();
  const double *lo = m.col_lower(), *up = m.col_upper();
  for (int i = 0; i < m.num_rows(); ++i) {
    const double side = m.row_lower()[i];
    if (side != m.row_upper()[i] || open(side)) continue;
    if (spend(16 * (m.start[i + 1] - m.start[i] + 1))) break;
    Terms t;
    t.rhs.push_back(side);
    double moved = 0.0;  // the size of the terms moved to the right-hand side
    bool ok = true;
    for (int k = m.start[i]; k < m.start[i + 1] && ok; ++k) {
      const int j = idx[k];
      const bool semi = m.integrality[j] == kHighsVarTypeSemiContinuous || m.integrality[j] == kHighsVarTypeSemiInteger;
      if (lo[j] == up[j] && !semi) {
        // the term v lo[j], exactly, on the right-hand side
        double hi = 0.0, err = 0.0;
        ok = exact_product(val[k], lo[j], hi, err);
        t.rhs.push_back(-hi);
        t.rhs.push_back(-err);
        moved += std::fabs(hi);
      } else if (val[k] != 0.0) {
        t.cols.emplace_back(j, val[k]);
      }
    }
    ExactRow r;
    r.rows.push_back(i);
    if (!ok || !exact_row(t, r)) continue;
    r.reach = upward(upward(std::fabs(r.real(r.rhs)) + moved));
    out.push_back(std::move(r));
  }
  return out;
}

void eliminate_continuous(const Lowered &m, std::vector<ExactRow> &rows, std::size_t max_length,
                          const Spend &spend) {
  std::set<int> continuous;
  for (const ExactRow &r : rows)
    for (const auto &[j, v] : r.a)
      if (!highs_values::integral(m.integrality[j])) continuous.insert(j);
  for (int j : continuous) {
    if (spend(static_cast<std::int64_t>(rows.size()) * 4)) return;
    int pivot = -1;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
      if (rows[r].a.count(j) && (pivot < 0 || rows[r].a.size() < rows[pivot].a.size())) pivot = r;
    if (pivot < 0) continue;
    const ExactRow p = std::move(rows[pivot]);
    rows.erase(rows.begin() + pivot);
    std::vector<char> gone(rows.size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r)
      if (rows[r].a.count(j)) {
        // the combination is left whole: the rows stay the problem's
        // rows combined, whatever the work says after
        spend(static_cast<std::int64_t>(16 * (rows[r].a.size() + p.a.size())));
        gone[r] = !combine(rows[r], p, j) || rows[r].a.size() > max_length;
      }
    std::size_t kept = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (gone[r]) continue;
      if (kept != r) rows[kept] = std::move(rows[r]);
      ++kept;
    }
    rows.resize(kept);
  }
}

std::vector<ExactRow> eliminate_integers(std::vector<ExactRow> rows, std::size_t max_length, const Spend &spend) {
  std::vector<ExactRow> out;
  std::vector<char> changed(rows.size(), 0);
  std::set<int> columns;
  for (const ExactRow &r : rows)
    for (const auto &[j, v] : r.a) columns.insert(j);
  const auto set_aside = [&](std::size_t r) {
    if (changed[r]) out.push_back(std::move(rows[r]));
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(r));
    changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(r));
  };
  for (int j : columns) {
    // Euclid's steps on the coefficients of j: each row less the whole
    // multiple of the one with the least coefficient there that leaves it
    // less, until one row holds j
    for (;;) {
      if (spend(static_cast<std::int64_t>(rows.size()) * 4)) return out;
      std::size_t pivot = rows.size(), holding = 0;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto at = rows[r].a.find(j);
        if (at == rows[r].a.end()) continue;
        ++holding;
        if (pivot == rows.size() || magnitude(at->second) < magnitude(rows[pivot].a.at(j))) pivot = r;
      }
      if (pivot == rows.size()) break;
      if (holding == 1) {
        set_aside(pivot);
        break;
      }
      std::vector<char> gone(rows.size(), 0);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r == pivot || !rows[r].a.count(j)) continue;
        spend(static_cast<std::int64_t>(16 * (rows[r].a.size() + rows[pivot].a.size())));
        const int scale = std::max(rows[r].scale, rows[pivot].scale);
        if (!rescale(rows[r], scale) || !rescale(rows[pivot], scale)) {
          gone[r] = 1;
          continue;
        }
        const Int128 q = rows[r].a.at(j) / rows[pivot].a.at(j);
        gone[r] = !subtract_multiple(rows[r], rows[pivot], q) || rows[r].a.size() > max_length;
        if (!gone[r]) reduce(rows[r]), changed[r] = 1;
      }
      for (std::size_t r = rows.size(); r-- > 0;)
        if (gone[r]) {
          rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(r));
          changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(r));
        }
    }
  }
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (changed[r]) out.push_back(std::move(rows[r]));
  return out;
}

}  // namespace vrx
