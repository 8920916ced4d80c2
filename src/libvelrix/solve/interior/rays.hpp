// The direction of unboundedness the interior-point path answers with, as
// a ray of the model that holds as written (check/interior_judgement.hpp):
// the method's own direction, projected where it is exact only to the
// method's tolerances (check/ray_projection.hpp), or where that gives none
// (iterations without progress, a direction that leaves a row by more than
// its rounding) the direction program's optimum (conic_form.hpp): min c'd
// over the directions every row keeps, within a box, solved by the method
// itself.  The ray is then checked as strictly as the method's own.
#pragma once

#include <string>
#include <vector>

#include "solve/engine.hpp"
#include "solve/interior/interior_limits.hpp"
#include "solve/interior/loose_sides.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

// The method's direction d as a ray of m that holds (ray_holds), its loose
// cones completed: empty where it does, else what is off.  It is made
// exact first, projected onto the equations a ray keeps, and taken so
// where that holds; else it is judged as it is.
std::string method_ray(const Lowered &m, const std::vector<QcRow> &rows, const LooseSides &loose,
                       const std::vector<double> &d, std::vector<double> &ray);

// The direction program of m and `rows` (the classified rows less the
// loose cones) solved by the method within `limits` to the gap tol_gap,
// and its optimum taken as a ray as method_ray takes one: true where one
// holds (in `ray`), false where none does or a limit or stop request
// ended the run (`stopped` its status, else 0).
bool program_ray(const Lowered &m, const std::vector<QcRow> &rows, const LooseSides &loose, double tol_gap,
                 InteriorLimits &limits, const LogFn &log, std::vector<double> &ray, int &stopped);

}  // namespace vrx
