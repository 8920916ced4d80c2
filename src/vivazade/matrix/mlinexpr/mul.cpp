// The element-wise product `*` of MLinExpr with constants, on both sides.
// A scalar scales a copy; an array (a sparse matrix made dense first) gives
// a compact result with one merged, row-scaled or Kronecker-replicated part
// when self is compact and the broadcast shape allows it, else a full result
// built in one pass over the broadcast cells.
#include "expr/operand.hpp"
#include "matrix/mvar/csr_arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mlinexpr/ops.hpp"
#include "matrix/mvar/mvar.hpp"
#include "matrix/core/shape.hpp"
#include "toolkit/args.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

// The broadcast shape of self and an array.
Ref product_shape(PyObject *self, PyObject *other) {
  Ref s = attr_of(self, "shape");
  Ref o = s ? attr_of(other, "shape") : Ref();
  return o ? broadcast_shapes({s.get(), o.get()}) : Ref();
}

// LinExpr(e) times the float f.
PyObject *scaled_copy(PyObject *e, double f) {
  if (!expr::linexpr_check(e)) return nullptr;
  if (!expr::L(e)->cont) {
    if (PyObject *r = expr::linexpr_float_scaled(e, f)) return r;
    if (PyErr_Occurred()) return nullptr;
  }
  Ref c(expr::linexpr_copy(e));
  Ref by(c ? PyFloat_FromDouble(f) : nullptr);
  return by && expr::linexpr_mul(c.get(), by.get()) == 0 ? c.release() : nullptr;
}

// A new full expression of `shape` whose cell i is cell i of `cells` (an
// object array of that shape) times factor(i).
template <class Factor>
PyObject *scaled_cells(PyObject *cells, PyObject *shape, Factor factor) {
  Ref out = object_array(shape);
  ObjectWalk slots;
  if (!out || !slots.open(out.get())) return nullptr;
  // `out` is numpy's fresh array that nothing else holds; the new
  // expressions form no cycles, so the collector waits until all are made.
  CollectorPause paused;
  const bool ok = each_element<false>(cells, [&](Py_ssize_t i, PyObject *e) {
    PyObject *c = scaled_copy(e, factor(i));
    if (c) swap_in(slots.next_slot(), c);
    return c != nullptr;
  });
  return ok ? mle_full(nullptr, out.get()).release() : nullptr;
}

// Full self times an array: every cell of the broadcast shape a new LinExpr,
// the copy of self's cell scaled by the array's float.
PyObject *mul_full_ndarray(PyObject *self, PyObject *other) {
  Ref shape = product_shape(self, other);
  Ref f64(shape ? PyUnicode_FromString("float64") : nullptr);
  Ref safe(f64 ? PyUnicode_FromString("safe") : nullptr);
  Ref plain = safe ? np_call("asarray", {other}) : Ref();
  Ref cast = plain ? call_method(plain.get(), "astype", {f64.get()}, {{"casting", safe.get()}})
                   : Ref();
  Ref by = cast ? np_call("broadcast_to", {cast.get(), shape.get()}) : Ref();
  Ref learr = by ? attr_of(self, "_learr") : Ref();
  Ref cells = learr ? np_call("broadcast_to", {learr.get(), shape.get()}) : Ref();
  Floats f;
  if (!cells || !f.open(by.get())) return nullptr;
  const double *d = f.data();
  return scaled_cells(cells.get(), shape.get(), [d](Py_ssize_t i) { return d[i]; });
}

// Compact self times an array.
PyObject *mul_compact_ndarray(PyObject *self, PyObject *other) {
  Ref shape = product_shape(self, other);
  const int compact = shape ? mle_allows_compact(shape.get()) : -1;
  if (compact <= 0) {
    Ref tmp = compact == 0 ? mle_to_full(self) : Ref();
    return tmp ? mul_full_ndarray(tmp.get(), other) : nullptr;
  }
  Ref cnst = attr_of(self, "_const");
  Ref view = cnst ? np_call("broadcast_to", {cnst.get(), shape.get()}) : Ref();
  Ref b = view ? np_call("array", {view.get()}) : Ref();
  Ref parts(b ? PyList_New(0) : nullptr);
  Ref ret = parts ? mle_compact(nullptr, parts.get(), b.get()) : Ref();
  Ref own = ret ? attr_of(self, "_matmulparts") : Ref();
  Py_ssize_t nparts = own ? PyObject_Length(own.get()) : -1, nb = 0, nmul = 0, rows = 0;
  if (nparts < 0 || !size_of(b.get(), &nb) || !size_of(other, &nmul) ||
      !size_of(cnst.get(), &rows))
    return nullptr;
  if (nparts > 0 && nb > 0) {
    Ref axb = mle_extract_axb(self);
    if (!axb) return nullptr;
    PyObject *A = PyTuple_GET_ITEM(axb.get(), 0), *x = PyTuple_GET_ITEM(axb.get(), 1);
    PyObject *sp = scipy_sparse();
    Ref rowsA;
    if (nmul == 1 || nmul == rows) {
      Ref csr(sp ? PyObject_GetAttrString(sp, "csr_matrix") : nullptr);
      Ref args(csr ? PyTuple_Pack(1, A) : nullptr);
      Ref kw(args ? Py_BuildValue("{sO}", "copy", Py_True) : nullptr);
      rowsA.reset(kw ? PyObject_Call(csr.get(), args.get(), kw.get()) : nullptr);
    } else {
      // One element of self for several of the result: its row once per
      // result element.
      rowsA = replicate_row(A, nb);
    }
    Ref vars = rowsA ? vararr_of(x) : Ref();
    Ref x2(vars ? construct(vars.get(), false) : nullptr);
    if (!x2 || !mle_add_matmul_part(ret.get(), rowsA.get(), x2.get())) return nullptr;
  }
  Ref scaled(mle_imul(ret.get(), other));
  return scaled ? ret.release() : nullptr;
}

// The operand kinds a product with self accepts here: 1 an array, 2 a
// sparse matrix, 3 a scalar, 0 anything else, -1 on error.
int constant_kind(PyObject *other) {
  int r = is_ndarray(other);
  if (r) return r;
  if ((r = is_sparse(other))) return r < 0 ? -1 : 2;
  r = expr::is_scalar(other);
  return r <= 0 ? r : 3;
}

PyObject *mul(PyObject *self, PyObject *other) {
  const int compact = compact_path(self);
  if (compact < 0 || (!compact && !mle_convert_to_full(self))) return nullptr;
  const int kind = constant_kind(other);
  if (kind <= 0) return kind < 0 ? nullptr : mle_quad_mul(self, other, compact);
  if (kind == 3) {
    double v;
    if (!expr::as_double(other, &v)) return nullptr;
    if (!compact) {
      // A scaled copy of every cell in one pass, equal to copy() then *=.
      Ref learr = attr_of(self, "_learr");
      Ref shape = learr ? attr_of(learr.get(), "shape") : Ref();
      return shape ? scaled_cells(learr.get(), shape.get(), [v](Py_ssize_t) { return v; })
                   : nullptr;
    }
    Ref by(PyFloat_FromDouble(v));
    Ref copy = by ? call_method(self, "copy", {}) : Ref();
    Ref r(copy ? mle_imul(copy.get(), by.get()) : nullptr);
    return r ? copy.release() : nullptr;
  }
  Ref arr = kind == 2 ? call_method(other, "toarray", {}) : Ref::borrow(other);
  if (!arr) return nullptr;
  return compact ? mul_compact_ndarray(self, arr.get()) : mul_full_ndarray(self, arr.get());
}

template <int K>
PyObject *mul_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static constexpr const char *kNames[] = {"__mul__", "__rmul__", "_mul_compact_ndarray",
                                           "_mul_ndarray_numpy"};
  static const Signature sig(kNames[K], {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (K == 2) return mul_compact_ndarray(a[0], a[1]);
  if (K == 3) return mul_full_ndarray(a[0], a[1]);
  return mul(a[0], a[1]);
}

PyMethodDef kDefs[] = {
    VZ_METHOD("__mul__", mul_m<0>, nullptr),
    VZ_METHOD("__rmul__", mul_m<1>, nullptr),
    VZ_METHOD("_mul_compact_ndarray", mul_m<2>, nullptr),
    VZ_METHOD("_mul_ndarray_numpy", mul_m<3>, nullptr),
};

}  // namespace

PyObject *mle_mul(PyObject *self, PyObject *other) { return mul(self, other); }

PyMethodDef *mle_mul_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
