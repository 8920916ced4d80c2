// MQuadExpr built from other objects: the element-wise product of two
// matrix variables and the zero-dimensional expression of one QuadExpr.
#include "expr/linexpr.hpp"
#include "expr/quadexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/shape.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

namespace {

// MVar over the single variable of `mv`, reshaped to (1,).
Ref single(PyObject *mv) {
  // Builds quadratic expressions from two MVar operands or from one QuadExpr. A product broadcasts
  // the two shapes, then asks whether the class and that shape permit compact storage; if so it
  // makes one (x, Q, y) part, otherwise one QuadExpr per cell. The QuadExpr route splits its
  // input, with linear terms going into _ndle and quadratic terms into a single cell.
  Ref arr = vararr_of(mv);
  Ref one(arr ? Py_BuildValue("(i)", 1) : nullptr);
  // Brings shapes such as () and (1, 1) to the form (1,) that a 1 x 1 Q needs; reshape raises
  // ValueError unless there is exactly one variable.
  Ref flat = one ? call_method(arr.get(), "reshape", {one.get()}) : Ref();
  return flat ? Ref(construct(flat.get(), false)) : Ref();
}

// The 1 x 1 COO matrix [[1.0]].
Ref unit_coo() {
  PyObject *sp = scipy_sparse();
  Ref coo(sp ? PyObject_GetAttrString(sp, "coo_matrix") : nullptr);
  // This is SciPy's (data, (row, col)) form; with no shape given, each dimension is the largest
  // index plus one, here 0 + 1 = 1.
  Ref arg(coo ? Py_BuildValue("([d]([i][i]))", 1.0, 0, 0) : nullptr);
  return arg ? Ref(PyObject_CallOneArg(coo.get(), arg.get())) : Ref();
}

Ref compact_product(PyObject *left, PyObject *right, PyObject *shape) {
  Ref ndle = mle_zeros(nullptr, shape);
  Ref parts(ndle ? PyList_New(0) : nullptr);
  Ref size(parts ? PyObject_GetAttrString(ndle.get(), "size") : nullptr);
  const int has = size ? PyObject_IsTrue(size.get()) : -1;
  if (has < 0) return Ref();
  // An empty result, as from shapes (1,) and (0,), gets no quadratic part; the empty operand could
  // not be reshaped to one variable.
  if (has) {
    Ref x = single(left);
    Ref Q = x ? unit_coo() : Ref();
    Ref y = Q ? single(right) : Ref();
    Ref part(y ? PyTuple_Pack(3, x.get(), Q.get(), y.get()) : nullptr);
    if (!part || PyList_Append(parts.get(), part.get()) < 0) return Ref();
  }
  return mqe_compact(nullptr, parts.get(), ndle.get());
}

// numpy.broadcast_to(mv._vararr, shape)
Ref broadcast_vars(PyObject *mv, PyObject *shape) {
  Ref arr = vararr_of(mv);
  return arr ? np_call("broadcast_to", {arr.get(), shape}) : Ref();
}

// Cell p holds its own QuadExpr with the one term (1.0, left[p], right[p])
// under broadcasting and an empty linear part; the linear part of the
// expression is all zero.
Ref full_product(PyObject *left, PyObject *right, PyObject *shape) {
  Ref out = object_array(shape);
  Ref lv = out ? broadcast_vars(left, shape) : Ref();
  Ref rv = lv ? broadcast_vars(right, shape) : Ref();
  ObjectWalk xs, ys, cells;
  if (!rv || !xs.open(lv.get()) || !ys.open(rv.get()) || !cells.open(out.get())) return Ref();
  // Every array is held here, `out` is numpy's fresh array that nothing
  // else holds, and making a product runs no Python code.
  for (Py_ssize_t i = 0; i < cells.size(); ++i) {
    // Both arrays have the result's shape, so one step in each per cell pairs the right variables:
    // shapes (2, 1) and (3,) give cell [1, 2] = left[1, 0] * right[2].
    PyObject *q = expr::quadexpr_var_product(xs.next(), ys.next());
    if (!q) return Ref();
    swap_in(cells.next_slot(), q);
  }
  Ref ndle = mle_zeros(nullptr, shape);
  return ndle ? mqe_full(nullptr, out.get(), ndle.get()) : Ref();
}

PyObject *from_mvar_times_mvar_m(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                 PyObject *kw) {
  static const Signature sig("_from_mvar_times_mvar",
                             {"cls", "mvar_left", "mvar_right", "force_full"}, 3);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // The 3 in the signature makes force_full optional; its slot is null when left out and counts as
  // false.
  const int force = a[3] ? PyObject_IsTrue(a[3]) : 0;
  return force < 0 ? nullptr : mqe_from_mvar_product(a[0], a[1], a[2], force).release();
}

PyObject *from_quad_expr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_quad_expr", {"cls", "qe"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mqe_from_quad_expr(a[0], a[1]).release();
}

}  // namespace

// Takes the linear terms out of the cell so they are not counted twice: x*y + 3x + 2 gives _ndle =
// 3x + 2 and a cell holding x*y. The result is zero-dimensional and in the full state.
Ref mqe_from_quad_expr(PyObject *cls, PyObject *qe) {
  if (!numpy()) return Ref();
  PyObject *a[2] = {cls, qe};
  Ref lin(PyObject_CallMethod(a[1], "getLinExpr", nullptr));
  PyObject *mle = reinterpret_cast<PyObject *>(mlinexpr_type());
  Ref ndle = lin ? mle_from_linexpr(mle, lin.get()) : Ref();
  Ref qe_copy(ndle ? expr::quadexpr_construct(a[1]) : nullptr);
  // Clearing works on the copy, so the caller's qe keeps its linear part. It relies on getLinExpr
  // handing out the copy's own linear expression.
  Ref own(qe_copy ? PyObject_CallMethod(qe_copy.get(), "getLinExpr", nullptr) : nullptr);
  if (!own || !expr::linexpr_clear(own.get())) return Ref();
  Ref object(PyUnicode_FromString("O"));
  Ref qearr = object ? np_call("array", {qe_copy.get()}, {{"dtype", object.get()}}) : Ref();
  return qearr ? mqe_full(a[0], qearr.get(), ndle.get()) : Ref();
}

namespace {

PyMethodDef kDefs[] = {
    VZ_METHOD("_from_mvar_times_mvar", from_mvar_times_mvar_m, nullptr),
    VZ_METHOD("_from_quad_expr", from_quad_expr_m, nullptr),
};

}  // namespace

Ref mqe_from_mvar_product(PyObject *cls, PyObject *left, PyObject *right, bool force_full) {
  if (!numpy() || !scipy_sparse()) return Ref();
  Ref ls = shape_of(left);
  Ref rs = ls ? shape_of(right) : Ref();
  Ref shape = rs ? broadcast_shapes({ls.get(), rs.get()}) : Ref();
  if (!shape) return Ref();
  // The shape is tested only if the class keeps compact storage, and -1 from either question ends
  // the call with the error set. force_full overrides two positive answers.
  int compact = mqe_keeps_compact(cls);
  if (compact > 0) compact = mqe_cls_allows_compact(cls, shape.get());
  if (compact < 0) return Ref();
  if (compact && !force_full) return compact_product(left, right, shape.get());
  return full_product(left, right, shape.get());
}

PyMethodDef *mqe_from_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
