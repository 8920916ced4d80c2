// Piecewise-linear objective terms f(x) by the lambda formulation.
//
// With breakpoints (x_k, g_k) (g in the lowered, minimizing sense):
//   x = sum lambda_k x_k - r_left + r_right,   sum lambda_k = 1,
//   cost  sum g_k lambda_k - s_left r_left + s_right r_right,
// where r_left / r_right carry x beyond the first / last breakpoint along the
// end slopes.  A finite bound of x beyond a breakpoint becomes one more
// breakpoint instead of a ray.
//
// The curve is first taken down to the breakpoints it needs: a repeated
// point, a point on the line through its neighbours and an end point that
// lies on its ray go, and a curve that is one line is a plain linear cost.
// A flat ray (end slope 0) of a convex curve is the slack of the link row
// rather than a column: such a column, and weights of repeated points,
// would duplicate other columns, which HiGHS's presolve merges and its
// postsolve cannot always undo in silence.
//
// Convex f (slopes non-decreasing, no jumps): the plain LP above is exact,
// since a minimization never gains from a non-adjacent combination.
// Otherwise lambda is an SOS2 set: one binary y_s per segment, sum y_s = 1,
// lambda_k <= y_{k-1} + y_k.  Rays would then need an unbounded big-M, so a
// non-convex term on a variable that is unbounded beyond its breakpoints is
// not supported.
#include <algorithm>
#include <cmath>
#include <limits>

#include "solve/lower/lowered.hpp"
#include "solverapi/velrix_c.h"

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Curve {
  std::vector<double> x, g;
  double s_left = 0.0, s_right = 0.0;
  bool ray_left = false, ray_right = false;
};

bool is_convex(const Curve &c) {
  double prev = -kInf;
  for (size_t k = 0; k + 1 < c.x.size(); ++k) {
    const double dx = c.x[k + 1] - c.x[k], dg = c.g[k + 1] - c.g[k];
    if (dx == 0.0) {
      if (dg != 0.0) return false;  // a jump
      continue;
    }
    const double slope = dg / dx;
    if (slope < prev - 1e-12 * std::max(1.0, std::fabs(prev))) return false;
    prev = slope;
  }
  return true;
}

// Drops the breakpoints that do not shape the curve; the function of x is
// unchanged (a point off its neighbours' line by less than rounding counts
// as on it).
void drop_needless_points(Curve &c) {
  std::vector<double> x, g;
  for (size_t k = 0; k < c.x.size(); ++k) {
    if (!x.empty() && x.back() == c.x[k] && g.back() == c.g[k]) continue;  // repeated
    while (x.size() >= 2) {
      const size_t a = x.size() - 2, b = x.size() - 1;
      if (!(x[a] < x[b] && x[b] < c.x[k])) break;
      const double on_line = g[a] + (c.g[k] - g[a]) * (x[b] - x[a]) / (c.x[k] - x[a]);
      const double scale = std::max({1.0, std::fabs(g[a]), std::fabs(g[b]), std::fabs(c.g[k])});
      if (std::fabs(g[b] - on_line) > 1e-12 * scale) break;
      x.pop_back();
      g.pop_back();
    }
    x.push_back(c.x[k]);
    g.push_back(c.g[k]);
  }
  // an end point on its ray: the ray runs from the next point (the end
  // slopes are those of the first and last segments)
  if (c.ray_left && x.size() >= 2 && x[0] < x[1]) x.erase(x.begin()), g.erase(g.begin());
  if (c.ray_right && x.size() >= 2 && x[x.size() - 2] < x.back()) x.pop_back(), g.pop_back();
  c.x = std::move(x);
  c.g = std::move(g);
}

// Whether the curve is one line over x's domain; its slope then.
bool one_line(const Curve &c, double &slope) {
  if (c.x.size() == 2 && !c.ray_left && !c.ray_right && c.x[0] < c.x[1]) {
    slope = (c.g[1] - c.g[0]) / (c.x[1] - c.x[0]);
    return true;
  }
  if (c.x.size() != 1) return false;
  if (c.ray_left && c.ray_right && c.s_left != c.s_right) return false;
  slope = c.ray_left ? c.s_left : c.ray_right ? c.s_right : 0.0;
  return true;
}

}  // namespace

EngineError lower_pwl(const SolveProblem &p, Lowered &m) {
  std::vector<char> seen(m.orig_cols, 0);
  for (const SolvePWL &f : p.pwl) {
    const std::string name = "piecewise-linear objective of column " + std::to_string(f.col);
    if (f.col < 0 || f.col >= m.orig_cols)
      return {VRX_ERROR_INDEX_OUT_OF_RANGE, "piecewise-linear objective refers to an unknown column"};
    if (seen[f.col]) return {VRX_ERROR_INVALID_PIECEWISE_OBJ, name + " is given twice"};
    seen[f.col] = 1;
    const size_t n = f.x.size();
    if (n == 0 || f.y.size() != n)
      return {VRX_ERROR_INVALID_PIECEWISE_OBJ, name + " needs as many y as x values, at least one"};
    for (size_t k = 0; k < n; ++k) {
      if (!std::isfinite(f.x[k]) || !std::isfinite(f.y[k]) || is_infinite(f.x[k]))
        return {VRX_ERROR_INVALID_PIECEWISE_OBJ, name + " has a breakpoint that is not finite"};
      if (k > 0 && f.x[k] < f.x[k - 1])
        return {VRX_ERROR_INVALID_PIECEWISE_OBJ, name + " has decreasing x values"};
    }

    Curve c;
    c.x = f.x;
    for (double y : f.y) c.g.push_back(m.sense * y);
    for (size_t k = 0; k + 1 < n; ++k)
      if (c.x[k + 1] > c.x[k]) {
        c.s_left = (c.g[k + 1] - c.g[k]) / (c.x[k + 1] - c.x[k]);
        break;
      }
    for (size_t k = n - 1; k > 0; --k)
      if (c.x[k] > c.x[k - 1]) {
        c.s_right = (c.g[k] - c.g[k - 1]) / (c.x[k] - c.x[k - 1]);
        break;
      }
    // The domain of x: a semi-continuous column may also sit at zero.
    const int t = m.integrality[f.col];
    const bool semi = t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger;
    const double lo = semi ? std::min(m.lower[f.col], 0.0) : m.lower[f.col];
    const double up = semi ? std::max(m.upper[f.col], 0.0) : m.upper[f.col];
    if (lo < c.x.front()) {
      if (lo == -kInf) {
        c.ray_left = true;
      } else {
        c.g.insert(c.g.begin(), c.g.front() + c.s_left * (lo - c.x.front()));
        c.x.insert(c.x.begin(), lo);
      }
    }
    if (up > c.x.back()) {
      if (up == kInf) {
        c.ray_right = true;
      } else {
        c.g.push_back(c.g.back() + c.s_right * (up - c.x.back()));
        c.x.push_back(up);
      }
    }
    const bool convex = is_convex(c);
    if (!convex && (c.ray_left || c.ray_right))
      return {VRX_ERROR_NOT_SUPPORTED,
              name + " is not convex (in the objective's sense) and the column is unbounded "
                     "beyond its breakpoints; give the column finite bounds"};
    drop_needless_points(c);
    if (double slope; one_line(c, slope)) {
      m.cost[f.col] = slope;  // f replaces the linear coefficient
      m.offset += c.g[0] - slope * c.x[0];
      continue;
    }

    m.cost[f.col] = 0.0;  // f replaces the linear coefficient
    const size_t npts = c.x.size();
    const int first = m.num_cols();
    std::vector<int> lambda;
    for (size_t k = 0; k < npts; ++k) lambda.push_back(m.add_col(c.g[k], 0.0, 1.0, false));
    m.add_row(1.0, 1.0, lambda, std::vector<double>(npts, 1.0));
    std::vector<int> idx{f.col};
    std::vector<double> val{1.0};
    for (size_t k = 0; k < npts; ++k) {
      idx.push_back(lambda[k]);
      val.push_back(-c.x[k]);
    }
    // a flat ray is the row's slack: x below (above) the weights' point
    // costs what the first (last) point does
    double row_lo = 0.0, row_up = 0.0;
    if (c.ray_left && c.s_left == 0.0) {
      row_lo = -kInf;
    } else if (c.ray_left) {
      idx.push_back(m.add_col(-c.s_left, 0.0, kInf, false));
      val.push_back(1.0);
    }
    if (c.ray_right && c.s_right == 0.0) {
      row_up = kInf;
    } else if (c.ray_right) {
      idx.push_back(m.add_col(c.s_right, 0.0, kInf, false));
      val.push_back(-1.0);
    }
    m.add_row(row_lo, row_up, idx, val);

    if (!convex) {
      std::vector<int> seg;
      for (size_t s = 0; s + 1 < npts; ++s) seg.push_back(m.add_col(0.0, 0.0, 1.0, true));
      m.add_row(1.0, 1.0, seg, std::vector<double>(seg.size(), 1.0));
      for (size_t k = 0; k < npts; ++k) {
        std::vector<int> ri{lambda[k]};
        std::vector<double> rv{1.0};
        if (k > 0) ri.push_back(seg[k - 1]), rv.push_back(-1.0);
        if (k + 1 < npts) ri.push_back(seg[k]), rv.push_back(-1.0);
        m.add_row(-kInf, 0.0, ri, rv);
      }
    }
    m.lambda_weights = true;
    m.pwl_terms.push_back(Lowered::PwlTerm{f.col, first, m.num_cols(), std::move(c.x), std::move(c.g),
                                           c.s_left, c.s_right});
  }
  return {};
}

namespace {

// The lowered curve's value at x, where a breakpoint within tol of x
// counts as x itself (a point that far off a jump may take either of its
// values, and one off a breakpoint by rounding must not lose it); at a jump
// the lower of its values (the one a minimisation takes).
double curve_value(const Lowered::PwlTerm &t, double x, double tol) {
  const size_t n = t.x.size();
  double best = kInf;
  for (size_t k = 0; k < n; ++k)
    if (std::fabs(t.x[k] - x) <= tol * std::max(1.0, std::fabs(t.x[k]))) best = std::min(best, t.g[k]);
  if (x < t.x.front()) return std::min(best, t.g.front() + t.s_left * (x - t.x.front()));
  if (x > t.x.back()) return std::min(best, t.g.back() + t.s_right * (x - t.x.back()));
  for (size_t k = 0; k + 1 < n; ++k)
    if (t.x[k] < x && x < t.x[k + 1])
      best = std::min(best, t.g[k] + (x - t.x[k]) / (t.x[k + 1] - t.x[k]) * (t.g[k + 1] - t.g[k]));
  return best;
}

}  // namespace

double pwl_objective_shift(const Lowered &m, const std::vector<double> &x, double tol) {
  double shift = 0.0;
  for (const Lowered::PwlTerm &t : m.pwl_terms) {
    if (t.col >= static_cast<int>(x.size()) || t.last > static_cast<int>(x.size())) return 0.0;
    double helpers = 0.0;
    for (int j = t.first; j < t.last; ++j) helpers += m.cost_of(j) * x[j];
    const double v = curve_value(t, x[t.col], tol);
    if (std::isfinite(v)) shift += v - helpers;
  }
  return shift;
}

}  // namespace vrx
