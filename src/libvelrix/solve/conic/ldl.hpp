// Sparse LDL' of a symmetric quasi-definite matrix, no pivoting: the
// symbolic phase (elimination tree, column counts, L's column starts) runs
// once for a pattern, the numeric phase (up-looking: row k of L from a
// sparse triangular solve along the elimination tree) for each new set of
// values.  Each pivot's sign is known; a pivot of the wrong sign or too
// small for its column's scale is replaced by sign * delta * scale
// (dynamic regularisation).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "solve/conic/conic.hpp"

namespace vrx::conic {

// The elimination tree of the upper triangle's pattern (parent -1 at a
// root) and the entries below the diagonal of each column of L.
void elimination_tree(const Csc &upper, std::vector<int> &parent, std::vector<int> &count);
// A postorder of the forest: post[k] is the k-th node, each subtree's nodes
// consecutive, children before their parent.
std::vector<int> postorder(const std::vector<int> &parent);

class Ldl {
 public:
  enum class Outcome { kOk, kStopped, kFailed };

  // The pattern: the upper triangle of the matrix by columns, the diagonal
  // of each column present.
  void analyse(const Csc &upper);
  // The factor of `upper`'s values (the analysed pattern).  sign[k] is +1 or
  // -1; a pivot d with sign * d <= eps * scale[k] becomes sign * delta *
  // scale[k].  poll is called every few milliseconds of work; true stops
  // (kStopped).  kFailed: a pivot is not finite.
  Outcome factor(const Csc &upper, const std::vector<signed char> &sign, const std::vector<double> &scale,
                 double eps, double delta, const std::function<bool()> &poll);
  // x := (L D L')^-1 x
  void solve(double *x) const;

  int regularised() const { return regularised_; }  // pivots the last factor replaced
  const std::vector<int> &parent() const { return parent_; }
  const std::vector<int> &counts() const { return count_; }
  std::int64_t factor_nnz() const { return lp_.empty() ? 0 : lp_.back(); }

 private:
  int n_ = 0, regularised_ = 0;
  std::vector<int> parent_, count_;
  std::vector<std::int64_t> lp_;
  std::vector<int> li_;
  std::vector<double> lx_, d_;
  // work arrays of the numeric phase
  std::vector<int> flag_, pattern_, filled_;
  std::vector<double> y_;
};

}  // namespace vrx::conic
