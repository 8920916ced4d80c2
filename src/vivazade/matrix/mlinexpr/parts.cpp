// The matmul parts of a compact MLinExpr: merging them into one, handing the
// merged part out, and the conversion to the full state (each CSR row becomes
// the terms of one element).
#include <cstdint>
#include <vector>

#include "expr/linexpr.hpp"
#include "expr/terms.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mvar/csr_arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/ops.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

// The sole part (A, x) of self, after merging.
bool sole_part(PyObject *self, Ref &A, Ref &x) {
  // Each step runs only when the one before it succeeded, so one test of the last reference covers
  // every failure and the Python error of the failed step stays set.
  Ref parts = attr_of(self, "_matmulparts");
  Ref part(parts ? PySequence_GetItem(parts.get(), 0) : nullptr);
  Ref seq(part ? PySequence_Tuple(part.get()) : nullptr);
  if (!seq) return false;
  if (PyTuple_GET_SIZE(seq.get()) != 2) {
    PyErr_SetString(PyExc_ValueError, "a matmul part is a pair (matrix, variable vector)");
    return false;
  }
  // The items belong to the tuple, which dies on return, so each output needs a reference of its
  // own.
  A = Ref::borrow(PyTuple_GET_ITEM(seq.get(), 0));
  x = Ref::borrow(PyTuple_GET_ITEM(seq.get(), 1));
  return true;
}

// The CSR rows of A become the terms of the elements of `learr` (a fresh
// object array of new LinExpr, one per row, C order), over the variables of
// `vararr`.  The row-count and index-range invariants are checked before any
// element is touched.
bool move_rows(PyObject *A, PyObject *vararr, PyObject *learr) {
  Ref data = attr_of(A, "data"), indptr = data ? attr_of(A, "indptr") : Ref(),
      indices = indptr ? attr_of(A, "indices") : Ref();
  Floats val;
  IndexArray beg, ind;
  ObjectWalk vars, out;
  if (!indices || !val.open(data.get()) || !beg.open(indptr.get()) || !ind.open(indices.get()) ||
      !vars.open(vararr) || !out.open(learr))
    return false;
  const Py_ssize_t rows = out.size(), nvar = vars.size();
  // The loops below use beg[i] as an offset into the data and ind[k] as an index into var without
  // further tests, so they depend on this call having passed.
  if (!check_compressed(beg, ind, val.n, rows, nvar)) return false;
  std::vector<PyObject *> var(static_cast<size_t>(nvar)), row;
  // ObjectWalk only moves forward while column indices jump about, hence the flat copy. It holds
  // plain pointers, and the caller's vararr must outlive them.
  for (auto &v : var) v = vars.next();
  const double *d = val.data();
  for (Py_ssize_t i = 0; i < rows; ++i) {
    PyObject *e = out.next();
    if (!expr::is_linexpr(e)) {
      PyErr_SetString(PyExc_TypeError, "MLinExpr element is not a LinExpr");
      return false;
    }
    // With row pointers 0, 2, 2, 3, row 0 takes entries 0 and 1, row 1 has n = 0 and gets no
    // terms, and row 2 takes entry 2.
    const int64_t s = beg[i], n = beg[i + 1] - s;
    row.clear();
    for (int64_t k = s; k < s + n; ++k) row.push_back(var[static_cast<size_t>(ind[k])]);
    // The coefficients are passed straight from the CSR data, and only the variables had to be
    // gathered. A column stored twice in a row is passed on as two terms; nothing is merged here.
    if (!expr::lin_set_terms(e, d + s, row.data(), static_cast<Py_ssize_t>(n))) return false;
  }
  return true;
}

// Adds the constants of `cnst` (any shape of `learr`'s size) to the elements.
bool add_constants(PyObject *cnst, PyObject *learr) {
  Floats c;
  ObjectWalk out;
  if (!c.open(cnst) || !out.open(learr)) return false;
  // Only the sizes are compared, and the pairing is by position in the two walks, so a constant
  // array of another shape but equal size is accepted.
  if (c.n != out.size()) {
    PyErr_SetString(PyExc_ValueError, "Constant array does not fit the expression");
    return false;
  }
  for (Py_ssize_t i = 0; i < c.n; ++i) {
    PyObject *e = out.next();
    if (!expr::is_linexpr(e)) {
      PyErr_SetString(PyExc_TypeError, "MLinExpr element is not a LinExpr");
      return false;
    }
    expr::L(e)->constant += c.data()[i];
  }
  return true;
}

PyObject *concat_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_concat_matmulparts", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mle_concat_parts(a[0]) ? none() : nullptr;
}

// Returns the triple (A, x, b) to Python, or null with the error set.
PyObject *extract_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_extract_Axb", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mle_extract_axb(a[0]).release();
}

// Returns a new expression and leaves self compact, unlike _convert_to_full, though several parts
// of self may have been merged into one on the way.
PyObject *to_full_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_to_full", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mle_to_full(a[0]).release();
}

// Changes self in place and returns None.
PyObject *convert_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_convert_to_full", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mle_convert_to_full(a[0]) ? none() : nullptr;
}

// Python keeps a pointer to a method definition for as long as the method exists, so these have
// static storage and the accessors below hand out their addresses.
PyMethodDef kConcat = VZ_METHOD("_concat_matmulparts", concat_m, nullptr);
PyMethodDef kExtract = VZ_METHOD("_extract_Axb", extract_m, nullptr);
PyMethodDef kToFull = VZ_METHOD("_to_full", to_full_m, nullptr);
PyMethodDef kConvert = VZ_METHOD("_convert_to_full", convert_m, nullptr);

}  // namespace

PyMethodDef *mle_concat_def() { return &kConcat; }
PyMethodDef *mle_extract_def() { return &kExtract; }
PyMethodDef *mle_to_full_def() { return &kToFull; }
PyMethodDef *mle_convert_def() { return &kConvert; }

// Replaces the parts (A0, x0), (A1, x1), ... by the single part ([A0 A1 ...], [x0 x1 ...]), which
// has the same product. Matrices of 3x2 and 3x4 become one of 3x6 over 6 variables. With no part
// or one part nothing changes, so callers may repeat the call freely.
bool mle_concat_parts(PyObject *self) {
  Ref parts = attr_of(self, "_matmulparts");
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  if (n < 0) return false;
  if (n <= 1) return true;
  Ref mats(PyList_New(n)), arrs(mats ? PyList_New(n) : nullptr);
  if (!arrs) return false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref part(PySequence_GetItem(parts.get(), i));
    Ref A(part ? PySequence_GetItem(part.get(), 0) : nullptr);
    Ref x(A ? PySequence_GetItem(part.get(), 1) : nullptr);
    Ref arr = x ? vararr_of(x.get()) : Ref();
    if (!arr) return false;
    // PyList_SET_ITEM takes over the reference, hence the release. On an early return the slots
    // not yet filled are null, which the list's destructor accepts.
    PyList_SET_ITEM(mats.get(), i, A.release());
    PyList_SET_ITEM(arrs.get(), i, arr.release());
  }
  Ref cnst = attr_of(self, "_const");
  Ref size = cnst ? attr_of(cnst.get(), "size") : Ref();
  // The row count comes from the constants: a compact expression has one matrix row for each
  // element of `_const`.
  const Py_ssize_t rows = size ? PyLong_AsSsize_t(size.get()) : -1;
  if (rows < 0) return false;
  Ref A = stack_columns(mats.get(), rows);
  // Both lists were filled in the same order, so column j of the stacked matrix still belongs to
  // entry j of the joined variables.
  Ref joined = A ? np_call("concatenate", {arrs.get()}) : Ref();
  Ref x(joined ? construct(joined.get(), true) : nullptr);
  Ref pair(x ? PyTuple_Pack(2, A.get(), x.get()) : nullptr);
  Ref list(pair ? PyList_New(1) : nullptr);
  if (!list) return false;
  PyList_SET_ITEM(list.get(), 0, pair.release());
  // The attribute is set last, once the merged part is complete, so a failure above leaves the old
  // parts in place.
  return PyObject_SetAttrString(self, "_matmulparts", list.get()) == 0;
}

// Gives (A, x, b) for a compact self, merging its parts first. A and x are both None when there is
// no part, which is how a constant expression shows itself to the caller.
Ref mle_extract_axb(PyObject *self) {
  const int compact = mle_is_compact(self);
  if (compact <= 0) {
    if (compact < 0) return Ref();
    const int check = asserts_on();
    // A positive result raises the assertion error; a negative one means the query itself failed
    // and its error is passed on.
    if (check) return check > 0 ? (fail_assert(), Ref()) : Ref();
  }
  Ref parts = attr_of(self, "_matmulparts");
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  if (n < 0) return Ref();
  Ref A = Ref::borrow(Py_None), x = Ref::borrow(Py_None);
  if (n > 0 && (!mle_concat_parts(self) || !sole_part(self, A, x))) return Ref();
  Ref b = attr_of(self, "_const");
  return b ? Ref(PyTuple_Pack(3, A.get(), x.get(), b.get())) : Ref();
}

// Builds a full-state expression of the shape of `_const`: fresh zero elements first receive the
// constants and then the terms of their matrix row.
Ref mle_to_full(PyObject *self) {
  CollectorPause pause;  // one new LinExpr and its terms per element
  Ref cnst = attr_of(self, "_const");
  Ref shape = cnst ? attr_of(cnst.get(), "shape") : Ref();
  Ref ret = shape ? mle_zeros_full(nullptr, shape.get()) : Ref();
  Ref learr = ret ? attr_of(ret.get(), "_learr") : Ref();
  if (!learr || !add_constants(cnst.get(), learr.get())) return Ref();
  Ref parts = attr_of(self, "_matmulparts");
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  if (n < 0) return Ref();
  // Without parts the constants are the whole expression, and sole_part would have nothing to
  // fetch.
  if (n == 0) return ret;
  Ref A, x;
  if (!mle_concat_parts(self) || !sole_part(self, A, x)) return Ref();
  Ref vararr = vararr_of(x.get());
  if (!vararr || !move_rows(A.get(), vararr.get(), learr.get())) return Ref();
  return ret;
}

// Does nothing for a self already full, so operators can call it without testing the state. After
// a conversion `_learr` holds the elements, and `_matmulparts` and `_const` are None.
bool mle_convert_to_full(PyObject *self) {
  const int compact = mle_is_compact(self);
  if (compact <= 0) return compact == 0;
  // The whole array is built before any attribute of self is set, so a failed conversion leaves
  // self compact.
  Ref full = mle_to_full(self);
  Ref learr = full ? attr_of(full.get(), "_learr") : Ref();
  return learr && PyObject_SetAttrString(self, "_learr", learr.get()) == 0 &&
         PyObject_SetAttrString(self, "_matmulparts", Py_None) == 0 &&
         PyObject_SetAttrString(self, "_const", Py_None) == 0;
}

}  // namespace vz::matrix
