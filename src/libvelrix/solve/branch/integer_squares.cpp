#include "solve/branch/integer_squares.hpp"

#include <algorithm>
#include <cmath>

#include <interfaces/highs_c_api.h>

namespace vrx::branch {

namespace {

// Per column: 0 untouched, 1 a square only, 2 in a product or a cone.
std::vector<char> square_only(const Lowered &m, const std::vector<QcRow> &rows) {
  const int n = m.num_cols();
  std::vector<char> use(static_cast<std::size_t>(n), 0);
  auto mark = [&](int i, int j, double v) {
    if (i != j) {
      use[i] = use[j] = 2;
    } else if (v > 0.0) {
      use[i] = std::max<char>(use[i], 1);
    } else {
      use[i] = 2;
    }
  };
  for (int j = 0; j + 1 < static_cast<int>(m.qstart.size()) && j < n; ++j)
    for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k) mark(m.qindex[k], j, m.qvalue[k]);
  for (const QcRow &r : rows) {
    if (r.kind == QcRow::kLinear) continue;
    for (std::size_t t = 0; t < r.qv.size(); ++t) {
      if (r.kind == QcRow::kCone)
        use[r.qi[t]] = use[r.qj[t]] = 2;
      else
        mark(r.qi[t], r.qj[t], r.qv[t]);
    }
    if (r.kind == QcRow::kCone) {
      for (int j : r.fidx) use[j] = 2;
      for (int j : r.tidx) use[j] = 2;
    }
  }
  return use;
}

// The least of v x^2 + d x (v >= 0) over [l, u]; -inf where it has none.
double least_term(double v, double d, double l, double u) {
  if (v > 0.0) {
    const double x = std::clamp(-d / (2.0 * v), l, u);
    return v * x * x + d * x;
  }
  if (d == 0.0) return 0.0;
  const double side = d > 0.0 ? l : u;
  return is_infinite(side) ? -kInfinity : d * side;
}

// Integer columns' bounds narrowed by the convex rows whose quadratic terms
// are squares only: v_j x_j^2 + d_j x_j <= b less the least the row's other
// terms reach within their bounds, rounded in to whole values (by no more
// than 1e-6 past the roots, so that a point on the row stays; a column left
// without a whole value keeps its bounds crossed, and the relaxation is
// infeasible).
void narrow_by_rows(const std::vector<QcRow> &rows, Lowered &out) {
  for (const QcRow &r : rows) {
    if (r.kind != QcRow::kConvex) continue;
    std::vector<std::pair<int, std::pair<double, double>>> terms;  // column, (v, d)
    bool separable = true;
    for (std::size_t t = 0; t < r.qv.size(); ++t) {
      if (r.qi[t] != r.qj[t]) separable = false;
      terms.push_back({r.qi[t], {r.qv[t], 0.0}});
    }
    if (!separable) continue;
    for (std::size_t t = 0; t < r.lv.size(); ++t) terms.push_back({r.li[t], {0.0, r.lv[t]}});
    std::sort(terms.begin(), terms.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::pair<int, std::pair<double, double>>> merged;
    for (const auto &t : terms) {
      if (!merged.empty() && merged.back().first == t.first)
        merged.back().second.first += t.second.first, merged.back().second.second += t.second.second;
      else
        merged.push_back(t);
    }
    std::vector<double> least(merged.size());
    double total = 0.0;
    for (std::size_t t = 0; t < merged.size(); ++t) {
      const int j = merged[t].first;
      least[t] = least_term(merged[t].second.first, merged[t].second.second, out.lower[j], out.upper[j]);
      total += least[t];
    }
    if (!std::isfinite(total)) continue;
    for (std::size_t t = 0; t < merged.size(); ++t) {
      const int j = merged[t].first;
      const double v = merged[t].second.first, d = merged[t].second.second;
      if (!(v > 0.0) || out.integrality[j] != kHighsVarTypeInteger) continue;
      const double room = r.b - (total - least[t]) + 1e-6 * std::max(1.0, std::fabs(r.b));
      const double disc = d * d + 4.0 * v * room;
      if (!(disc >= 0.0)) continue;  // no point: the relaxation says so
      const double lo = (-d - std::sqrt(disc)) / (2.0 * v), up = (-d + std::sqrt(disc)) / (2.0 * v);
      out.lower[j] = std::max(out.lower[j], std::ceil(lo - 1e-6));
      out.upper[j] = std::min(out.upper[j], std::floor(up + 1e-6));
    }
  }
}

}  // namespace

void hold_secants(const std::vector<Secant> &secants, Lowered &out) {
  for (const Secant &c : secants) {
    const bool counts = c.k >= out.lower[c.col] - 1.0 && c.k <= out.upper[c.col];
    out.rlower[c.row] = counts ? -c.k * (c.k + 1.0) : -kInfinity;
  }
}

void replace_integer_squares(const Lowered &m, const std::vector<QcRow> &rows, Lowered &out,
                             std::vector<QcRow> &out_rows, std::vector<Secant> &secants) {
  out = m;
  out.own_columns();
  secants.clear();
  narrow_by_rows(rows, out);
  out_rows = rows;
  const int n = m.num_cols();
  const std::vector<char> use = square_only(m, rows);
  std::vector<int> square(static_cast<std::size_t>(n), -1);  // each replaced column's s
  for (int j = 0; j < n; ++j) {
    const double l = out.lower[j], u = out.upper[j];
    if (use[j] != 1 || m.integrality.empty() || m.integrality[j] != kHighsVarTypeInteger || is_infinite(l) ||
        is_infinite(u) || !(u - l >= 1.0 && u - l <= kSquareWidth))
      continue;
    const double least = l > 0.0 ? l * l : u < 0.0 ? u * u : 0.0;
    square[j] = out.add_col(0.0, least, std::max(l * l, u * u), false);
    for (double k = l; k < u; k += 1.0) {
      secants.push_back(Secant{j, out.num_rows(), k});
      out.add_row(-k * (k + 1.0), kInfinity, {j, square[j]}, {-(2.0 * k + 1.0), 1.0});
    }
  }
  if (std::none_of(square.begin(), square.end(), [](int s) { return s >= 0; })) return;
  // the objective's squares: 0.5 H_jj x_j^2 is 0.5 H_jj s_j
  if (m.is_qp()) {
    std::vector<int> start{0}, index;
    std::vector<double> value;
    for (int j = 0; j < out.num_cols(); ++j) {
      if (j < n && j + 1 < static_cast<int>(m.qstart.size()))
        for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k) {
          if (m.qindex[k] == j && square[j] >= 0) {
            out.cost[square[j]] += 0.5 * m.qvalue[k];
            continue;
          }
          index.push_back(m.qindex[k]);
          value.push_back(m.qvalue[k]);
        }
      start.push_back(static_cast<int>(index.size()));
    }
    out.qstart = std::move(start);
    out.qindex = std::move(index);
    out.qvalue = std::move(value);
    if (out.qvalue.empty()) out.qstart.clear();
  }
  // the rows' squares: v x_j^2 is v s_j
  for (QcRow &r : out_rows) {
    if (r.kind != QcRow::kConvex) continue;
    QcRow kept = r;
    kept.qi.clear(), kept.qj.clear(), kept.qv.clear();
    for (std::size_t t = 0; t < r.qv.size(); ++t) {
      const int j = r.qi[t];
      if (j == r.qj[t] && square[j] >= 0) {
        kept.li.push_back(square[j]);
        kept.lv.push_back(r.qv[t]);
      } else {
        kept.qi.push_back(j), kept.qj.push_back(r.qj[t]), kept.qv.push_back(r.qv[t]);
      }
    }
    if (kept.qv.empty()) kept.kind = QcRow::kLinear, kept.equality = false;
    r = std::move(kept);
  }
}

}  // namespace vrx::branch
