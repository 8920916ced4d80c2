// The addition, subtraction, negation and comparison operators of MLinExpr
// and what they share: the operand kinds they dispatch on and the path
// choice.  add.cpp holds +, - and their reflected and in-place
// forms; addcompact.cpp the compact-state adders;
// addfull.cpp the full-state in-place adders; cmp.cpp
// unary +/- and the comparisons.
#pragma once

#include <initializer_list>

#include "toolkit/ref.hpp"

namespace vz::matrix {

// The kinds of the other operand.  The classes are disjoint, so one test in
// this order serves every operator; the scalar test comes last, after the
// array test, so a one-element array is an array.
enum class Kind { mle, mquad, mvar, var, linexpr, quadexpr, ndarray, sparse, scalar, other };
bool operand_kind(PyObject *o, Kind *out);

// 1 when an operator takes the compact path (self compact and
// MLinExpr._keep_compact == 1), 0 for the full path, -1 on error.
int compact_path(PyObject *self);

// TypeError for a cell of `_learr` that is not a LinExpr; returns false.
bool not_linexpr(PyObject *cell);

// A new expression equal to -1.0 times `obj`: a negated copy for an MLinExpr
// (copy() then each coefficient and constant negated) and for an MVar (its
// expression negated); Python's -1.0 * obj for any other operand.
Ref negated(PyObject *obj);

// `A` (any scipy.sparse matrix of one row) repeated m times, one copy per
// row: the Kronecker product of a column of ones with it.
Ref replicate_row(PyObject *A, Py_ssize_t m);

// The matrices of the list `mats` (each of `rows` rows) side by side as one
// new float64 CSR matrix, made natively over their arrays.
Ref stack_columns(PyObject *mats, Py_ssize_t rows);

// The adders behind `+` and `+=` (each also the class's private method named
// beside it), called directly by the operators and by one another.
Ref mle_add_compact_mlinexpr(PyObject *self, PyObject *other);   // _add_compact_mlinexpr
Ref mle_add_compact_compact(PyObject *self, PyObject *other);    // _add_compact_mlinexpr_compact
Ref mle_iadd_compact_mlinexpr(PyObject *self, PyObject *other);  // _iadd_compact_mlinexpr
Ref mle_iadd_compact_compact(PyObject *self, PyObject *other);   // _iadd_compact_mlinexpr_compact
Ref mle_iadd_compact_var(PyObject *self, PyObject *other);       // _iadd_compact_var
Ref mle_iadd_compact_linexpr(PyObject *self, PyObject *other);   // _iadd_compact_linexpr
Ref mle_iadd_full_scalar(PyObject *self, PyObject *other);       // _iadd_full_scalar
Ref mle_iadd_full_ndarray(PyObject *self, PyObject *other);      // _iadd_full_ndarray
Ref mle_iadd_full_mlinexpr(PyObject *self, PyObject *other);     // _iadd_full_mlinexpr
Ref mle_add_full_mlinexpr(PyObject *self, PyObject *other);      // _add_full_mlinexpr

// A member implementation called as a plain function with (self, other).
using Member2 = PyObject *(*)(PyObject *, PyObject *const *, Py_ssize_t, PyObject *);
inline Ref call_member(Member2 fn, PyObject *self, PyObject *other) {
  PyObject *args[] = {self, other};
  return Ref(fn(nullptr, args, 2, nullptr));
}

// Member definitions of the operator files.
PyMethodDef *mle_add_defs(Py_ssize_t *n);
PyMethodDef *mle_addcompact_defs(Py_ssize_t *n);
PyMethodDef *mle_addfull_defs(Py_ssize_t *n);
PyMethodDef *mle_cmp_defs(Py_ssize_t *n);

// cls._from_mlinexpr(self) (mquadexpr/linear_products.cpp): made there for
// the module's own MQuadExpr, asked by name of a class bound in its place; a
// new reference or null.
PyObject *mle_to_quad(PyObject *cls, PyObject *self);

}  // namespace vz::matrix
