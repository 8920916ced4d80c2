// Addition into and out of a compact MLinExpr: sums stay one sparse matrix
// times one variable vector plus constants, a one-element operand's row
// repeated for every element, and no LinExpr is made.
#include <climits>
#include <cstdint>
#include <vector>

#include "expr/linexpr.hpp"
#include "expr/terms.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/shape.hpp"
#include "matrix/mvar/csr_arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/ops.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

bool size_attr(PyObject *o, const char *name, Py_ssize_t *out) {
  Ref v = attr_of(o, name);
  *out = v ? PyLong_AsSsize_t(v.get()) : -1;
  return !(*out == -1 && PyErr_Occurred());
}

// The sole part (A, x) of `e` after its parts are merged; false with no
// error set when it has none.
bool merged_part(PyObject *e, Ref &A, Ref &x) {
  Ref parts = attr_of(e, "_matmulparts");
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  if (n <= 0 || !mle_concat_parts(e) || !(parts = attr_of(e, "_matmulparts"))) return false;
  Ref part(PySequence_GetItem(parts.get(), 0));
  A.reset(part ? PySequence_GetItem(part.get(), 0) : nullptr);
  x.reset(A ? PySequence_GetItem(part.get(), 1) : nullptr);
  return bool(x);
}

int asserted(int r) { return r == 0 && asserts_on() > 0 ? (fail_assert(), -1) : r; }

PyObject *add_compact_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_add_compact_mlinexpr", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *other = a[1];
  Ref s1 = attr_of(self, "shape"), s2 = s1 ? attr_of(other, "shape") : Ref();
  Ref result = s2 ? broadcast_shapes({s1.get(), s2.get()}) : Ref();
  const int compact = result ? mle_is_compact(other) : -1;
  if (compact < 0) return nullptr;
  if (!compact) {
    Ref tmp = mle_to_full(self);
    Ref tshape = tmp ? attr_of(tmp.get(), "shape") : Ref();
    const int same = tshape ? PyObject_RichCompareBool(result.get(), tshape.get(), Py_EQ) : -1;
    if (same < 0) return nullptr;
    return (same ? mle_iadd_full_mlinexpr(tmp.get(), other) : mle_add_full_mlinexpr(tmp.get(), other))
        .release();
  }
  const int allowed = mle_allows_compact(result.get());
  if (allowed < 0) return nullptr;
  if (allowed) return mle_add_compact_compact(self, other).release();
  Ref left = mle_to_full(self), right = left ? mle_to_full(other) : Ref();
  return right ? mle_add_full_mlinexpr(left.get(), right.get()).release() : nullptr;
}

PyObject *add_cc_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_add_compact_mlinexpr_compact", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy() || !scipy_sparse()) return nullptr;
  Ref c1 = attr_of(a[0], "_const"), c2 = c1 ? attr_of(a[1], "_const") : Ref();
  Ref sum(c2 ? PyNumber_Add(c1.get(), c2.get()) : nullptr);
  Ref b = sum ? np_call("asarray", {sum.get()}) : Ref();
  Py_ssize_t m = 0;
  if (!b || !size_attr(b.get(), "size", &m)) return nullptr;
  const int check = asserts_on();
  if (check < 0) return nullptr;
  Ref bshape = attr_of(b.get(), "shape");
  if (!bshape || (check && asserted(mle_allows_compact(bshape.get())) <= 0)) return nullptr;
  Ref mats(PyList_New(0)), arrs(mats ? PyList_New(0) : nullptr);
  if (!arrs) return nullptr;
  for (PyObject *e : {a[0], a[1]}) {
    Py_ssize_t lead = 0;
    if (!size_attr(e, "_leading_adim", &lead)) return nullptr;
    if (check && m > 0 && lead != 1 && lead != m) return fail_assert(), nullptr;
    Ref A, x;
    if (m == 0 || !merged_part(e, A, x)) {
      if (PyErr_Occurred()) return nullptr;
      continue;
    }
    if (lead != m && !(A = replicate_row(A.get(), m))) return nullptr;
    Ref arr = vararr_of(x.get());
    if (!arr || PyList_Append(mats.get(), A.get()) < 0 || PyList_Append(arrs.get(), arr.get()) < 0)
      return nullptr;
  }
  Ref parts(PyList_New(0));
  if (!parts) return nullptr;
  if (PyList_GET_SIZE(mats.get()) > 0) {
    Ref A = stack_columns(mats.get(), m);
    Ref joined = A ? np_call("concatenate", {arrs.get()}) : Ref();
    Ref x(joined ? construct(joined.get(), true) : nullptr);
    Ref pair(x ? PyTuple_Pack(2, A.get(), x.get()) : nullptr);
    if (!pair || PyList_Append(parts.get(), pair.get()) < 0) return nullptr;
  }
  return mle_compact(nullptr, parts.get(), b.get()).release();
}

// self takes the full sum of itself and a full-state `other`.
PyObject *iadd_full_operand(PyObject *self, PyObject *other) {
  Ref tmp = mle_to_full(self);
  Ref done = tmp ? mle_iadd_full_mlinexpr(tmp.get(), other) : Ref();
  Ref learr = done ? attr_of(tmp.get(), "_learr") : Ref();
  if (!learr || PyObject_SetAttrString(self, "_learr", learr.get()) < 0 ||
      PyObject_SetAttrString(self, "_matmulparts", Py_None) < 0 ||
      PyObject_SetAttrString(self, "_const", Py_None) < 0)
    return nullptr;
  return Py_NewRef(self);
}

PyObject *iadd_compact_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_iadd_compact_mlinexpr", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  const int compact = mle_is_compact(a[1]);
  if (compact < 0) return nullptr;
  if (!compact) return iadd_full_operand(a[0], a[1]);
  return mle_iadd_compact_compact(a[0], a[1]).release();
}

PyObject *iadd_cc_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_iadd_compact_mlinexpr_compact", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy() || !scipy_sparse()) return nullptr;
  PyObject *self = a[0], *other = a[1];
  const int check = asserts_on();
  if (check < 0) return nullptr;
  if (check) {
    for (PyObject *e : {self, other}) {
      if (asserted(mle_is_compact(e)) <= 0) return nullptr;
    }
  }
  Ref s1 = attr_of(self, "shape"), s2 = s1 ? attr_of(other, "shape") : Ref();
  Ref result = s2 ? broadcast_shapes({s1.get(), s2.get()}) : Ref();
  Ref c1 = result ? attr_of(self, "_const") : Ref(), c2 = c1 ? attr_of(other, "_const") : Ref();
  Ref done(c2 ? PyNumber_InPlaceAdd(c1.get(), c2.get()) : nullptr);
  if (!done) return nullptr;
  Ref A, x;
  if (!merged_part(other, A, x)) return PyErr_Occurred() ? nullptr : Py_NewRef(self);
  Py_ssize_t m = 0, rows = 0;
  Ref ashape = attr_of(A.get(), "shape");
  Ref r0(ashape ? PySequence_GetItem(ashape.get(), 0) : nullptr);
  rows = r0 ? PyLong_AsSsize_t(r0.get()) : -1;
  if ((rows == -1 && PyErr_Occurred()) || !size_attr(self, "_leading_adim", &m)) return nullptr;
  if (m == 0) return Py_NewRef(self);
  Ref A2;
  if (rows == m) {
    A2 = call_method(A.get(), "copy", {});
  } else if (rows == 1) {
    A2 = replicate_row(A.get(), m);
  } else {
    return fail_assert(), nullptr;
  }
  Ref x2 = A2 ? call_method(x.get(), "copy", {}) : Ref();
  return x2 && mle_add_matmul_part(self, A2.get(), x2.get()) ? Py_NewRef(self) : nullptr;
}

PyObject *iadd_var_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_iadd_compact_var", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  Py_ssize_t m = 0;
  if (!size_attr(a[0], "_leading_adim", &m)) return nullptr;
  if (m == 0) return Py_NewRef(a[0]);
  Ref shape(Py_BuildValue("(ni)", m, 1));
  Ref f64(shape ? PyUnicode_FromString("float64") : nullptr);
  Ref A = f64 ? np_call("ones", {shape.get()}, {{"dtype", f64.get()}}) : Ref();
  Ref len(A ? PyLong_FromLong(1) : nullptr);
  Ref obj(len ? PyUnicode_FromString("O") : nullptr);
  Ref arr = obj ? np_call("empty", {len.get()}, {{"dtype", obj.get()}}) : Ref();
  if (!arr || PySequence_SetItem(arr.get(), 0, a[1]) < 0) return nullptr;
  Ref x(construct(arr.get(), true));
  return x && mle_add_matmul_part(a[0], A.get(), x.get()) ? Py_NewRef(a[0]) : nullptr;
}

PyObject *iadd_linexpr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_iadd_compact_linexpr", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  PyObject *self = a[0], *le = a[1];
  if (!expr::is_linexpr(le)) {
    PyErr_Format(PyExc_TypeError, "expected a LinExpr, not %.200s", Py_TYPE(le)->tp_name);
    return nullptr;
  }
  if (!expr::linexpr_check(le) || !expr::linexpr_flatten(le)) return nullptr;
  // numpy and MVar.fromlist take the terms as lists.
  Ref coeffs(expr::lin_coeffs_list(le)), vars(coeffs ? expr::lin_vars_list(le) : nullptr);
  Ref cnst(vars ? PyFloat_FromDouble(expr::lin_constant(le)) : nullptr);
  Py_ssize_t m = 0;
  if (!cnst || !size_attr(self, "_leading_adim", &m)) return nullptr;
  const Py_ssize_t n = PyList_GET_SIZE(vars.get());
  Ref shape(Py_BuildValue("(nn)", m, n));
  Ref A = shape ? np_call("broadcast_to", {coeffs.get()}, {{"shape", shape.get()}}) : Ref();
  Ref fromlist = A ? Ref(PyObject_GetAttrString(reinterpret_cast<PyObject *>(mvar_type()),
                                                "fromlist"))
                   : Ref();
  Ref x(fromlist ? PyObject_CallOneArg(fromlist.get(), vars.get()) : nullptr);
  Ref c1 = x ? attr_of(self, "_const") : Ref();
  Ref done(c1 ? PyNumber_InPlaceAdd(c1.get(), cnst.get()) : nullptr);
  if (!done) return nullptr;
  if (m * n > 0) {
    Ref A2 = call_method(A.get(), "copy", {});
    if (!A2 || !mle_add_matmul_part(self, A2.get(), x.get())) return nullptr;
  }
  return Py_NewRef(self);
}

PyMethodDef kDefs[] = {
    VZ_METHOD("_add_compact_mlinexpr", add_compact_m, nullptr),
    VZ_METHOD("_add_compact_mlinexpr_compact", add_cc_m, nullptr),
    VZ_METHOD("_iadd_compact_mlinexpr", iadd_compact_m, nullptr),
    VZ_METHOD("_iadd_compact_mlinexpr_compact", iadd_cc_m, nullptr),
    VZ_METHOD("_iadd_compact_var", iadd_var_m, nullptr),
    VZ_METHOD("_iadd_compact_linexpr", iadd_linexpr_m, nullptr),
};

}  // namespace

namespace {

// The arrays of one CSR matrix of `rows` rows, checked before they are read.
struct CsrRead {
  Ref csr;
  Floats val;
  IndexArray beg, ind;
  Py_ssize_t cols = 0;
  bool open(PyObject *A, Py_ssize_t rows) {
    csr = call_method(A, "tocsr", {});
    Ref data = csr ? attr_of(csr.get(), "data") : Ref();
    Ref indptr = data ? attr_of(csr.get(), "indptr") : Ref();
    Ref indices = indptr ? attr_of(csr.get(), "indices") : Ref();
    Ref shape = indices ? attr_of(csr.get(), "shape") : Ref();
    Ref c(shape ? PySequence_GetItem(shape.get(), 1) : nullptr);
    cols = c ? PyLong_AsSsize_t(c.get()) : -1;
    return cols >= 0 && val.open(data.get()) && beg.open(indptr.get()) &&
           ind.open(indices.get()) && check_compressed(beg, ind, val.n, rows, cols);
  }
};

template <class Index>
void stack_into(const std::vector<CsrRead> &in, Py_ssize_t rows, double *d, Index *id, Index *pd) {
  int64_t at = 0;
  pd[0] = 0;
  for (Py_ssize_t r = 0; r < rows; ++r) {
    int64_t offset = 0;
    for (const CsrRead &M : in) {
      for (int64_t k = M.beg[r]; k < M.beg[r + 1]; ++k, ++at) {
        d[at] = M.val.data()[k];
        id[at] = static_cast<Index>(M.ind[k] + offset);
      }
      offset += M.cols;
    }
    pd[r + 1] = static_cast<Index>(at);
  }
}

}  // namespace

Ref replicate_row(PyObject *A, Py_ssize_t m) {
  CsrRead row;
  if (!row.open(A, 1)) return Ref();
  const int64_t nnz = row.beg[1];
  Ref d, i, p;
  Buffer db, ib, pb;
  Ref total(PyLong_FromSsize_t(static_cast<Py_ssize_t>(nnz) * m));
  Ref rows1(total ? PyLong_FromSsize_t(m + 1) : nullptr);
  if (!rows1 || !new_array(total.get(), "float64", d, db) ||
      !new_array(total.get(), "int64", i, ib) || !new_array(rows1.get(), "int64", p, pb))
    return Ref();
  auto *dd = static_cast<double *>(db.data());
  auto *id = static_cast<int64_t *>(ib.data());
  auto *pd = static_cast<int64_t *>(pb.data());
  for (Py_ssize_t r = 0; r <= m; ++r) pd[r] = r * nnz;
  for (Py_ssize_t r = 0; r < m; ++r) {
    for (int64_t k = 0; k < nnz; ++k) {
      dd[r * nnz + k] = row.val.data()[k];
      id[r * nnz + k] = row.ind[k];
    }
  }
  return make_csr(d.get(), i.get(), p.get(), m, row.cols);
}

Ref stack_columns(PyObject *mats, Py_ssize_t rows) {
  const Py_ssize_t n = PyList_GET_SIZE(mats);
  std::vector<CsrRead> in(static_cast<size_t>(n));
  int64_t nnz = 0, cols = 0;
  for (Py_ssize_t k = 0; k < n; ++k) {
    if (!in[k].open(PyList_GET_ITEM(mats, k), rows)) return Ref();
    nnz += in[k].beg[rows];
    cols += in[k].cols;
  }
  const bool narrow = nnz <= INT32_MAX && cols <= INT32_MAX;
  Ref d, i, p;
  Buffer db, ib, pb;
  Ref total(PyLong_FromLongLong(nnz));
  Ref rows1(total ? PyLong_FromSsize_t(rows + 1) : nullptr);
  const char *itype = narrow ? "int32" : "int64";
  if (!rows1 || !new_array(total.get(), "float64", d, db) ||
      !new_array(total.get(), itype, i, ib) || !new_array(rows1.get(), itype, p, pb))
    return Ref();
  auto *dd = static_cast<double *>(db.data());
  if (narrow)
    stack_into(in, rows, dd, static_cast<int32_t *>(ib.data()), static_cast<int32_t *>(pb.data()));
  else
    stack_into(in, rows, dd, static_cast<int64_t *>(ib.data()), static_cast<int64_t *>(pb.data()));
  return make_csr(d.get(), i.get(), p.get(), rows, static_cast<Py_ssize_t>(cols));
}

PyMethodDef *mle_addcompact_defs(Py_ssize_t *n) {
  *n = static_cast<Py_ssize_t>(sizeof kDefs / sizeof kDefs[0]);
  return kDefs;
}

Ref mle_add_compact_mlinexpr(PyObject *self, PyObject *other) {
  return call_member(add_compact_m, self, other);
}
Ref mle_add_compact_compact(PyObject *self, PyObject *other) {
  return call_member(add_cc_m, self, other);
}
Ref mle_iadd_compact_mlinexpr(PyObject *self, PyObject *other) {
  return call_member(iadd_compact_m, self, other);
}
Ref mle_iadd_compact_compact(PyObject *self, PyObject *other) {
  return call_member(iadd_cc_m, self, other);
}
Ref mle_iadd_compact_var(PyObject *self, PyObject *other) {
  return call_member(iadd_var_m, self, other);
}
Ref mle_iadd_compact_linexpr(PyObject *self, PyObject *other) {
  return call_member(iadd_linexpr_m, self, other);
}

}  // namespace vz::matrix
