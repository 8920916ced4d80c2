// A sparse symmetric quasi-definite system K x = b: K's upper triangle in
// natural order, the sign of each unknown's block (+1 or -1), a
// fill-reducing ordering (in a postorder of its elimination tree) and
// symbolic factor made once, then for each set of values a factor of
// K + d S (static regularisation d along the signs S; dynamic
// regularisation inside the factor, relative to each unknown's unit)
// and solves refined against K itself.
// Factors whose work is small are made column by column (up-looking),
// larger ones by supernodes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "solve/conic/conic.hpp"
#include "solve/conic/ldl.hpp"
#include "solve/conic/supernodal.hpp"

namespace vrx::conic {

struct FactorSettings {
  double static_reg = 1e-8;
  // relative to each pivot's unit (QuasiDefinite::set_units): a pivot of
  // the wrong sign or below dynamic_eps units becomes dynamic_delta units,
  // with its block's sign
  double dynamic_eps = 1e-13, dynamic_delta = 2e-7;
  int refine_max = 10;
  double refine_abstol = 1e-12, refine_reltol = 1e-13;
  double refine_stop_ratio = 5.0;
};

class QuasiDefinite {
 public:
  enum class Method { kAuto, kUpLooking, kSupernodal };
  // upper: the upper triangle by columns with every diagonal entry present,
  // each the last of its column, and no entry twice.
  QuasiDefinite(Csc upper, std::vector<signed char> sign, Method method = Method::kAuto);

  // The values to factor next (the pattern stays).
  std::vector<double> &values() { return K_.value; }
  // Each unknown's unit (> 0), the scale its pivot is judged on and replaced
  // at (FactorSettings' dynamic_eps and dynamic_delta), at least 1; without
  // them, each column's largest entry at the factor, at least 1.
  void set_units(const std::vector<double> &units);
  Ldl::Outcome factor(const FactorSettings &fs, const std::function<bool()> &poll);
  // x solves K x = b; false when refinement leaves the residual past its
  // tolerance (x is then the best point found).
  bool solve(const FactorSettings &fs, const double *b, double *x);

  const std::vector<int> &order() const { return perm_; }
  std::int64_t factor_nnz() const { return super_ ? sn_.factor_nnz() : ldl_.factor_nnz(); }
  int regularised() const { return super_ ? sn_.regularised() : ldl_.regularised(); }
  bool supernodal() const { return super_; }
  int dim() const { return dim_; }

 private:
  void multiply(const double *x, double *y) const;  // y = K x
  void back_solve(const double *in, double *out);
  void permute();
  void pivot_scales();

  int dim_ = 0;
  Csc K_;
  std::vector<signed char> sign_;
  std::vector<int> perm_;            // perm_[k]: the unknown in place k
  Csc C_;                            // the permuted upper triangle the factor reads
  std::vector<std::int64_t> cmap_;   // entry of K_ -> entry of C_
  std::vector<std::int64_t> cdiag_;  // C_'s diagonal entries
  std::vector<signed char> csign_;
  std::vector<double> cscale_;       // each pivot's scale (the dynamic regularisation's unit)
  bool units_ = false;               // cscale_ set by set_units
  bool super_ = false;
  Ldl ldl_;
  SupernodalLdl sn_;
  std::vector<double> work_, x_, best_, res_, corr_;
};

}  // namespace vrx::conic
