// Infeasibility the method's certificate cannot show: the rows as written
// refuted by weak duality for the rows alone (check/lagrange_bound.hpp).
//
// Rows may have no point as written where their conic form has points
// within any tolerance far out: x2^2 + x4^2 <= x3^2 and x1^2 + x3^2 <= x4^2
// add up to x1^2 + x2^2 <= 0, which a bound keeping x2 off zero breaks by
// its square at every point, while along x3 = x4 both cones' misses fall
// like 1/x3.  The method then heads for a certificate that holds only in
// the limit, and the program with its rows loosened within FeasibilityTol
// has a point far out that breaks a row as written by a whole unit.  The
// multipliers of a run (that program's, or the program without its
// objective, which the objective does not weigh) weigh the rows into a
// Lagrangian that stays above what the tolerances give everywhere within
// the bounds.
#pragma once

#include <string>
#include <vector>

#include "solve/conic/conic.hpp"
#include "solve/interior/conic_form.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

// Whether the rows (no loose cones left out) are refuted within tol
// (rows_refuted) about the answer `a` (its point and multipliers), or where
// `a` is null about what the run's result gives: an optimum's point and
// multipliers, or a certificate's z read as multipliers at the last
// iterate.  `why` takes the log's line.
bool rows_refuted_by(const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f, const conic::Result &res,
                     const ConicAnswer *a, double tol, std::string &why);

}  // namespace vrx
