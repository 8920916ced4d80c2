// Objectives: setObjective, setObjectiveN, getObjective (objective.cpp) and
// the piecewise-linear objective terms (pwlobj.cpp).
#pragma once

#include "model/construct/construct.hpp"
#include "toolkit/classbuilder.hpp"

namespace vz::model::objective {

// Terms read into one allocation: n coefficients, then n positions per
// position list (one list for a linear part, two for a quadratic part).
struct Terms {
  construct::Buf<double> mem;
  int n = 0;
  double *val = nullptr;
  int *ind = nullptr;   // linear position, or the quadratic row
  int *ind2 = nullptr;  // the quadratic column
  bool alloc(Py_ssize_t count, int lists);
};

// The constant and the terms of a LinExpr as they stand (repeats and zeros
// kept), each variable tested to be placed in this model.
bool linear_terms(PyObject *cmodel, PyObject *le, double *objcon, Terms &t);
// The quadratic terms of `source` normalised, when it is a QuadExpr; none
// otherwise.
bool quad_terms(PyObject *cmodel, PyObject *source, Terms &t);

// The three items of the tuple an expression's extractor returns
// (_extract_Axb, _extract_xQy); ValueError for another length.
bool unpack3(PyObject *t, Ref out[3]);

void add_objective_members(ClassBuilder &cls);
void add_pwl_members(ClassBuilder &cls);

}  // namespace vz::model::objective
