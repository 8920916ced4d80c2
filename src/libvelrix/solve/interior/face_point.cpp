#include "solve/interior/face_point.hpp"

#include <cmath>
#include <tuple>
#include <vector>

#include "solve/check/evidence.hpp"
#include "solve/interior/face_system.hpp"
#include "solve/interior/quad_factor.hpp"

namespace vrx {

namespace {

// Changes of the working set on the face at most (a side joins, or the
// sides whose multipliers pull away leave together: a primal-dual step).
constexpr int kFaceChanges = 400;

// The rows of F (H = F'F; x'Hx as the sum of its pairs).
bool hessian_rows(const Lowered &m, std::vector<FactorRow> &f) {
  std::vector<int> qi, qj;
  std::vector<double> qv;
  for (int c = 0; c < m.num_cols(); ++c)
    for (int k = m.qstart[c]; k < m.qstart[c + 1]; ++k)
      qi.push_back(c), qj.push_back(m.qindex[k]), qv.push_back(m.qindex[k] == c ? m.qvalue[k] : 2.0 * m.qvalue[k]);
  return square_root_rows(qi, qj, qv, f);
}

// The held sides (of `can_leave`) whose multiplier pulls away from them
// beyond tol released; whether one was.  A lower side holds with x + J'w
// >= 0 on a column (w <= 0 on a row), an upper one with the opposite.
bool release(const FaceStep &st, const Working &can_leave, double tol, Working &w) {
  bool any = false;
  for (std::size_t j = 0; j < w.col.size(); ++j) {
    if (!can_leave.col[j] || w.col[j] == 0) continue;
    if ((w.col[j] < 0 ? -st.col_mult[j] : st.col_mult[j]) > tol) w.col[j] = 0, any = true;
  }
  for (std::size_t i = 0; i < w.row.size(); ++i) {
    if (!can_leave.row[i] || w.row[i] == 0) continue;
    if ((w.row[i] < 0 ? st.row_mult[i] : -st.row_mult[i]) > tol) w.row[i] = 0, any = true;
  }
  return any;
}

// How far along d (at most 1) x stays within the bounds and rows not held;
// the bound or row that stops it held in w (`stopped` then true).
double step_length(const Lowered &m, const std::vector<double> &x, const std::vector<double> &d, double tol, Working &w,
                   bool &stopped) {
  double t = 1.0;
  int col = -1, row = -1;
  signed char side = 0;
  auto limit = [&](double room, double rate, int c, int r, signed char sd) {
    if (rate <= 0.0) return;
    const double u = std::max(0.0, room) / rate;
    if (u < t) t = u, col = c, row = r, side = sd;
  };
  for (int j = 0; j < m.num_cols(); ++j) {
    if (w.col[j] != 0 || d[j] == 0.0) continue;
    const double lo = m.col_lower()[j], up = m.col_upper()[j];
    if (d[j] < 0.0 && !is_infinite(lo)) limit(x[j] - lo + tol, -d[j], j, -1, -1);
    if (d[j] > 0.0 && !is_infinite(up)) limit(up - x[j] + tol, d[j], j, -1, 1);
  }
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i) {
    if (w.row[i] != 0) continue;
    double act = 0.0, rate = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) act += val[k] * x[idx[k]], rate += val[k] * d[idx[k]];
    const double lo = m.row_lower()[i], up = m.row_upper()[i];
    if (rate < 0.0 && !is_infinite(lo)) limit(act - lo + tol, -rate, -1, i, -1);
    if (rate > 0.0 && !is_infinite(up)) limit(up - act + tol, rate, -1, i, 1);
  }
  stopped = col >= 0 || row >= 0;
  if (col >= 0) w.col[col] = side;
  if (row >= 0) w.row[row] = side;
  return t;
}

}  // namespace

bool face_may_be_wide(const Lowered &m, const Working &held) {
  if (!m.is_qp() || m.qstart.empty()) return false;  // a QP's face only
  for (int j = 0; j < m.num_cols(); ++j)
    if (held.col[j] == 0 && (j >= static_cast<int>(m.qdefinite.size()) || !m.qdefinite[j])) return true;
  return false;
}

bool smallest_on_face(const Lowered &m, Working held, ConicAnswer &a, const SolveSettings &s,
                      const std::function<bool()> &poll) {
  std::vector<FactorRow> f;
  if (!hessian_rows(m, f)) return false;
  // a side held with a price stays on the whole face; one held without
  // may leave it
  const double dtol = s.OptimalityTol;
  Working can_leave{std::vector<signed char>(held.col.size(), 0), std::vector<signed char>(held.row.size(), 0)};
  for (int j = 0; j < m.num_cols(); ++j)
    can_leave.col[j] = held.col[j] != 0 && m.col_lower()[j] != m.col_upper()[j] && std::fabs(a.col_dual[j]) <= dtol;
  for (int i = 0; i < m.num_rows(); ++i)
    can_leave.row[i] = held.row[i] != 0 && m.row_lower()[i] != m.row_upper()[i] && std::fabs(a.row_dual[i]) <= dtol;
  std::vector<double> x = a.x;
  FaceSystem sys(m, f);
  FaceStep st;
  bool settled = false;
  for (int change = 0; change < kFaceChanges && !settled; ++change) {
    if (poll() || !sys.step(held, x, st, poll)) return false;
    double size = 1.0, moved = 0.0;
    for (int j = 0; j < m.num_cols(); ++j) size = std::max(size, std::fabs(x[j])), moved = std::max(moved, std::fabs(st.d[j]));
    if (moved > 1e-12 * size) {
      const Working before = held;
      bool stopped = false;
      const double t = step_length(m, x, st.d, 0.1 * s.FeasibilityTol, held, stopped);
      for (int j = 0; j < m.num_cols(); ++j) x[j] += t * st.d[j];
      if (stopped) {  // a side joins, and may leave again
        for (std::size_t j = 0; j < held.col.size(); ++j) can_leave.col[j] |= held.col[j] != before.col[j];
        for (std::size_t i = 0; i < held.row.size(); ++i) can_leave.row[i] |= held.row[i] != before.row[i];
        continue;
      }
      // the whole step taken: x is the working set's least-norm point, and
      // the multipliers that put it there are the ones it has (the held
      // columns did not move)
    }
    settled = !release(st, can_leave, 1e-9 * size, held);
  }
  if (!settled) return false;
  // an optimum of m with the first solve's prices, and no larger
  double was = 0.0, now = 0.0;
  for (int j = 0; j < m.num_cols(); ++j) was += a.x[j] * a.x[j], now += x[j] * x[j];
  const double f0 = lowered_objective(m, a.x), f1 = lowered_objective(m, x);
  if (!(now < was) || f1 > f0 + 1e-9 * std::max(1.0, std::fabs(f0)) || !check_point(m, x, s).empty() ||
      !check_kkt(m, x, a.row_dual, s).empty())
    return false;
  a.x = std::move(x);
  reduced_costs(m, a.x, a.row_dual, a.col_dual);
  return true;
}

}  // namespace vrx
