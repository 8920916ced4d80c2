// The system of the walk to an optimal face's point of smallest size
// (face_point.hpp) at one working set: the step d to the least-norm point
// x + d with J d = 0, from
//   [ I  J' ] [d]   [-x]
//   [ J  0  ] [w] = [ 0]
// over the free columns, J the held rows, the rows of F (H = F'F) and the
// cost row.  The system is factored once for a base working set; a later
// set differs from it by a few unknowns, each taken as a border of the
// base system (an unknown the base has and the set has not, as a unit
// column that holds it at zero and frees its equation; one the set has
// and the base has not, as its couplings), and solved by block
// elimination: the base factor and a small dense Schur complement, refined
// against the set's own system.  The base is factored again, at the set
// of the moment, when the border grows past a bound.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "solve/conic/quasidef.hpp"
#include "solve/interior/polish.hpp"
#include "solve/interior/quad_factor.hpp"

namespace vrx {

// The step at one working set (zero on held columns) and the multipliers
// of the held rows and columns there: the gradient of 0.5||x + d||^2 that
// each takes up.
struct FaceStep {
  std::vector<double> d, row_mult, col_mult;
};

class FaceSystem {
 public:
  // m's rows, F's rows `f` and the cost row: the rows a working set holds.
  FaceSystem(const Lowered &m, const std::vector<FactorRow> &f);
  ~FaceSystem();

  // The step from x at working set w; false where a system could not be
  // factored or a poll stopped it.
  bool step(const Working &w, const std::vector<double> &x, FaceStep &out, const std::function<bool()> &poll);

 private:
  // An unknown of the border: column j (row false) or row j of the rows
  // (m's rows, then F's, then the cost row).
  using Key = std::pair<bool, int>;
  struct Border {
    Key key;
    bool unit = false;                       // the base has it: held at zero
    std::vector<std::pair<int, double>> b;   // its couplings with the base's unknowns
    std::vector<double> wcol;                // the base factor's solve of b
  };

  bool active(const Working &w, Key k) const;
  bool rebase(const Working &w, const std::function<bool()> &poll);
  bool border_of(Key k, Border &out);
  bool factor_complement(double reg);
  void solve_regularised(const double *rhs, double *sol);
  void multiply(const double *sol, double *out) const;

  const Lowered &m_;
  int n_, nrows_;                                     // columns; rows of every kind
  std::vector<std::vector<std::pair<int, double>>> rows_, cols_;  // each row's terms, each column's
  std::vector<int> pos_col_, pos_row_;               // place in the base system, -1 outside it
  int dim_ = 0, max_border_ = 0;
  conic::Csc base_;                                  // the base system's upper triangle as written
  std::unique_ptr<conic::QuasiDefinite> K_;
  std::map<Key, Border> cache_;                      // borders computed so far (for the base)
  std::vector<const Border *> border_;               // the border of the set at hand
  std::vector<double> cex_;                          // the border's own block as written, k x k
  std::vector<double> lu_;                           // the complement's LU (pivoted), k x k
  std::vector<int> piv_;
  std::vector<double> tmp_;
};

}  // namespace vrx
