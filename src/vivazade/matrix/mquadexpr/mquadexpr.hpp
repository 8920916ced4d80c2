// MQuadExpr, the matrix quadratic expression: an n-dimensional array of
// quadratic expressions in one of two states.  Three ordinary attributes in
// the instance dictionary: `_ndle`, an MLinExpr with the linear terms, the
// constants and the shape (either MLinExpr state); `_quadparts`, in the
// compact state a list of quad parts (x, Q, y) -- x and y one-dimensional
// MVars, Q a float64 COO matrix, standing for x' Q y added to the single
// element -- and None in the full state; `_qearr`, in the full state an
// object array of QuadExpr holding the quadratic terms only, None in the
// compact state.  The compact state holds at most one element.
//
// mquadexpr.cpp builds the class (constructor, state test, shape members,
// item, printed form); parts.cpp the quad-part services;
// full.cpp the passage to the full state and the zero
// expressions; copy.cpp copies and the element passes;
// from.cpp the products of matrix variables; docs.cpp
// the help texts.
#pragma once

#include "expr/quadexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "toolkit/args.hpp"
#include "toolkit/ref.hpp"

namespace vz::matrix {

// The class as built at start-up (borrowed; null before its row).
PyTypeObject *mquadexpr_type();

struct MqeFields {
  Ref ndle, quadparts, qearr;
};
bool mqe_fields(PyObject *self, MqeFields &out);
// 1 compact, 0 full, -1 error; checks the field invariants as assertions.
int mqe_is_compact(PyObject *self);

// New expressions of class `cls` (the class as built when null): stored as
// given, through the constructor for any other class.
Ref mqe_full(PyObject *cls, PyObject *qearr, PyObject *ndle);
Ref mqe_compact(PyObject *cls, PyObject *quadparts, PyObject *ndle);

// The compact-allowed rule: fewer than three dimensions, none above 1.
int mqe_allows_compact(PyObject *shape);
// `cls._allows_compact(shape)` (the rule itself for the class as built).
int mqe_cls_allows_compact(PyObject *cls, PyObject *shape);
// `cls._keep_compact == 1` (the class as built when null).
int mqe_keeps_compact(PyObject *cls);

// The shape of an expression or MLinExpr (its `shape` attribute).
Ref shape_of(PyObject *obj);
// The `_ndle` field.
Ref ndle_of(PyObject *self);
// The path choice of the operators: 1 for the compact path (self compact
// and `MQuadExpr._keep_compact == 1`), else self converted to the full
// state in place and 0; -1 on error.
int mqe_choose_path(PyObject *self);

// The zero expressions of a normalised shape tuple.
Ref mqe_zeros(PyObject *cls, PyObject *shape);
Ref mqe_zeros_full(PyObject *cls, PyObject *shape);

// Quad-part services (compact state; no state test of their own).
bool mqe_concat(PyObject *self);
Ref mqe_extract_quadexpr(PyObject *self);
// `_extract_xQy`: the quad parts merged into one in place, then that part
// (x, Q, y); (None, None, None) without parts.
Ref mqe_extract_xqy(PyObject *self);
// Appends (x, coo_matrix(Q, dtype=float64, copy=False), y) to the list;
// without `convert`, Q is a float64 COO matrix of the caller's own and is
// appended as it is.
bool mqe_append_part(PyObject *self, PyObject *x, PyObject *Q, PyObject *y,
                     bool convert = true);
// scipy.sparse.coo_matrix(Q, dtype=float64, copy=copy).
Ref coo_float64(PyObject *Q, bool copy);

// The passage to the full state.
Ref mqe_to_full(PyObject *self);
bool mqe_convert_to_full(PyObject *self);

// copy() and the element product of two matrix variables.
Ref mqe_copy(PyObject *self);
// A new full-state expression of self's value (`_to_full()` when compact,
// `_copy_full()` when not).
Ref mqe_full_copy(PyObject *self);
// `_copy_quadparts()`: a new list of copies of self's quad parts.
Ref mqe_copy_quadparts(PyObject *self);
// `_normalize()` and `_flatten()`: every element's terms merged (and, for
// normalize, the linear part's too).
bool mqe_normalize(PyObject *self);
bool mqe_flatten(PyObject *self);
// `cls._from_quad_expr(qe)`: a 0-d full expression of a copy of `qe`.
Ref mqe_from_quad_expr(PyObject *cls, PyObject *qe);
Ref mqe_from_mvar_product(PyObject *cls, PyObject *left, PyObject *right, bool force_full);

// Cell checks: a TypeError naming the cell's type; false.
bool not_quadexpr(PyObject *cell);

// Visits every cell of an object array in C order with `visit(cell)`
// (false on error) after its QuadExpr check.  A `Native` visit runs no
// Python code and reads the storage in place; any other goes over a list of
// the cells.
template <bool Native, class Visit>
bool each_quadexpr(PyObject *arr, Visit visit) {
  ObjectWalk walk;
  if (!walk.open(arr)) return false;
  auto checked = [&](Py_ssize_t, PyObject *e) {
    return expr::is_quadexpr(e) ? visit(e) : not_quadexpr(e);
  };
  return walk.each(
      [&](Py_ssize_t i, PyObject *e) {
        if (!Native) return 0;
        return checked(i, e) ? 1 : -1;
      },
      checked);
}

// Methods (self, other) over the C++ workers of the operators: an in-place
// worker gives self back, a builder its new object.
template <bool (*Work)(PyObject *, PyObject *), const char *Name>
PyObject *in_place_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Name, {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy() || !scipy_sparse()) return nullptr;
  return Work(a[0], a[1]) ? Py_NewRef(a[0]) : nullptr;
}

template <Ref (*Build)(PyObject *, PyObject *), const char *Name>
PyObject *building_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Name, {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy() || !scipy_sparse()) return nullptr;
  return Build(a[0], a[1]).release();
}

// Member definitions of the other files, in the class body's order.
PyMethodDef *mqe_parts_defs(Py_ssize_t *n);     // instance methods
PyMethodDef *mqe_full_defs(Py_ssize_t *n);      // _to_full, _convert_to_full
PyMethodDef *mqe_zeros_defs(Py_ssize_t *n);     // class methods zeros, _zeros_full
PyMethodDef *mqe_from_defs(Py_ssize_t *n);      // class methods
PyMethodDef *mqe_quadfun_defs(Py_ssize_t *n);   // class methods _from_quadfun...
PyMethodDef *mqe_index_defs(Py_ssize_t *n);     // indexing and item assignment
PyMethodDef *mqe_copy_defs(Py_ssize_t *n);      // instance methods
PyMethodDef *mqe_sum_defs(Py_ssize_t *n);       // sum
PyMethodDef *mqe_add_defs(Py_ssize_t *n);       // +=, +, -, -= and their workers
PyMethodDef *mqe_scale_defs(Py_ssize_t *n);     // *=, *, /=, / and their workers
PyMethodDef *mqe_matmul_defs(Py_ssize_t *n);    // @ with constant matrices, both sides
PyMethodDef *mqe_values_defs(Py_ssize_t *n);    // getValue, _getConstant, clear
PyMethodDef *mqe_clear_array_defs(Py_ssize_t *n);  // static _clear_quad_array
PyMethodDef *mqe_compare_defs(Py_ssize_t *n);   // <=, >=, ==, != (mixed/mvarops.cpp)
PyMethodDef *mqe_sign_defs(Py_ssize_t *n);      // unary + and -

// cls.zeros (or cls._zeros_full) of ndle's shape, then += ndle.
Ref mqe_from_mlinexpr(PyObject *cls, PyObject *ndle, bool force_full);
// self * factor (the product with a scalar), a new expression.
PyObject *mqe_scaled(PyObject *self, double factor);

namespace mqedocs {
extern const char cls[], zeros[], item[], shape[], ndim[], size[], copy[];
}

}  // namespace vz::matrix
