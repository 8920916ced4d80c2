// MQuadExpr from a quadratic function x Q y + c z + d (compact or full by
// the result's shape) and from an MLinExpr (no quadratic terms).  Every
// result is made through the class the method is called on; the arguments
// are never changed.
#include "matrix/core/arrays.hpp"
#include "matrix/core/shape.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

namespace {

Ref matmul_shape(PyObject *left, PyObject *right) {
  // The qualified name is needed: inside this unnamed namespace the plain name finds only the
  // two-argument wrapper itself.
  return vz::matrix::matmul_shape(left, right, true);
}

// The variables of an MVar flattened row-major, as a new one-dimensional MVar.
Ref flat_mvar(PyObject *mv) {
  Ref arr = vararr_of(mv);
  // flatten() returns a copy, so the new MVar does not share its array with the argument.
  Ref flat = arr ? call_method(arr.get(), "flatten", {}) : Ref();
  return flat ? Ref(construct(flat.get(), true)) : Ref();
}

// numpy.prod(shape) == numpy.max(shape), as an assertion.
bool check_vector_like(PyObject *mv) {
  // Holds when at most one extent differs from 1, for positive extents: (1, 3) gives 3 and 3,
  // while (2, 3) gives 6 and 3 and fails. For an empty shape numpy.max raises ValueError.
  Ref shape = shape_of(mv);
  Ref prod = shape ? np_call("prod", {shape.get()}) : Ref();
  Ref max = prod ? np_call("max", {shape.get()}) : Ref();
  const int r = max ? PyObject_RichCompareBool(prod.get(), max.get(), Py_EQ) : -1;
  return r > 0 || (r == 0 && fail_assert());
}

// Stores x, Q and y as one quad part without multiplying them out. `ndle` must already have the
// final shape, since its size decides whether a part is stored.
Ref quadfun_compact(PyObject *cls, PyObject *x, PyObject *Q, PyObject *y, PyObject *ndle) {
  if (!numpy() || !scipy_sparse()) return Ref();
  const int on = asserts_on();
  // The check matters because x and y are flattened below; a real matrix would lose its layout
  // there without an error at this point.
  if (on < 0 || (on && (!check_vector_like(x) || !check_vector_like(y)))) return Ref();
  Ref parts(PyList_New(0));
  Ref size(parts ? PyObject_GetAttrString(ndle, "size") : nullptr);
  const int has = size ? PyObject_IsTrue(size.get()) : -1;
  if (has < 0) return Ref();
  if (has) {  // an expression without elements holds no quad part
    Ref fx = flat_mvar(x);
    // Q is copied, so a later change to the caller's matrix does not reach the stored part.
    Ref q = fx ? coo_float64(Q, true) : Ref();
    Ref fy = q ? flat_mvar(y) : Ref();
    Ref part(fy ? PyTuple_Pack(3, fx.get(), q.get(), fy.get()) : nullptr);
    if (!part || PyList_Append(parts.get(), part.get()) < 0) return Ref();
  }
  // The constructor is called with an empty argument tuple and keywords only; leaving out `qearr`
  // selects the compact state.
  Ref kw(Py_BuildValue("{sOsO}", "quadparts", parts.get(), "ndle", ndle));
  Ref none_args(kw ? PyTuple_New(0) : nullptr);
  return none_args ? Ref(PyObject_Call(cls, none_args.get(), kw.get())) : Ref();
}

// Multiplies x Q y out into an object array with one cell per element, then stretches it to the
// shape of `ndle`.
Ref quadfun_full(PyObject *cls, PyObject *x, PyObject *Q, PyObject *y, PyObject *ndle) {
  if (!numpy() || !scipy_sparse()) return Ref();
  Ref spmatrix(PyObject_GetAttrString(scipy_sparse(), "spmatrix"));
  int sparse = spmatrix ? PyObject_IsInstance(Q, spmatrix.get()) : -1;
  // The instance test misses SciPy's sparse arrays, which do not derive from spmatrix, so a 0 is
  // followed by the wider test.
  if (sparse == 0) sparse = is_sparse(Q);  // sparse arrays as well
  if (sparse < 0) return Ref();
  // The products below are taken between NumPy object arrays, so a sparse Q is made dense first.
  Ref dense = sparse ? call_method(Q, "toarray", {}) : Ref::borrow(Q);
  Ref xa = dense ? vararr_of(x) : Ref();
  Ref ya = xa ? vararr_of(y) : Ref();
  Ref xQ(ya ? PyNumber_MatrixMultiply(xa.get(), dense.get()) : nullptr);
  Ref xQy(xQ ? PyNumber_MatrixMultiply(xQ.get(), ya.get()) : nullptr);
  Ref object(xQy ? PyUnicode_FromString("O") : nullptr);
  // With one-dimensional x and y the product is a single object and not an array; this wraps it as
  // a zero-dimensional object array.
  Ref arr = object ? np_call("array", {xQy.get()}, {{"dtype", object.get()}}) : Ref();
  Ref shape = arr ? shape_of(ndle) : Ref();
  Ref zeros = shape ? np_call("zeros", {shape.get()}) : Ref();
  // Adding zeros broadcasts the cells to the full shape: a product of shape (2,) with `ndle` of
  // shape (3, 2) becomes (3, 2). The addition runs for each resulting cell, whereas a plain
  // broadcast would repeat the same objects.
  Ref sum(zeros ? PyNumber_Add(arr.get(), zeros.get()) : nullptr);
  // For shape () the addition returns a bare element, and asarray() turns it back into the array
  // the constructor expects.
  Ref qearr = sum ? np_call("asarray", {sum.get()}) : Ref();
  Ref kw(qearr ? Py_BuildValue("{sOsO}", "qearr", qearr.get(), "ndle", ndle) : nullptr);
  Ref none_args(kw ? PyTuple_New(0) : nullptr);
  return none_args ? Ref(PyObject_Call(cls, none_args.get(), kw.get())) : Ref();
}

// Settles the result's shape and the whole linear part first, then leaves the quadratic part to
// one of the two builders.
PyObject *quadfun_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_quadfun", {"cls", "x", "Q", "y", "c", "z", "d"}, 4);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  PyObject *cls = a[0], *x = a[1], *Q = a[2], *y = a[3];
  PyObject *c = a[4] ? a[4] : Py_None, *z = a[5] ? a[5] : Py_None, *d = a[6] ? a[6] : Py_None;
  Ref xs = shape_of(x);
  Ref qs = xs ? shape_of(Q) : Ref();
  // The shape is worked out from the shapes alone, from left to right. For x (2,), Q (2, 3) and y
  // (3,) the first step gives (3,) and the second ().
  Ref xq = qs ? matmul_shape(xs.get(), qs.get()) : Ref();
  Ref ys = xq ? shape_of(y) : Ref();
  Ref quad_shape = ys ? matmul_shape(xq.get(), ys.get()) : Ref();
  Ref ndle = quad_shape ? mle_zeros(nullptr, quad_shape.get()) : Ref();
  if (!ndle) return nullptr;
  if (c != Py_None) {
    // `z` is used only together with `c`; without `c` it is ignored.
    Ref cz(PyNumber_MatrixMultiply(c, z));
    if (!cz || !(ndle = Ref(PyNumber_Add(ndle.get(), cz.get())))) return nullptr;
  }
  if (d != Py_None && !(ndle = Ref(PyNumber_Add(ndle.get(), d)))) return nullptr;
  Ref ls = shape_of(ndle.get());
  // `c z` and `d` can widen the result beyond the quadratic part: a product of shape (2,) with `d`
  // of shape (3, 2) gives (3, 2). Adding zeros brings the linear part to the common shape on which
  // the choice below rests.
  Ref shape = ls ? broadcast_shapes({quad_shape.get(), ls.get()}) : Ref();
  Ref zeros = shape ? np_call("zeros", {shape.get()}) : Ref();
  if (!zeros || !(ndle = Ref(PyNumber_Add(ndle.get(), zeros.get())))) return nullptr;
  Ref keep(PyObject_GetAttrString(cls, "_keep_compact"));
  int compact = keep ? PyObject_IsTrue(keep.get()) : -1;
  // The class's shape rule is asked only if `_keep_compact` is true; a false value leads to the
  // full builder for every shape.
  if (compact > 0) compact = mqe_cls_allows_compact(cls, shape.get());
  if (compact < 0) return nullptr;
  // The builder is looked up by name on `cls`, so a subclass's override is used.
  return PyObject_CallMethod(cls, compact ? "_from_quadfun_compact" : "_from_quadfun_full",
                             "(OOOO)", x, Q, y, ndle.get());
}

template <bool Full>
PyObject *builder_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Full ? "_from_quadfun_full" : "_from_quadfun_compact",
                             {"cls", "x", "Q", "y", "ndle"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Both branches give a Ref, and release() passes ownership to the caller, or null if the builder
  // failed.
  return (Full ? quadfun_full(a[0], a[1], a[2], a[3], a[4])
               : quadfun_compact(a[0], a[1], a[2], a[3], a[4]))
      .release();
}

PyObject *from_mlinexpr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_from_mlinexpr", {"cls", "ndle", "force_full"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  const int force = a[2] ? PyObject_IsTrue(a[2]) : 0;
  // If the truth test of `force_full` failed, the shape is not read, so the exception already set
  // is the one reported.
  Ref shape = force < 0 ? Ref() : shape_of(a[1]);
  if (!shape) return nullptr;
  return mqe_from_mlinexpr(a[0], a[1], force).release();
}

PyMethodDef kDefs[] = {
    VZ_METHOD("_from_quadfun", quadfun_m, nullptr),
    VZ_METHOD("_from_quadfun_compact", builder_m<false>, nullptr),
    VZ_METHOD("_from_quadfun_full", builder_m<true>, nullptr),
    VZ_METHOD("_from_mlinexpr", from_mlinexpr_m, nullptr),
};

}  // namespace

Ref mqe_from_mlinexpr(PyObject *cls, PyObject *ndle, bool force_full) {
  Ref shape = shape_of(ndle);
  // The zero expression is made through `cls`, so its class decides the result's type, and also
  // the state unless `force_full` is set.
  Ref ret(shape ? PyObject_CallMethod(cls, force_full ? "_zeros_full" : "zeros", "(O)",
                                      shape.get())
                : nullptr);
  // The sum goes into the new zero expression, with `ndle` as the right operand. The value
  // returned by the in-place addition is used, since Python lets `+=` give back another object.
  return ret ? Ref(PyNumber_InPlaceAdd(ret.get(), ndle)) : Ref();
}

PyMethodDef *mqe_quadfun_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
