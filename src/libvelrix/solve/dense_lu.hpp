// A small dense LU factorization for the figures and steps that need a
// whole matrix at once (a basis matrix, a held KKT system).
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace vrx {

// B = LU with partial pivoting, in place, on a column-major n x n array
// (a symmetric matrix may be given either way).
class DenseLu {
 public:
  // False when B is singular to working precision.
  bool factor(std::vector<double> &a, int n) {
    a_ = &a, n_ = n;
    perm_.resize(n);
    for (int k = 0; k < n; ++k) {
      int p = k;
      for (int i = k + 1; i < n; ++i)
        if (std::fabs(at(i, k)) > std::fabs(at(p, k))) p = i;
      perm_[k] = p;
      if (at(p, k) == 0.0) return false;
      if (p != k)
        for (int j = 0; j < n; ++j) std::swap(at(p, j), at(k, j));
      const double d = at(k, k);
      for (int i = k + 1; i < n; ++i) at(i, k) /= d;
      for (int j = k + 1; j < n; ++j) {
        const double f = at(k, j);
        if (f == 0.0) continue;
        for (int i = k + 1; i < n; ++i) at(i, j) -= at(i, k) * f;
      }
    }
    return true;
  }
  // x := B^-1 x
  void solve(std::vector<double> &x) const {
    for (int k = 0; k < n_; ++k) std::swap(x[k], x[perm_[k]]);
    for (int j = 0; j < n_; ++j)
      for (int i = j + 1; i < n_; ++i) x[i] -= at(i, j) * x[j];
    for (int j = n_ - 1; j >= 0; --j) {
      x[j] /= at(j, j);
      for (int i = 0; i < j; ++i) x[i] -= at(i, j) * x[j];
    }
  }
  // x := B^-T x
  void solve_transposed(std::vector<double> &x) const {
    for (int j = 0; j < n_; ++j) {
      for (int i = 0; i < j; ++i) x[j] -= at(i, j) * x[i];
      x[j] /= at(j, j);
    }
    for (int j = n_ - 1; j >= 0; --j)
      for (int i = j + 1; i < n_; ++i) x[j] -= at(i, j) * x[i];
    for (int k = n_ - 1; k >= 0; --k) std::swap(x[k], x[perm_[k]]);
  }

 private:
  double &at(int i, int j) const { return (*a_)[static_cast<std::size_t>(j) * n_ + i]; }
  std::vector<double> *a_ = nullptr;
  int n_ = 0;
  std::vector<int> perm_;
};

}  // namespace vrx
