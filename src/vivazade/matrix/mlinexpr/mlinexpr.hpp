// MLinExpr, the matrix linear expression: an n-dimensional array of linear
// expressions in one of two states.  Compact: `_matmulparts`, a list of
// (CSR matrix, one-dimensional MVar) pairs, plus `_const`, a float64 array of
// the expression's shape (flat element i is row i of every part times its
// vector, plus `_const.flat[i]`).  Full: `_learr`, an object array of
// LinExpr.  The fields live in the instance dictionary as ordinary
// attributes.  mlinexpr.cpp builds the class (constructor, states, shape
// members, zeros); parts.cpp merges parts and converts to the full
// state; docs.cpp holds the help texts.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::matrix {

// The class as built at start-up (borrowed; null before its row).
PyTypeObject *mlinexpr_type();

// The three fields of an instance, read as attributes.
struct MleFields {
  Ref parts, cnst, learr;
};
bool mle_fields(PyObject *self, MleFields &out);
// 1 compact, 0 full, -1 error; checks the field invariants as assertions.
int mle_is_compact(PyObject *self);
// Raises AssertionError without a message; returns false.
bool fail_assert();

// New expressions of class `cls` (the class built when null): the full state
// over `learr`, the compact state over `parts` and `b`, all stored as given.
Ref mle_full(PyObject *cls, PyObject *learr);
Ref mle_compact(PyObject *cls, PyObject *parts, PyObject *b);
// The full-state all-zero expression of a normalised shape tuple.
Ref mle_zeros_full(PyObject *cls, PyObject *shape);
// The all-zero expression of a normalised shape: compact while
// `cls._keep_compact == 1` and the shape allows it, full otherwise.
Ref mle_zeros(PyObject *cls, PyObject *shape);
// The compact-allowed rule (fewer than three dimensions, at most one extent
// above 1) and `cls._keep_compact == 1`: 1, 0, or -1 on error.
int mle_allows_compact(PyObject *shape);
int mle_keeps_compact(PyObject *cls);
// The shape normalised as `_broadcast_shapes(shape)` does.
Ref normal_shape(PyObject *shape);

// Compact-state services (no state check of their own).
bool mle_concat_parts(PyObject *self);
// `_add_matmul_part(A, x)`: appends the part (A as CSR, x) to self's parts.
bool mle_add_matmul_part(PyObject *self, PyObject *A, PyObject *x);
// The class methods `_from_mvar(x, force_full)`, `_from_var(v)` and
// `_from_linexpr(le)` of class `cls` (an MLinExpr class).
Ref mle_from_mvar(PyObject *cls, PyObject *x, bool force_full);
Ref mle_from_var(PyObject *cls, PyObject *v);
Ref mle_from_linexpr(PyObject *cls, PyObject *le);
// `cls._from_compact_affine_expr(x_left, A, x_right, b)` (None for an
// argument left out): the compact expression x_left A + A x_right + b.
Ref mle_compact_affine(PyObject *cls, PyObject *x_left, PyObject *A, PyObject *x_right,
                       PyObject *b);
// `_extract_Axb`: the parts merged into one in place, then the tuple (A, x,
// b) of the merged part and the constants; A and x None without parts.
// Compact state only (an assertion).
Ref mle_extract_axb(PyObject *self);
Ref mle_to_full(PyObject *self);
// A new full-state expression of self's value: `_to_full()` of a compact
// self, `_copy_full()` of a full one.
Ref mle_full_copy(PyObject *self);
// `_normalize()` and `_flatten()` of every element of a full-state self
// (nothing for a compact one).
bool mle_normalize(PyObject *self);
bool mle_flatten(PyObject *self);
bool mle_convert_to_full(PyObject *self);

// scipy.sparse.csr_matrix((data, indices, indptr), shape=(rows, cols)).
Ref make_csr(PyObject *data, PyObject *indices, PyObject *indptr, Py_ssize_t rows,
             Py_ssize_t cols);


// Member definitions of the other files.
PyMethodDef *mle_concat_def();
PyMethodDef *mle_extract_def();
PyMethodDef *mle_to_full_def();
PyMethodDef *mle_convert_def();
// The class methods of from.cpp (`*n` of them).
PyMethodDef *mle_from_defs(Py_ssize_t *n);
// The class methods of affine.cpp and its one instance method.
PyMethodDef *mle_affine_defs(Py_ssize_t *n);
PyMethodDef *mle_add_part_def();
// The class methods of fullmm.cpp.
PyMethodDef *mle_fullmm_defs(Py_ssize_t *n);
// The instance methods of values.cpp.
PyMethodDef *mle_values_defs(Py_ssize_t *n);

namespace mledocs {
extern const char cls[], zeros[], item[], shape[], ndim[], size[], copy[], getConstant[],
    getValue[], clear[];
}

}  // namespace vz::matrix
