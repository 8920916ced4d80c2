// Integer columns kept within HiGHS's 32-bit integers (solve/lower/wide_integers.hpp).
#include "solve/lower/wide_integers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/highs/highs_run.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// HiGHS takes bounds from 1e20 on as infinite.
constexpr double kOpen = 1e20;
// A part's bounds stay within +-2^29: HiGHS's walk adds 1023 to the
// difference of a column's bounds, which then stays far inside 2^31.
constexpr double kPartReach = 0x1p29;
constexpr int kMostWeightBits = 29;
// A part's bound on the side of a column the rows do not leave open, where
// they leave the other open.
constexpr double kOpenSideReach = 0x1p20;
// HiGHS refuses matrix entries of kHighsLargestEntry (highs_run.hpp) and
// takes costs from 1e20 on as infinite.
constexpr double kLargestEntry = kHighsLargestEntry;
constexpr double kLargestCost = 1e20;
// A column's objective terms from which the outer approximation's MIP
// masters on it are not to be trusted to HiGHS.
constexpr double kLargestObjective = 1e18;
// Rounds of the rows' bounds on their columns (a bound one row gives may
// give another row a bound on a further column).
constexpr int kPasses = 4;
// What a row's activity may be off by, besides FeasibilityTol: the answer
// check's own reading of a row (a billionth of its size) covers the
// rounding of these sums too.
constexpr double kRelative = 1e-9;

double open_to_inf(double v) { return v <= -kOpen ? -kInf : v >= kOpen ? kInf : v; }

bool beyond(double v) { return std::isfinite(v) && beyond_highs_integers(v); }

// The ranges the rows allow each column, to within their tolerance: the
// declared bounds (a semi-continuous column's with 0, a capped column open
// above), tightened by each row's bound on each of its columns given the
// others' ranges.  `far` marks the integer columns that some row bounds
// beyond HiGHS's integers, within their declared bounds.
struct Ranges {
  std::vector<double> lo, hi;
  std::vector<char> far;
};

class Propagation {
 public:
  Propagation(const Lowered &m, double tol) : m_(m), tol_(tol) {
    const int n = m.num_cols();
    r_.lo.resize(n);
    r_.hi.resize(n);
    r_.far.assign(n, 0);
    for (int j = 0; j < n; ++j) {
      r_.lo[j] = open_to_inf(m.col_lower()[j]);
      r_.hi[j] = open_to_inf(m.col_upper()[j]);
      const int t = m.integrality[j];
      if (t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger)
        r_.lo[j] = std::min(r_.lo[j], 0.0), r_.hi[j] = std::max(r_.hi[j], 0.0);
    }
    for (const Lowered::Capped &c : m.capped) r_.hi[c.col] = kInf;
    declared_lo_ = r_.lo;
    declared_hi_ = r_.hi;
  }

  Ranges run() {
    for (int pass = 0; pass < kPasses; ++pass) {
      bool changed = false;
      for (int i = 0; i < m_.num_rows(); ++i) changed = row(i) || changed;
      if (!changed) break;
    }
    return std::move(r_);
  }

 private:
  const Lowered &m_;
  double tol_;
  Ranges r_;
  std::vector<double> declared_lo_, declared_hi_;
  std::vector<double> least_, most_;  // a row's terms at their least and most
  struct Change {
    int col;
    bool upper;
    double bound;
  };
  std::vector<Change> changes_;

  // The bound a x <= side - rest (from_upper_side) or a x >= side - rest
  // puts on x, widened by what the row may be off by (size: the sum of its
  // terms' sizes), as a change to make once the row is read.
  void bound_by(int j, double a, double side, double rest, bool from_upper_side, double size) {
    const double b = (side - rest) / a;
    if (!std::isfinite(b)) return;
    const bool upper = from_upper_side == (a > 0.0);  // the side of x the row bounds
    const double margin = (tol_ + kRelative * size) / std::fabs(a) + kRelative * std::fabs(b) + 1.0;
    const bool integer = m_.integrality[j] == kHighsVarTypeInteger;
    // a bound beyond reach that HiGHS's propagation may take from this row
    if (integer && std::fabs(b) >= kHighsIntegerReach && (upper ? b < declared_hi_[j] : b > declared_lo_[j]))
      r_.far[j] = 1;
    double nb = upper ? b + margin : b - margin;
    if (integer) nb = upper ? std::floor(nb) : std::ceil(nb);
    changes_.push_back({j, upper, nb});
  }

  bool row(int i) {
    const int *idx = m_.row_index();
    const double *val = m_.row_value();
    const int from = m_.start[i], to = m_.start[i + 1];
    const double rlo = open_to_inf(m_.row_lower()[i]), rup = open_to_inf(m_.row_upper()[i]);
    if (std::isinf(rlo) && std::isinf(rup)) return false;
    least_.assign(static_cast<std::size_t>(to - from), 0.0);
    most_.assign(least_.size(), 0.0);
    double least = 0.0, most = 0.0, size = std::max(std::isinf(rlo) ? 0.0 : std::fabs(rlo),
                                                     std::isinf(rup) ? 0.0 : std::fabs(rup));
    int least_open = 0, most_open = 0;
    for (int k = from; k < to; ++k) {
      const int j = idx[k];
      const double a = val[k];
      if (a == 0.0) continue;
      const double lo = r_.lo[j], hi = r_.hi[j];
      double &tl = least_[k - from], &tm = most_[k - from];
      tl = a > 0.0 ? a * lo : a * hi;
      tm = a > 0.0 ? a * hi : a * lo;
      if (std::isinf(tl)) ++least_open; else least += tl;
      if (std::isinf(tm)) ++most_open; else most += tm;
      for (double t : {tl, tm})
        if (std::isfinite(t)) size = std::max(size, std::fabs(t));
    }
    // the sum of the row's terms' sizes, as the margin's scale
    double total = size;
    for (std::size_t k = 0; k < least_.size(); ++k)
      total += std::max(std::isfinite(least_[k]) ? std::fabs(least_[k]) : 0.0,
                        std::isfinite(most_[k]) ? std::fabs(most_[k]) : 0.0);
    changes_.clear();
    for (int k = from; k < to; ++k) {
      const double a = val[k];
      if (a == 0.0) continue;
      const double tl = least_[k - from], tm = most_[k - from];
      // a x <= rup - (the rest at its least)
      if (!std::isinf(rup) && least_open - (std::isinf(tl) ? 1 : 0) == 0)
        bound_by(idx[k], a, rup, std::isinf(tl) ? least : least - tl, true, total);
      // a x >= rlo - (the rest at its most)
      if (!std::isinf(rlo) && most_open - (std::isinf(tm) ? 1 : 0) == 0)
        bound_by(idx[k], a, rlo, std::isinf(tm) ? most : most - tm, false, total);
    }
    bool changed = false;
    for (const Change &c : changes_) {
      double &now = c.upper ? r_.hi[c.col] : r_.lo[c.col];
      const double step = std::max(1.0, kRelative * std::fabs(now));
      if (c.upper ? c.bound < now - step || (std::isinf(now) && std::isfinite(c.bound))
                  : c.bound > now + step || (std::isinf(now) && std::isfinite(c.bound))) {
        now = c.bound;
        changed = true;
      }
    }
    return changed;
  }
};

// Column j held within [lo, up], the range its rows allow it.
void bound_by_rows(Lowered &m, int j, double lo, double up) {
  m.own_columns();
  if ((std::isinf(open_to_inf(m.lower[j])) && std::isfinite(lo)) || (std::isinf(open_to_inf(m.upper[j])) && std::isfinite(up)))
    m.wide_opened = true;
  m.lower[j] = std::max(m.lower[j], lo);
  m.upper[j] = std::min(m.upper[j], up);
  ++m.wide_bounded;
}

// The least power of two (exponent) that brings the finite ones of lo and
// up within reach once divided by it and rounded down; -1 where none up to
// 2^kMostWeightBits does.
int weight_bits(double lo, double up, double reach = kPartReach) {
  for (int k = 1; k <= kMostWeightBits; ++k) {
    const double w = std::ldexp(1.0, k);
    const bool lo_in = std::isinf(lo) || std::fabs(std::floor(lo / w)) < reach;
    const bool up_in = std::isinf(up) || std::fabs(std::floor(up / w)) < reach;
    if (lo_in && up_in) return k;
  }
  return -1;
}

// Each column's reach in its rows through columns beyond HiGHS's integers:
// the largest |x_j| the terms of such columns in one row (their finite
// sizes over the ranges r) can give it, sum |a_k x_k| / |a_j|.  HiGHS's
// propagation, cuts and objective bound give a column on a side its rows
// leave open such bounds (x3 <= 0 beside 1e8 x2 with x2 in [-2^31, 0] got
// one near -3.6e16): beyond HiGHS's walk (kHighsIntegerWalk), such a bound
// stalls its root, where no option or limit reaches.
std::vector<double> row_reach(const Lowered &m, const Ranges &r) {
  std::vector<double> reach(m.num_cols(), 0.0);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  const auto wide_term = [&](int k) {
    const int j = idx[k];
    const double lo = std::isfinite(r.lo[j]) ? std::fabs(r.lo[j]) : 0.0;
    const double up = std::isfinite(r.hi[j]) ? std::fabs(r.hi[j]) : 0.0;
    const double size = std::max(lo, up);
    return beyond_highs_integers(size) ? std::fabs(val[k]) * size : 0.0;
  };
  for (int i = 0; i < m.num_rows(); ++i) {
    double total = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) total += wide_term(k);
    if (total == 0.0) continue;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const double a = std::fabs(val[k]);
      if (a > 0.0) reach[idx[k]] = std::max(reach[idx[k]], (total - wide_term(k)) / a);
    }
  }
  return reach;
}

// The least weight (exponent) whose high part holds a column's values out
// to `reach` within kPartReach: HiGHS's bounds on an open side stay within
// its walk (kMostWeightBits at most).
int reach_bits(double reach) {
  for (int k = 1; k < kMostWeightBits; ++k)
    if (reach / std::ldexp(1.0, k) < kPartReach) return k;
  return kMostWeightBits;
}

// Whether a finite bound lies where no two parts within kPartReach hold it
// (2^58 and beyond).
bool beyond_parts(double v) { return std::isfinite(v) && weight_bits(v, v) < 0; }

// The parts' ranges of a column in [lo, up] (its declared bounds dlo,
// dup) written as weight * high + low with low in [shift, shift + w - 1],
// and which of the user's bounds the parts overshoot, to be held by a row
// (one the rows imply holds without).  HiGHS holds such a row to its
// tolerances times the weight: from half a unit on (`slack`), the low part
// starts at the remainder of a bound that needs one, and the parts meet
// that bound exactly (where both would need a row, the one the column's
// cost drives it to).  Below, the low part starts at 0: its bound rows
// hold to the unit, and HiGHS's search has been seen to end otherwise on
// such parts (a model of chains called infeasible, a master's root
// stalled).
struct PartRanges {
  double hlo, hhi, shift;
  bool hold_lo = false, hold_up = false;
  PartRanges(double lo, double up, double w, double s)
      : hlo(std::isinf(lo) ? -kInf : std::floor((lo - s) / w)),
        hhi(std::isinf(up) ? kInf : std::floor((up - s) / w)),
        shift(s) {}
  void holds(double lo, double up, double dlo, double dup, double w) {
    hold_lo = lo == dlo && w * hlo + shift < lo;
    hold_up = up == dup && w * hhi + shift + (w - 1.0) > up;
  }
};

// A remainder of v by w in [0, w); 0 where v is no exact whole number.
double remainder_of(double v, double w) {
  return std::fabs(v) < kExactWholes ? v - w * std::floor(v / w) : 0.0;
}

PartRanges exact_part_ranges(double lo, double up, double dlo, double dup, double w, double cost, double slack) {
  // the fewest rows, then none on the side the cost drives the column to
  const auto rank = [&](PartRanges &pr) {
    pr.holds(lo, up, dlo, dup, w);
    return 2 * (pr.hold_lo + pr.hold_up) + ((cost > 0.0 && pr.hold_lo) || (cost < 0.0 && pr.hold_up));
  };
  PartRanges best(lo, up, w, 0.0);
  int best_rank = rank(best);
  if (best_rank == 0 || w * slack < 0.5) return best;
  for (const double s : {std::isinf(lo) ? 0.0 : remainder_of(std::ceil(lo), w),
                         std::isinf(up) ? 0.0 : remainder_of(std::floor(up) + 1.0, w)}) {
    PartRanges pr(lo, up, w, s);
    const int r = rank(pr);
    if (r < best_rank) best = pr, best_rank = r;
  }
  return best;
}

// Each column's largest |coefficient| in the rows.
std::vector<double> largest_coefficients(const Lowered &m) {
  std::vector<double> most(m.num_cols(), 0.0);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (std::size_t k = 0; k < m.num_entries(); ++k) most[idx[k]] = std::max(most[idx[k]], std::fabs(val[k]));
  return most;
}

// The rows with each column written as parts replaced by its parts.
void substitute_rows(Lowered &m, const std::vector<int> &split_at) {
  m.own_entries();
  std::vector<int> start{0}, index;
  std::vector<double> value;
  index.reserve(m.index.size() + m.wide.size());
  value.reserve(index.capacity());
  start.reserve(m.start.size());
  for (int i = 0; i < m.num_rows(); ++i) {
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const int j = m.index[k];
      if (const int s = split_at[j]; s >= 0) {
        const Lowered::WideSplit &w = m.wide[s];
        index.push_back(w.high), value.push_back(m.value[k] * w.weight);
        index.push_back(w.low), value.push_back(m.value[k]);
      } else {
        index.push_back(j), value.push_back(m.value[k]);
      }
    }
    start.push_back(static_cast<int>(index.size()));
  }
  m.start = std::move(start);
  m.index = std::move(index);
  m.value = std::move(value);
}

// The column's own objective terms, 0.5 hjj x^2 + c x, at their least
// over [lo, up], in size (infinite where that is open).
double least_own_terms(double hjj, double c, double lo, double up) {
  const double x = hjj > 0.0 ? std::clamp(-c / hjj, lo, up) : c > 0.0 ? lo : c < 0.0 ? up : 0.0;
  return std::fabs(0.5 * hjj * x * x + c * x);
}

// The Hessian's diagonal entry of column j (0 without one).
double hessian_diagonal(const Lowered &m, int j) {
  if (j + 1 >= static_cast<int>(m.qstart.size())) return 0.0;
  double d = 0.0;
  for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k)
    if (m.qindex[k] == j) d += m.qvalue[k];
  return d;
}

// Each column's largest |entry| in the Hessian (0 without one).
std::vector<double> largest_hessian_entries(const Lowered &m) {
  std::vector<double> most(m.num_cols(), 0.0);
  for (int j = 0; j + 1 < static_cast<int>(m.qstart.size()); ++j)
    for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k) {
      const double a = std::fabs(m.qvalue[k]);
      most[j] = std::max(most[j], a);
      most[m.qindex[k]] = std::max(most[m.qindex[k]], a);
    }
  return most;
}

// The Hessian with each column written as parts replaced by its parts:
// H' = T'HT for x = T z, where the column's row of T holds weight at its
// high part and 1 at its low one.  A definite block stays definite on the
// columns it had (H'd = 0 asks Td = 0 on it), and its parts follow the
// column there: low's range is bounded, so Td = 0 holds their directions
// at 0 too.
void substitute_hessian(Lowered &m, const std::vector<int> &split_at) {
  const int n = m.num_cols();
  std::map<std::pair<int, int>, double> h;  // (column, row), row >= column
  const auto spread = [&](int i, int j, double v) {
    const auto terms = [&](int c, int *col, double *a) {
      if (const int s = split_at[c]; s >= 0) {
        col[0] = m.wide[s].high, a[0] = m.wide[s].weight, col[1] = m.wide[s].low, a[1] = 1.0;
        return 2;
      }
      col[0] = c, a[0] = 1.0;
      return 1;
    };
    int ci[2], cj[2];
    double ai[2], aj[2];
    const int ni = terms(i, ci, ai), nj = terms(j, cj, aj);
    for (int p = 0; p < ni; ++p)
      for (int q = 0; q < nj; ++q) h[{std::min(ci[p], cj[q]), std::max(ci[p], cj[q])}] += ai[p] * aj[q] * v;
  };
  for (int j = 0; j + 1 < static_cast<int>(m.qstart.size()); ++j)
    for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k) {
      const int i = m.qindex[k];
      spread(i, j, m.qvalue[k]);
      if (i != j) spread(j, i, m.qvalue[k]);
    }
  m.qstart.assign(static_cast<std::size_t>(n) + 1, 0);
  m.qindex.clear();
  m.qvalue.clear();
  // the off-diagonal sums hold both of the pair's halves: the lower
  // triangle keeps one of them
  for (const auto &[at, v] : h) ++m.qstart[at.first + 1];
  for (int j = 0; j < n; ++j) m.qstart[j + 1] += m.qstart[j];
  for (const auto &[at, v] : h) {  // by column, then row: in order
    m.qindex.push_back(at.second);
    m.qvalue.push_back(at.first == at.second ? v : 0.5 * v);
  }
  if (!m.qdefinite.empty()) {
    m.qdefinite.resize(static_cast<std::size_t>(n), 0);
    for (const Lowered::WideSplit &w : m.wide)
      if (split_at[w.col] >= 0) {
        m.qdefinite[w.high] = m.qdefinite[w.low] = m.qdefinite[w.col];
        m.qdefinite[w.col] = 0;
      }
  }
}

}  // namespace

void wide_parts_of(const Lowered::WideSplit &w, double v, double &high, double &low) {
  const double r = std::round(v);
  high = std::floor((r - w.shift) / w.weight);
  low = r - w.weight * high;
  // beyond 2^53 the difference above may round across a multiple
  if (low < w.shift) high -= 1.0, low += w.weight;
  if (low > w.shift + (w.weight - 1.0)) high += 1.0, low -= w.weight;
}

EngineError split_wide_integers(const SolveProblem &p, const SolveSettings &s, Lowered &m) {
  const int n = m.num_cols();
  if (!m.has_integers || static_cast<int>(m.integrality.size()) < n) return {};
  // the outer approximation's cuts on quadratic rows are built on the
  // columns themselves: there every column written as parts is linked
  const bool quadratic_rows = !p.qrows.empty();
  // only a MIP with an integer column beyond reach or open on a side has
  // anything to do here
  bool any = false;
  for (int j = 0; j < n && !any; ++j)
    if (m.integrality[j] == kHighsVarTypeInteger) {
      const double lo = m.col_lower()[j], up = m.col_upper()[j];
      any = beyond_highs_integers(lo) || beyond_highs_integers(up);
    }
  if (!any) return {};
  const Ranges r = Propagation(m, s.FeasibilityTol).run();
  const std::vector<double> reach = row_reach(m, r);
  std::vector<char> capped(n, 0);
  for (const Lowered::Capped &c : m.capped) capped[c.col] = 1;
  std::vector<double> most, most_q;  // the columns' largest coefficients and Hessian entries, once needed
  std::vector<char> raised(n, 0);  // the columns the Hessian's raise reads (psd_raise) stay on the column
  for (int j : m.qshift_cols)
    if (j < n) raised[j] = 1;
  std::vector<int> split_at(n, -1);
  const double slack = std::max(s.FeasibilityTol, s.IntFeasTol);  // what HiGHS's run allows a part
  struct BoundRow {
    double lo, up;
    int high, low;
    double weight;
  };
  std::vector<BoundRow> bound_rows;
  for (int j = 0; j < n; ++j) {
    if (m.integrality[j] != kHighsVarTypeInteger || capped[j]) continue;
    const double dlo = open_to_inf(m.col_lower()[j]), dup = open_to_inf(m.col_upper()[j]);
    double lo = r.lo[j], up = r.hi[j];
    // open on a side where a row may give it a bound HiGHS does not walk
    const bool open_far = (std::isinf(lo) || std::isinf(up)) && reach[j] >= kHighsIntegerWalk;
    if (!beyond(dlo) && !beyond(dup) && !r.far[j] && !open_far) continue;
    if (lo > up) continue;  // no point: HiGHS finds that out
    if (!beyond(lo) && !beyond(up) && !open_far) {
      // the rows bound it within reach
      if (lo > dlo || up < dup) bound_by_rows(m, j, lo, up);
      continue;
    }
    if (most.empty()) most = largest_coefficients(m), most_q = largest_hessian_entries(m);
    // a column of the outer approximation's (one with an entry in the
    // Hessian, or any in a problem with quadratic rows) stays as it is
    // where a side is open (the box the outer approximation puts on an
    // unbounded master would reach past the parts' ranges; a semi-integer
    // column's range, held by a binary, is written as parts like any other:
    // the answer's semi-domain check reads the column itself), and
    // one with an entry in the Hessian where its own terms in the
    // objective stay at 1e18 or more (the masters' cuts on it then pass
    // what HiGHS's MIP search resolves, their sides near its infinity)
    if ((most_q[j] > 0.0 || quadratic_rows) && (std::isinf(lo) || std::isinf(up)))
      continue;
    if (most_q[j] > 0.0 && !(least_own_terms(hessian_diagonal(m, j), m.cost_of(j), lo, up) < kLargestObjective))
      continue;
    // a side only the rows bound at 2^58 or beyond is taken as open; a
    // bound of the user's there is refused
    if (std::isinf(dlo) && beyond_parts(lo)) lo = -kInf;
    if (std::isinf(dup) && beyond_parts(up)) up = kInf;
    const int least = weight_bits(lo, up);
    if (least < 0) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "integer column %d has a bound of %.17g, at 2^58 or beyond", j,
                    beyond_parts(dlo) ? dlo : dup);
      return {VRX_ERROR_NOT_SUPPORTED,
              std::string(buf) + ": neither its rows nor two whole parts within HiGHS's 32-bit integers hold it"};
    }
    // on a side the rows leave open, HiGHS may still bound the column (by
    // its propagation after its reduced-cost fixing bounded another column,
    // by its cuts): a high part of weight 4 got a bound 2^31 past its other
    // one there.  The weight then brings the other side within 2^20, so that
    // high stays within reach for values out to 2^31 weights.
    const bool open_side = std::isinf(lo) || std::isinf(up);
    const int near = open_side ? weight_bits(lo, up, kOpenSideReach) : -1;
    // and far enough that a bound its rows may give it there stays within
    // high's reach
    const int bits = !open_side ? least : near < 0 ? kMostWeightBits : std::max(near, reach_bits(reach[j]));
    const double w = std::ldexp(1.0, bits);
    // parts in the column's place would need entries (or a cost) beyond
    // what HiGHS takes, or terms in quadratic rows or in the Hessian's
    // raise: the column keeps its rows and cost, and a row ties it to the
    // parts
    const bool linked = quadratic_rows || raised[j] || !(most[j] * w < kLargestEntry) ||
                        !(most_q[j] * w * w < kLargestEntry) || !(std::fabs(m.cost_of(j)) * w < kLargestCost);
    const PartRanges pr =
        linked ? PartRanges(lo, up, w, 0.0) : exact_part_ranges(lo, up, dlo, dup, w, m.cost_of(j), slack);
    const int high = m.add_col(0.0, pr.hlo, pr.hhi, true);
    const int low = m.add_col(0.0, pr.shift, pr.shift + (w - 1.0), true);
    m.integrality[j] = kHighsVarTypeContinuous;
    m.wide.push_back({j, high, low, w, linked, pr.shift});
    m.wide_open_parts = m.wide_open_parts || open_side;
    if (linked) continue;  // its own bounds stay on it
    split_at[j] = static_cast<int>(m.wide.size()) - 1;
    if (pr.hold_lo || pr.hold_up)
      bound_rows.push_back({pr.hold_lo ? lo : -kInf, pr.hold_up ? up : kInf, high, low, w});
  }
  if (m.wide.empty()) return {};
  // Beside parts, an integer column open on a side whose rows hold its
  // range 2^30 or more wide gets those bounds: with the parts kept apart
  // (HiGHS's parallel columns rule off), HiGHS's root stalled on such a
  // column in [-863725241, open) that its rows held below 1000000064, and
  // did not with that bound given.
  for (int j = 0; j < n; ++j) {
    if (m.integrality[j] != kHighsVarTypeInteger || capped[j] || split_at[j] >= 0) continue;
    const double dlo = open_to_inf(m.col_lower()[j]), dup = open_to_inf(m.col_upper()[j]);
    const double lo = r.lo[j], up = r.hi[j];
    if ((std::isfinite(dlo) && std::isfinite(dup)) || !std::isfinite(lo) || !std::isfinite(up) || beyond(lo) ||
        beyond(up) || lo > up || up - lo < kHighsIntegerReach)
      continue;
    bound_by_rows(m, j, lo, up);
  }
  split_at.resize(m.num_cols(), -1);
  substitute_rows(m, split_at);
  if (m.is_qp()) substitute_hessian(m, split_at);
  for (const BoundRow &b : bound_rows) m.add_row(b.lo, b.up, {b.high, b.low}, {b.weight, 1.0});
  for (const Lowered::WideSplit &w : m.wide)
    if (w.linked) m.add_row(0.0, 0.0, {w.col, w.high, w.low}, {1.0, -w.weight, -1.0});
  move_wide_costs(m);
  // the parts' start values, from the column's own
  const std::vector<double> &given = p.start.empty() ? p.hint : p.start;
  if (given.size() < static_cast<std::size_t>(m.orig_cols)) return {};
  m.helper_start.resize(static_cast<std::size_t>(m.num_cols() - m.orig_cols), kUndefined);
  for (const Lowered::WideSplit &w : m.wide) {
    if (w.col >= m.orig_cols || is_undefined(given[w.col])) continue;
    double high = 0.0, low = 0.0;
    wide_parts_of(w, given[w.col], high, low);
    m.helper_start[w.high - m.orig_cols] = high;
    m.helper_start[w.low - m.orig_cols] = low;
  }
  return {};
}

void fill_wide_columns(const Lowered &m, double *x) {
  for (const Lowered::WideSplit &w : m.wide) {
    const bool whole = m.has_integers && (m.integrality.size() <= static_cast<std::size_t>(w.high) ||
                                          m.integrality[w.high] != kHighsVarTypeContinuous);
    x[w.col] = whole ? w.weight * std::round(x[w.high]) + std::round(x[w.low]) : w.weight * x[w.high] + x[w.low];
  }
}

void expand_wide_terms(const std::vector<Lowered::WideSplit> &wide, std::vector<int> &idx, std::vector<double> &val) {
  if (wide.empty()) return;
  const std::size_t n = std::min(idx.size(), val.size());
  for (std::size_t k = 0; k < n; ++k)
    for (const Lowered::WideSplit &w : wide)
      if (idx[k] == w.col && !w.linked) {
        idx.push_back(w.low), val.push_back(val[k]);
        idx[k] = w.high, val[k] *= w.weight;
        break;
      }
}

void move_wide_costs(Lowered &m) {
  for (const Lowered::WideSplit &w : m.wide) {
    if (w.linked) continue;  // its cost stays on it
    const double c = m.cost[w.col];
    m.cost[w.high] = w.weight * c;
    m.cost[w.low] = c;
    m.cost[w.col] = 0.0;
  }
}

}  // namespace vrx
