// Equality rows that no whole-integer point meets (solve/check/integer_rows.hpp).
#include "solve/check/integer_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <vector>

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

// What the check takes on: beyond these it proves nothing and says so by
// saying nothing.
constexpr std::size_t kMaxRows = 2000, kMaxEntries = 50000, kMaxRowLength = 64;
constexpr int kMaxScaleDigits = 6;      // coefficients whole after at most 1e6
constexpr double kMaxWhole = 1e9;       // a scaled coefficient
constexpr int64_t kMaxRange = 64;       // a column with at most this many values is enumerated
constexpr double kMaxValue = 1e3;       // ... and none beyond this in magnitude
constexpr double kMaxSum = 1e13;        // sums and the right-hand side exact in a double
constexpr std::size_t kMaxSums = 100000;
// Rows whose columns with a small range take at most this many value
// combinations are searched for values that no combination reaches with.
constexpr std::size_t kMaxCombinations = 4096;

bool integral(int t) { return t == kHighsVarTypeInteger || t == kHighsVarTypeSemiInteger; }
bool open(double v) { return !(std::fabs(v) < 1e20); }

struct Combined {
  std::map<int, double> a;  // column -> coefficient
  double rhs = 0.0;
  double weight = 1.0;      // sum of |multiplier| over the rows combined
  std::vector<int> rows;    // the problem's rows combined
};

// The equality rows with their fixed columns moved to the right-hand side.
std::vector<Combined> equality_rows(const Lowered &m) {
  std::vector<Combined> out;
  const int *idx = m.row_index();
  const double *val = m.row_value();
  const double *lo = m.col_lower(), *up = m.col_upper();
  for (int i = 0; i < m.num_rows(); ++i) {
    const double side = m.row_lower()[i];
    if (side != m.row_upper()[i] || open(side)) continue;
    Combined c;
    c.rhs = side;
    c.rows.push_back(i);
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const int j = idx[k];
      const bool semi = m.integrality[j] == kHighsVarTypeSemiContinuous || m.integrality[j] == kHighsVarTypeSemiInteger;
      if (lo[j] == up[j] && !semi)
        c.rhs -= val[k] * lo[j];
      else if (val[k] != 0.0)
        c.a[j] += val[k];
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Each continuous column eliminated by the shortest row that holds it; that
// row then goes (the column, its bounds relaxed, meets it).  A row grown
// beyond kMaxRowLength goes too.
void eliminate_continuous(const Lowered &m, std::vector<Combined> &rows) {
  std::set<int> continuous;
  for (const Combined &c : rows)
    for (const auto &[j, v] : c.a)
      if (!integral(m.integrality[j])) continuous.insert(j);
  for (int j : continuous) {
    int pivot = -1;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
      if (rows[r].a.count(j) && (pivot < 0 || rows[r].a.size() < rows[pivot].a.size())) pivot = r;
    if (pivot < 0) continue;
    const Combined p = rows[pivot];
    rows.erase(rows.begin() + pivot);
    const double pj = p.a.at(j);
    for (Combined &c : rows) {
      auto at = c.a.find(j);
      if (at == c.a.end()) continue;
      const double f = at->second / pj;
      for (const auto &[col, v] : p.a) {
        double &t = c.a[col];
        const double before = std::fabs(t);
        t -= f * v;
        if (std::fabs(t) <= 1e-12 * std::max(before, std::fabs(f * v))) c.a.erase(col);
      }
      c.a.erase(j);
      c.rhs -= f * p.rhs;
      c.weight += std::fabs(f) * p.weight;
      c.rows.insert(c.rows.end(), p.rows.begin(), p.rows.end());
    }
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Combined &c) { return c.a.size() > kMaxRowLength; }),
               rows.end());
  }
}

// The power of ten that makes every coefficient whole, or 0.
double whole_scale(const Combined &c) {
  double s = 1.0;
  for (int d = 0; d <= kMaxScaleDigits; ++d, s *= 10.0) {
    bool whole = true;
    for (const auto &[j, v] : c.a) {
      const double t = v * s;
      if (std::fabs(t) > kMaxWhole || std::fabs(t - std::round(t)) > 1e-9 * std::max(1.0, std::fabs(t))) {
        whole = false;
        break;
      }
    }
    if (whole) return s;
  }
  return 0.0;
}

// The values a column with a small range takes, or none.
std::vector<int64_t> small_range(const Lowered &m, int j) {
  const double lo = m.col_lower()[j], up = m.col_upper()[j];
  if (open(lo) || open(up) || up - lo >= static_cast<double>(kMaxRange) || std::max(-lo, up) > kMaxValue)
    return {};
  std::vector<int64_t> v;
  if (m.integrality[j] == kHighsVarTypeSemiInteger && lo > 0.0) v.push_back(0);
  for (double x = std::ceil(lo - 1e-9); x <= up + 1e-9; x += 1.0) v.push_back(static_cast<int64_t>(x));
  return v;
}

// Whether some value in [low, low + width] is a multiple of g (g 0: is 0)
// within margin.
bool reaches_within(double low, double width, int64_t g, double margin) {
  if (g == 0) return low - margin <= 0.0 && 0.0 <= low + width + margin;
  const double step = static_cast<double>(g);
  return std::ceil((low - margin) / step) * step <= low + width + margin;
}

// How the whole-integer row c fails, or empty when it may hold (or is not
// taken on).  Its terms must reach the right-hand side less a value in
// [least, most_left] (both 0 where no continuous term is left beside them).
std::string row_fails(const Lowered &m, const Combined &c, const SolveSettings &s, double least = 0.0,
                      double most_left = 0.0) {
  const double scale = whole_scale(c);
  if (scale == 0.0) return {};
  const double target = c.rhs * scale, width = (most_left - least) * scale;
  // bound on the magnitudes met below
  double most = std::fabs(target) + std::fabs(least * scale) + std::fabs(width);
  int64_t g = 0;  // gcd of the coefficients of the columns without a small range
  std::set<int64_t> sums{0};
  for (const auto &[j, v] : c.a) {
    const int64_t a = static_cast<int64_t>(std::llround(v * scale));
    const std::vector<int64_t> values = small_range(m, j);
    if (values.empty()) {
      g = std::gcd(g, a < 0 ? -a : a);
      continue;
    }
    most += std::fabs(v * scale) * kMaxValue;
    if (most > kMaxSum) return {};
    std::set<int64_t> next;
    for (int64_t t : sums)
      for (int64_t x : values) next.insert(t + a * x);
    if (next.size() > kMaxSums) return {};
    sums.swap(next);
  }
  // a whole-integer point within FeasibilityTol of every row combined
  // misses the combination by at most this much
  const double margin = scale * (10.0 * s.FeasibilityTol * c.weight + 1e-9 * std::fabs(c.rhs));
  if (most > kMaxSum) return {};
  for (int64_t t : sums)
    if (reaches_within(target - most_left * scale - static_cast<double>(t), width, g, margin)) return {};
  std::string rows;
  for (std::size_t k = 0; k < c.rows.size(); ++k)
    rows += (k == 0 ? "" : k + 1 == c.rows.size() ? " and " : ", ") + std::to_string(c.rows[k]);
  std::string text = c.rows.size() > 1 ? "rows " + rows + " combined leave" : "row " + rows + " leaves";
  if (c.a.empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " no column and a right-hand side of %.6g", c.rhs);
    return text + buf;
  }
  if (width > 0.0 || least != 0.0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, " integer columns beside continuous terms between %.6g and %.6g", least,
                  most_left);
    text += buf;
  } else {
    text += " integer columns only";
  }
  if (g > 0)
    text += ", whose terms reach the right-hand side modulo " + std::to_string(g) + " (scaled by " +
            std::to_string(static_cast<int64_t>(scale)) + ") at no value of the columns with a small range";
  else
    text += ", whose terms reach the right-hand side at no value of the columns";
  return text;
}

// How row c fails where its continuous columns all have finite bounds: its
// integer terms must reach the right-hand side less a value the continuous
// terms take, somewhere between their least and largest (a semi-continuous
// column's range taken with its 0).  Empty where it may hold, where no
// continuous column is in it (row_fails takes those), or where one is open.
std::string bounded_rest_fails(const Lowered &m, const Combined &c, const SolveSettings &s) {
  Combined whole = c;
  double least = 0.0, most = 0.0;
  for (const auto &[j, v] : c.a) {
    if (integral(m.integrality[j])) continue;
    double lo = m.col_lower()[j], up = m.col_upper()[j];
    if (m.integrality[j] == kHighsVarTypeSemiContinuous) lo = std::min(lo, 0.0), up = std::max(up, 0.0);
    if (open(lo) || open(up)) return {};
    least += std::min(v * lo, v * up);
    most += std::max(v * lo, v * up);
    whole.weight += std::fabs(v);  // a point may pass the column's bounds by FeasibilityTol
    whole.a.erase(j);
  }
  if (whole.a.size() == c.a.size()) return {};
  return row_fails(m, whole, s, least, most);
}

// Whether target - t reaches zero modulo g (g 0: exactly) within margin.
bool reaches(double target, int64_t t, int64_t g, double margin) {
  return reaches_within(target - static_cast<double>(t), 0.0, g, margin);
}

// A whole-integer row scaled to whole coefficients: its columns with a
// small range (with their values) and the others.
struct WholeRow {
  double target = 0.0, margin = 0.0;
  std::vector<int> small, big;
  std::vector<int64_t> small_coef, big_coef;
  std::vector<std::vector<int64_t>> values;
  std::vector<int64_t> sums;                 // of the small columns, per combination
  std::vector<std::vector<int64_t>> combos;  // the values of each combination
};

// Row c in whole terms, false where it is not taken on.
bool whole_row(const Lowered &m, const Combined &c, const SolveSettings &s, WholeRow &w) {
  const double scale = whole_scale(c);
  if (scale == 0.0) return false;
  w.target = c.rhs * scale;
  w.margin = scale * (10.0 * s.FeasibilityTol * c.weight + 1e-9 * std::fabs(c.rhs));
  double most = std::fabs(w.target);
  std::size_t combinations = 1;
  for (const auto &[j, v] : c.a) {
    const int64_t a = static_cast<int64_t>(std::llround(v * scale));
    std::vector<int64_t> vals = small_range(m, j);
    if (vals.empty()) {
      w.big.push_back(j);
      w.big_coef.push_back(a);
      continue;
    }
    most += std::fabs(v * scale) * kMaxValue;
    combinations *= vals.size();
    if (most > kMaxSum || combinations > kMaxCombinations) return false;
    w.small.push_back(j);
    w.small_coef.push_back(a);
    w.values.push_back(std::move(vals));
  }
  std::vector<std::size_t> at(w.small.size(), 0);
  for (std::size_t n = 0; n < combinations; ++n) {
    int64_t t = 0;
    std::vector<int64_t> combo(w.small.size());
    for (std::size_t k = 0; k < w.small.size(); ++k) t += w.small_coef[k] * (combo[k] = w.values[k][at[k]]);
    w.sums.push_back(t);
    w.combos.push_back(std::move(combo));
    for (std::size_t k = 0; k < w.small.size() && ++at[k] == w.values[k].size(); ++k) at[k] = 0;
  }
  return true;
}

int64_t gcd_without(const WholeRow &w, std::size_t skip) {
  int64_t g = 0;
  for (std::size_t k = 0; k < w.big.size(); ++k)
    if (k != skip) g = std::gcd(g, w.big_coef[k] < 0 ? -w.big_coef[k] : w.big_coef[k]);
  return g;
}

// Narrows `out`'s range of column j to [lo, up] (a range only shrinks).
void narrow_to(const Lowered &m, int j, double lo, double up, std::map<int, std::pair<double, double>> &out) {
  auto [it, fresh] = out.try_emplace(j, m.col_lower()[j], m.col_upper()[j]);
  it->second.first = std::max(it->second.first, lo);
  it->second.second = std::min(it->second.second, up);
}

// The columns with a small range: the least and largest of their values in
// a combination that reaches the side.
void narrow_small(const Lowered &m, const WholeRow &w, std::map<int, std::pair<double, double>> &out) {
  const int64_t g = gcd_without(w, w.big.size());
  std::vector<int64_t> least(w.small.size(), INT64_MAX), largest(w.small.size(), INT64_MIN);
  for (std::size_t n = 0; n < w.sums.size(); ++n)
    if (reaches(w.target, w.sums[n], g, w.margin))
      for (std::size_t k = 0; k < w.small.size(); ++k) {
        least[k] = std::min(least[k], w.combos[n][k]);
        largest[k] = std::max(largest[k], w.combos[n][k]);
      }
  for (std::size_t k = 0; k < w.small.size(); ++k) {
    if (least[k] > largest[k]) return;  // no combination: row_fails says so
    // a semi-integer column's 0 lies outside its range: it stays as it is
    if (m.integrality[w.small[k]] == kHighsVarTypeSemiInteger) continue;
    narrow_to(m, w.small[k], static_cast<double>(least[k]), static_cast<double>(largest[k]), out);
  }
}

// Each other integer column's finite bounds moved in to the nearest value
// at which the row can hold: a x + t = T modulo the gcd g of the remaining
// columns' coefficients (exactly where there are none), t the sum of a
// combination.  A side whose values repeat with a period beyond
// kMaxCombinations stays.
void narrow_big(const Lowered &m, const WholeRow &w, std::map<int, std::pair<double, double>> &out) {
  const double whole_target = std::round(w.target);
  if (std::fabs(w.target - whole_target) > w.margin || w.margin >= 0.5 || std::fabs(whole_target) > kMaxSum) return;
  const int64_t T = static_cast<int64_t>(whole_target);
  for (std::size_t k = 0; k < w.big.size(); ++k) {
    const int j = w.big[k];
    const int64_t a = w.big_coef[k];
    if (m.integrality[j] != kHighsVarTypeInteger || a == 0) continue;
    const double lo = m.col_lower()[j], up = m.col_upper()[j];
    const int64_t g = gcd_without(w, k);
    const int64_t abs_a = a < 0 ? -a : a;
    const int64_t period = g == 0 ? 0 : g / std::gcd(abs_a, g);
    if (g != 0 && period > static_cast<int64_t>(kMaxCombinations)) continue;
    // a x must meet T - t modulo g for some combination's sum t
    const auto mod = [g](int64_t v) { return ((v % g) + g) % g; };
    std::set<int64_t> wanted;
    if (g != 0)
      for (int64_t t : w.sums) wanted.insert(mod(T - t));
    const auto holds = [&](int64_t x) { return wanted.count(mod(a * x)) > 0; };
    if (g == 0) {
      // finitely many values: those of the combinations
      int64_t least = INT64_MAX, largest = INT64_MIN;
      for (int64_t t : w.sums)
        if ((T - t) % a == 0) {
          const int64_t x = (T - t) / a;
          if (x >= lo - 1e-9 && x <= up + 1e-9) least = std::min(least, x), largest = std::max(largest, x);
        }
      if (least <= largest) narrow_to(m, j, static_cast<double>(least), static_cast<double>(largest), out);
      continue;
    }
    if (!open(lo) && std::fabs(lo) < kMaxValue * kMaxValue) {
      const int64_t from = static_cast<int64_t>(std::ceil(lo - 1e-9));
      for (int64_t x = from; x < from + period; ++x)
        if (holds(x)) {
          narrow_to(m, j, static_cast<double>(x), up, out);
          break;
        }
    }
    if (!open(up) && std::fabs(up) < kMaxValue * kMaxValue) {
      const int64_t from = static_cast<int64_t>(std::floor(up + 1e-9));
      for (int64_t x = from; x > from - period; --x)
        if (holds(x)) {
          narrow_to(m, j, lo, static_cast<double>(x), out);
          break;
        }
    }
  }
}

// Whether some integer column has no finite bound on a side, or is held at
// a cap: only then may the search branch without end.
bool open_integer_column(const Lowered &m) {
  for (int j = 0; j < m.num_cols(); ++j)
    if (integral(m.integrality[j]) && (open(m.col_lower()[j]) || open(m.col_upper()[j]))) return true;
  for (const Lowered::Capped &c : m.capped)
    if (integral(m.integrality[c.col])) return true;
  return false;
}

}  // namespace

std::string integer_rows_infeasible(const Lowered &m, const SolveSettings &s) {
  if (!m.has_integers || m.integrality.empty() || m.num_rows() == 0 || m.num_rows() > static_cast<int>(kMaxRows) ||
      m.num_entries() > kMaxEntries || !open_integer_column(m))
    return {};
  std::vector<Combined> rows = equality_rows(m);
  for (const Combined &c : rows)
    if (std::string why = bounded_rest_fails(m, c, s); !why.empty()) return why;
  eliminate_continuous(m, rows);
  for (const Combined &c : rows) {
    bool whole = true;
    for (const auto &[j, v] : c.a) whole = whole && integral(m.integrality[j]);
    if (!whole) continue;
    if (std::string why = row_fails(m, c, s); !why.empty()) return why;
  }
  return {};
}

std::vector<NarrowedColumn> integer_rows_narrowed(const Lowered &m, const SolveSettings &s) {
  if (!m.has_integers || m.integrality.empty() || m.num_rows() == 0 || m.num_rows() > static_cast<int>(kMaxRows) ||
      m.num_entries() > kMaxEntries || !open_integer_column(m))
    return {};
  std::vector<Combined> rows = equality_rows(m);
  eliminate_continuous(m, rows);
  std::map<int, std::pair<double, double>> narrowed;
  for (const Combined &c : rows) {
    bool whole = true;
    for (const auto &[j, v] : c.a) whole = whole && integral(m.integrality[j]);
    WholeRow w;
    if (!whole || !whole_row(m, c, s, w)) continue;
    narrow_small(m, w, narrowed);
    narrow_big(m, w, narrowed);
  }
  std::vector<NarrowedColumn> out;
  for (const auto &[j, b] : narrowed)
    if (b.first <= b.second && (b.first > m.col_lower()[j] || b.second < m.col_upper()[j]))
      out.push_back({j, b.first, b.second});
  return out;
}

}  // namespace vrx
