// Row entries too small for HiGHS to keep: it drops every matrix entry of
// magnitude at most its small_matrix_value, which an instance lowers from
// HiGHS's default (1e-9) only for a model with entries at or below it, and
// never below 1e-12 (entry_floor, solve/highs/highs_owner.hpp).  Such a term moves into
// its row's sides at the range its column's bounds give it (the hull of
// zero and the range for a semi-continuous column), so that HiGHS solves a
// relaxation of the problem, never another problem; a term whose column has
// no finite bound on a side stays, for HiGHS to drop.  The answer check
// measures the point against the rows as they were (solve/check/).
#pragma once

#include <vector>

#include "solve/lower/lowered.hpp"

namespace vrx {

// m's rows as HiGHS gets them where some entry is nonzero and at most
// `floor` in magnitude (else `any` stays false and nothing is copied).
struct TinyTerms {
  bool any = false;
  int moved = 0, kept = 0;  // terms moved into their row's sides, terms left for HiGHS to drop
  std::vector<int> start, index;
  std::vector<double> value, lower, upper;
};
TinyTerms tiny_terms(const Lowered &m, double floor);

}  // namespace vrx
