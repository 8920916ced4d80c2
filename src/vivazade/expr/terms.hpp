// The terms of an expression block, as code outside the expression types
// reads and writes them.  Every function takes a LinExpr (or QuadExpr) that
// the caller has checked (linexpr_check / quadexpr_check) and, for the
// readers, flattened; it works on the block's own terms.
//
// Terms are read by position.  Code that may run Python code between two
// reads (a conversion, a user's __cindex__, a callback) reads the size
// again before the next read: the expression may have changed meanwhile.
// No reader hands out a pointer into the terms.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::expr {

// ---- LinExpr -------------------------------------------------------------

// The number of own terms.
Py_ssize_t lin_size(PyObject *e);
// The variable of term i (borrowed) and its coefficient; i < lin_size(e).
PyObject *lin_var(PyObject *e, Py_ssize_t i);
double lin_coef(PyObject *e, Py_ssize_t i);
// Term i read by a caller that may have run Python since it read the size
// (a handle's __cindex__, a conversion): the variable (a new reference in
// `var`) and the coefficient; false with RuntimeError "expression changed
// while it was read" when the expression no longer has a term i.
bool lin_term_at(PyObject *e, Py_ssize_t i, Ref &var, double *coef);
// The constant of the block (read and written in place).
double &lin_constant(PyObject *e);

// Room for `n` more terms; false with MemoryError.
bool lin_reserve(PyObject *e, Py_ssize_t n);
// Appends one term (a new reference to `var` is taken); false with an error.
bool lin_append(PyObject *e, double coef, PyObject *var);
// Appends the own terms of the flat LinExpr `src` (which may be `dst`),
// each coefficient times `mult`; the constants are left alone.
bool lin_extend(PyObject *dst, PyObject *src, double mult = 1.0);
// Replaces the own terms with the n pairs (coef[i], vars[i]) (new
// references taken); the constant and the chain are left alone.
bool lin_set_terms(PyObject *e, const double *coef, PyObject *const *vars, Py_ssize_t n);
// No own terms, the constant `constant` and no older block.
bool lin_reset(PyObject *e, double constant = 0.0);
// dst becomes a flat copy of the flat LinExpr src: its terms, its constant,
// no older block (src == dst is allowed and changes nothing).
bool lin_assign(PyObject *dst, PyObject *src);

// New lists of the coefficients (floats) and of the variables.
PyObject *lin_coeffs_list(PyObject *e);
PyObject *lin_vars_list(PyObject *e);

// RuntimeError "expression changed while it was read"; always false.
bool expression_changed();

// ---- QuadExpr ------------------------------------------------------------

// The linear part (a LinExpr, borrowed) of a checked QuadExpr.
PyObject *quad_lin(PyObject *q);
// The number of own quadratic terms and term i.
Py_ssize_t quad_size(PyObject *q);
PyObject *quad_var1(PyObject *q, Py_ssize_t i);
PyObject *quad_var2(PyObject *q, Py_ssize_t i);
double quad_coef(PyObject *q, Py_ssize_t i);
// Term i as lin_term_at reads it, both variables held.
bool quad_term_at(PyObject *q, Py_ssize_t i, Ref &var1, Ref &var2, double *coef);

bool quad_reserve(PyObject *q, Py_ssize_t n);
// Appends one quadratic term (new references taken).
bool quad_append(PyObject *q, double coef, PyObject *var1, PyObject *var2);
// Appends the own quadratic terms of the flat QuadExpr `src` (which may be
// `dst`), each coefficient times `mult`; the linear parts are left alone.
bool quad_extend(PyObject *dst, PyObject *src, double mult = 1.0);
// Replaces the own quadratic terms with the n triples (new references).
bool quad_set_terms(PyObject *q, const double *coef, PyObject *const *vars1,
                    PyObject *const *vars2, Py_ssize_t n);
// No own quadratic terms (the linear part left alone).
bool quad_reset_terms(PyObject *q);

// New lists of the quadratic coefficients and of either variable column.
PyObject *quad_coeffs_list(PyObject *q);
PyObject *quad_vars1_list(PyObject *q);
PyObject *quad_vars2_list(PyObject *q);

}  // namespace vz::expr
