// A Farkas certificate of an infeasible LP that the library finds itself,
// where HiGHS gives none that holds: the row duals of the LP's elastic
// program (each finite side of a row relaxed by a column of cost 1), whose
// optimum is positive exactly when no point within the bounds meets the
// rows.  At its optimum, y'Ax is at least the sides' y'r for every x the
// rows admit, and over the bounds it falls short of that by the optimum.
#pragma once

#include <atomic>
#include <vector>

#include "solve/lower/lowered.hpp"

namespace vrx {

// Row multipliers y of m (lowered terms; its Hessian and integrality play
// no part) that farkas_sign accepts; false when the elastic program finds
// the rows within reach, does not settle within time_left and the limits
// s leaves (a failed run, terminate), or gives multipliers that the check
// refuses.
bool elastic_farkas(const Lowered &m, const SolveSettings &s, double time_left, const std::atomic<bool> *terminate,
                    std::vector<double> &y);

}  // namespace vrx
