// The library's presolve: HiGHS presolves the picture of an LP or a MIP.
// It gives the presolved model (derived/presolve.cpp) and what became of
// each column (VarPreStat).
#pragma once

#include <string>
#include <vector>

#include "files/modeldata.hpp"
#include "solve/highs/presolve_rules.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

// What presolve did with a column (VarPreStat).
inline constexpr int kPreKept = 0;         // a column of the presolved model
inline constexpr int kPreFixed = 1;        // removed at a value presolve settled
inline constexpr int kPreSubstituted = 2;  // removed; its value follows from the kept columns

// Whether presolve takes the model: linear rows and objective, continuous,
// integer and binary columns, no further constraints.  Any other model is
// left as it is.
bool presolvable(const files::ModelData &d);

// One HiGHS instance holding a presolved model.
class Presolver {
 public:
  Presolver();
  ~Presolver();
  Presolver(const Presolver &) = delete;
  Presolver &operator=(const Presolver &) = delete;

  // Hands d (presolvable) to HiGHS with the given column names (empty: d's
  // own, where every column has a distinct one) and presolves it with the
  // given rules.  0, or an error code with its text in err.
  int run(const files::ModelData &d, const std::vector<std::string> &colnames, const PresolveRules &rules,
          std::string &err);
  // Whether a presolved model is there: presolve ran and found the model
  // neither infeasible nor unbounded.
  bool reduced() const { return reduced_; }
  bool names_given() const { return colnames_; }
  bool row_names_given() const { return rownames_; }
  bool mip() const { return mip_; }
  void *highs() const { return highs_; }

 private:
  void *highs_;
  bool reduced_ = false, colnames_ = false, rownames_ = false, mip_ = false;
};

// The fate of each column of d under presolve (kPre...): removed columns
// are told apart by the values postsolve gives them from two different
// points of the presolved model.  Every column counts as kept when presolve
// does not reduce the model (it then stays as it is).  Empty when d is not
// presolvable.
std::vector<int> presolve_fates(const files::ModelData &d, const PresolveRules &rules);

// The presolve rules an environment's parameters ask for.
PresolveRules presolve_rules_of(const VRXenv *env);

}  // namespace vrx
