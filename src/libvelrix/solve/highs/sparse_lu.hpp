// A sparse LU factorization of a square matrix, by HiGHS's basis factor
// (Markowitz ordering with threshold pivoting): the matrix is handed over as
// the columns of a "constraint matrix" whose every column is basic.
#pragma once

#include <memory>
#include <vector>

namespace vrx {

class SparseLu {
 public:
  SparseLu();
  ~SparseLu();
  SparseLu(const SparseLu &) = delete;
  SparseLu &operator=(const SparseLu &) = delete;

  enum class Built { kFactored, kSingular, kOutOfTime };
  // Factors the n x n matrix given by columns (start[0..n], row indices and
  // values; repeats not allowed): kSingular where it is singular to the
  // pivot tolerance (an absolute size below which no pivot is taken),
  // kOutOfTime where the factor has taken, or by HiGHS's estimate of the
  // pivots left would take, more than `seconds` (infinite: no limit).
  Built factor(int n, std::vector<int> start, std::vector<int> index, std::vector<double> value,
               double pivot_tolerance, double seconds);
  // x := B^-1 x
  void solve(std::vector<double> &x) const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace vrx
