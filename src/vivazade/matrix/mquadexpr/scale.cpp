// MQuadExpr times constants: *=, *, the reflected *, /= and /.  A constant
// is a numpy array, a sparse matrix (made dense) or a scalar; anything else
// gets NotImplemented.  The linear part goes through the MLinExpr operator
// of the same kind; quad parts scale the data of their one (merged) matrix;
// full-state cells scale or multiply each QuadExpr.  Every multiplier is
// checked whole (kind, conversion, finiteness, shape) before anything
// changes.
#include <cmath>

#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

namespace {

// The two states word the refusal of a non-finite multiplier differently. The text is picked by
// the state the operation runs in, so the same bad constant can raise either message.
constexpr const char kCompactText[] = "Multiplier is infinite or NaN";
constexpr const char kFullText[] = "Multiplier is Nan or Inf";

// A null `v` counts as failure, with the error left by whatever failed to make it. That lets
// imul_ndle pass its result on without testing it first.
bool set_ndle(PyObject *self, PyObject *v) {
  return v && PyObject_SetAttrString(self, "_ndle", v) == 0;
}

// The entries of an array as float64 broadcast to `shape` (null: the shape
// or a non-finite entry is refused).
Ref multiplier(PyObject *arr, PyObject *shape, const char *text) {
  return finite_multiplier(arr, shape, "safe", text);
}

// Checks the array against its own shape, so broadcasting cannot refuse it here; only conversion
// and finiteness count. A product may be wider than self, and its shape is settled later by
// multiplying the linear part.
bool finite_array(PyObject *arr, const char *text) {
  Ref shape = shape_of(arr);
  return shape && bool(multiplier(arr, shape.get(), text));
}

// Raises on NaN and on either infinity, so a caller only has to return when this gives false.
bool finite_value(double v, const char *text) {
  if (std::isfinite(v)) return true;
  expr::invalid_argument(text);
  return false;
}

// The number of entries of an array.
Py_ssize_t entries(PyObject *arr) {
  // A failure gives -1 with an error set, so callers test for `n < 0` and can tell it from an
  // empty array, which gives 0.
  Ref size(PyObject_GetAttrString(arr, "size"));
  return size ? PyLong_AsSsize_t(size.get()) : -1;
}

// Q.data *= factor for the quad part handed out by `_extract_xQy` of self
// (or of the list `parts`, taken as the expression's own).
bool scale_part_data(PyObject *part, PyObject *factor) {
  // The part unpacks to x, Q, y, and only Q's stored entries are multiplied. The product is not
  // stored back: the change reaches Q because the `data` array itself is altered, so the caller
  // must own that array.
  Ref xQy[3];
  if (!unpack(part, xQy, 3)) return false;
  Ref data(PyObject_GetAttrString(xQy[1].get(), "data"));
  Ref scaled(data ? PyNumber_InPlaceMultiply(data.get(), factor) : nullptr);
  return bool(scaled);
}

// mqe_concat runs first so that scaling part 0 covers the whole quadratic term. An expression with
// no parts has length 0 and succeeds untouched; a failed length is -1 and returns false.
bool scale_own_part(PyObject *self, PyObject *factor) {
  if (!mqe_concat(self)) return false;
  Ref parts(PyObject_GetAttrString(self, "_quadparts"));
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  if (n <= 0) return n == 0;
  Ref part(PySequence_GetItem(parts.get(), 0));
  return part && scale_part_data(part.get(), factor);
}

// _ndle = _ndle * factor in place (MLinExpr.__imul__), stored back.
bool imul_ndle(PyObject *self, PyObject *factor) {
  // The result is stored back because an in-place operator may return a different object from the
  // one it was given.
  Ref ndle = ndle_of(self);
  Ref r(ndle ? PyNumber_InPlaceMultiply(ndle.get(), factor) : nullptr);
  return set_ndle(self, r.get());
}

// `cell._mul(factor)` for every cell of the full state, factor i from
// `factor_at(i)` in the cells' C order.
template <class Factor>
bool scale_cells(PyObject *self, Factor factor_at) {
  // `i` moves on once per cell, so factor_at sees 0, 1, 2 and so on in the order of the walk. A
  // null factor, or a nonzero result from quadexpr_mul, ends the walk with the error set.
  Ref qearr(PyObject_GetAttrString(self, "_qearr"));
  Py_ssize_t i = 0;
  return qearr && each_quadexpr<false>(qearr.get(), [&](PyObject *cell) {
           Ref f = factor_at(i++);
           return f && expr::quadexpr_mul(cell, f.get()) == 0;
         });
}

// The scalar, compact and full in-place scalings, each refusing before the
// first change.
bool imul_compact_scalar(PyObject *self, PyObject *other) {
  // Text skips the conversion and finiteness test and goes to the MLinExpr operator as it is. That
  // operator runs before the quad part is scaled, so if it refuses the text, the quad part stays
  // as it was.
  if (!PyUnicode_Check(other) && !PyBytes_Check(other)) {
    double v;
    if (!expr::as_double(other, &v) || !finite_value(v, kCompactText)) return false;
  }
  return imul_ndle(self, other) && scale_own_part(self, other);
}

bool imul_full_scalar(PyObject *self, PyObject *other) {
  // -1.0 is both a legal multiplier and the error return of PyFloat_AsDouble, so PyErr_Occurred
  // has to tell them apart. The linear part and every cell then get the same float object.
  const double v = PyFloat_AsDouble(other);
  if ((v == -1.0 && PyErr_Occurred()) || !finite_value(v, kFullText)) return false;
  Ref value(PyFloat_FromDouble(v));
  return value && imul_ndle(self, value.get()) &&
         scale_cells(self, [&](Py_ssize_t) { return value; });
}

// The check against self's shape comes before any change, and its broadcast result is dropped: the
// linear part takes `other` itself and the quad part one float. item() without arguments needs
// exactly one element, which is why the empty case has to leave before it.
bool imul_compact_ndarray(PyObject *self, PyObject *other) {
  Ref shape = shape_of(self);
  if (!shape || !multiplier(other, shape.get(), kCompactText)) return false;
  const Py_ssize_t n = entries(other);
  if (n < 0 || !imul_ndle(self, other)) return false;
  if (n == 0) return true;  // no element, so no quad part either
  Ref item = call_method(other, "item", {});
  Ref value(item ? PyNumber_Float(item.get()) : nullptr);
  return value && scale_own_part(self, value.get());
}

// The linear part broadcasts `other` by itself, but the cells need one factor each, so the
// broadcast copy is flattened in C order. For a (2, 2) expression times [2, 3], `factors` is [2,
// 3, 2, 3], and cell (1, 0), the third in the walk, gets 2.
bool imul_full_ndarray(PyObject *self, PyObject *other) {
  Ref shape = shape_of(self);
  Ref wide = shape ? multiplier(other, shape.get(), kFullText) : Ref();
  Ref flat = wide ? call_method(wide.get(), "ravel", {}) : Ref();
  Ref factors = flat ? call_method(flat.get(), "tolist", {}) : Ref();
  if (!factors || !PyList_Check(factors.get()) || !imul_ndle(self, other)) return false;
  return scale_cells(self, [&](Py_ssize_t i) {
    // PyList_GET_ITEM does no bounds check, so a walk with more cells than factors must be stopped
    // here.
    if (i >= PyList_GET_SIZE(factors.get())) {
      PyErr_SetString(PyExc_ValueError, "multiplier does not match the expression");
      return Ref();
    }
    return Ref::borrow(PyList_GET_ITEM(factors.get(), i));
  });
}

// kOther leads to NotImplemented, while kError means a Python exception is already set and null
// must be returned.
enum Kind { kArray, kSparse, kScalar, kOther, kError };

// Each test gives a negative number for an error, 0 for no and a positive number for yes. Arrays
// are tested first, so a zero-dimensional ndarray takes the array path and not the scalar one.
Kind kind_of(PyObject *other) {
  int r = is_ndarray(other);
  if (r) return r > 0 ? kArray : kError;
  r = is_sparse(other);
  if (r) return r > 0 ? kSparse : kError;
  r = expr::is_scalar(other);
  return r < 0 ? kError : r ? kScalar : kOther;
}

// toarray gives a plain ndarray, on which `*` works element by element; a numpy matrix would make
// it a matrix product.
Ref dense(PyObject *sparse) { return call_method(sparse, "toarray", {}); }

// Sorts the operand by kind and hands it to the scaling for the current state. Success returns a
// new reference to self, since Python binds the result of `*=` to the name on its left.
PyObject *imul(PyObject *self, PyObject *other) {
  if (!numpy() || !scipy_sparse()) return nullptr;
  const int compact = mqe_choose_path(self);
  if (compact < 0) return nullptr;
  // `arg` keeps the operand alive for the whole call; for a sparse operand it is the sole owner
  // here of the dense copy.
  Ref arg = Ref::borrow(other);
  bool ok;
  switch (kind_of(other)) {
    case kSparse:
      if (!(arg = dense(other))) return nullptr;
      [[fallthrough]];
    case kArray:
      ok = compact ? imul_compact_ndarray(self, arg.get()) : imul_full_ndarray(self, arg.get());
      break;
    case kScalar:
      ok = compact ? imul_compact_scalar(self, other) : imul_full_scalar(self, other);
      break;
    case kOther:
      // Python then tries the other multiplication methods and raises TypeError if none accepts
      // the pair.
      Py_RETURN_NOTIMPLEMENTED;
    default:
      return nullptr;
  }
  return ok ? Py_NewRef(self) : nullptr;
}

// The full-state product with a scalar in one pass: each cell's scaled
// copy made at once (the value of copy() followed by *= value).
Ref scaled_full(PyObject *self, PyObject *value) {
  // The linear part is copied before it is scaled in place, so self keeps its own. The source walk
  // and `target` advance together, one slot for each cell, which keeps every scaled copy at its
  // cell's position.
  const double v = PyFloat_AsDouble(value);
  if ((v == -1.0 && PyErr_Occurred()) || !finite_value(v, kFullText)) return Ref();
  Ref ndle = ndle_of(self);
  Ref lin = ndle ? call_method(ndle.get(), "copy", {}) : Ref();
  Ref scaled_lin(lin ? PyNumber_InPlaceMultiply(lin.get(), value) : nullptr);
  Ref qearr(scaled_lin ? PyObject_GetAttrString(self, "_qearr") : nullptr);
  Ref shape = qearr ? shape_of(qearr.get()) : Ref();
  Ref out = shape ? object_array(shape.get()) : Ref();
  ObjectWalk target;
  if (!out || !target.open(out.get())) return Ref();
  // `out` is numpy's fresh array that nothing else holds; both walks are in
  // C order, and making a scaled copy runs no Python code.
  const bool ok = each_quadexpr<true>(qearr.get(), [&](PyObject *cell) {
    PyObject *c = expr::quadexpr_scaled(cell, value);
    // The slot is taken only once the copy exists; a failed copy stops the walk and `out` is
    // dropped.
    if (c) swap_in(target.next_slot(), c);
    return c != nullptr;
  });
  return ok ? mqe_full(nullptr, out.get(), scaled_lin.get()) : Ref();
}

// numpy multiplies the object array element by element, calling the cells' own `*`, and broadcasts
// as the linear product does. The linear product comes first, so shapes that do not fit are
// refused there.
Ref mul_full_ndarray(PyObject *self, PyObject *other) {
  Ref ndle = ndle_of(self);
  Ref lin(ndle ? PyNumber_Multiply(ndle.get(), other) : nullptr);
  Ref qearr(lin ? PyObject_GetAttrString(self, "_qearr") : nullptr);
  Ref prod(qearr ? PyNumber_Multiply(qearr.get(), other) : nullptr);
  // For two zero-dimensional operands numpy returns the bare element, not an array. It is wrapped
  // into a zero-dimensional object array again, because mqe_full is given an array of cells.
  if (prod && expr::is_quadexpr(prod.get())) {
    Ref object(PyUnicode_FromString("O"));
    prod = object ? np_call("array", {prod.get()}, {{"dtype", object.get()}}) : Ref();
  }
  return prod ? mqe_full(nullptr, prod.get(), lin.get()) : Ref();
}

// What decides the state is the shape of the product, not that of self, because the multiplier may
// broadcast self to a larger one. If the product cannot be compact, self is converted to full
// state and the work starts again in mul_full_ndarray.
Ref mul_compact_ndarray(PyObject *self, PyObject *other) {
  Ref ndle = ndle_of(self);
  Ref lin(ndle ? PyNumber_Multiply(ndle.get(), other) : nullptr);
  Ref shape = lin ? shape_of(lin.get()) : Ref();
  const int small = shape ? mqe_allows_compact(shape.get()) : -1;
  if (small < 0) return Ref();
  if (!small) return mqe_convert_to_full(self) ? mul_full_ndarray(self, other) : Ref();
  const Py_ssize_t n = entries(other);
  if (n < 0) return Ref();
  Ref parts(PyList_New(0));
  if (!parts) return Ref();
  Ref size(PyObject_GetAttrString(lin.get(), "size"));
  const int has = size ? PyObject_IsTrue(size.get()) : -1;
  if (has < 0) return Ref();
  // Both sizes matter. item() would fail on an empty multiplier, and a one-element multiplier can
  // still give an empty product, as shape (0,) times shape (1,) does; such a result keeps the
  // empty part list.
  if (n > 0 && has) {
    // scale_part_data writes into the matrices, so it must work on copies or self would change
    // too. Every part is scaled in the loop, so no merge is needed first.
    Ref copied = mqe_copy_quadparts(self);
    Ref item = copied ? call_method(other, "item", {}) : Ref();
    Ref value(item ? PyNumber_Float(item.get()) : nullptr);
    if (!value) return Ref();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(copied.get()); ++i) {
      if (!scale_part_data(PyList_GET_ITEM(copied.get(), i), value.get())) return Ref();
    }
    parts = copied;
  }
  return mqe_compact(nullptr, parts.get(), lin.get());
}

// Leaves self's value alone and builds a new expression. The finiteness of an array is checked
// here because the two array products do not check it themselves; scalars are checked in
// scaled_full or in imul.
PyObject *mul(PyObject *self, PyObject *other) {
  if (!numpy() || !scipy_sparse()) return nullptr;
  const int compact = mqe_choose_path(self);
  if (compact < 0) return nullptr;
  Ref arg = Ref::borrow(other);
  switch (kind_of(other)) {
    case kSparse:
      if (!(arg = dense(other))) return nullptr;
      [[fallthrough]];
    case kArray:
      if (!finite_array(arg.get(), compact ? kCompactText : kFullText)) return nullptr;
      return (compact ? mul_compact_ndarray(self, arg.get()) : mul_full_ndarray(self, arg.get()))
          .release();
    case kScalar: {
      Ref value(PyNumber_Float(other));
      if (!value) return nullptr;
      if (!compact) return scaled_full(self, value.get()).release();
      Ref ret = mqe_copy(self);
      // imul returns a second reference to `ret`, which `done` drops at the end; the first one is
      // released to the caller.
      Ref done(ret ? imul(ret.get(), value.get()) : nullptr);
      return done ? ret.release() : nullptr;
    }
    case kOther:
      Py_RETURN_NOTIMPLEMENTED;
    default:
      return nullptr;
  }
}

// 1.0 / other for the three accepted kinds; null with NotImplemented
// reported through *other_kind.
Ref reciprocal(PyObject *other, bool *refused) {
  *refused = false;
  if (!numpy() || !scipy_sparse()) return Ref();
  Ref one(PyFloat_FromDouble(1.0));
  if (!one) return Ref();
  switch (kind_of(other)) {
    case kArray:
      // Zero entries become infinite here, and the finiteness check of the multiplication that
      // follows refuses them. The same holds for entries a sparse matrix does not store, since
      // toarray fills them with 0.
      return Ref(PyNumber_TrueDivide(one.get(), other));
    case kSparse: {
      Ref d = dense(other);
      return d ? Ref(PyNumber_TrueDivide(one.get(), d.get())) : Ref();
    }
    case kScalar: {
      // With both sides Python floats, a zero divisor raises ZeroDivisionError at once instead of
      // giving infinity.
      Ref value(PyNumber_Float(other));
      return value ? Ref(PyNumber_TrueDivide(one.get(), value.get())) : Ref();
    }
    case kOther:
      *refused = true;
      return Ref();
    default:
      return Ref();
  }
}

// Division is multiplication by the reciprocal, so `expr / 4` scales by 0.25. The in-place form
// goes through Python's `*=` and so respects an overriding `__imul__`; the other calls mul
// directly.
template <bool InPlace>
PyObject *div_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(InPlace ? "__itruediv__" : "__truediv__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  bool refused;
  Ref r = reciprocal(a[1], &refused);
  // `r` is null for a refused operand as well as for an error, so `refused` has to be tested
  // first; in that case no exception is set.
  if (refused) Py_RETURN_NOTIMPLEMENTED;
  if (!r) return nullptr;
  return InPlace ? PyNumber_InPlaceMultiply(a[0], r.get()) : mul(a[0], r.get());
}

PyObject *imul_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__imul__", {"self", "other"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? imul(a[0], a[1]) : nullptr;
}

PyObject *mul_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__mul__", {"self", "other"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? mul(a[0], a[1]) : nullptr;
}

// A constant factor commutes, so mul does the work with self still first. Sorting the operand here
// means an unsupported one is turned down before mqe_choose_path is called on self.
PyObject *rmul_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__rmul__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy() || !scipy_sparse()) return nullptr;
  const Kind k = kind_of(a[1]);
  if (k == kError) return nullptr;
  if (k == kOther) Py_RETURN_NOTIMPLEMENTED;
  return mul(a[0], a[1]);
}

// Named arrays are needed because a string literal cannot be a template argument. Using the same
// array in the table and in the wrapper keeps the two names equal.
constexpr char kImulCS[] = "_imul_compact_scalar", kImulCA[] = "_imul_compact_ndarray",
               kImulFS[] = "_imul_full_scalar", kImulFA[] = "_imul_full_ndarray",
               kMulCA[] = "_mul_compact_ndarray", kMulFA[] = "_mul_full_ndarray";

// The underscored entries reach one scaling or product directly, without the choice of path that
// `__imul__` and `__mul__` make.
PyMethodDef kDefs[] = {
    VZ_METHOD("__itruediv__", div_m<true>, nullptr),
    VZ_METHOD("__truediv__", div_m<false>, nullptr),
    VZ_METHOD("__imul__", imul_m, nullptr),
    VZ_METHOD(kImulCS, (in_place_m<imul_compact_scalar, kImulCS>), nullptr),
    VZ_METHOD(kImulCA, (in_place_m<imul_compact_ndarray, kImulCA>), nullptr),
    VZ_METHOD(kImulFS, (in_place_m<imul_full_scalar, kImulFS>), nullptr),
    VZ_METHOD(kImulFA, (in_place_m<imul_full_ndarray, kImulFA>), nullptr),
    VZ_METHOD("__mul__", mul_m, nullptr),
    VZ_METHOD("__rmul__", rmul_m, nullptr),
    VZ_METHOD(kMulCA, (building_m<mul_compact_ndarray, kMulCA>), nullptr),
    VZ_METHOD(kMulFA, (building_m<mul_full_ndarray, kMulFA>), nullptr),
};

}  // namespace

// Takes the scalar branch of mul, so a NaN or infinite factor is refused. The result is a new
// reference, or null with an error set.
PyObject *mqe_scaled(PyObject *self, double factor) {
  Ref f(PyFloat_FromDouble(factor));
  return f ? mul(self, f.get()) : nullptr;
}

// The table has no closing null entry, so the count in `*n` is the only mark of its end.
PyMethodDef *mqe_scale_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
