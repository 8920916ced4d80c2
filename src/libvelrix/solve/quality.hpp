// Quality of a solution in the problem's own terms: the largest bound,
// constraint and integrality violations, and objective values.
#pragma once

#include <vector>

#include "solve/problem.hpp"

namespace vrx {

struct Violations {
  double bound = 0.0, constr = 0.0, integrality = 0.0;
};

Violations measure_violations(const SolveProblem &p, const std::vector<double> &x);
// constant + coefficients . x of one objective of a multi-objective model
double objective_value(const SolveObjective &o, const std::vector<double> &x);

}  // namespace vrx
