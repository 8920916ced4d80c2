// A sparse symmetric quasi-definite system K x = b: K's upper triangle in
// natural order, the sign of each unknown's block (+1 or -1), a
// fill-reducing ordering and symbolic factor made once, then for each set
// of values a factor of K + d S (static regularisation d along the signs S;
// dynamic regularisation inside the factor) and solves refined against K
// itself.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "solve/conic/conic.hpp"
#include "solve/conic/ldl.hpp"

namespace vrx::conic {

struct FactorSettings {
  double static_reg = 1e-8;
  double dynamic_eps = 1e-13, dynamic_delta = 2e-7;
  int refine_max = 10;
  double refine_abstol = 1e-12, refine_reltol = 1e-13;
};

class QuasiDefinite {
 public:
  // upper: the upper triangle by columns with every diagonal entry present.
  QuasiDefinite(Csc upper, std::vector<signed char> sign);

  // The values to factor next (the pattern stays).
  std::vector<double> &values() { return K_.value; }
  Ldl::Outcome factor(const FactorSettings &fs, const std::function<bool()> &poll);
  // x solves K x = b; false when refinement leaves the residual past its
  // tolerance (x is then the best point found).
  bool solve(const FactorSettings &fs, const double *b, double *x);

  const std::vector<int> &order() const { return perm_; }
  std::int64_t factor_nnz() const { return ldl_.factor_nnz(); }
  int regularised() const { return ldl_.regularised(); }
  int dim() const { return dim_; }

 private:
  void multiply(const double *x, double *y) const;  // y = K x
  void back_solve(const double *in, double *out);

  int dim_ = 0;
  Csc K_;
  std::vector<signed char> sign_;
  std::vector<int> perm_;            // perm_[k]: the unknown in place k
  Csc C_;                            // the permuted upper triangle the factor reads
  std::vector<std::int64_t> cmap_;   // entry of K_ -> entry of C_
  std::vector<std::int64_t> cdiag_;  // C_'s diagonal entries
  std::vector<signed char> csign_;
  Ldl ldl_;
  std::vector<double> work_, x_, best_, res_, corr_;
};

}  // namespace vrx::conic
