// The evidence behind a run's status, checked by the library itself on the
// model HiGHS was given (read back in lowered terms, helper rows included):
// the point of an OPTIMAL answer, its MIP gap or its KKT conditions, the ray
// of an UNBOUNDED one and the Farkas certificate of an INFEASIBLE LP.  Every
// check is one pass over the columns, rows and Hessian entries.
#pragma once

#include <string>
#include <vector>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// What the checks found: `failed` names the check that failed (with its
// figure), empty when the status has its evidence.
struct Verdict {
  std::string failed;
  bool point_ok = true;    // the run's point (if any) passes the bound, row and integrality check
  bool agreement = false;  // a second run reaching the same status is evidence enough
  bool gap_only = false;   // an OPTIMAL MIP point passes; only its bound is too far from it
  bool ok() const { return failed.empty(); }
};

// The factor on FeasibilityTol and IntFeasTol the checks allow for rounding:
// they redo HiGHS's arithmetic in another order, on the unscaled model.
constexpr double kCheckSlack = 2.0;
// The noise of a row's sum in doubles, relative to the size of its terms
// (some 4500 units in the last place: the products' rounding and the sum's,
// over thousands of terms).
constexpr double kSumNoise = 1e-12;
// The rounding noise the checks allow beside FeasibilityTol, relative to
// the size of a row's terms (a bound's, a side's).
constexpr double kTermsNoise = 1e-9;

// The point's bound, row and integrality violations within the tolerances
// (times `slack`, for rounding), a row's plus 1e-9 of the size of its terms
// but those of whole columns at whole values (exact), of which it takes
// kSumNoise; empty when they hold.  With rows >= 0
// only the first rows rows count (the rows after them are cuts that only
// approximate rows the caller checks itself).
std::string check_point(const Lowered &m, const std::vector<double> &x, const SolveSettings &s, int rows = -1,
                        double slack = kCheckSlack);
// |objective - bound| within MIPGapAbs or MIPGap * |objective|.
std::string check_mip_gap(double obj, double bound, const SolveSettings &s);
// Dual feasibility and complementarity of an LP/QP answer: the reduced costs
// c + Qx - A'y worked out here (HiGHS's own are not read) against the
// bounds, and the row prices against the rows' sides.
std::string check_kkt(const Lowered &m, const std::vector<double> &x, const std::vector<double> &row_dual,
                      const SolveSettings &s);
// d in the bounds' recession cone, A d in the rows' cone, Q d = 0, c'd < 0.
std::string check_ray(const Lowered &m, const std::vector<double> &d);
// Row multipliers y with y'A x bounded apart over the bounds and the rows'
// sides: no x satisfies both.
std::string check_farkas(const Lowered &m, const std::vector<double> &y);
// The sign (1 or -1) that makes y such a certificate, 0 when neither does.
int farkas_sign(const Lowered &m, const std::vector<double> &y);

// The checks that fit the run's status (status_of).  `held` is the model
// HiGHS holds, read back; `run` supplies the rays.
Verdict judge(HighsRun &run, const Lowered &held, const RunOutcome &o, const SolveSettings &s);

}  // namespace vrx
