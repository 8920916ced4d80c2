// Sums of products in twice the working precision: each product's rounding
// error by a fused multiply-add, each addition's by the error-free sum
// (Knuth's TwoSum), the errors added apart and to the sum at the end
// (Ogita, Rump and Oishi's Dot2).  The value is about as accurate as if
// worked out with twice the digits and then rounded: a quadratic row whose
// terms reach 1e12 and cancel to 1 keeps its digits.
#pragma once

#include <cmath>

namespace vrx {

class CompensatedSum {
 public:
  CompensatedSum &add(double v) {
    const double s = sum_ + v;
    const double bv = s - sum_;
    err_ += (sum_ - (s - bv)) + (v - bv);
    sum_ = s;
    return *this;
  }
  // a * b
  CompensatedSum &add(double a, double b) {
    const double p = a * b;
    err_ += std::fma(a, b, -p);
    return add(p);
  }
  // a * b * c (a's product with b carried exactly to the second product)
  CompensatedSum &add(double a, double b, double c) {
    const double p = a * b;
    const double e = std::fma(a, b, -p);
    err_ += e * c;
    return add(p, c);
  }
  double value() const { return sum_ + err_; }

 private:
  double sum_ = 0.0, err_ = 0.0;
};

}  // namespace vrx
