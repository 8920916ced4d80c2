// A sparse LU factorization by HiGHS's basis factor (solve/highs/sparse_lu.hpp).
#include "solve/highs/sparse_lu.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <util/HFactor.h>

namespace vrx {

struct SparseLu::Held {
  // HFactor keeps pointers to the matrix and the basic columns
  std::vector<HighsInt> start, index, basic;
  std::vector<double> value;
  mutable HFactor factor;
  mutable std::vector<double> work;
};

SparseLu::SparseLu() = default;
SparseLu::~SparseLu() = default;

SparseLu::Built SparseLu::factor(int n, std::vector<int> start, std::vector<int> index, std::vector<double> value,
                                 double pivot_tolerance, double seconds) {
  held_ = std::make_unique<Held>();
  Held &h = *held_;
  static_assert(std::is_same_v<HighsInt, int>, "HiGHS's indices are the library's");
  h.start = std::move(start);
  h.index = std::move(index);
  h.value = std::move(value);
  h.basic.resize(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) h.basic[j] = j;
  if (n == 0) return Built::kFactored;
  h.factor.setup(n, n, h.start.data(), h.index.data(), h.value.data(), h.basic.data(), kDefaultPivotThreshold,
                 pivot_tolerance);
  // (after setup, which lifts the limit)
  if (std::isfinite(seconds)) h.factor.setTimeLimit(std::max(seconds, 0.0));
  // a rank deficiency puts unit columns in place of the columns left out
  const HighsInt built = h.factor.build();
  if (built == 0) return Built::kFactored;
  held_.reset();
  return built == kBuildKernelReturnTimeout ? Built::kOutOfTime : Built::kSingular;
}

void SparseLu::solve(std::vector<double> &x) const {
  const Held &h = *held_;
  const std::size_t n = h.basic.size();
  h.work.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  h.factor.ftranCall(h.work);
  // entry i of the solve is the coefficient of basic column basic[i],
  // HiGHS having put the basic columns in the order of its pivots
  for (std::size_t i = 0; i < n; ++i) x[h.basic[i]] = h.work[i];
}

}  // namespace vrx
