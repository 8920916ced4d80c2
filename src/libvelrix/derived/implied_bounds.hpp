// Column ranges implied by a model's bounds and a chosen set of its linear
// rows (activity-based bound propagation).  Every range returned holds for
// every feasible point: propagation only ever tightens by what a row forces,
// and each derived bound is loosened by a small margin against rounding.
#pragma once

#include <vector>

#include "files/modeldata.hpp"

namespace vrx::derived {

struct Ranges {
  std::vector<double> lo, hi;
};

// The ranges of d's columns: their bounds (a semi-continuous or
// semi-integer column includes 0), tightened by the rows i with use_row[i].
Ranges implied_ranges(const files::ModelData &d, const std::vector<char> &use_row);

// The least and the greatest value of sum a x over the ranges (+-1e100 when
// unbounded).
void activity_range(const std::vector<files::LinTerm> &terms, const Ranges &r, double &amin,
                    double &amax);

// v plus a margin that covers rounding in the sums that produced v.
double loosen_up(double v);
double loosen_down(double v);

}  // namespace vrx::derived
