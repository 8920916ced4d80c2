// Residuals of general constraints at a solution, against the exact
// functions (so approximation error counts), and the breach an answer's
// check looks for (against the approximation a function constraint was
// given).
#include <algorithm>
#include <cmath>

#include "solve/lower/func_pieces.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

namespace {

// Distance of y from the values of the piecewise-linear function at x (at a
// jump both values count); beyond the points it continues with the end
// slopes.  A jump within `near` of x counts as at x: the lowered rows hold x
// to a tolerance, and a point on the jump's one side a hair off it is on
// the other side's curve.
double pwl_distance(const std::vector<double> &X, const std::vector<double> &Y, double x, double y,
                    double near = 0.0) {
  const size_t n = X.size();
  if (n == 0) return 0.0;
  const auto [sl, sr] = pwl_end_slopes(X, Y);
  if (x < X.front() - near) return std::fabs(y - (Y.front() + sl * (x - X.front())));
  if (x > X.back() + near) return std::fabs(y - (Y.back() + sr * (x - X.back())));
  double best = INFINITY;
  if (x < X.front()) best = std::fabs(y - (Y.front() + sl * (x - X.front())));
  if (x > X.back()) best = std::fabs(y - (Y.back() + sr * (x - X.back())));
  for (size_t k = 0; k < n; ++k) {
    const bool jump = (k > 0 && X[k - 1] == X[k]) || (k + 1 < n && X[k + 1] == X[k]);
    if (X[k] == x || (jump && std::fabs(X[k] - x) <= near)) best = std::min(best, std::fabs(y - Y[k]));
    if (k + 1 < n && X[k] < x && x < X[k + 1]) {
      const double t = (x - X[k]) / (X[k + 1] - X[k]);
      best = std::min(best, std::fabs(y - (Y[k] + t * (Y[k + 1] - Y[k]))));
    }
  }
  return best;
}

// A PWL constraint's jump within FeasibilityTol of x counts as at x.
double residual(const SolveGenConstr &g, const SolveSettings &s, const std::vector<double> &x) {
  auto at = [&](int j) { return x[j]; };
  switch (g.kind) {
    case kGcMax:
    case kGcMin: {
      const bool is_max = g.kind == kGcMax;
      double v = is_max ? -INFINITY : INFINITY;
      for (int j : g.vars) v = is_max ? std::max(v, at(j)) : std::min(v, at(j));
      if (!is_infinite(g.num)) v = is_max ? std::max(v, g.num) : std::min(v, g.num);
      return std::isfinite(v) ? std::fabs(at(g.var1) - v) : 0.0;
    }
    case kGcAbs: return std::fabs(at(g.var1) - std::fabs(at(g.var2)));
    case kGcAnd:
    case kGcOr: {
      const bool is_and = g.kind == kGcAnd;
      double v = is_and ? 1.0 : 0.0;
      for (int j : g.vars) v = is_and ? std::min(v, at(j)) : std::max(v, at(j));
      return std::fabs(at(g.var1) - v);
    }
    case kGcNorm: {
      double v = 0.0;
      for (int j : g.vars) {
        const double a = std::fabs(at(j));
        if (g.num == 0.0) v += a >= 0.5 * s.FeasibilityTol ? 1.0 : 0.0;
        else if (g.num == 1.0) v += a;
        else if (g.num == 2.0) v += a * a;
        else v = std::max(v, a);
      }
      if (g.num == 2.0) v = std::sqrt(v);
      return std::fabs(at(g.var1) - v);
    }
    case kGcIndicator: {
      if (std::fabs(at(g.var1) - g.ival) >= 0.5) return 0.0;
      double act = 0.0;
      for (size_t k = 0; k < g.vars.size(); ++k) act += g.vals[k] * at(g.vars[k]);
      double v = 0.0;
      if (g.sense != '>' && !is_infinite(g.num)) v = std::max(v, act - g.num);
      if (g.sense != '<' && !is_infinite(g.num)) v = std::max(v, g.num - act);
      return v;
    }
    case kGcPwl:
      return pwl_distance(g.vals, g.vals2, at(g.var1), at(g.var2),
                          s.FeasibilityTol * std::max(1.0, std::fabs(at(g.var1))));
    default: {
      FuncSpec f{g.kind, g.num, g.kind == kGcPoly ? g.vals : std::vector<double>{}};
      const double v = func_value(f, at(g.var1));
      return std::isfinite(v) ? std::fabs(at(g.var2) - v) : 0.0;
    }
  }
}

bool usable(const SolveGenConstr &g, size_t ncols) {
  auto ok = [&](int j) { return j >= 0 && static_cast<size_t>(j) < ncols; };
  if (!ok(g.var1)) return false;
  if ((g.kind == kGcAbs || g.kind >= kGcPwl) && !ok(g.var2)) return false;
  return std::all_of(g.vars.begin(), g.vars.end(), ok);
}

// The rounding noise a residual of g at x may carry: 1e-9 of the largest
// value (or term, for an indicator's row) it is worked out from.
double noise(const SolveGenConstr &g, const std::vector<double> &x) {
  double big = 1.0;
  for (int j : {g.var1, g.var2})
    if (j >= 0) big = std::max(big, std::fabs(x[j]));
  for (size_t k = 0; k < g.vars.size(); ++k)
    big = std::max(big, std::fabs(x[g.vars[k]] * (g.kind == kGcIndicator ? g.vals[k] : 1.0)));
  return 1e-9 * big;
}

bool is_function(int kind) { return kind >= kGcPoly && kind <= kGcLogistic; }

// How far a 0-norm's result misses the count at x where an operand within a
// few FeasibilityTol of zero may count either way: the lowering counts an
// operand from 3 FeasibilityTol on, and its rows hold to FeasibilityTol.
double count_breach(const SolveGenConstr &g, const SolveSettings &s, const std::vector<double> &x) {
  double surely = 0.0, maybe = 0.0;
  for (int j : g.vars) {
    const double a = std::fabs(x[j]);
    surely += a > 4.0 * s.FeasibilityTol ? 1.0 : 0.0;
    maybe += a >= 0.5 * s.FeasibilityTol ? 1.0 : 0.0;
  }
  const double r = x[g.var1];
  return std::max({0.0, surely - r, r - maybe});
}

}  // namespace

int genconstr_breach(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const std::vector<double> &x,
                     double &by) {
  by = 0.0;
  int where = -1;
  for (size_t k = 0; k < p.genconstrs.size(); ++k) {
    const SolveGenConstr &g = p.genconstrs[k];
    if (!usable(g, x.size()) || (g.kind == kGcNorm && g.num == 2.0)) continue;
    double r;
    if (is_function(g.kind)) {
      if (k >= m.gen_curves.size() || m.gen_curves[k].x.empty()) continue;
      r = pwl_distance(m.gen_curves[k].x, m.gen_curves[k].y, x[g.var1], x[g.var2]);
    } else if (g.kind == kGcNorm && g.num == 0.0) {
      r = count_breach(g, s, x);
    } else {
      r = residual(g, s, x);
    }
    if (r > s.FeasibilityTol + noise(g, x) && r > by) by = r, where = static_cast<int>(k);
  }
  return where;
}

double genconstr_residual(const SolveProblem &p, const SolveSettings &s, const std::vector<double> &x,
                          int &where) {
  where = -1;
  double worst = 0.0;
  for (size_t k = 0; k < p.genconstrs.size(); ++k) {
    const SolveGenConstr &g = p.genconstrs[k];
    if (!usable(g, x.size())) continue;
    const double r = residual(g, s, x);
    if (where < 0 || r > worst) worst = r, where = static_cast<int>(k);
  }
  return worst;
}

}  // namespace vrx
