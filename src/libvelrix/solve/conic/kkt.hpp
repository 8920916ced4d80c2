// The quasi-definite KKT system of an interior-point iteration,
//
//     [ P + dI      A'       ] [x]   [rx]
//     [ A       -(W'W + dI)  ] [z] = [rz]
//
// with second-order cones above kDenseSocMax rows written with two extra
// unknowns each (cones.hpp), so the matrix stays sparse.  Built once for a
// problem: pattern, fill-reducing ordering, symbolic factorization; each
// iteration puts in the cones' scaling, factors with static regularisation
// d (the sign of each unknown's block) and solves with iterative refinement
// against the matrix without d.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "solve/conic/cones.hpp"
#include "solve/conic/conic.hpp"
#include "solve/conic/ldl.hpp"

namespace vrx::conic {

struct KktSettings {
  double static_reg = 1e-8;
  double dynamic_eps = 1e-13, dynamic_delta = 2e-7;
  int refine_max = 10;
  double refine_abstol = 1e-12, refine_reltol = 1e-13;
};

class Kkt {
 public:
  // P (upper triangle) and A as the iterations see them (equilibrated).
  Kkt(const Csc &P, const Csc &A, const Cones &cones);

  // Puts W'W of the cones' current scaling into the matrix.
  void update(const Cones &cones);
  // Factors the matrix with the settings' static regularisation.
  Ldl::Outcome factor(const KktSettings &ks, const std::function<bool()> &poll);
  // sol (n + m) solves the system for rhs (n + m); false when refinement
  // leaves a residual past its tolerance (sol is still the best found).
  bool solve(const KktSettings &ks, const double *rhs, double *sol);

  std::int64_t factor_nnz() const { return ldl_.factor_nnz(); }
  int regularised() const { return ldl_.regularised(); }

 private:
  void build_pattern(const Csc &P, const Csc &A, const Cones &cones);
  void permute();
  void multiply(const double *x, double *y) const;  // y = K x (no regularisation)

  int n_ = 0, m_ = 0, dim_ = 0;
  Csc K_;                             // upper triangle, natural order, no regularisation
  std::vector<signed char> sign_;     // +1 / -1 by unknown (natural order)
  std::vector<std::int64_t> zdiag_;   // the slot of each z row's diagonal
  std::vector<std::int64_t> soc_;     // per cone: its first slot (dense block or extra columns)
  std::vector<int> perm_, inv_;       // perm_[k]: the unknown in place k
  Csc C_;                             // the permuted upper triangle the factor reads
  std::vector<std::int64_t> cmap_;    // slot of K_ -> slot of C_
  std::vector<std::int64_t> cdiag_;   // C_'s diagonal slots
  std::vector<signed char> csign_;
  Ldl ldl_;
  std::vector<double> work_, res_, corr_;
};

}  // namespace vrx::conic
