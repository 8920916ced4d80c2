// TempConstr: the record of a comparison (left side, sense, right side).
#pragma once

#include "toolkit/ref.hpp"

namespace vz::expr {

// The sense texts "<", ">", "=" (borrowed, interned).
PyObject *sense_le();
PyObject *sense_ge();
PyObject *sense_eq();

// TempConstr(lhs, sense, rhs) built natively, matrix rule applied.
PyObject *make_tempconstr(PyObject *lhs, PyObject *sense, PyObject *rhs);

// The comparison rule shared by both expression types, `self` stored as the
// left side.
PyObject *expr_richcompare(PyObject *self, PyObject *other, int op);

}  // namespace vz::expr
