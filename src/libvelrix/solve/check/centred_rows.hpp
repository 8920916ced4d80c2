// Rows of integer columns near 2^31 (RowSums::kWideIntegerRow) searched
// about a centre.  A row of whole terms up to 999 on columns near 2^31 has
// sides and activities near 1e12, where the doubles' last bit (2^-12) is
// far beyond HiGHS's tolerances: HiGHS's searches, with presolve and
// without, and on the rows widened by a few units in their last place too,
// called such problems infeasible where a whole point meets every row
// exactly.  The same problem with each integer column moved by a whole
// value c_j (x = c + y), its rows' sides moved by A c and its objective's
// constant by c'c, has the same whole points moved; about the relaxation's
// optimum its sides and the search's values are small, and held within a
// reach of it the columns' terms too: HiGHS found those points there
// (where the relaxation's optimum lies far from every whole point, over
// the columns' own ranges).  A
// search of it finds points; its finding none proves nothing, nor does its
// bound.
#pragma once

#include <atomic>
#include <vector>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// The whole values nearest the optimum of m's continuous relaxation, one per
// column: each integer column's (within its bounds), 0 for every other
// column (continuous and semi-continuous or semi-integer ones stay where
// they are).  Its run takes time_left and s's limits, its iterations added
// to `iterations`.  False where the relaxation has no optimum.
bool relaxation_centre(const Lowered &m, const SolveSettings &s, double time_left,
                       const std::atomic<bool> *terminate, double &iterations, std::vector<double> &centre);

// m with each column j moved by centre[j] (x = centre + y): its bounds less
// centre, each row's finite sides less the row's terms at centre, its
// objective's constant plus the costs at centre (each sum compensated: a
// whole problem's are exact while they stay below 2^53).  With `near`,
// each integer column is held within 2^20 of its centre besides: the moved
// problem's points are points of m, not all of them.  No Hessian.
Lowered moved_by(const Lowered &m, const std::vector<double> &centre, bool near);

// A run's outcome on moved_by(m, centre) in m's columns: its points moved
// back by centre (the columns written as parts worked out from their parts
// again; its objective values are m's already, the constant carrying the
// costs at centre); the row activities, duals and basis, which no caller
// reads of a MIP search, dropped.
void moved_back(const Lowered &m, const std::vector<double> &centre, RunOutcome &o);

}  // namespace vrx
