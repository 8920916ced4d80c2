// Compact construction A·x + b (or x·A + b) and the product builders that
// choose between the empty, compact and element-by-element roads; the
// appending of one matmul part to a compact expression.
#include <climits>

#include "matrix/core/arrays.hpp"
#include "matrix/core/shape.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

namespace {

Ref shape_of(PyObject *o) { return Ref(PyObject_GetAttrString(o, "shape")); }

// The qualified call is needed: inside this unnamed namespace the plain name finds this
// two-argument function first and hides the three-argument one.
Ref matmul_shape(PyObject *left, PyObject *right) {
  return vz::matrix::matmul_shape(left, right, true);
}

// Returns an empty Ref so a caller can raise and return in one statement; `fmt` must hold exactly
// one object conversion such as %S, which takes `obj`.
Ref value_error(const char *fmt, PyObject *obj) {
  PyErr_Format(PyExc_ValueError, fmt, obj);
  return Ref();
}

// Whether the tuple `shape` has an extent equal to 0: 1, 0, -1 on error.
int has_zero(PyObject *shape) {
  Ref zero(PyLong_FromLong(0));
  return zero ? PySequence_Contains(shape, zero.get()) : -1;
}

// numpy.array(b, copy=True, dtype=numpy.float64).
Ref float_copy(PyObject *b) {
  // The forced copy gives the expression a constant of its own, so in-place changes to it never
  // reach the caller's `b`.
  Ref f64(PyUnicode_FromString("float64"));
  return f64 ? np_call("array", {b}, {{"copy", Py_True}, {"dtype", f64.get()}}) : Ref();
}

// scipy.sparse.csr_matrix(A, dtype=numpy.float64, copy=copy).
Ref to_csr(PyObject *A, bool copy) {
  PyObject *sp = scipy_sparse();
  Ref csr(sp ? PyObject_GetAttrString(sp, "csr_matrix") : nullptr);
  Ref f64(csr ? PyUnicode_FromString("float64") : nullptr);
  Ref args(f64 ? PyTuple_Pack(1, A) : nullptr);
  Ref kw(args ? Py_BuildValue("{sOsO}", "dtype", f64.get(), "copy", copy ? Py_True : Py_False)
              : nullptr);
  return kw ? Ref(PyObject_Call(csr.get(), args.get(), kw.get())) : Ref();
}

// The n-by-n diagonal CSR matrix holding A[0, 0] (after the 1-by-1 assertion).
Ref scalar_diagonal(PyObject *A, Py_ssize_t n) {
  // Each row gets one entry, on the diagonal. For n = 3 and A[0, 0] = 2.5 the data are [2.5, 2.5,
  // 2.5], the column indices [0, 1, 2] and the row pointers [0, 1, 2, 3].
  const int check = asserts_on();
  if (check < 0) return Ref();
  Ref shape = shape_of(A);
  if (!shape) return Ref();
  if (check) {
    Ref one(Py_BuildValue("(ii)", 1, 1));
    const int r = one ? PyObject_RichCompareBool(shape.get(), one.get(), Py_EQ) : -1;
    if (r <= 0) return r == 0 ? (fail_assert(), Ref()) : Ref();
  }
  Ref at(Py_BuildValue("(ii)", 0, 0));
  Ref value(at ? PyObject_GetItem(A, at.get()) : nullptr);
  Ref count(value ? PyLong_FromSsize_t(n) : nullptr);
  Ref more(count ? PyLong_FromSsize_t(n + 1) : nullptr);
  // The largest stored index is n itself, the last row pointer, so 32 bits are enough while n is
  // below INT_MAX. Both index arrays get the same type.
  Ref itype(more ? PyUnicode_FromString(n < INT_MAX ? "int32" : "int64") : nullptr);
  Ref f64(itype ? PyUnicode_FromString("float64") : nullptr);
  Ref data = f64 ? np_call("full", {count.get(), value.get()}, {{"dtype", f64.get()}}) : Ref();
  Ref ind = data ? np_call("arange", {count.get()}, {{"dtype", itype.get()}}) : Ref();
  Ref ptr = ind ? np_call("arange", {more.get()}, {{"dtype", itype.get()}}) : Ref();
  return ptr ? make_csr(data.get(), ind.get(), ptr.get(), n, n) : Ref();
}

// Reads extent `d` of a shape tuple.
bool extent(PyObject *shape, Py_ssize_t d, Py_ssize_t *out) {
  Ref e(PySequence_GetItem(shape, d));
  *out = e ? PyLong_AsSsize_t(e.get()) : -1;
  // -1 is both the failure mark and a value the conversion can return, so the pending Python error
  // decides between them.
  return !(*out == -1 && PyErr_Occurred());
}

// The single matmul part of A·x (right) or x·A (left) for a compact-allowed x.
Ref affine_part(PyObject *A, PyObject *x, bool right) {
  // Brings both kinds of product to one form, a CSR matrix times a 1-D variable vector, which is
  // how the entries of `_matmulparts` are laid out. The shape of x is tested first because
  // flattening loses it; it is needed again below for the 2-D case.
  Ref xshape = shape_of(x);
  const int ok = xshape ? mle_allows_compact(xshape.get()) : -1;
  if (ok <= 0) {
    if (ok == 0)
      PyErr_Format(PyExc_ValueError, "%s variable's shape %S is not compact",
                   right ? "Right" : "Left", xshape.get());
    return Ref();
  }
  Ref vararr = vararr_of(x);
  Ref minus(vararr ? PyLong_FromLong(-1) : nullptr);
  Ref flat = minus ? call_method(vararr.get(), "reshape", {minus.get()}) : Ref();
  Ref xflat(flat ? construct(flat.get(), false) : nullptr);
  if (!xflat) return Ref();
  Ref M;
  if (right) {
    // The copy matters because a part's data may be scaled in place later, as negate_fresh in
    // cmp.cpp does, and that must not change the caller's A.
    M = to_csr(A, true);
  } else {
    // x·A has the same cells as Aᵀ·x for a flat x: with x of length 2 and A of shape (2, 3), the
    // 3-by-2 transpose yields the three cells of the product.
    Ref T(PyObject_GetAttrString(A, "T"));
    M = T ? to_csr(T.get(), true) : Ref();
    // The transpose of a CSC matrix is a CSR matrix that carries over its index order, sorted or
    // not. Sorting works in place, so it relies on the copy made above: a scipy transpose can
    // share its arrays with A.
    if (M && !Ref(PyObject_CallMethod(M.get(), "sort_indices", nullptr))) return Ref();
  }
  if (!M) return Ref();
  const Py_ssize_t nd = PyObject_Length(xshape.get());
  if (nd < 0) return Ref();
  // A row x on the right, or a column x on the left, with n > 1 cells meets a 1-by-1 A, so each
  // cell of the product is that number times one variable. A = [[2]] with x of shape (1, 3)
  // becomes diag(2, 2, 2) times the three variables; the 1-by-1 matrix alone would not fit a
  // vector of length 3.
  if (nd == 2) {
    Py_ssize_t n;
    if (!extent(xshape.get(), right ? 1 : 0, &n)) return Ref();
    if (n > 1 && !(M = scalar_diagonal(M.get(), n))) return Ref();
  }
  return Ref(PyTuple_Pack(2, M.get(), xflat.get()));
}

}  // namespace

// Exactly one of x_left and x_right may be given. With neither, A must be None too and the result
// is a constant without parts; `shape_ax` then stays empty, and the code below uses that to tell
// the two cases apart.
Ref mle_compact_affine(PyObject *cls, PyObject *x_left, PyObject *A, PyObject *x_right,
                       PyObject *b) {
  Ref shape_ax;
  if (x_left == Py_None && x_right != Py_None) {
    Ref sa = shape_of(A), sx = sa ? shape_of(x_right) : Ref();
    if (!sx || !(shape_ax = matmul_shape(sa.get(), sx.get()))) return Ref();
  } else if (x_left != Py_None && x_right == Py_None) {
    Ref sx = shape_of(x_left), sa = sx ? shape_of(A) : Ref();
    if (!sa || !(shape_ax = matmul_shape(sx.get(), sa.get()))) return Ref();
  } else if (x_left == Py_None) {
    if (A != Py_None) {
      PyErr_SetString(PyExc_ValueError, "Matmul expression has no variables");
      return Ref();
    }
  } else {
    PyErr_SetString(PyExc_ValueError, "Matmul expression has too many variables");
    return Ref();
  }
  Ref cnst;
  if (!shape_ax) {
    // Without a product there is no shape to fit, so `b` keeps its own shape, and a missing `b`
    // becomes a 0-d zero.
    Ref zero(PyLong_FromLong(0));
    cnst = zero ? float_copy(b == Py_None ? zero.get() : b) : Ref();
  } else if (b == Py_None) {
    cnst = np_call("zeros", {shape_ax.get()});
  } else {
    Ref given = float_copy(b);
    Ref bshape = given ? shape_of(given.get()) : Ref();
    // `b` may be spread over the product, but the product is never spread over `b`. Product shape
    // (3,) with a scalar `b` gives total (3,) and passes; product shape (1,) with `b` of shape
    // (3,) also gives (3,), which differs from the product's shape and is refused.
    Ref total = bshape ? broadcast_shapes({shape_ax.get(), bshape.get()}) : Ref();
    const int ok = total ? mle_allows_compact(total.get()) : -1;
    if (ok <= 0) return ok == 0 ? value_error("Compact state cannot have shape %S", total.get())
                                : Ref();
    const int same = PyObject_RichCompareBool(total.get(), shape_ax.get(), Py_EQ);
    if (same <= 0) {
      if (same == 0)
        PyErr_Format(PyExc_ValueError, "Constant of shape %S does not fit the product shape %S",
                     bshape.get(), shape_ax.get());
      return Ref();
    }
    Ref spread = np_call("broadcast_to", {given.get(), total.get()});
    // broadcast_to returns a read-only view whose cells may share memory; the copy gives every
    // cell its own writable storage.
    cnst = spread ? call_method(spread.get(), "copy", {}) : Ref();
  }
  if (!cnst) return Ref();
  Ref parts(PyList_New(0));
  if (!parts) return Ref();
  if (shape_ax) {
    const bool right = x_right != Py_None;
    Ref part = affine_part(A, right ? x_right : x_left, right);
    if (!part || PyList_Append(parts.get(), part.get()) < 0) return Ref();
  }
  return mle_compact(cls, parts.get(), cnst.get());
}

namespace {

PyObject *compact_affine_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_compact_affine_expr", {"cls", "x_left", "A", "x_right", "b"},
                             1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  // Arguments left out arrive as null slots, while mle_compact_affine tests for None, so they are
  // filled in before the call.
  for (int i = 1; i < 5; ++i)
    if (!a[i]) a[i] = Py_None;
  return mle_compact_affine(a[0], a[1], a[2], a[3], a[4]).release();
}

// Compares obj.<attr> (or its extent `d`, d >= 0) with `want`: 1, 0, -1.
int equals(PyObject *value, PyObject *want) {
  // A null operand stands for a lookup that failed before with its error set, so it counts as an
  // error and not as unequal.
  return value && want ? PyObject_RichCompareBool(value, want, Py_EQ) : -1;
}

PyObject *add_part_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_add_matmul_part", {"self", "A", "x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mle_add_matmul_part(a[0], a[1], a[2]) ? none() : nullptr;
}

}  // namespace

// Unlike affine_part this takes x as it is, so x must already be 1-D, with one variable per column
// of A, and A must have as many rows as self's `_leading_adim`. These conditions are tested only
// while assertions are on.
bool mle_add_matmul_part(PyObject *self, PyObject *A, PyObject *x) {
  const int check = asserts_on();
  if (check < 0) return false;
  if (check) {
    Ref two(PyLong_FromLong(2)), one(PyLong_FromLong(1)), zero(PyLong_FromLong(0));
    Ref andim(PyObject_GetAttrString(A, "ndim"));
    // `r` carries the state of the chain: 1 while every test holds, 0 for a failed assertion, -1
    // for a Python error. Once it drops to 0 the remaining lookups and tests are skipped. A 3-by-2
    // A passes with `_leading_adim` 3 and x of length 2.
    int r = equals(andim.get(), two.get());
    Ref xndim(r > 0 ? PyObject_GetAttrString(x, "ndim") : nullptr);
    if (r > 0) r = equals(xndim.get(), one.get());
    Ref ashape(r > 0 ? shape_of(A) : Ref()), xshape(r > 0 ? shape_of(x) : Ref());
    Ref rows(ashape ? PySequence_GetItem(ashape.get(), 0) : nullptr);
    Ref cols(ashape ? PySequence_GetItem(ashape.get(), 1) : nullptr);
    Ref xlen(xshape ? PySequence_GetItem(xshape.get(), 0) : nullptr);
    Ref lead(r > 0 ? PyObject_GetAttrString(self, "_leading_adim") : nullptr);
    if (r > 0) r = equals(rows.get(), lead.get());
    if (r > 0) r = equals(cols.get(), xlen.get());
    Ref size(r > 0 ? PyObject_GetAttrString(self, "size") : nullptr);
    if (r > 0) r = size ? PyObject_RichCompareBool(size.get(), zero.get(), Py_GT) : -1;
    if (r <= 0) return r == 0 ? fail_assert() : false;
  }
  Ref M = to_csr(A, false);
  Ref part(M ? PyTuple_Pack(2, M.get(), x) : nullptr);
  Ref parts(part ? PyObject_GetAttrString(self, "_matmulparts") : nullptr);
  if (!parts) return false;
  // The direct append is kept for exact lists; a list subclass or another container goes through
  // its own `append` method, which may be overridden.
  if (PyList_CheckExact(parts.get())) return PyList_Append(parts.get(), part.get()) == 0;
  Ref append(PyUnicode_FromString("append"));
  return static_cast<bool>(
      Ref(append ? PyObject_CallMethodOneArg(parts.get(), append.get(), part.get()) : nullptr));
}

namespace {

// _from_matmul_right(A, x) (right) and _from_matmul_left(x, A).
Ref matmul_builder(PyObject *cls, PyObject *A, PyObject *x, bool right) {
  // The tests run from cheap to costly: type of x, shapes, empty product, compact state, and last
  // the kind of A, which matters only on the element-by-element road.
  const int mv = PyObject_IsInstance(x, reinterpret_cast<PyObject *>(mvar_type()));
  if (mv <= 0) return mv == 0 ? value_error("Cannot construct MLinExpr from %S", x) : Ref();
  Ref sx = shape_of(x);
  if (!sx) return Ref();
  Ref sa = shape_of(A);
  if (!sa) {
    // An A whose shape cannot be read is reported as a ValueError naming A; if the pending error
    // is not one that clear_expected clears, it is passed on instead.
    if (!vz::clear_expected(PyExc_Exception)) return Ref();
    return value_error("Cannot construct MLinExpr from %S", A);
  }
  Ref result = right ? matmul_shape(sa.get(), sx.get()) : matmul_shape(sx.get(), sa.get());
  if (!result) return Ref();
  int empty = has_zero(result.get());
  // A left product can be empty inside while its result is not: x of shape (2, 0) times A of shape
  // (0, 3) has shape (2, 3), yet every cell is an empty sum. Such a product also becomes zeros.
  if (!right && empty == 0) {
    Py_ssize_t nx, na, last;
    if ((nx = PyObject_Length(sx.get())) < 0 || (na = PyObject_Length(sa.get())) < 0 ||
        !extent(sx.get(), nx - 1, &last) || !extent(sa.get(), 0, &na))
      return Ref();
    empty = last == 0 || na == 0;
  }
  if (empty) return empty < 0 ? Ref() : mle_zeros(cls, result.get());
  // All three tests must give 1. The shape of x counts as well as that of the result, because
  // affine_part raises ValueError for an x that is not compact.
  int compact = mle_keeps_compact(cls);
  if (compact > 0) compact = mle_allows_compact(result.get());
  if (compact > 0) compact = mle_allows_compact(sx.get());
  if (compact < 0) return Ref();
  if (compact)
    return right ? mle_compact_affine(cls, Py_None, A, x, Py_None)
                 : mle_compact_affine(cls, x, A, Py_None, Py_None);
  const int nd = is_ndarray(A);
  if (nd < 0) return Ref();
  int sparse = 0;
  if (!nd) {
    PyObject *sp = scipy_sparse();
    Ref issparse(sp ? PyObject_GetAttrString(sp, "issparse") : nullptr);
    Ref r(issparse ? PyObject_CallOneArg(issparse.get(), A) : nullptr);
    if ((sparse = r ? PyObject_IsTrue(r.get()) : -1) < 0) return Ref();
    if (!sparse) return value_error("Cannot construct MLinExpr from %S", A);
  }
  const char *name = right ? (nd ? "_from_matmul_right_ndarray" : "_from_matmul_right_spmatrix")
                           : (nd ? "_from_matmul_left_ndarray" : "_from_matmul_left_spmatrix");
  // The builder is looked up on `cls`, so a subclass can supply its own. The right builders take
  // (A, x) and the left ones (x, A), matching the order of the product.
  Ref fn(PyObject_GetAttrString(cls, name));
  if (!fn) return Ref();
  return Ref(right ? PyObject_CallFunctionObjArgs(fn.get(), A, x, nullptr)
                   : PyObject_CallFunctionObjArgs(fn.get(), x, A, nullptr));
}

PyObject *matmul_right_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_matmul_right", {"cls", "A", "x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  return matmul_builder(a[0], a[1], a[2], true).release();
}

PyObject *matmul_left_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_matmul_left", {"cls", "x", "A"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  // Python passes x before A here, but matmul_builder takes A first in both directions, hence the
  // swapped slots.
  return matmul_builder(a[0], a[2], a[1], false).release();
}

// Python function objects keep a pointer to their PyMethodDef, so these entries need static
// storage and must not move.
PyMethodDef kClassDefs[] = {
    VZ_METHOD("_from_compact_affine_expr", compact_affine_m, nullptr),
    VZ_METHOD("_from_matmul_right", matmul_right_m, nullptr),
    VZ_METHOD("_from_matmul_left", matmul_left_m, nullptr),
};
PyMethodDef kAddPart = VZ_METHOD("_add_matmul_part", add_part_m, nullptr);

}  // namespace

PyMethodDef *mle_affine_defs(Py_ssize_t *n) {
  *n = static_cast<Py_ssize_t>(sizeof kClassDefs / sizeof kClassDefs[0]);
  return kClassDefs;
}
PyMethodDef *mle_add_part_def() { return &kAddPart; }

}  // namespace vz::matrix
