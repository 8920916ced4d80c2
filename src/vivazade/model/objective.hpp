// Objectives: setObjective, setObjectiveN, getObjective (objective.cpp) and
// the piecewise-linear objective terms (pwlobj.cpp).
#pragma once

#include "model/construct.hpp"
#include "toolkit/classbuilder.hpp"

namespace vz::model::objective {

// The constant and the terms of a LinExpr as they stand (repeats and zeros
// kept), each variable tested to be placed in this model.
bool linear_terms(PyObject *cmodel, PyObject *le, double *objcon, int *lnz,
                  construct::Buf<int> &ind, construct::Buf<double> &val);
// The quadratic terms of `source` normalised, when it is a QuadExpr; none
// otherwise.
bool quad_terms(PyObject *cmodel, PyObject *source, int *qnz, construct::Buf<int> &row,
                construct::Buf<int> &col, construct::Buf<double> &val);

void add_objective_members(ClassBuilder &cls);
void add_pwl_members(ClassBuilder &cls);

}  // namespace vz::model::objective
