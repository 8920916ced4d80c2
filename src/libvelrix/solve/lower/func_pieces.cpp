// Breakpoints of piecewise-linear approximations of smooth functions.
//
// The error of a piece [a, b] is measured on d(x) = f(x) - chord(x): sampled
// at evenly spaced points, then the largest deviation of either sign is
// refined by a golden-section search around the best sample.  Pieces for an
// error target are grown greedily from the left: each is the longest (found
// by doubling, then bisection) whose error stays within the target.
//
// Approximations off the curve move every breakpoint by the largest
// deviation of the pieces on either side of it: down by the largest excess
// of the chord over f for an under-estimate, up by the largest excess of f
// over the chord for an over-estimate.  Each piece then lies wholly below (above) f, and its
// error is at most twice the largest chord deviation, so error targets keep
// the chord deviations within half the target there.
#include "solve/lower/func_pieces.hpp"

#include <algorithm>
#include <cmath>

#include "solve/problem.hpp"

namespace vrx {

namespace {

constexpr int kSamples = 16;
constexpr double kRelFloor = 1e-4;

struct Deviation {
  double above = 0.0;  // largest f - chord (>= 0)
  double below = 0.0;  // largest chord - f (>= 0)
};

// Largest scaled deviations on [a, b]; scale(x) = 1 for absolute errors.
template <class Scale>
Deviation deviation(const FuncSpec &f, double a, double b, double fa, double fb, Scale scale) {
  Deviation out;
  if (!(b > a)) return out;
  const double slope = (fb - fa) / (b - a);
  auto d = [&](double x) { return (func_value(f, x) - (fa + slope * (x - a))) / scale(x); };
  const double h = (b - a) / (kSamples + 1);
  double best_hi = 0.0, best_lo = 0.0;
  int at_hi = -1, at_lo = -1;
  for (int k = 1; k <= kSamples; ++k) {
    const double v = d(a + h * k);
    if (v > best_hi) best_hi = v, at_hi = k;
    if (-v > best_lo) best_lo = -v, at_lo = k;
  }
  // golden-section refinement of the best sample of one sign
  auto refine = [&](int k, double sign, double best) {
    if (k < 0) return 0.0;
    double l = a + h * (k - 1), r = a + h * (k + 1);
    constexpr double g = 0.6180339887498949;
    double x1 = r - g * (r - l), x2 = l + g * (r - l);
    double v1 = sign * d(x1), v2 = sign * d(x2);
    for (int it = 0; it < 12; ++it) {
      if (v1 > v2) {
        r = x2, x2 = x1, v2 = v1;
        x1 = r - g * (r - l), v1 = sign * d(x1);
      } else {
        l = x1, x1 = x2, v1 = v2;
        x2 = l + g * (r - l), v2 = sign * d(x2);
      }
    }
    return std::max({best, v1, v2});
  };
  out.above = refine(at_hi, 1.0, best_hi);
  out.below = refine(at_lo, -1.0, best_lo);
  if (!std::isfinite(out.above)) out.above = INFINITY;
  if (!std::isfinite(out.below)) out.below = INFINITY;
  return out;
}

Deviation deviation_of(const FuncSpec &f, double a, double b, bool relative) {
  const double fa = func_value(f, a), fb = func_value(f, b);
  if (relative)
    return deviation(f, a, b, fa, fb,
                     [&](double x) { return std::max(std::fabs(func_value(f, x)), kRelFloor); });
  return deviation(f, a, b, fa, fb, [](double) { return 1.0; });
}

bool even_points(double lo, double hi, long n, std::vector<double> &x) {
  if (n > kMaxFuncPieces) return false;
  x.resize(n + 1);
  for (long k = 0; k <= n; ++k) x[k] = lo + (hi - lo) * (static_cast<double>(k) / n);
  x[n] = hi;
  return true;
}

// The longest piece whose deviation the sampling measures: a sine's or a
// cosine's chord over more than a quarter period may cross the curve
// between samples, and over whole periods its samples can all sit near the
// chord, so that a piece spanning many waves would pass as exact.
double longest_piece(const FuncSpec &f) {
  constexpr double kQuarterPeriod = 1.57079632679489661923;
  return f.kind == kGcSin || f.kind == kGcCos ? kQuarterPeriod : INFINITY;
}

// As few pieces as keep every piece's deviation within tol.
bool error_points(const FuncSpec &f, double lo, double hi, double tol, bool relative,
                  std::vector<double> &x) {
  auto ok = [&](double a, double b) {
    const Deviation d = deviation_of(f, a, b, relative);
    return std::max(d.above, d.below) <= tol;
  };
  const double longest = longest_piece(f);
  if (!((hi - lo) / longest <= static_cast<double>(kMaxFuncPieces))) return false;
  const double tiny = (hi - lo) * 1e-14;
  x.assign(1, lo);
  double a = lo, step = hi - lo;
  while (a < hi) {
    if (static_cast<long>(x.size()) > kMaxFuncPieces) return false;
    const double end = std::min(hi, a + longest);
    if (ok(a, end)) {
      step = end - a;
      x.push_back(end);
      a = end;
      continue;
    }
    double good = a, bad = end;
    // grow from the last piece's length, then bisect
    double b = std::min(a + step, end);
    while (b < end && ok(a, b)) {
      good = b;
      b = std::min(a + 2.0 * (b - a), end);
    }
    if (b < bad && !ok(a, b)) bad = b;
    for (int it = 0; it < 60 && bad - good > 0.02 * (good - a); ++it) {
      const double mid = 0.5 * (good + bad);
      if (ok(a, mid)) good = mid; else bad = mid;
    }
    if (!(good - a > tiny)) return false;  // no piece is short enough
    step = good - a;
    x.push_back(good);
    a = good;
  }
  return static_cast<long>(x.size()) - 1 <= kMaxFuncPieces;
}

}  // namespace

double func_value(const FuncSpec &f, double x) {
  switch (f.kind) {
    case kGcPoly: {
      double v = 0.0;
      for (double c : f.coef) v = v * x + c;
      return v;
    }
    case kGcExp: return std::exp(x);
    case kGcExpA: return std::pow(f.a, x);
    case kGcLog: return std::log(x);
    case kGcLogA: return std::log(x) / std::log(f.a);
    case kGcPow: return std::pow(x, f.a);
    case kGcSin: return std::sin(x);
    case kGcCos: return std::cos(x);
    case kGcTan: return std::tan(x);
    case kGcLogistic: return 1.0 / (1.0 + std::exp(-x));
    default: return NAN;
  }
}

bool func_breakpoints(const FuncSpec &f, double lo, double hi, const PieceSettings &s,
                      std::vector<double> &x, std::vector<double> &y) {
  x.clear();
  y.clear();
  if (!(hi > lo)) {
    x.push_back(lo);
    y.push_back(func_value(f, lo));
    return true;
  }
  const bool shifted = s.ratio >= 0.0;
  if (s.pieces >= 2) {
    if (!even_points(lo, hi, s.pieces, x)) return false;
  } else if (s.pieces == 1) {
    const double n = std::ceil((hi - lo) / s.length * (1.0 - 1e-12));
    if (!(n <= static_cast<double>(kMaxFuncPieces))) return false;
    for (long k = 0; k < static_cast<long>(n); ++k) x.push_back(lo + s.length * k);
    x.push_back(hi);
  } else {
    // a margin for what the sampling may miss
    const double tol = s.error * (shifted ? 0.45 : 0.9);
    if (!error_points(f, lo, hi, tol, s.pieces == -2, x)) return false;
  }
  const size_t n = x.size();
  y.resize(n);
  for (size_t k = 0; k < n; ++k) y[k] = func_value(f, x[k]);
  if (!shifted) return true;
  std::vector<Deviation> dev(n - 1);
  for (size_t k = 0; k + 1 < n; ++k) dev[k] = deviation_of(f, x[k], x[k + 1], false);
  const double r = std::min(s.ratio, 1.0);
  for (size_t k = 0; k < n; ++k) {
    double down = 0.0, up = 0.0;
    if (k > 0) down = std::max(down, dev[k - 1].below), up = std::max(up, dev[k - 1].above);
    if (k + 1 < n) down = std::max(down, dev[k].below), up = std::max(up, dev[k].above);
    y[k] += r * up - (1.0 - r) * down;
  }
  return true;
}

std::pair<double, double> pwl_end_slopes(const std::vector<double> &X,
                                         const std::vector<double> &Y) {
  const size_t n = X.size();
  double sl = 0.0, sr = 0.0;
  if (n < 2) return {sl, sr};
  for (size_t k = 0; k + 1 < n; ++k)
    if (X[k + 1] > X[k]) {
      sl = (Y[k + 1] - Y[k]) / (X[k + 1] - X[k]);
      break;
    }
  for (size_t k = n - 1; k > 0; --k)
    if (X[k] > X[k - 1]) {
      sr = (Y[k] - Y[k - 1]) / (X[k] - X[k - 1]);
      break;
    }
  return {sl, sr};
}

}  // namespace vrx
