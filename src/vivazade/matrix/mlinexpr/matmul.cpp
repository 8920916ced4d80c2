// The matrix product `@` of MLinExpr with constant matrices (ndarrays and
// sparse matrices), with self on the left or, reflected, on the right.  The
// compact methods make one sparse (or Kronecker) product with the merged
// part matrix; the full methods use numpy's object-array product and
// normalise, warning about chained products of large operands.
#include <vector>

#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mlinexpr/ops.hpp"
#include "matrix/core/shape.hpp"
#include "toolkit/args.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

// The extents of a shape tuple.
bool extents(PyObject *shape, std::vector<Py_ssize_t> &out) {
  const Py_ssize_t n = PyTuple_Check(shape) ? PyTuple_GET_SIZE(shape) : -1;
  if (n < 0) {
    PyErr_SetString(PyExc_TypeError, "shape is not a tuple");
    return false;
  }
  out.resize(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    out[static_cast<size_t>(i)] = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape, i));
    if (out[static_cast<size_t>(i)] == -1 && PyErr_Occurred()) return false;
  }
  return true;
}

bool has_zero(const std::vector<Py_ssize_t> &s) {
  for (Py_ssize_t d : s) {
    if (d == 0) return true;
  }
  return false;
}

// The operands in product order: (self, other), or (other, self) reflected.
struct Pair {
  PyObject *left, *right;
  Pair(PyObject *self, PyObject *other, bool reflected)
      : left(reflected ? other : self), right(reflected ? self : other) {}
};

// The result shape by the matmul rule, with `ls` and `rs` the operands'
// extents (left, right).
Ref result_shape(const Pair &p, std::vector<Py_ssize_t> &ls, std::vector<Py_ssize_t> &rs) {
  Ref l = attr_of(p.left, "shape"), r = l ? attr_of(p.right, "shape") : Ref();
  if (!r || !extents(l.get(), ls) || !extents(r.get(), rs)) return Ref();
  return matmul_shape(l.get(), r.get(), true);
}

PyObject *full_product(PyObject *self, PyObject *other, bool reflected) {
  std::vector<Py_ssize_t> ls, rs, res;
  const Pair p(self, other, reflected);
  // The product by a constant on the right warns before its shape rule, the
  // reflected one only once the product turns out to have elements.
  if (!reflected) {
    Ref l = attr_of(p.left, "shape"), r = l ? attr_of(p.right, "shape") : Ref();
    if (!r || !extents(l.get(), ls) || !extents(r.get(), rs) || !warn_if_large(ls, rs))
      return nullptr;
  }
  Ref shape = result_shape(p, ls, rs);
  if (!shape || !extents(shape.get(), res)) return nullptr;
  if (ls.back() == 0 || rs.front() == 0 || has_zero(res))
    return mle_zeros(nullptr, shape.get()).release();
  if (reflected && !warn_if_large(ls, rs)) return nullptr;
  const int sparse = is_sparse(other);
  if (sparse < 0) return nullptr;
  Ref arr = sparse ? call_method(other, "toarray", {}) : Ref::borrow(other);
  Ref learr = arr ? attr_of(self, "_learr") : Ref();
  if (!learr) return nullptr;
  Ref out;
  {
    CollectorPause paused;  // numpy's element products form no cycles
    out.reset(reflected ? PyNumber_MatrixMultiply(arr.get(), learr.get())
                        : PyNumber_MatrixMultiply(learr.get(), arr.get()));
  }
  if (out && expr::is_linexpr(out.get())) out = zero_d(out.get());
  Ref ret = out ? mle_full(nullptr, out.get()) : Ref();
  return ret && mle_normalize(ret.get()) ? ret.release() : nullptr;
}

PyObject *compact_product(PyObject *self, PyObject *M, bool reflected) {
  std::vector<Py_ssize_t> ls, rs, res;
  const Pair p(self, M, reflected);
  Ref shape = result_shape(p, ls, rs);
  const int compact = shape && extents(shape.get(), res) ? mle_allows_compact(shape.get()) : -1;
  if (compact <= 0) {
    Ref tmp = compact == 0 ? mle_to_full(self) : Ref();
    return tmp ? full_product(tmp.get(), M, reflected) : nullptr;
  }
  if (has_zero(res)) return mle_zeros(nullptr, shape.get()).release();
  Ref cnst = attr_of(self, "_const");
  Ref prod(cnst ? (reflected ? PyNumber_MatrixMultiply(M, cnst.get())
                             : PyNumber_MatrixMultiply(cnst.get(), M))
                : nullptr);
  Ref plain = prod ? np_call("asarray", {prod.get()}) : Ref();
  Ref b = plain ? call_method(plain.get(), "reshape", {shape.get()}) : Ref();
  Ref cls = b ? Ref::borrow(reinterpret_cast<PyObject *>(mlinexpr_type())) : Ref();
  Ref ret = cls ? mle_compact_affine(cls.get(), Py_None, Py_None, Py_None, b.get()) : Ref();
  Ref parts = ret ? attr_of(self, "_matmulparts") : Ref();
  const Py_ssize_t nparts = parts ? PyObject_Length(parts.get()) : -1;
  if (nparts <= 0) return nparts < 0 ? nullptr : ret.release();
  Ref axb = mle_extract_axb(self);
  if (!axb) return nullptr;
  PyObject *A = PyTuple_GET_ITEM(axb.get(), 0), *x = PyTuple_GET_ITEM(axb.get(), 1);
  // Self's own extents: a row (1, n) on the left of M and a column (n, 1) on
  // its right replicate A by a Kronecker product; otherwise M's rows (or
  // columns) combine the rows of A.
  const std::vector<Py_ssize_t> &own = reflected ? rs : ls;
  const bool kron = own.size() == 2 && (reflected ? own[0] == 1 : own[0] > 1);
  // A sparse Mᵀ is made CSR first (a copy of M's entries), so that the
  // product never converts the larger part matrix to another format.
  Ref MT = reflected ? Ref::borrow(M) : attr_of(M, "T");
  const int sparse = MT ? is_sparse(M) : -1;
  if (sparse < 0) return nullptr;
  if (sparse && !kron) MT = call_method(MT.get(), "tocsr", {});
  PyObject *sp = scipy_sparse();
  Ref Aout;
  if (MT && sp && kron) {
    Ref fmt(PyUnicode_FromString("csr"));
    Aout = fmt ? call_method(sp, "kron", {MT.get(), A}, {{"format", fmt.get()}}) : Ref();
  } else if (MT && sp) {
    Ref mixed(PyNumber_MatrixMultiply(MT.get(), A));
    Ref csr(mixed ? PyObject_GetAttrString(sp, "csr_matrix") : nullptr);
    Aout.reset(csr ? PyObject_CallOneArg(csr.get(), mixed.get()) : nullptr);
  }
  Ref x2 = Aout ? call_method(x, "copy", {}) : Ref();
  if (!x2 || !mle_add_matmul_part(ret.get(), Aout.get(), x2.get())) return nullptr;
  return ret.release();
}

PyObject *product(PyObject *self, PyObject *other, bool reflected) {
  const int compact = compact_path(self);
  if (compact < 0 || (!compact && !mle_convert_to_full(self))) return nullptr;
  int kind = is_sparse(other);
  if (!kind) kind = is_ndarray(other);
  if (kind <= 0) return kind < 0 ? nullptr : mle_quad_matmul(self, other, compact, reflected);
  return compact ? compact_product(self, other, reflected)
                 : full_product(self, other, reflected);
}

enum Method { kMatmul, kRmatmul, kCompact, kFull, kRCompact, kRFull };
constexpr const char *kNames[] = {"__matmul__",
                                  "__rmatmul__",
                                  "_matmul_compact_spmatrix_or_ndarray",
                                  "_matmul_full_spmatrix_or_ndarray",
                                  "_rmatmul_compact_spmatrix_or_ndarray",
                                  "_rmatmul_full_spmatrix_or_ndarray"};
constexpr const char *kArgs[] = {"other", "other", "spmat", "other", "spmat", "other"};

template <Method K>
PyObject *method_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(kNames[K], {"self", kArgs[K]});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  constexpr bool reflected = K == kRmatmul || K == kRCompact || K == kRFull;
  if (K == kMatmul || K == kRmatmul) return product(a[0], a[1], reflected);
  if (K == kCompact || K == kRCompact) return compact_product(a[0], a[1], reflected);
  return full_product(a[0], a[1], reflected);
}

PyMethodDef kDefs[] = {
    VZ_METHOD(kNames[kMatmul], method_m<kMatmul>, nullptr),
    VZ_METHOD(kNames[kRmatmul], method_m<kRmatmul>, nullptr),
    VZ_METHOD(kNames[kCompact], method_m<kCompact>, nullptr),
    VZ_METHOD(kNames[kFull], method_m<kFull>, nullptr),
    VZ_METHOD(kNames[kRCompact], method_m<kRCompact>, nullptr),
    VZ_METHOD(kNames[kRFull], method_m<kRFull>, nullptr),
};

}  // namespace

PyMethodDef *mle_matmul_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
