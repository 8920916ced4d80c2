// A node of the branch-and-bound over a convex MIQCP's or MIQP's integer
// columns (conic_branch.hpp): the problem with every column continuous and
// its integer columns within the node's bounds, solved by the
// interior-point method (solve/conic/) through its conic form
// (interior/conic_form.hpp), built afresh for each node; the squares of
// integer columns replaced by their integer hull (integer_squares.hpp).
#pragma once

#include <atomic>
#include <chrono>
#include <limits>
#include <vector>

#include "solve/branch/integer_squares.hpp"
#include "solve/engine.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx::branch {

struct NodeAnswer {
  enum Kind { kOptimal, kInfeasible, kUnbounded, kStopped, kFailed };
  Kind kind = kFailed;
  // kOptimal: the least of the method's primal and dual objectives (lowered
  // terms, offset included), a bound on every point of the node
  double bound = -std::numeric_limits<double>::infinity();
  // kOptimal: the relaxation's optimum; kUnbounded: the method's direction
  // (m's columns)
  std::vector<double> x;
  int iterations = 0;
  int stopped = 0;  // kStopped: the status of the limit or stop request
};

class NodeRelaxation {
 public:
  // m lowered (integer columns among its columns), `rows` its classified
  // quadratic rows.
  NodeRelaxation(const Lowered &m, const std::vector<QcRow> &rows);

  // The relaxation with columns cols[k] within [lo[k], up[k]] (the other
  // columns within their own bounds).  The method reads s's limits:
  // IterationLimit and WorkLimit as what is left of them, BarIterLimit for
  // this run, TimeLimit from `started`.
  NodeAnswer solve(const std::vector<int> &cols, const double *lo, const double *up, const SolveSettings &s,
                   const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started);

  // A linear row over the problem's columns added to every later relaxation
  // (a callback's lazy constraint).
  void add_row(double lo, double up, const std::vector<int> &idx, const std::vector<double> &val);

  const Lowered &problem() const { return q_; }

 private:
  Lowered q_;
  std::vector<QcRow> rows_;
  std::vector<Secant> secants_;
  int own_cols_ = 0;  // m's columns, which the answers report
};

}  // namespace vrx::branch
