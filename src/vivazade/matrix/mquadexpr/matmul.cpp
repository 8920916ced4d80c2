// Matrix products of an MQuadExpr with a constant matrix (numpy array or
// sparse matrix), E @ A and A @ E.  The linear part goes through the
// MLinExpr product of the same direction; the compact path scales a copy of
// the one quad part by the constant's single entry, the full path forms
// numpy's object matrix product of the cells and normalises it.
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/shape.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

namespace {

// left @ right with self on the left unless `Reflected`.
template <bool Reflected>
Ref product(PyObject *mine, PyObject *other) {
  // The operands' order is fixed at compile time, so the linear part and the cells are multiplied
  // from the same side.
  return Ref(Reflected ? PyNumber_MatrixMultiply(other, mine)
                       : PyNumber_MatrixMultiply(mine, other));
}

// A negative k counts from the end: for shape (2, 3), k = -1 reads index 1 and gives 3. A null
// result means an error is set.
Ref extent(PyObject *shape, Py_ssize_t k) {
  const Py_ssize_t n = PyObject_Length(shape);
  if (n < 0) return Ref();
  return Ref(PySequence_GetItem(shape, k < 0 ? n + k : k));
}

// 1 when any extent of `shape` (or the one given) is 0.
int has_zero(PyObject *shape) {
  Ref zero(PyLong_FromLong(0));
  // Gives 1, 0 or -1 for an error, so callers must not use it as a plain bool.
  const int r = zero ? PySequence_Contains(shape, zero.get()) : -1;
  return r;
}

template <bool Reflected>
Ref matmul_full(PyObject *self, PyObject *other) {
  if (!numpy() || !scipy_sparse()) return Ref();
  Ref mine = shape_of(self), theirs = shape_of(other);
  if (!mine || !theirs) return Ref();
  // Puts the shapes in product order, so that the inner extent is the last of ls and the first of
  // rs in both directions.
  PyObject *ls = Reflected ? theirs.get() : mine.get(), *rs = Reflected ? mine.get() : theirs.get();
  Ref res = matmul_shape(ls, rs, true);
  if (!res) return Ref();
  // The inner extent of either operand, or the result, without entries.
  Ref inner_l = extent(ls, -1), inner_r = inner_l ? extent(rs, 0) : Ref();
  if (!inner_r) return Ref();
  // PyObject_Not gives 1 for an extent of 0. The next test runs only while the answer is 0, so a
  // first 1 or -1 is kept. The inner extents need their own test: (2, 0) @ (0, 3) has the nonempty
  // shape (2, 3).
  int empty = PyObject_Not(inner_l.get());
  if (empty == 0) empty = PyObject_Not(inner_r.get());
  if (empty == 0) empty = has_zero(res.get());
  if (empty < 0) return Ref();
  if (empty) return mqe_zeros(nullptr, res.get());
  Ref ndle = ndle_of(self);
  Ref lin = ndle ? product<Reflected>(ndle.get(), other) : Ref();
  int sparse = lin ? is_sparse(other) : -1;
  if (sparse < 0) return Ref();
  // The cells are multiplied as a numpy object array, which needs a dense operand. The linear
  // product above takes the sparse matrix as it is.
  Ref dense = sparse ? call_method(other, "toarray", {}) : Ref::borrow(other);
  Ref qearr(dense ? PyObject_GetAttrString(self, "_qearr") : nullptr);
  Ref cells = qearr ? product<Reflected>(qearr.get(), dense.get()) : Ref();
  // Two vectors give a bare QuadExpr, for example 2 q0 + 3 q1 from [q0, q1] @ [2, 3]. It goes into
  // a 0-d array so that the result still has an array of cells.
  if (cells && expr::is_quadexpr(cells.get())) {
    Ref object(PyUnicode_FromString("O"));
    cells = object ? np_call("array", {cells.get()}, {{"dtype", object.get()}}) : Ref();
  }
  Ref ret = cells ? mqe_full(nullptr, cells.get(), lin.get()) : Ref();
  // Normalising works on the new result in place. If it fails, the result is dropped and null
  // returned.
  return ret && mqe_normalize(ret.get()) ? ret : Ref();
}

template <bool Reflected>
Ref matmul_compact(PyObject *self, PyObject *other) {
  if (!numpy() || !scipy_sparse()) return Ref();
  Ref ndle = ndle_of(self);
  Ref lin = ndle ? product<Reflected>(ndle.get(), other) : Ref();
  // The linear product has already applied the shape rule, so its shape serves as that of the
  // whole result.
  Ref shape = lin ? shape_of(lin.get()) : Ref();
  const int small = shape ? mqe_allows_compact(shape.get()) : -1;
  if (small < 0) return Ref();
  // self is converted in place, and matmul_full makes the linear product anew; lin is dropped.
  if (!small) return mqe_convert_to_full(self) ? matmul_full<Reflected>(self, other) : Ref();
  int sparse = is_sparse(other);
  if (sparse < 0) return Ref();
  Ref dense = sparse ? call_method(other, "toarray", {}) : Ref::borrow(other);
  Ref size(dense ? PyObject_GetAttrString(dense.get(), "size") : nullptr);
  const int entries = size ? PyObject_IsTrue(size.get()) : -1;
  if (entries <= 0) return entries == 0 ? mqe_zeros(nullptr, shape.get()) : Ref();
  Ref dshape = shape_of(dense.get());
  // Checked before the quad parts are copied and scaled, as an infinite or NaN factor would spread
  // into their coefficients.
  if (!dshape || !finite_multiplier(dense.get(), dshape.get(), "safe",
                                    "Multiplier is infinite or NaN"))
    return Ref();
  // item() without arguments raises unless the array has exactly one entry, so a larger constant
  // cannot be used as a single factor.
  Ref item = call_method(dense.get(), "item", {});
  Ref value(item ? PyNumber_Float(item.get()) : nullptr);
  // The loop scales matrices in place, so it must work on copies or self would change too.
  Ref parts = value ? mqe_copy_quadparts(self) : Ref();
  if (!parts) return Ref();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(parts.get()); ++i) {
    Ref xQy[3];
    if (!unpack(PyList_GET_ITEM(parts.get(), i), xQy, 3)) return Ref();
    Ref data(PyObject_GetAttrString(xQy[1].get(), "data"));
    // The multiplication writes into the array that the matrix holds, so nothing is stored back.
    // Coefficients [1, 4] times 2.5 become [2.5, 10]. Scaling the matrix alone scales x'Qy once.
    if (!data || !Ref(PyNumber_InPlaceMultiply(data.get(), value.get()))) return Ref();
  }
  // lin already carries the factor from its own product and must not be scaled again.
  return mqe_compact(nullptr, parts.get(), lin.get());
}

template <bool Reflected>
PyObject *dispatch_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Reflected ? "__rmatmul__" : "__matmul__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy() || !scipy_sparse()) return nullptr;
  PyObject *self = a[0], *other = a[1];
  const int compact = mqe_choose_path(self);
  if (compact < 0) return nullptr;
  int r = is_ndarray(other);
  if (r == 0) r = is_sparse(other);
  if (r < 0) return nullptr;
  // Other operand types are left to Python, which may then try the other operand's method.
  if (!r) Py_RETURN_NOTIMPLEMENTED;
  return (compact ? matmul_compact<Reflected>(self, other) : matmul_full<Reflected>(self, other))
      .release();
}

// Named arrays with static storage, because a string literal cannot be a template argument of
// building_m.
constexpr char kMC[] = "_matmul_compact_ndarray_or_spmatrix",
               kMF[] = "_matmul_full_ndarray_or_spmatrix",
               kRC[] = "_rmatmul_compact_ndarray_or_spmatrix",
               kRF[] = "_rmatmul_full_ndarray_or_spmatrix";

// The building_m entries stand in parentheses because the comma in their template arguments would
// otherwise split the macro argument.
PyMethodDef kDefs[] = {
    VZ_METHOD("__matmul__", dispatch_m<false>, nullptr),
    VZ_METHOD(kMC, (building_m<matmul_compact<false>, kMC>), nullptr),
    VZ_METHOD(kMF, (building_m<matmul_full<false>, kMF>), nullptr),
    VZ_METHOD("__rmatmul__", dispatch_m<true>, nullptr),
    VZ_METHOD(kRC, (building_m<matmul_compact<true>, kRC>), nullptr),
    VZ_METHOD(kRF, (building_m<matmul_full<true>, kRF>), nullptr),
};

}  // namespace

PyMethodDef *mqe_matmul_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  // There is no terminating null entry, so the count in n marks the end of the table.
  return kDefs;
}

}  // namespace vz::matrix
