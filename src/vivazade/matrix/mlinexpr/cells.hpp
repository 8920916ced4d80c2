// What the operations of MLinExpr share beyond its states: the checked walk
// over the LinExpr cells of a full-state array, the tests of constant
// operands, and the in-place and element-wise products by constants (used
// by division, negation and item assignment as well).
#pragma once

#include <vector>

#include "expr/linexpr.hpp"
#include "matrix/core/arrays.hpp"

namespace vz::matrix {

inline bool not_linexpr(PyObject *e) {
  PyErr_Format(PyExc_TypeError, "MLinExpr element is not a LinExpr but %.200s",
               Py_TYPE(e)->tp_name);
  return false;
}

// Visits every element of a full-state `_learr` in C order with `visit(i, e)`
// (false on error) after its type check.  A `Native` visit runs no Python
// code and reads the storage in place; any other goes over a list of the
// elements.
template <bool Native, class Visit>
bool each_element(PyObject *learr, Visit visit) {
  ObjectWalk walk;
  if (!walk.open(learr)) return false;
  auto checked = [&](Py_ssize_t i, PyObject *e) {
    return expr::is_linexpr(e) ? visit(i, e) : not_linexpr(e);
  };
  return walk.each(
      [&](Py_ssize_t i, PyObject *e) {
        if (!Native) return 0;
        return checked(i, e) ? 1 : -1;
      },
      checked);
}

// 1 when scipy.sparse.issparse(obj), 0 when not, -1 on error.
int is_sparse(PyObject *obj);
// A new object array of `shape` (numpy.empty, every cell None).
Ref object_array(PyObject *shape);
// A 0-d object array holding `e` (numpy's asarray of one product object).
Ref zero_d(PyObject *e);
// The chained-product RuntimeWarning when an extent of either shape
// exceeds 25; false when the warning became an error.
bool warn_if_large(const std::vector<Py_ssize_t> &a, const std::vector<Py_ssize_t> &b);
// The values of a constant operand as one float64 array broadcast to
// `shape` (a read-only view): numpy's ValueError when it does not
// broadcast, its TypeError when its dtype does not cast under `casting`,
// VelrixError(ERROR_INVALID_ARGUMENT, `nonfinite`) for a NaN or infinity.
Ref finite_multiplier(PyObject *arr, PyObject *shape, const char *casting,
                      const char *nonfinite);

// self *= other (the compact or the full path): a new reference to self,
// NotImplemented, or null with the error set.
PyObject *mle_imul(PyObject *self, PyObject *other);
// self * other for a constant operand (scalar, ndarray, sparse matrix): a
// new MLinExpr, NotImplemented, or null.
PyObject *mle_mul(PyObject *self, PyObject *other);

// The products whose result is an MQuadExpr (mquadexpr/linear_products.cpp), on the
// compact or the full path: self * other for an MVar, Var, LinExpr or
// MLinExpr; self @ other for an MVar or MLinExpr, other @ self (reflected)
// for an MVar; NotImplemented for every other operand.
PyObject *mle_quad_mul(PyObject *self, PyObject *other, bool compact);
PyObject *mle_quad_matmul(PyObject *self, PyObject *other, bool compact, bool reflected);

// Member tables of the operation files, each `*n` long.
PyMethodDef *mle_scale_defs(Py_ssize_t *n);
PyMethodDef *mle_mul_defs(Py_ssize_t *n);
PyMethodDef *mle_matmul_defs(Py_ssize_t *n);
PyMethodDef *mle_sum_defs(Py_ssize_t *n);
PyMethodDef *mle_index_defs(Py_ssize_t *n);
PyMethodDef *mle_text_defs(Py_ssize_t *n);
PyMethodDef *mle_quad_defs(Py_ssize_t *n);
PyMethodDef *mle_split_def();

}  // namespace vz::matrix
