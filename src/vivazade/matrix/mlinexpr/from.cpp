// MLinExpr from variables and scalar expressions: a matrix variable (as one
// identity part when its shape allows the compact state, else one one-term
// LinExpr per element), a single Var, a single LinExpr, a sequence of them.
#include <climits>

#include "expr/linexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"

namespace vz::matrix {

namespace {

// The n-by-n identity as a float64 CSR matrix.
Ref identity(Py_ssize_t n) {
  // Row i holds a single 1.0 in column i. For n = 3 the column indices are [0, 1, 2] and the row
  // pointers [0, 1, 2, 3], hence the second count of n + 1.
  Ref count(PyLong_FromSsize_t(n)), more(PyLong_FromSsize_t(n + 1));
  // The test keeps both n and n + 1 within int32; from n = INT_MAX on, both index arrays switch to
  // int64 together.
  Ref itype(PyUnicode_FromString(n < INT_MAX ? "int32" : "int64"));
  if (!count || !more || !itype) return Ref();
  // numpy's default dtype for ones is float64, so no dtype is passed. Each later step runs only if
  // the one before succeeded, which keeps the first error in place.
  Ref data = np_call("ones", {count.get()});
  Ref ind = data ? np_call("arange", {count.get()}, {{"dtype", itype.get()}}) : Ref();
  Ref ptr = ind ? np_call("arange", {more.get()}, {{"dtype", itype.get()}}) : Ref();
  return ptr ? make_csr(data.get(), ind.get(), ptr.get(), n, n) : Ref();
}

// A 0-d object array holding `e` (stolen).
Ref zero_d(PyObject *e) {
  // Ownership is taken before anything can fail, so `e` is released on every error path. A null
  // `e` falls through to the empty result with the caller's error still set.
  Ref item(e);
  Ref shape(item ? PyTuple_New(0) : nullptr);
  Ref object(shape ? PyUnicode_FromString("O") : nullptr);
  Ref out = object ? np_call("empty", {shape.get()}, {{"dtype", object.get()}}) : Ref();
  ObjectWalk walk;
  if (!out || !walk.open(out.get())) return Ref();
  // The shape () has exactly one cell, so one slot is filled without a loop.
  swap_in(walk.next_slot(), item.release());
  return out;
}

Ref wrong_type() {
  PyErr_SetString(PyExc_Exception, "Wrong type");
  return Ref();
}

Ref from_mvar_compact(PyObject *cls, PyObject *x) {
  Ref shape(PyObject_GetAttrString(x, "shape"));
  Ref seq(shape ? PySequence_Tuple(shape.get()) : nullptr);
  if (!seq) return Ref();
  const Py_ssize_t nd = PyTuple_GET_SIZE(seq.get());
  // Starting from 1 gives a 0-d variable n = 1, and so a 1-by-1 identity. `above` counts the
  // extents greater than 1.
  Py_ssize_t n = 1;
  int above = 0;
  for (Py_ssize_t d = 0; d < nd; ++d) {
    const Py_ssize_t e = PyLong_AsSsize_t(PyTuple_GET_ITEM(seq.get(), d));
    if (e == -1 && PyErr_Occurred()) return Ref();
    n *= e;
    above += e > 1;
  }
  // This must precede the shape test: (0, 2, 2) has three dimensions and two extents above 1, yet
  // yields zeros instead of an error.
  if (n == 0) return mle_zeros(nullptr, seq.get());
  // Shapes (4,), (1, 4) and (4, 1) pass; (2, 3) fails with two extents above 1, and (1, 1, 4)
  // fails with three dimensions.
  if (nd > 2 || above > 1) {
    const int check = asserts_on();
    if (check > 0) fail_assert();
    if (check == 0)
      PyErr_SetString(PyExc_UnboundLocalError,
                      "cannot access local variable 'retval' where it is not associated with a "
                      "value");
    return Ref();
  }
  Ref vararr = vararr_of(x);
  Ref minus(vararr ? PyLong_FromLong(-1) : nullptr);
  // Reshaping to -1 gives one axis of n variables, matching the n columns of the identity.
  Ref flat = minus ? call_method(vararr.get(), "reshape", {minus.get()}) : Ref();
  Ref xflat(flat ? construct(flat.get(), false) : nullptr);
  Ref A = xflat ? identity(n) : Ref();
  Ref b = A ? np_call("zeros", {seq.get()}) : Ref();
  Ref pair(b ? PyTuple_Pack(2, A.get(), xflat.get()) : nullptr);
  Ref parts(pair ? PyList_New(1) : nullptr);
  if (!parts) return Ref();
  // PyList_SET_ITEM steals the reference, so the pair must be released to the list and not kept by
  // its Ref as well.
  PyList_SET_ITEM(parts.get(), 0, pair.release());
  return mle_compact(cls, parts.get(), b.get());
}

// Works for a variable of any shape, walking the variable array and a new object array in step and
// wrapping one variable per cell.
Ref from_mvar_full(PyObject *cls, PyObject *x) {
  Ref shape(PyObject_GetAttrString(x, "shape"));
  Ref vararr = shape ? vararr_of(x) : Ref();
  Ref object(vararr ? PyUnicode_FromString("O") : nullptr);
  Ref out = object ? np_call("empty", {shape.get()}, {{"dtype", object.get()}}) : Ref();
  ObjectWalk src, dst;
  if (!out || !src.open(vararr.get()) || !dst.open(out.get())) return Ref();
  // The loop is bounded by the source size alone, so unequal sizes would run the target walk past
  // its end or leave cells unfilled.
  if (src.size() != dst.size()) {
    PyErr_SetString(PyExc_ValueError, "MVar shape does not fit its variable array");
    return Ref();
  }
  for (Py_ssize_t i = 0; i < src.size(); ++i) {
    PyObject *e = expr::linexpr_wrap(src.next());
    if (!e) return Ref();
    swap_in(dst.next_slot(), e);
  }
  return mle_full(cls, out.get());
}

PyObject *from_mvar_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_mvar", {"cls", "fromobj", "force_full"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // An omitted third argument leaves a null slot and counts as false. The result stays an int
  // because -1 means the truth test raised; converted to bool it would read as true.
  const int force = a[2] ? PyObject_IsTrue(a[2]) : 0;
  return force < 0 ? nullptr : mle_from_mvar(a[0], a[1], force).release();
}

// Goes straight to the compact builder without asking whether cls keeps that state, so unsuitable
// shapes are rejected by the builder's own test.
PyObject *from_mvar_compact_m(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kw) {
  static const Signature sig("_from_mvar_compact", {"cls", "x"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? from_mvar_compact(a[0], a[1]).release() : nullptr;
}

PyObject *from_mvar_full_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_mvar_full", {"cls", "fromobj"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? from_mvar_full(a[0], a[1]).release() : nullptr;
}

PyObject *from_var_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_var", {"cls", "fromobj"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mle_from_var(a[0], a[1]).release();
}

PyObject *from_linexpr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_linexpr", {"cls", "fromobj"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mle_from_linexpr(a[0], a[1]).release();
}

// One item of `_from_linexprs` as a new LinExpr.
PyObject *linexpr_of_item(PyObject *obj) {
  const int mle = PyObject_IsInstance(obj, reinterpret_cast<PyObject *>(mlinexpr_type()));
  if (mle < 0) return nullptr;
  // A matrix expression is first reduced to its sole element, so one that does not have size 1
  // fails here.
  Ref item = mle ? call_method(obj, "item", {}) : Ref::borrow(obj);
  return item ? expr::linexpr_construct(item.get(), nullptr) : nullptr;
}

// Nested sequences keep their layout: [[a, b], [c, d]] becomes an object array of shape (2, 2), is
// flattened to four items, converted one by one and written back into a new array of shape (2, 2).
PyObject *from_linexprs_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_linexprs", {"cls", "les"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref list(PySequence_List(a[1]));
  Ref object(list ? PyUnicode_FromString("O") : nullptr);
  Ref tmp = object ? np_call("array", {list.get()}, {{"dtype", object.get()}}) : Ref();
  Ref shape(tmp ? PyObject_GetAttrString(tmp.get(), "shape") : nullptr);
  Ref out = shape ? np_call("empty", {shape.get()}, {{"dtype", object.get()}}) : Ref();
  if (!out) return nullptr;
  Ref items = call_method(tmp.get(), "ravel", {});
  Ref flat(items ? PyObject_CallMethod(items.get(), "tolist", nullptr) : nullptr);
  if (!flat) return nullptr;
  const Py_ssize_t n = PyList_GET_SIZE(flat.get());
  // Empty input is an error here, whereas an empty matrix variable gives zeros in the compact
  // builder.
  if (n == 0) {
    PyErr_SetString(PyExc_ValueError,
                    "cannot call `vectorize` on size 0 inputs unless `otypes` is set");
    return nullptr;
  }
  // All elements are made before the target walk opens, so a failing item leaves no half-filled
  // result. Slots not yet set are null, which list deallocation accepts.
  Ref made(PyList_New(n));
  if (!made) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *e = linexpr_of_item(PyList_GET_ITEM(flat.get(), i));
    if (!e) return nullptr;
    PyList_SET_ITEM(made.get(), i, e);
  }
  // ravel listed the items in row-major order, and the cells must be filled in that same order.
  // Each cell gets its own new reference because `made` still owns one.
  ObjectWalk dst;
  if (!dst.open(out.get())) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i)
    swap_in(dst.next_slot(), Py_NewRef(PyList_GET_ITEM(made.get(), i)));
  return mle_full(a[0], out.get()).release();
}

PyMethodDef kDefs[] = {
    VZ_METHOD("_from_mvar", from_mvar_m, nullptr),
    VZ_METHOD("_from_mvar_compact", from_mvar_compact_m, nullptr),
    VZ_METHOD("_from_mvar_full", from_mvar_full_m, nullptr),
    VZ_METHOD("_from_var", from_var_m, nullptr),
    VZ_METHOD("_from_linexpr", from_linexpr_m, nullptr),
    VZ_METHOD("_from_linexprs", from_linexprs_m, nullptr),
};

}  // namespace

PyMethodDef *mle_from_defs(Py_ssize_t *n) {
  *n = static_cast<Py_ssize_t>(sizeof kDefs / sizeof kDefs[0]);
  // The table is static, so the caller must not free it, and its entries stay valid for function
  // objects that point to them.
  return kDefs;
}

// `compact` has three states: 1 compact, 0 full, negative for an error already set. Forcing the
// full state skips both tests; otherwise the shape is read only when cls keeps the compact state.
Ref mle_from_mvar(PyObject *cls, PyObject *x, bool force_full) {
  int compact = force_full ? 0 : mle_keeps_compact(cls);
  if (compact > 0) {
    Ref shape(PyObject_GetAttrString(x, "shape"));
    compact = shape ? mle_allows_compact(shape.get()) : -1;
  }
  if (compact < 0) return Ref();
  return compact ? from_mvar_compact(cls, x) : from_mvar_full(cls, x);
}

Ref mle_from_var(PyObject *cls, PyObject *v) {
  const int var = is_var(v);
  if (var <= 0) return var < 0 ? Ref() : wrong_type();
  Ref arr = zero_d(expr::linexpr_wrap(v));
  return arr ? mle_full(cls, arr.get()) : Ref();
}

// The element is a copy, so later in-place changes to the matrix expression, such as item
// assignment, do not reach `le`.
Ref mle_from_linexpr(PyObject *cls, PyObject *le) {
  if (!expr::is_linexpr(le)) return wrong_type();
  Ref arr = zero_d(expr::linexpr_copy(le));
  return arr ? mle_full(cls, arr.get()) : Ref();
}

}  // namespace vz::matrix
