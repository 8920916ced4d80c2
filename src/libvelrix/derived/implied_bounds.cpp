#include "derived/implied_bounds.hpp"

#include <algorithm>
#include <cmath>

namespace vrx::derived {

namespace {

constexpr double kInf = files::kFileInf;
constexpr int kPasses = 20;

bool finite(double v) { return v > -kInf && v < kInf; }

// The terms of a row with repeated columns summed and zeros dropped.
std::vector<files::LinTerm> merged(const std::vector<files::LinTerm> &t) {
  std::vector<files::LinTerm> out(t);
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.idx < b.idx; });
  size_t w = 0;
  for (size_t k = 0; k < out.size(); ++k) {
    if (w > 0 && out[w - 1].idx == out[k].idx) out[w - 1].val += out[k].val;
    else out[w++] = out[k];
  }
  out.resize(w);
  out.erase(std::remove_if(out.begin(), out.end(), [](const auto &x) { return x.val == 0.0; }),
            out.end());
  return out;
}

// Sum of the finite parts of one side of the activity and the number of
// terms whose part is infinite.
struct Side {
  double sum = 0.0;
  int inf = 0;
};

double part(const files::LinTerm &t, const Ranges &r, bool least) {
  const bool use_lo = (t.val > 0.0) == least;
  const double b = use_lo ? r.lo[t.idx] : r.hi[t.idx];
  return finite(b) ? t.val * b : (use_lo == (t.val > 0.0) ? -kInf : kInf);
}

Side side(const std::vector<files::LinTerm> &terms, const Ranges &r, bool least) {
  Side s;
  for (const auto &t : terms) {
    const double p = part(t, r, least);
    if (finite(p)) s.sum += p;
    else ++s.inf;
  }
  return s;
}

// The rest of a side once term t is taken out; infinite when another term
// is unbounded.
double rest(const Side &s, const files::LinTerm &t, const Ranges &r, bool least) {
  const double p = part(t, r, least);
  if (finite(p)) return s.inf > 0 ? (least ? -kInf : kInf) : s.sum - p;
  return s.inf > 1 ? (least ? -kInf : kInf) : s.sum;
}

// Tightens r by one row with sides [L, U]; true when a bound moved.
bool propagate(const std::vector<files::LinTerm> &terms, double L, double U, Ranges &r) {
  bool moved = false;
  const Side least = side(terms, r, true), most = side(terms, r, false);
  for (const auto &t : terms) {
    const double a = t.val;
    double &lo = r.lo[t.idx], &hi = r.hi[t.idx];
    auto tighten_hi = [&](double v) {
      v = loosen_up(v);
      if (finite(v) && v < hi - 1e-9 * std::max(1.0, std::fabs(hi))) hi = v, moved = true;
    };
    auto tighten_lo = [&](double v) {
      v = loosen_down(v);
      if (finite(v) && v > lo + 1e-9 * std::max(1.0, std::fabs(lo))) lo = v, moved = true;
    };
    if (finite(U)) {  // a x <= U - (least of the rest)
      const double others = rest(least, t, r, true);
      if (finite(others)) a > 0.0 ? tighten_hi((U - others) / a) : tighten_lo((U - others) / a);
    }
    if (finite(L)) {  // a x >= L - (most of the rest)
      const double others = rest(most, t, r, false);
      if (finite(others)) a > 0.0 ? tighten_lo((L - others) / a) : tighten_hi((L - others) / a);
    }
  }
  return moved;
}

}  // namespace

double loosen_up(double v) {
  return finite(v) ? v + 1e-9 * std::max(1.0, std::fabs(v)) : v;
}

double loosen_down(double v) {
  return finite(v) ? v - 1e-9 * std::max(1.0, std::fabs(v)) : v;
}

Ranges implied_ranges(const files::ModelData &d, const std::vector<char> &use_row) {
  Ranges r{d.lb, d.ub};
  for (int j = 0; j < d.ncols(); ++j)
    if (d.vtype[j] == 'S' || d.vtype[j] == 'N')
      r.lo[j] = std::min(0.0, r.lo[j]), r.hi[j] = std::max(0.0, r.hi[j]);
  std::vector<std::vector<files::LinTerm>> rows;
  std::vector<std::pair<double, double>> sides;
  for (size_t i = 0; i < d.rows.size(); ++i) {
    if (!use_row[i]) continue;
    const files::DRow &row = d.rows[i];
    rows.push_back(merged(row.terms));
    const double L = row.sense == '>' || row.sense == '=' ? row.rhs : row.lo;
    const double U = row.sense == '<' || row.sense == '=' ? row.rhs : kInf;
    sides.emplace_back(L, U);
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    bool moved = false;
    for (size_t i = 0; i < rows.size(); ++i)
      moved |= propagate(rows[i], sides[i].first, sides[i].second, r);
    if (!moved) break;
  }
  return r;
}

void activity_range(const std::vector<files::LinTerm> &terms, const Ranges &r, double &amin,
                    double &amax) {
  const auto t = merged(terms);
  const Side least = side(t, r, true), most = side(t, r, false);
  amin = least.inf ? -kInf : least.sum;
  amax = most.inf ? kInf : most.sum;
}

}  // namespace vrx::derived
