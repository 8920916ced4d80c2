// Cut coefficients too small for HiGHS to keep.
#pragma once

#include <vector>

#include "solve/lower/lowered.hpp"

namespace vrx {

// HiGHS drops a matrix entry of magnitude at most its small_matrix_value
// (1e-12 at the least) when a row is added, and a smaller term is
// taken for the cut's rounding; a cut without one of its terms is no longer implied by the row it
// approximates (far out on a rotated cone, the cut's term of the long side
// is the short side's value, divided by the cone's size, and carries the
// whole row there).  Rows are given as the arrays of HighsRun::add_rows
// (sides lo/up, CSR start with one entry per row and the end).  A row with
// only an upper side whose smallest term is below kCutTermFloor is scaled
// up (its side with it) until that term reaches the floor, by at most 1e6
// and never beyond a largest term of 1e6;
// a term still below the floor then is moved into the side at the bound of
// its column where the term is least (the hull of zero and the range for a
// semi-continuous column), when that bound is finite.  Returns each row's
// factor (1 where it is not scaled): a row's dual is the cut's divided by it.
constexpr double kCutTermFloor = 1e-8;
std::vector<double> keep_cut_terms(const Lowered &m, std::vector<double> &up, const std::vector<double> &lo,
                                   std::vector<int> &start, std::vector<int> &index, std::vector<double> &value);

}  // namespace vrx
