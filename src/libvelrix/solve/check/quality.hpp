// Quality of a solution in the problem's own terms: the largest bound,
// constraint and integrality violations, and objective values.
#pragma once

#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"

namespace vrx {

struct Violations {
  double bound = 0.0, constr = 0.0, integrality = 0.0;
};

// How far v lies outside [lo, up] (infinite sides never bind).
double bound_violation(double lo, double up, double v);
// Row violations only where p holds its row matrix (rstart not empty).
Violations measure_violations(const SolveProblem &p, const std::vector<double> &x);
// The largest violation of the problem's own rows (senses, right-hand sides
// and rlo) at the given row activities (one per row, or more: helper rows
// follow), for problems whose rows were handed over lowered: their activities
// come from the solver, not from another pass over the entries.
double row_activity_violation(const SolveProblem &p, const std::vector<double> &activity);
// The activities of m's first `rows` rows (the rows as the library built
// them) at x, in place of the first entries of `activity`; nothing where m
// holds fewer rows or x is shorter than its columns.
void own_row_activities(const Lowered &m, const std::vector<double> &x, int rows, std::vector<double> &activity);
// The relative MIP gap |bound - objective| / |objective|: infinite without a
// bound or at objective 0 with a gap, 0 at objective 0 without one.
double relative_mip_gap(double objbound, double objval);
// constant + coefficients . x of one objective of a multi-objective model
double objective_value(const SolveObjective &o, const std::vector<double> &x);

}  // namespace vrx
