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
#include <memory>
#include <vector>

#include "solve/conic/cones.hpp"
#include "solve/conic/conic.hpp"
#include "solve/conic/quasidef.hpp"

namespace vrx::conic {

class Kkt {
 public:
  // P (upper triangle) and A as the iterations see them (equilibrated).
  Kkt(const Csc &P, const Csc &A, const Cones &cones);

  // Puts W'W of the cones' current scaling into the matrix.
  void update(const Cones &cones);
  // Factors the matrix with the settings' regularisation.
  Ldl::Outcome factor(const FactorSettings &fs, const std::function<bool()> &poll) {
    return qd_->factor(fs, poll);
  }
  // sol (n + m) solves the system for rhs (n + m); false when refinement
  // leaves a residual past its tolerance (sol is still the best found).
  bool solve(const FactorSettings &fs, const double *rhs, double *sol);

  std::int64_t factor_nnz() const { return qd_->factor_nnz(); }
  int regularised() const { return qd_->regularised(); }

 private:
  Csc build_pattern(const Csc &P, const Csc &A, const Cones &cones, std::vector<signed char> &sign);

  int n_ = 0, m_ = 0, dim_ = 0;
  std::vector<std::int64_t> zdiag_;  // the entry of each z row's diagonal
  std::vector<std::int64_t> soc_;    // per expanded cone: the first entry of its extra columns
  std::unique_ptr<QuasiDefinite> qd_;
  std::vector<double> rhs_, sol_;
};

}  // namespace vrx::conic
