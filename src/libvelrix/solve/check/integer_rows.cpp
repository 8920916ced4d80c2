// Equality rows that no whole-integer point meets (solve/check/integer_rows.hpp).
#include "solve/check/integer_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/check/exact_rows.hpp"
#include "solve/check/highs_values.hpp"
#include "solve/stop_check.hpp"

namespace vrx {

namespace {

// What the check takes on: beyond these it proves nothing and says so by
// saying nothing.
constexpr std::size_t kMaxRows = 2000, kMaxEntries = 50000, kMaxRowLength = 64;
constexpr int64_t kMaxRange = 64;  // a column with at most this many values is enumerated
constexpr double kMaxValue = 1e3;  // ... and none beyond this in magnitude
// The distinct sums of a row's terms over its columns with a small range,
// the candidates they grow from column by column, and the sums times the
// columns (each sum keeps each column's least and largest value).
constexpr std::size_t kMaxSums = 100000, kMaxCandidates = std::size_t{1} << 20, kMaxCells = std::size_t{1} << 21;
// A bound moves in to the nearest value that can hold where it is among
// this many nearest values.
constexpr int64_t kMaxScan = 4096;
// A lattice's scale holds the margin with at least this many bits; a scaled
// margin beyond kMaxMargin is not taken on.
constexpr int kMarginBits = 40;
constexpr double kMaxMargin = 0x1p100;
// Past this many operations of its own the check proves nothing more.
constexpr std::int64_t kMaxOps = std::int64_t{1} << 25;
// Residues and the margin added stay within 128 bits.
const Int128 kLargestModulus = static_cast<Int128>(1) << 120;

// The check's work: the solve's limits (StopCheck), and its own bound.
struct Work {
  StopCheck &stop;
  std::int64_t until;  // stop.spent() past which the check gives up
  bool ended = false;
  // Charges ops; true where the check must end (stop.stopped() says
  // whether a limit ended it).
  bool operator()(std::int64_t ops) { return ended = ended || stop(ops) || stop.spent() > until; }
};

using highs_values::integral;
using highs_values::open;
using highs_values::semi;

// The columns' own bounds: the cap the lowering puts on a semi-continuous
// or semi-integer column without an upper bound (Lowered::capped) is no
// bound of the problem.
struct Bounds {
  std::vector<double> lower, upper;
};

Bounds own_bounds(const Lowered &m) {
  Bounds b;
  b.lower.assign(m.col_lower(), m.col_lower() + m.num_cols());
  b.upper.assign(m.col_upper(), m.col_upper() + m.num_cols());
  for (const Lowered::Capped &c : m.capped) b.upper[c.col] = std::numeric_limits<double>::infinity();
  return b;
}

// The whole values a column with a small range takes, or none.
std::vector<int64_t> small_range(const Lowered &m, const Bounds &b, int j) {
  const double lo = b.lower[j], up = b.upper[j];
  if (open(lo) || open(up) || up - lo >= static_cast<double>(kMaxRange) || std::max(-lo, up) > kMaxValue) return {};
  std::vector<int64_t> v;
  if (m.integrality[j] == kHighsVarTypeSemiInteger && lo > 0.0) v.push_back(0);
  for (double x = std::ceil(lo); x <= up; x += 1.0) v.push_back(static_cast<int64_t>(x));
  return v;
}

// An exact row over integer columns whose terms must reach the right-hand
// side less a value in [least, least + width] (the continuous terms beside
// them; both 0 where there are none), within the margin.  Its columns with a
// small range are enumerated: each distinct sum of their terms, with the
// least and largest value of each column in the combinations that give it,
// and whether the other columns' terms, which take the multiples of g,
// complete it.
struct Lattice {
  ExactRow row;  // the row, at the lattice's scale
  Int128 least = 0, width = 0, margin = 0, g = 0;
  std::vector<int> small, big;
  std::vector<Int128> small_coef, big_coef;
  std::vector<Int128> big_rest;  // per other column: the gcd of the remaining ones' coefficients
  bool enumerated = false;       // false: every sum reaches and no other column's bound can move
  std::vector<Int128> sums;
  std::vector<int32_t> low, high;  // per sum, per column with a small range
  std::vector<char> holds;         // per sum
  bool any = false;
};

// Whether some multiple of g (g 0: 0 itself) lies in [x, y].
bool multiple_within(Int128 x, Int128 y, Int128 g) {
  if (g == 0) return x <= 0 && 0 <= y;
  return floor_div(y, g) * g >= x;
}

// The distinct sums of the terms of the columns with a small range; false
// beyond the limits or once stopped.  Adding a column's values x to the
// sorted sums gives one sorted list per value (sums + a x): the lists are
// merged, not sorted again.
bool enumerate(Lattice &L, const std::vector<std::vector<int64_t>> &values, Work &work) {
  struct Head {
    Int128 sum;
    uint32_t from, list;  // the sum it grows from, the value added
  };
  const auto later = [](const Head &p, const Head &q) { return p.sum > q.sum; };
  L.sums.assign(1, 0);
  L.low.clear(), L.high.clear();
  std::vector<Int128> sums, shift;
  std::vector<int32_t> low, high;
  std::vector<Head> heap;
  for (std::size_t k = 0; k < L.small.size(); ++k) {
    const std::vector<int64_t> &xs = values[k];
    if (L.sums.size() * xs.size() > kMaxCandidates) return false;
    bool ok = true;
    shift.clear();
    heap.clear();
    for (uint32_t t = 0; t < xs.size(); ++t) {
      shift.push_back(exact_mul(L.small_coef[k], xs[t], ok));
      // the sums are sorted: their least and largest bound every sum made
      exact_add(L.sums.back(), shift[t], ok);
      heap.push_back({exact_add(L.sums.front(), shift[t], ok), 0, t});
    }
    if (!ok) return false;
    std::make_heap(heap.begin(), heap.end(), later);
    sums.clear(), low.clear(), high.clear();
    const std::size_t width = k + 1;
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const Head c = heap.back();
      if (c.from + 1 < L.sums.size()) {
        heap.back() = {L.sums[c.from + 1] + shift[c.list], c.from + 1, c.list};
        std::push_heap(heap.begin(), heap.end(), later);
      } else {
        heap.pop_back();
      }
      if (work(static_cast<std::int64_t>(width) + 8)) return false;
      const int32_t x = static_cast<int32_t>(xs[c.list]);
      const int32_t *from_low = L.low.data() + std::size_t{c.from} * k, *from_high = L.high.data() + std::size_t{c.from} * k;
      if (sums.empty() || sums.back() != c.sum) {
        if (sums.size() >= kMaxSums || (sums.size() + 1) * width > kMaxCells) return false;
        sums.push_back(c.sum);
        low.insert(low.end(), from_low, from_low + k), high.insert(high.end(), from_high, from_high + k);
        low.push_back(x), high.push_back(x);
        continue;
      }
      int32_t *at_low = low.data() + (sums.size() - 1) * width, *at_high = high.data() + (sums.size() - 1) * width;
      for (std::size_t t = 0; t < k; ++t) {
        at_low[t] = std::min(at_low[t], from_low[t]);
        at_high[t] = std::max(at_high[t], from_high[t]);
      }
      at_low[k] = std::min(at_low[k], x);
      at_high[k] = std::max(at_high[k], x);
    }
    L.sums.swap(sums), L.low.swap(low), L.high.swap(high);
  }
  return true;
}

// Whether narrow_big may move a bound of one of the lattice's other columns:
// one alone takes finitely many values; another, with a finite bound, only
// those a x meets modulo a gcd of the remaining ones beyond the margin.
bool bound_may_move(const Lowered &m, const Bounds &b, const Lattice &L) {
  for (std::size_t k = 0; k < L.big.size(); ++k) {
    const int j = L.big[k];
    if (m.integrality[j] != kHighsVarTypeInteger) continue;
    const Int128 g = L.big_rest[k];
    if (g == 0) return true;
    const auto near = [](double v) { return !open(v) && std::fabs(v) < kMaxValue * kMaxValue; };
    if (g <= kLargestModulus && 2 * L.margin + 1 < g && (near(b.lower[j]) || near(b.upper[j]))) return true;
  }
  return false;
}

// Whether every column of the problem's rows that r combines is a whole
// one with a whole coefficient, and the size of their terms stays below
// 2^53: at a whole-integer point their terms are exact, and the answer
// check reads such rows to FeasibilityTol and the doubles' noise of their
// sums only (check_point, solve/check/evidence.hpp).
bool whole_rows(const Lowered &m, const ExactRow &r, double size) {
  if (!(size < kExactWholes)) return false;
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i : r.rows)
    for (int k = m.start[i]; k < m.start[i + 1]; ++k)
      if (!integral(m.integrality[idx[k]]) || val[k] != std::round(val[k])) return false;
  return true;
}

// Row r (integer columns only) as a lattice; false where it is not taken on.
bool lattice(const Lowered &m, const Bounds &b, const ExactRow &r, Int128 least, Int128 width,
             const SolveSettings &s, Work &work, Lattice &L) {
  // A whole-integer point whose rows hold as the answer check reads them
  // (within FeasibilityTol, and the continuous columns' bounds alike, plus
  // 1e-9 of the size of their terms, or the doubles' noise of it where
  // every term is a whole column's) misses r by at most this much.  The
  // size is at least the reach of r; a term of a column with a small range
  // may cancel as much of the others', so it counts twice its largest.
  double size = std::max(r.reach, std::fabs(r.real(r.rhs)));
  std::vector<std::vector<int64_t>> ranges;  // each term's small range, in the row's order
  ranges.reserve(r.a.size());
  for (const auto &[j, a] : r.a)
    if (const std::vector<int64_t> &v = ranges.emplace_back(small_range(m, b, j)); !v.empty())
      size += 2.0 * std::fabs(r.real(a)) * static_cast<double>(std::max(-v.front(), v.back()));
  const double relative = whole_rows(m, r, size) ? kSumNoise : 1e-9;
  const double margin = (1.0 + 1e-9) * (10.0 * s.FeasibilityTol * r.weight + relative * size);
  if (!(margin > 0.0)) return false;
  // the row taken at a scale where the margin is many units, so that its
  // rounding up to a whole number costs nothing
  const int finer = std::max(0, kMarginBits - r.scale - std::ilogb(margin));
  bool ok = true;
  L.row = r;
  if (!rescale(L.row, r.scale + finer)) return false;
  L.least = exact_shift(least, finer, ok), L.width = exact_shift(width, finer, ok);
  const double scaled = std::ldexp(margin, L.row.scale);
  if (!ok || !(scaled < kMaxMargin)) return false;
  L.margin = static_cast<Int128>(std::ceil(scaled));
  std::vector<std::vector<int64_t>> values;
  std::size_t term = 0;  // rescaling keeps the row's columns and their order
  for (const auto &[j, a] : L.row.a) {
    std::vector<int64_t> v = std::move(ranges[term++]);
    if (v.empty()) {
      L.big.push_back(j), L.big_coef.push_back(a);
    } else {
      L.small.push_back(j), L.small_coef.push_back(a);
      values.push_back(std::move(v));
    }
  }
  const std::size_t nb = L.big.size();
  std::vector<Int128> after(nb + 1, 0);
  for (std::size_t k = nb; k-- > 0;) after[k] = exact_gcd(after[k + 1], L.big_coef[k]);
  L.big_rest.resize(nb);
  for (std::size_t k = 0; k < nb; ++k) L.big_rest[k] = exact_gcd(L.g, after[k + 1]), L.g = exact_gcd(L.g, L.big_coef[k]);
  if (work(static_cast<std::int64_t>(L.row.a.size()) * 16)) return false;
  // the other columns' terms lie in [rhs - sum - least - width, rhs - sum - least], within the margin
  const Int128 top = exact_add(exact_sub(L.row.rhs, L.least, ok), L.margin, ok);
  const Int128 span = exact_add(L.width, exact_mul(L.margin, 2, ok), ok);
  if (!ok) return false;
  // Where the other columns' terms reach every value within the span (a
  // decimal coefficient beside another leaves a gcd of the doubles' last
  // bit), every sum reaches: the enumeration would show nothing, unless a
  // bound of one of those columns can move.
  if (L.g != 0 && span >= L.g - 1 && !bound_may_move(m, b, L)) return L.any = true;
  if (!enumerate(L, values, work)) return false;
  L.enumerated = true;
  L.holds.assign(L.sums.size(), 0);
  if (work(static_cast<std::int64_t>(L.sums.size()) * 4)) return false;
  for (std::size_t i = 0; i < L.sums.size(); ++i) {
    const Int128 y = exact_sub(top, L.sums[i], ok);
    L.holds[i] = multiple_within(exact_sub(y, span, ok), y, L.g);
    L.any = L.any || L.holds[i];
  }
  return ok;
}

// Row r's integer columns, brought to a scale that holds the least and
// largest value of its continuous terms exactly; false where a continuous
// column has no finite bound (a semi-continuous column's range taken with
// its 0), where there is none, or where the numbers do not fit.
bool without_continuous(const Lowered &m, const Bounds &b, const ExactRow &r, ExactRow &ints, Int128 &least,
                        Int128 &width) {
  struct Term {
    Int128 low, high;
    int exponent;
  };
  std::vector<Term> terms;
  ints = r;
  ints.a.clear();
  int shift = 0;
  double weight = r.weight, reach = r.reach;
  for (const auto &[j, a] : r.a) {
    if (integral(m.integrality[j])) {
      ints.a.emplace(j, a);
      continue;
    }
    double lo = b.lower[j], up = b.upper[j];
    if (semi(m.integrality[j])) lo = std::min(lo, 0.0), up = std::max(up, 0.0);
    if (open(lo) || open(up)) return false;
    // a lo and a up as integers times one power of two
    Int128 ml = 0, mu = 0;
    int el = 0, eu = 0;
    if (!split_double(lo, ml, el) || !split_double(up, mu, eu)) return false;
    const int e = std::min(ml == 0 ? eu : el, mu == 0 ? el : eu);
    bool ok = true;
    Term t{exact_mul(a, exact_shift(ml, el - e, ok), ok), exact_mul(a, exact_shift(mu, eu - e, ok), ok), e};
    if (!ok) return false;
    if (t.low > t.high) std::swap(t.low, t.high);
    terms.push_back(t);
    shift = std::max(shift, -e);
    // a point may pass the column's bounds by FeasibilityTol, and its term
    // may cancel as much of the others' as it holds
    weight += std::fabs(r.real(a));
    reach += 2.0 * std::fabs(r.real(a)) * std::max(std::fabs(lo), std::fabs(up));
  }
  if (terms.empty() || !rescale(ints, r.scale + shift)) return false;
  ints.weight = weight * (1.0 + 1e-12);
  ints.reach = reach * (1.0 + 1e-12);
  bool ok = true;
  Int128 most = 0;
  least = 0;
  for (const Term &t : terms) {
    least = exact_add(least, exact_shift(t.low, t.exponent + shift, ok), ok);
    most = exact_add(most, exact_shift(t.high, t.exponent + shift, ok), ok);
  }
  width = exact_sub(most, least, ok);
  return ok;
}

// How a lattice that no sum completes fails, for the log.
std::string failure(const Lattice &L) {
  const ExactRow &r = L.row;
  std::string rows;
  for (std::size_t k = 0; k < r.rows.size(); ++k)
    rows += (k == 0 ? "" : k + 1 == r.rows.size() ? " and " : ", ") + std::to_string(r.rows[k]);
  std::string text = r.rows.size() > 1 ? "rows " + rows + " combined leave" : "row " + rows + " leaves";
  char buf[200];
  const bool beside = L.width != 0 || L.least != 0;
  const double least = r.real(L.least), most = r.real(L.least + L.width);
  if (r.a.empty()) {
    if (beside)
      std::snprintf(buf, sizeof buf, " continuous terms between %.6g and %.6g only, and a right-hand side of %.6g",
                    least, most, r.real(r.rhs));
    else
      std::snprintf(buf, sizeof buf, " no column and a right-hand side of %.6g", r.real(r.rhs));
    return text + buf;
  }
  if (beside) {
    std::snprintf(buf, sizeof buf, " integer columns beside continuous terms between %.6g and %.6g", least, most);
    text += buf;
  } else {
    text += " integer columns only";
  }
  if (L.g > 0) {
    std::snprintf(buf, sizeof buf,
                  ", whose terms reach the right-hand side modulo %.17g at no value of the columns with a small range",
                  r.real(L.g));
    return text + buf;
  }
  return text + ", whose terms reach the right-hand side at no value of the columns";
}

// Narrows `out`'s range of column j to [lo, up] (a range only shrinks).
void narrow_to(const Lowered &m, int j, double lo, double up, std::map<int, std::pair<double, double>> &out) {
  auto [it, fresh] = out.try_emplace(j, m.col_lower()[j], m.col_upper()[j]);
  it->second.first = std::max(it->second.first, lo);
  it->second.second = std::min(it->second.second, up);
}

// The columns with a small range: the least and largest of their values in
// a combination that the other columns complete.
void narrow_small(const Lowered &m, const Lattice &L, std::map<int, std::pair<double, double>> &out) {
  if (!L.enumerated) return;  // every value of every column reaches
  const std::size_t width = L.small.size();
  for (std::size_t k = 0; k < width; ++k) {
    // a semi-integer column's 0 lies outside its range: it stays as it is
    if (m.integrality[L.small[k]] == kHighsVarTypeSemiInteger) continue;
    int32_t least = std::numeric_limits<int32_t>::max(), largest = std::numeric_limits<int32_t>::min();
    for (std::size_t i = 0; i < L.sums.size(); ++i)
      if (L.holds[i]) least = std::min(least, L.low[i * width + k]), largest = std::max(largest, L.high[i * width + k]);
    if (least <= largest) narrow_to(m, L.small[k], least, largest, out);
  }
}

// Whether some residue in the sorted `residues` lies within `margin` of c
// modulo g (2 margin < g).
bool near_residue(const std::vector<Int128> &residues, Int128 c, Int128 margin, Int128 g) {
  const auto any_in = [&](Int128 lo, Int128 hi) {
    const auto it = std::lower_bound(residues.begin(), residues.end(), lo);
    return it != residues.end() && *it <= hi;
  };
  const Int128 lo = c - margin, hi = c + margin;  // c in [0, g)
  if (lo < 0) return any_in(0, hi) || any_in(lo + g, g - 1);
  if (hi >= g) return any_in(lo, g - 1) || any_in(0, hi - g);
  return any_in(lo, hi);
}

// Each other integer column's own finite bounds moved in to the nearest
// value at which the whole-integer row r can hold: a x + t = rhs modulo the
// gcd of the remaining columns' coefficients (within the margin; exactly
// the values that some sum t leaves where there are none).  A side with no
// such value among the kMaxScan nearest stays.
// False once the check must end.
bool narrow_big(const Lowered &m, const Bounds &b, const Lattice &L, Work &work,
                std::map<int, std::pair<double, double>> &out) {
  if (!L.enumerated) return true;
  const ExactRow &r = L.row;
  const auto sums = static_cast<std::int64_t>(L.sums.size());
  std::vector<Int128> residues;  // of the sums that reach, modulo residues_of
  Int128 residues_of = 0;
  for (std::size_t k = 0; k < L.big.size(); ++k) {
    const int j = L.big[k];
    if (m.integrality[j] != kHighsVarTypeInteger) continue;
    const double lo = b.lower[j], up = b.upper[j];
    const Int128 g = L.big_rest[k], a = L.big_coef[k];
    bool ok = true;
    if (g == 0) {
      // a x within the margin of rhs - t for some sum t: finitely many values
      Int128 least = 0, largest = 0;
      bool found = false;
      if (work(sums * 8)) return false;
      for (std::size_t i = 0; i < L.sums.size(); ++i) {
        if (!L.holds[i]) continue;
        Int128 p = exact_sub(exact_sub(r.rhs, L.sums[i], ok), L.margin, ok);
        Int128 q = exact_add(exact_sub(r.rhs, L.sums[i], ok), L.margin, ok);
        Int128 d = a;
        if (d < 0) std::swap(p, q), p = exact_sub(0, p, ok), q = exact_sub(0, q, ok), d = -d;
        if (!ok) break;
        Int128 x = p / d + (p % d != 0 && p > 0 ? 1 : 0), y = floor_div(q, d);  // ceil, floor
        if (!open(lo)) x = std::max(x, static_cast<Int128>(std::ceil(lo)));
        if (!open(up)) y = std::min(y, static_cast<Int128>(std::floor(up)));
        if (x > y) continue;
        least = found ? std::min(least, x) : x, largest = found ? std::max(largest, y) : y;
        found = true;
      }
      if (ok && found && static_cast<double>(-least) < kExactWholes && static_cast<double>(largest) < kExactWholes)
        narrow_to(m, j, static_cast<double>(least), static_cast<double>(largest), out);
      continue;
    }
    // the values repeat with this period: past it none holds that has not;
    // a scan cut short at kMaxScan moves the bound only to a value found
    if (g > kLargestModulus) continue;
    const Int128 period = g / exact_gcd(a, g);
    const int64_t scan = period > kMaxScan ? kMaxScan : static_cast<int64_t>(period);
    if (2 * L.margin + 1 >= g) continue;  // every value is within the margin
    if (residues_of != g) {
      if (work(sums * 24)) return false;
      residues.clear();
      for (std::size_t i = 0; i < L.sums.size(); ++i)
        if (L.holds[i]) residues.push_back(floor_mod(exact_sub(r.rhs, L.sums[i], ok), g));
      std::sort(residues.begin(), residues.end());
      residues_of = ok ? g : 0;
    }
    if (work(2 * scan * 16)) return false;
    const auto holds = [&](int64_t x) { return near_residue(residues, floor_mod(exact_mul(a, x, ok), g), L.margin, g); };
    if (!open(lo) && std::fabs(lo) < kMaxValue * kMaxValue) {
      const int64_t from = static_cast<int64_t>(std::ceil(lo));
      for (int64_t x = from; x < from + scan; ++x)
        if (holds(x)) {
          if (ok) narrow_to(m, j, static_cast<double>(x), up, out);
          break;
        }
    }
    if (!open(up) && std::fabs(up) < kMaxValue * kMaxValue) {
      const int64_t from = static_cast<int64_t>(std::floor(up));
      for (int64_t x = from; x > from - scan; --x)
        if (holds(x)) {
          if (ok) narrow_to(m, j, m.col_lower()[j], static_cast<double>(x), out);
          break;
        }
    }
  }
  return true;
}

// Whether some integer column has no finite bound on a side, or is held at
// a cap: only then may the search branch without end.  A side its rows
// bound for HiGHS (Lowered::wide_opened) counts as open: the search branches
// as long over a range of 2^30.
bool open_integer_column(const Lowered &m) {
  if (m.wide_opened) return true;
  for (int j = 0; j < m.num_cols(); ++j)
    if (integral(m.integrality[j]) && (open(m.col_lower()[j]) || open(m.col_upper()[j]))) return true;
  for (const Lowered::Capped &c : m.capped)
    if (integral(m.integrality[c.col])) return true;
  return false;
}

}  // namespace

IntegerRows integer_rows(const Lowered &m, const SolveSettings &s, StopCheck &stop, bool any_bounds) {
  IntegerRows out;
  if (!m.has_integers || m.integrality.empty() || m.num_rows() == 0 || m.num_rows() > static_cast<int>(kMaxRows) ||
      m.num_entries() > kMaxEntries || !(any_bounds || open_integer_column(m)))
    return out;
  Work work{stop, stop.spent() + kMaxOps};
  const auto spend = [&work](std::int64_t ops) { return work(ops); };
  const Bounds b = own_bounds(m);
  std::vector<ExactRow> rows = exact_equality_rows(m, spend);
  // each row whose continuous columns all have finite bounds
  for (const ExactRow &r : rows) {
    ExactRow ints;
    Int128 least = 0, width = 0;
    Lattice L;
    if (work.ended) return out;
    if (without_continuous(m, b, r, ints, least, width) && lattice(m, b, ints, least, width, s, work, L) && !L.any) {
      out.infeasible = failure(L);
      return out;
    }
  }
  // the rows combined, their continuous columns relaxed
  eliminate_continuous(m, rows, kMaxRowLength, spend);
  std::map<int, std::pair<double, double>> narrowed;
  std::vector<ExactRow> whole_rows;
  for (ExactRow &r : rows) {
    if (work.ended) break;
    bool whole = true;
    for (const auto &[j, v] : r.a) whole = whole && integral(m.integrality[j]);
    Lattice L;
    if (!whole || !lattice(m, b, r, 0, 0, s, work, L)) continue;
    if (!L.any) {
      out.infeasible = failure(L);
      return out;
    }
    narrow_small(m, L, narrowed);
    if (!narrow_big(m, b, L, work, narrowed)) break;
    whole_rows.push_back(std::move(r));
  }
  // the rows over whole columns combined with one another: a common
  // divisor that no row shows alone
  if (whole_rows.size() > 1 && !work.ended)
    for (const ExactRow &r : eliminate_integers(std::move(whole_rows), kMaxRowLength, spend)) {
      if (work.ended) break;
      Lattice L;
      if (lattice(m, b, r, 0, 0, s, work, L) && !L.any) {
        out.infeasible = failure(L);
        return out;
      }
    }
  if (stop.stopped()) return out;
  // a side beyond HiGHS's integers stays as it was: such a bound stalls the
  // search's root, and one that far out keeps no dive short anyway
  for (const auto &[j, range] : narrowed) {
    const double lo = beyond_highs_integers(range.first) ? m.col_lower()[j] : range.first;
    const double up = beyond_highs_integers(range.second) ? m.col_upper()[j] : range.second;
    if (lo <= up && (lo > m.col_lower()[j] || up < m.col_upper()[j])) out.narrowed.push_back({j, lo, up});
  }
  return out;
}

void narrow_integer_rows(const IntegerRows &rows, const SolveSettings &s, const LogFn &log, HighsRun &run) {
  const std::vector<NarrowedColumn> &narrowed = rows.narrowed;
  if (narrowed.empty()) return;
  std::vector<int> cols;
  std::vector<double> lo, up;
  for (const NarrowedColumn &c : narrowed) cols.push_back(c.col), lo.push_back(c.lower), up.push_back(c.upper);
  run.set_col_bounds(cols, lo, up);
  if (log && s.OutputFlag)
    log("Equality rows: " + std::to_string(narrowed.size()) +
        " column(s) narrowed to the values at which the equality rows can hold\n");
}

}  // namespace vrx
