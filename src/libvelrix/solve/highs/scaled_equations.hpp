// The equations HiGHS's presolve scales to whole terms, making a
// continuous column an integer one (scaled_equations.cpp).
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "solve/lower/lowered.hpp"

namespace vrx {

// What an equation's scan reads of one of its columns.
struct ColumnLook {
  int type;             // HiGHS variable type
  double lower, upper;  // bounds
};

class ScaledEquations {
 public:
  // The equations among m's rows, with what they fix and make whole.
  void find(const Lowered &m);
  // A row added after the load, looks[k] of its term k's column; n columns.
  void add(double lo, double up, const int *idx, const double *val, std::size_t count, const ColumnLook *looks,
           int n);
  // Whether the loaded model has integer columns (an added row is read
  // only then).
  bool integers() const { return integers_; }
  // The largest side or term (a coefficient times its column's largest
  // finite bound) of such an equation, scaled.
  double reach(const std::vector<double> &col_bound) const;

 private:
  struct Equation {
    double multiplier, side;
    std::size_t begin, end;  // its terms (column, |coefficient|) in terms_
  };
  enum class Read { Later, Done, Learned };
  void fix_by_singleton_rows(const Lowered &m);
  template <class Look>
  Read read(double side, const int *idx, const double *val, std::size_t count, int n, Look look);

  std::vector<Equation> equations_;
  std::vector<std::pair<int, double>> terms_;
  // columns a singleton equation fixes, and continuous columns an equation
  // makes whole: s with s x whole
  std::unordered_map<int, double> fixed_, scale_;
  std::vector<double> whole_terms_;  // read's, kept between rows
  bool integers_ = false;
};

}  // namespace vrx
