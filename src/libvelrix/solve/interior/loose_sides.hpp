// Cones whose side grows without end at no cost (solve/qrows/loose_cones.hpp)
// on the interior-point path.
//
// In S(x) <= a y z with such a side y, any point of the other rows with
// z > 0 is completed by raising y to S / (a z); with z = 0 and S > 0 only
// in the limit.  So the program is solved without these cones (their sides
// kept non-negative by their bounds): its optimum is the infimum of the
// model, and its point, completed, the model's optimum where every such
// cone's z is off zero.  Where one is at zero the infimum is approached
// only as y grows without end: the point is moved towards a point of the
// program with z held off zero, as far as keeps its objective within the
// gap of the infimum, and completed there.  A direction of the program is
// completed the same way (y's entry S(d) / (a d_z)).
#pragma once

#include <functional>
#include <vector>

#include "solve/conic/conic.hpp"
#include "solve/engine.hpp"
#include "solve/interior/conic_form.hpp"
#include "solve/interior/interior_limits.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/qrows/loose_cones.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

struct LooseSides {
  std::vector<LooseCone> cones;

  bool empty() const { return cones.empty(); }
  // Whether quadratic row k is one of the cones taken.
  bool taken(std::size_t k) const;
  // x (a point or a direction) with each cone's y raised until the cone
  // holds; false where one cannot hold (its z at zero while its squares
  // are not), those z added to `at_zero` when given.
  bool complete(std::vector<double> &x, std::vector<int> *at_zero = nullptr) const;
  // x completed (as far as it goes).
  std::vector<double> completed(const std::vector<double> &x) const;
};

// The cones of `rows` with such a side, each replaced in `rows` by an empty
// linear row (which the conic form leaves out), but those whose other side
// is among `stuck`: every other z may leave zero as far as these rows know.
LooseSides take_loose_sides(const Lowered &m, std::vector<QcRow> &rows, const std::vector<int> &stuck);

// The point x of program `prob` (the conic form f of m and its rows
// without the loose cones, or one made from it: its objective in
// `objective`), at which some loose cone's z is at zero, moved to a point
// whose objective is within `target` of x's and whose loose cones all
// hold: `prob` solved again with those z held off zero (by what their
// reduced costs `col_dual` say moves the objective by about the target),
// and x moved towards its point as far as the target allows; z is held no
// nearer zero than `tol` (FeasibilityTol: a point within it of the rows
// counts as one of them, so a lift within it proves nothing, and a z that
// cannot pass it counts as held at zero).  `holds`
// judges a completed point against the model as written.  False where no
// such point was found (the method's run failed, the sides would pass
// kFarSide, or a limit ended a run: `stopped` its status); where the rows
// leave those z no room off zero (the program held off zero by the least
// lift has no optimum, or a z is fixed), they are put in `stuck`: their
// cones ask S = 0 and stay in the program.
bool lift_off_apex(const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f, const conic::Problem &prob,
                   const LooseSides &loose, double tol_gap, double tol_feas, double target, double tol,
                   const std::function<double(const std::vector<double> &)> &objective,
                   const std::function<bool(const std::vector<double> &)> &holds, InteriorLimits &limits,
                   const LogFn &log, const std::vector<double> &col_dual, std::vector<double> &x, int &stopped,
                   std::vector<int> &stuck);

}  // namespace vrx
