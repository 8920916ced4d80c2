#include "solve/interior/polish.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "solve/conic/quasidef.hpp"

namespace vrx {

namespace {

// Whether side i of the program is held: its multiplier past its slack.
bool held(const conic::Result &r, int i) { return i >= 0 && r.z[i] > r.s[i]; }

// Changes of the working set a polish makes at most.
constexpr int kRounds = 8;

// The step from (x, y) to the solution of the QP with the working set held
// as equalities; false where its system could not be factored.
bool solve_held(const Lowered &m, const Working &w, std::vector<double> &x, std::vector<double> &y,
                const std::function<bool()> &poll) {
  const int n = m.num_cols(), rows = m.num_rows();
  std::vector<int> pos(n, -1), free_cols, held_rows;
  for (int j = 0; j < n; ++j) {
    if (w.col[j] != 0) x[j] = w.col[j] < 0 ? m.col_lower()[j] : m.col_upper()[j];
    else pos[j] = static_cast<int>(free_cols.size()), free_cols.push_back(j);
  }
  for (int i = 0; i < rows; ++i)
    if (w.row[i] != 0) held_rows.push_back(i);
    else y[i] = 0.0;
  const int nf = static_cast<int>(free_cols.size()), nr = static_cast<int>(held_rows.size());
  if (nf == 0) return true;
  // K = [H_FF A_RF'; A_RF 0] for the step (dx_F, dw), w = -y
  std::vector<std::tuple<int, int, double>> e;
  for (int c = 0; m.is_qp() && c < n; ++c)
    for (int k = m.qstart[c]; k < m.qstart[c + 1]; ++k) {
      const int i = pos[c], j = pos[m.qindex[k]];
      if (i >= 0 && j >= 0) e.emplace_back(std::min(i, j), std::max(i, j), m.qvalue[k]);
    }
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int t = 0; t < nr; ++t)
    for (int k = m.start[held_rows[t]]; k < m.start[held_rows[t] + 1]; ++k)
      if (pos[idx[k]] >= 0) e.emplace_back(pos[idx[k]], nf + t, val[k]);
  std::vector<signed char> sign(static_cast<std::size_t>(nf + nr), 1);
  std::fill(sign.begin() + nf, sign.end(), -1);
  conic::QuasiDefinite K(upper_triangle(nf + nr, e), std::move(sign));
  // a held system's free columns outside the Hessian and the held rows have
  // no curvature of their own: the shift keeps the factor's pivots there
  // away from zero, and the refinement against K itself takes it out again
  conic::FactorSettings fs;
  fs.static_reg = 1e-6;
  if (K.factor(fs, poll) != conic::Ldl::Outcome::kOk) return false;
  std::vector<double> g, rhs(static_cast<std::size_t>(nf + nr)), step(static_cast<std::size_t>(nf + nr));
  reduced_costs(m, x, y, g);
  for (int k = 0; k < nf; ++k) rhs[k] = -g[free_cols[k]];
  for (int t = 0; t < nr; ++t) {
    const int i = held_rows[t];
    double act = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) act += val[k] * x[idx[k]];
    rhs[nf + t] = (w.row[i] < 0 ? m.row_lower()[i] : m.row_upper()[i]) - act;
  }
  K.solve(fs, rhs.data(), step.data());
  for (double v : step)
    if (!std::isfinite(v)) return false;
  for (int k = 0; k < nf; ++k) x[free_cols[k]] += step[k];
  for (int t = 0; t < nr; ++t) y[held_rows[t]] -= step[nf + t];
  return true;
}

// The working set changed where the point breaks a side it does not hold
// (the side joins) or a held side's price pulls away from it (it leaves);
// whether anything changed.
bool correct(const Lowered &m, const std::vector<double> &x, const std::vector<double> &y,
             const std::vector<double> &z, double ptol, double dtol, Working &w) {
  bool changed = false;
  auto side = [&](signed char &at, double lo, double up, double v, double price) {
    if (!is_infinite(lo) && lo == up) return;  // an equality holds always
    if (at == 0) {
      if (!is_infinite(lo) && v < lo - ptol * std::max(1.0, std::fabs(lo))) at = -1, changed = true;
      else if (!is_infinite(up) && v > up + ptol * std::max(1.0, std::fabs(up))) at = 1, changed = true;
    } else if ((at < 0 && price < -dtol) || (at > 0 && price > dtol)) {
      at = 0, changed = true;
    }
  };
  for (int j = 0; j < m.num_cols(); ++j) side(w.col[j], m.col_lower()[j], m.col_upper()[j], x[j], z[j]);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i) {
    double act = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) act += val[k] * x[idx[k]];
    side(w.row[i], m.row_lower()[i], m.row_upper()[i], act, y[i]);
  }
  return changed;
}

}  // namespace

conic::Csc upper_triangle(int dim, std::vector<std::tuple<int, int, double>> &e) {
  for (int k = 0; k < dim; ++k) e.emplace_back(k, k, 0.0);
  std::sort(e.begin(), e.end(), [](const auto &a, const auto &b) {
    return std::get<1>(a) != std::get<1>(b) ? std::get<1>(a) < std::get<1>(b) : std::get<0>(a) < std::get<0>(b);
  });
  conic::Csc K;
  K.rows = K.cols = dim;
  K.start.assign(static_cast<std::size_t>(dim) + 1, 0);
  for (std::size_t t = 0; t < e.size();) {
    const auto [i, j, v] = e[t];
    double sum = 0.0;
    for (; t < e.size() && std::get<0>(e[t]) == i && std::get<1>(e[t]) == j; ++t) sum += std::get<2>(e[t]);
    K.index.push_back(i);
    K.value.push_back(sum);
    ++K.start[j + 1];
  }
  for (int j = 0; j < dim; ++j) K.start[j + 1] += K.start[j];
  return K;
}

void reduced_costs(const Lowered &m, const std::vector<double> &x, const std::vector<double> &y,
                   std::vector<double> &g) {
  const int n = m.num_cols();
  g.assign(n, 0.0);
  for (int j = 0; j < n; ++j) g[j] = m.cost_of(j);
  for (int c = 0; m.is_qp() && c < n; ++c)
    for (int k = m.qstart[c]; k < m.qstart[c + 1]; ++k) {
      const int i = m.qindex[k];
      g[i] += m.qvalue[k] * x[c];
      if (i != c) g[c] += m.qvalue[k] * x[i];
    }
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i)
    if (y[i] != 0.0)
      for (int k = m.start[i]; k < m.start[i + 1]; ++k) g[idx[k]] -= val[k] * y[i];
}

bool polish_on_active_set(const Lowered &m, const ConicForm &f, const conic::Result &r, ConicAnswer &a,
                          const SolveSettings &s, const std::function<bool()> &poll, Working *held_set) {
  const int n = m.num_cols(), rows = m.num_rows();
  // the sides whose multiplier exceeds their slack at the interior point
  Working w;
  w.col.assign(n, 0);
  w.row.assign(rows, 0);
  for (int j = 0; j < n; ++j) {
    const double lo = m.col_lower()[j], up = m.col_upper()[j];
    w.col[j] = (!is_infinite(lo) && lo == up) || held(r, f.col_up[j]) ? 1 : held(r, f.col_lo[j]) ? -1 : 0;
  }
  for (int i = 0; i < rows; ++i) {
    const double lo = m.row_lower()[i], up = m.row_upper()[i];
    w.row[i] = (!is_infinite(lo) && lo == up) || held(r, f.row_up[i]) ? 1 : held(r, f.row_lo[i]) ? -1 : 0;
  }
  std::vector<double> x = a.x, y = a.row_dual, z;
  for (int round = 0; round < kRounds; ++round) {
    if (!solve_held(m, w, x, y, poll)) return false;
    reduced_costs(m, x, y, z);
    for (int j = 0; j < n; ++j)
      if (w.col[j] == 0) z[j] = 0.0;
    if (!correct(m, x, y, z, s.FeasibilityTol, s.OptimalityTol, w)) {
      a.x = std::move(x);
      a.row_dual = std::move(y);
      a.col_dual = std::move(z);
      if (held_set) *held_set = std::move(w);
      return true;
    }
  }
  return false;
}

}  // namespace vrx
