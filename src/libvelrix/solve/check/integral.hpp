// A MIP answer with its integer columns at their nearest integers.  HiGHS
// holds integer columns to IntFeasTol, and its MIP search holds rows to the
// same tolerance; a point may then meet a row only through a fraction that
// integrality lets pass (a binary at 1e-5 times a big-M of 1e6), which the
// problem with whole integers does not allow.  Such a point is completed
// here: the integer columns fixed at their nearest integers, the continuous
// ones solved for again, rows held to FeasibilityTol.
#pragma once

#include <atomic>
#include <string>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// For an OPTIMAL outcome `o` of `held` with integer columns: keeps o's
// point where it meets every bound and row within FeasibilityTol (no
// rounding slack) as it is and with the integer columns rounded (no row then further out of its sides than before by more
// than rounding noise), its objective then within the MIP gap of o's bound; else
// puts the completed point in its place (its objective within the same
// gap; a completed point that misses the gap takes o's place all the same,
// as a point that holds).  With IntegralityFocus 1 a point whose integer
// columns are not exactly whole is always completed.  Solutions met on the way that lean on
// fractions leave o's list.  Empty when o stands; else what failed, and o's
// point is as it was.
std::string settle_integral_point(const Lowered &held, const SolveSettings &s, double time_left,
                                  const std::atomic<bool> *terminate, RunOutcome &o);

// Whether x holds every bound and row of `held` as the answer check reads
// them, with its integer columns as they are and at their nearest integers,
// the rounding moving no row further out than a billionth of its terms (it
// leans on no fraction).
bool holds_rounding(const Lowered &held, const std::vector<double> &x, const SolveSettings &s);

// Whether x holds every bound and row of `held` with its integer columns
// exactly whole.
bool whole_point(const Lowered &held, const std::vector<double> &x, const SolveSettings &s);

// The continuous columns of `held` solved for with its integer columns fixed
// at their nearest integers in x (a semi-continuous column nearer zero than
// its range is held at zero, else it keeps its range), that LP's rows and
// bounds held to run_tol (at most FeasibilityTol); false when it finds no
// point that meets the rows within FeasibilityTol.  out is the LP's outcome.
bool complete_point(const Lowered &held, const SolveSettings &s, double run_tol, double time_left,
                    const std::atomic<bool> *terminate, const std::vector<double> &x, RunOutcome &out);

// The tolerance a polishing LP (complete_point) holds rows to: tight enough
// that the weights of a curve with slopes of 1e3 keep the curve within 1e-6.
constexpr double kPolishTol = 1e-9;

// Puts the point and objective of c, an LP that completed o's point, in
// o's place (its iterations counted).
void adopt_point(RunOutcome &o, RunOutcome &&c);

// x with every integer column of m at its nearest integer.
std::vector<double> rounded(const Lowered &m, const std::vector<double> &x);

}  // namespace vrx
