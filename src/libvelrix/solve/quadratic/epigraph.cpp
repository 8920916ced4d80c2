// Epigraph columns for a convex quadratic objective, separated by an LDL'
// factorization of each block of the Hessian.
#include "solve/quadratic/epigraph.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Blocks larger than this stay one row.
constexpr int kFactorLimit = 1500;
// Tangent points put on a term with finite bounds before the first round.
constexpr int kInitialTangents = 5;

void add_tangent(const QcRow &r, double w0, int at, std::vector<std::pair<Cut, int>> &cuts) {
  // eta >= d w^2 at w0: 2 d w0 w - eta <= d w0^2
  const double d = r.qv[0];
  Cut c;
  if (w0 != 0.0) c.idx.push_back(r.qi[0]), c.val.push_back(2.0 * d * w0);
  c.idx.push_back(r.li[0]), c.val.push_back(-1.0);
  c.rhs = d * w0 * w0;
  cuts.emplace_back(std::move(c), at);
}

}  // namespace

void Epigraph::complete(const std::vector<QcRow> &rows, std::vector<double> &x) const {
  for (size_t k = 0; k < terms.size(); ++k) {
    const Term &t = terms[k];
    if (!t.idx.empty()) {
      double w = 0.0;
      for (size_t s = 0; s < t.idx.size(); ++s) w += t.val[s] * x[t.idx[s]];
      x[t.w] = w;
    }
    x[t.eta] = rows[first_row + k].qv[0] * x[t.w] * x[t.w];
  }
  if (whole_eta >= 0) {
    const QcRow &h = rows[whole_row];
    double q = 0.0;
    for (size_t k = 0; k < h.qv.size(); ++k) q += h.qv[k] * x[h.qi[k]] * x[h.qj[k]];
    x[whole_eta] = q;
  }
}

double Epigraph::excess(const std::vector<double> &x) const {
  double v = 0.0;
  for (const Term &t : terms) v += x[t.eta];
  if (whole_eta >= 0) v += x[whole_eta];
  for (size_t k = 0; k < hessian.qv.size(); ++k) v -= hessian.qv[k] * x[hessian.qi[k]] * x[hessian.qj[k]];
  return v;
}

Epigraph build_epigraph(Lowered &m, std::vector<QcRow> &rows, std::vector<std::pair<Cut, int>> &cuts) {
  Epigraph e;
  QcRow whole = epigraph_row(m, -1);  // 0.5 x'Hx = sum v x_i x_j, i <= j
  e.hessian.qi = whole.qi, e.hessian.qj = whole.qj, e.hessian.qv = whole.qv;
  m.qstart.clear(), m.qindex.clear(), m.qvalue.clear(), m.qdefinite.clear();
  // blocks by union-find over the columns met
  std::map<int, int> local;
  for (size_t t = 0; t < whole.qv.size(); ++t) local.emplace(whole.qi[t], 0), local.emplace(whole.qj[t], 0);
  int n = 0;
  std::vector<int> col_of;
  for (auto &[c, at] : local) at = n++, col_of.push_back(c);
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  for (size_t t = 0; t < whole.qv.size(); ++t) parent[find(local[whole.qi[t]])] = find(local[whole.qj[t]]);
  std::map<int, std::vector<int>> blocks;
  for (int a = 0; a < n; ++a) blocks[find(a)].push_back(a);
  std::vector<int> pos(n);
  std::map<int, std::vector<size_t>> block_terms;
  for (size_t t = 0; t < whole.qv.size(); ++t) block_terms[find(local[whole.qi[t]])].push_back(t);

  QcRow rest;  // terms of blocks kept whole
  rest.kind = QcRow::kConvex;
  e.first_row = static_cast<int>(rows.size());
  for (auto &[root, members] : blocks) {
    const int k = static_cast<int>(members.size());
    if (k > kFactorLimit) {
      for (size_t t : block_terms[root])
        rest.qi.push_back(whole.qi[t]), rest.qj.push_back(whole.qj[t]), rest.qv.push_back(whole.qv[t]);
      continue;
    }
    for (int s = 0; s < k; ++s) pos[members[s]] = s;
    std::vector<double> a(static_cast<size_t>(k) * k, 0.0);  // S, both triangles
    double scale = 0.0;
    for (size_t t : block_terms[root]) {
      const int p = pos[local[whole.qi[t]]], q = pos[local[whole.qj[t]]];
      if (p == q) {
        a[static_cast<size_t>(p) * k + p] += whole.qv[t];
      } else {
        a[static_cast<size_t>(p) * k + q] += 0.5 * whole.qv[t];
        a[static_cast<size_t>(q) * k + p] += 0.5 * whole.qv[t];
      }
      scale = std::max(scale, std::fabs(whole.qv[t]));
    }
    // S = L D L' with the largest diagonal left as each pivot: the terms
    // sum to x'Sx whatever S's rank (in the order of the columns, a pivot
    // near zero of a singular S gave multipliers of 1e4 and a later pivot
    // of -0.2 dropped, the terms then off x'Sx by 0.15 at a point of the
    // box); the elimination stops once no diagonal passes tol, the rest of
    // S (entries within tol, S being semi-definite within it) dropped
    const double tol = 1e-12 * scale;
    std::vector<char> done(k, 0);
    std::vector<int> order;  // the pivots in turn
    std::vector<double> d;
    std::vector<std::vector<double>> lcol;  // per pivot: its multipliers, by position
    for (int step = 0; step < k; ++step) {
      int c = -1;
      for (int i = 0; i < k; ++i)
        if (!done[i] && (c < 0 || a[static_cast<size_t>(i) * k + i] > a[static_cast<size_t>(c) * k + c])) c = i;
      const double piv = a[static_cast<size_t>(c) * k + c];
      if (!(piv > tol)) break;
      done[c] = 1;
      std::vector<double> mult(k, 0.0);
      for (int i = 0; i < k; ++i)
        if (!done[i]) mult[i] = a[static_cast<size_t>(i) * k + c] / piv;
      for (int i = 0; i < k; ++i) {
        if (done[i] || mult[i] == 0.0) continue;
        for (int j = 0; j < k; ++j)
          if (!done[j]) a[static_cast<size_t>(i) * k + j] -= mult[i] * piv * mult[j];
      }
      order.push_back(c), d.push_back(piv), lcol.push_back(std::move(mult));
    }
    for (size_t o = 0; o < order.size(); ++o) {
      const int c = order[o];
      const std::vector<double> &mult = lcol[o];
      Epigraph::Term term;
      std::vector<int> idx{col_of[members[c]]};
      std::vector<double> val{1.0};
      double lo = 0.0, hi = 0.0;
      auto widen = [&](int col, double v) {
        const double l = m.lower[col], u = m.upper[col];
        lo += v > 0 ? v * l : v * u;
        hi += v > 0 ? v * u : v * l;
      };
      widen(idx[0], 1.0);
      for (int i = 0; i < k; ++i) {
        const double v = mult[i];
        if (v == 0.0) continue;
        idx.push_back(col_of[members[i]]);
        val.push_back(v);
        widen(idx.back(), v);
      }
      if (std::isnan(lo)) lo = -kInf;
      if (std::isnan(hi)) hi = kInf;
      if (idx.size() == 1) {
        term.w = idx[0];
      } else {
        term.w = m.add_col(0.0, lo, hi, false);
        std::vector<int> ri(idx);
        std::vector<double> rv(val.size());
        for (size_t s = 0; s < val.size(); ++s) rv[s] = -val[s];
        ri.push_back(term.w), rv.push_back(1.0);
        m.add_row(0.0, 0.0, ri, rv);
        term.idx = std::move(idx);
        term.val = std::move(val);
      }
      term.eta = m.add_col(1.0, 0.0, kInf, false);
      QcRow r;
      r.kind = QcRow::kConvex;
      r.qi = {term.w}, r.qj = {term.w}, r.qv = {d[o]};
      r.li = {term.eta}, r.lv = {-1.0};
      const int at = static_cast<int>(rows.size());
      if (std::isfinite(lo) && std::isfinite(hi) && hi > lo)
        for (int s = 0; s < kInitialTangents; ++s)
          add_tangent(r, lo + (hi - lo) * s / (kInitialTangents - 1), at, cuts);
      rows.push_back(std::move(r));
      e.terms.push_back(std::move(term));
    }
  }
  if (!rest.qv.empty()) {
    e.whole_eta = m.add_col(1.0, -kInf, kInf, false);
    rest.li = {e.whole_eta};
    rest.lv = {-1.0};
    e.whole_row = static_cast<int>(rows.size());
    Cut zero{rest.li, rest.lv, 0.0};  // 0.5 x'Hx >= 0
    cuts.emplace_back(std::move(zero), e.whole_row);
    rows.push_back(std::move(rest));
  }
  return e;
}

}  // namespace vrx
