// Boxes of columns implied by a problem's linear rows: the relaxation of a
// 2-norm's r <= ||x|| side needs a finite box for each operand, which the
// operands' own bounds often leave open where a row closes it
// (x + y = 7, 3 <= x <= 4 holds y within [3, 4]).
#pragma once

#include <vector>

#include "solve/problem.hpp"

namespace vrx {

// Narrows lo and up (one entry per column of p, infinite as +-kInfinity or
// IEEE infinity) by what each linear row implies from the others' bounds,
// a few passes over the rows.  Every narrowed bound still holds every point
// that keeps the rows and the given bounds.
void imply_boxes(const SolveProblem &p, std::vector<double> &lo, std::vector<double> &up);

}  // namespace vrx
