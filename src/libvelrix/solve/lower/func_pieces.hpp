// Breakpoints of piecewise-linear approximations of the function
// constraints' functions (and of the squares and the square root a 2-norm
// is built from).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vrx {

// y = f(x): kind is a SolveGenKind from POLY to LOGISTIC; a the parameter of
// EXPA, LOGA and POW; coef the polynomial's coefficients, highest power first.
struct FuncSpec {
  int kind = 0;
  double a = 0.0;
  std::vector<double> coef;
};

double func_value(const FuncSpec &f, double x);

// How the pieces are chosen (values as the parameters of the same names).
//   pieces >= 2: that many equal pieces; 1: pieces of length `length`;
//   0 and -1: as few pieces as keep the absolute error within `error`;
//   -2: as few as keep the error within `error` times |f| (where |f| falls
//   below 1e-4, within error * 1e-4: near a zero of f no finite number of
//   pieces keeps a relative error).
//   ratio -1: breakpoints on the curve; 0: the approximation stays below f;
//   1: above f; in between: blended.
struct PieceSettings {
  int pieces = 0;
  double length = 1e-2;
  double error = 1e-3;
  double ratio = -1.0;
};

// The most pieces one approximation may take.
inline constexpr long kMaxFuncPieces = 100000;

// Breakpoints of f over [lo, hi] (finite, lo <= hi; f finite there).
// Returns false when more than kMaxFuncPieces pieces would be needed.
bool func_breakpoints(const FuncSpec &f, double lo, double hi, const PieceSettings &s,
                      std::vector<double> &x, std::vector<double> &y);

// Slopes of the first and of the last non-vertical piece of a piecewise-linear
// function through the points (X, Y), X non-decreasing: beyond its points the
// function continues with these.  Zero where there is no such piece.
std::pair<double, double> pwl_end_slopes(const std::vector<double> &X,
                                         const std::vector<double> &Y);

}  // namespace vrx
