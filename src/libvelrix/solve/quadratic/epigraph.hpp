// A convex quadratic objective with integer parts, moved out of the
// objective into epigraph columns for the outer-approximation master.
#pragma once

#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

// The epigraph of 0.5 x'Hx (the Hessian of m, which is removed).
//
// Each connected block of H is factored as L D L' (the largest diagonal
// left as each pivot, so that the terms sum to 0.5 x'Hx) and the objective
// becomes sum_k eta_k with eta_k >= D_k w_k^2 and w_k = (L'x)_k, a column
// of its own with a defining row (or x_k itself): one small row per term,
// whose cuts are tangents of a parabola, so that few rounds suffice.  A
// block too large to factor densely keeps one row 0.5 x'Hx <= eta.
struct Epigraph {
  struct Term {
    int eta = -1, w = -1;
    std::vector<int> idx;  // w = val . x[idx] (empty: w is a column of x)
    std::vector<double> val;
  };
  std::vector<Term> terms;  // rows of the separated terms, in order
  int first_row = 0;        // their position among the loop's rows
  int whole_eta = -1;       // eta of a block kept whole, or -1
  int whole_row = -1;
  QcRow hessian{};          // 0.5 x'Hx as the terms of one row

  // Sets the epigraph columns of a master point to their true values.
  void complete(const std::vector<QcRow> &rows, std::vector<double> &x) const;
  // What the epigraph columns of x add to the objective beyond 0.5 x'Hx
  // (the factors' terms left out below their tolerance, and rounding).
  double excess(const std::vector<double> &x) const;
};

// Adds the columns, defining rows and initial cuts to m and the epigraph
// rows to rows; clears the Hessian of m.  cuts receives the initial cuts,
// with the index of their row in rows.
Epigraph build_epigraph(Lowered &m, std::vector<QcRow> &rows,
                        std::vector<std::pair<Cut, int>> &cuts);

}  // namespace vrx
