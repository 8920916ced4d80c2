// Whole-array services of MLinExpr: copies, the element passes _flatten and
// _normalize, getConstant and getValue (all keep the value), and clear.
#include "expr/linexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mvar/csr_arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

// Builds the copy from at most one matmul part: mle_concat_parts first merges the parts inside
// self, so the source's part list may change though its value does not. Only item 0 is read below,
// so terms would be lost if that merge were skipped.
Ref copy_compact(PyObject *self) {
  if (!mle_concat_parts(self)) return Ref();
  Ref parts = attr_of(self, "_matmulparts");
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  Ref list(n >= 0 ? PyList_New(0) : nullptr);
  if (!list) return Ref();
  // An expression of constants only has no part; the list then stays empty and only _const is
  // copied.
  if (n > 0) {
    Ref part(PySequence_GetItem(parts.get(), 0));
    Ref A(part ? PySequence_GetItem(part.get(), 0) : nullptr);
    Ref x(A ? PySequence_GetItem(part.get(), 1) : nullptr);
    Ref A2 = x ? call_method(A.get(), "copy", {}) : Ref();
    Ref arr = A2 ? vararr_of(x.get()) : Ref();
    Ref x2(arr ? construct(arr.get(), false) : nullptr);
    Ref pair(x2 ? PyTuple_Pack(2, A2.get(), x2.get()) : nullptr);
    if (!pair || PyList_Append(list.get(), pair.get()) < 0) return Ref();
  }
  // The constants need their own array, because clear fills _const in place and would otherwise
  // zero the copy along with the source.
  Ref cnst = attr_of(self, "_const");
  Ref c2 = cnst ? call_method(cnst.get(), "copy", {}) : Ref();
  return c2 ? mle_compact(nullptr, list.get(), c2.get()) : Ref();
}

// Converts self to the full state in place before copying, so a compact source is itself full
// afterwards. Callers that must leave the source compact go through mle_full_copy instead.
Ref copy_full(PyObject *self) {
  CollectorPause pause;  // one new LinExpr and two lists per element
  if (!mle_convert_to_full(self)) return Ref();
  Ref learr = attr_of(self, "_learr");
  Ref shape = learr ? attr_of(learr.get(), "shape") : Ref();
  Ref object(shape ? PyUnicode_FromString("O") : nullptr);
  Ref out = object ? np_call("empty", {shape.get()}, {{"dtype", object.get()}}) : Ref();
  if (!out) return Ref();
  PyObject **slots = nullptr;
  Ref iface(PyObject_GetAttrString(out.get(), "__array_interface__"));
  PyObject *data = iface ? PyDict_GetItemString(iface.get(), "data") : nullptr;
  if (!data) return Ref();
  // The first item of numpy's data tuple is the address of the element storage. It is valid only
  // while `out` lives, which the local reference ensures during the fill.
  slots = static_cast<PyObject **>(PyLong_AsVoidPtr(PyTuple_GET_ITEM(data, 0)));
  // A null pointer alone does not tell a failed conversion from address zero, so the error
  // indicator decides.
  if (PyErr_Occurred()) return Ref();
  // `out` is numpy's fresh C-ordered array that nothing else holds; the
  // copies form no cycles, so the collector waits until all are made.
  CollectorPause paused;
  // Copy i goes to storage slot i, so the walk over _learr has to follow the C order of `out`,
  // whatever the memory layout of the source.
  bool ok = each_element<true>(learr.get(), [&](Py_ssize_t i, PyObject *e) {
    PyObject *c = expr::linexpr_copy(e);
    if (c) swap_in(slots + i, c);
    return c != nullptr;
  });
  if (!ok) return Ref();
  return mle_full(nullptr, out.get());
}

// A compact source gives a compact copy only if mle_keeps_compact agrees for the MLinExpr type;
// otherwise copy_full runs and turns the source full too. A full source skips that question.
PyObject *copy_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("copy", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  int compact = mle_is_compact(a[0]);
  if (compact > 0) compact = mle_keeps_compact(reinterpret_cast<PyObject *>(mlinexpr_type()));
  // Catches a failure of either test above, as both report it with a negative number.
  if (compact < 0) return nullptr;
  return (compact ? copy_compact(a[0]) : copy_full(a[0])).release();
}

// Takes the compact road directly, without the state test and the mle_keeps_compact question that
// copy asks first.
PyObject *copy_compact_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_copy_compact", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? copy_compact(a[0]).release() : nullptr;
}

// Accepts both states, since copy_full converts self when needed.
PyObject *copy_full_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_copy_full", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? copy_full(a[0]).release() : nullptr;
}

// One body for both passes, which rewrite the elements of _learr in place and return None.
template <bool Normalize>
PyObject *pass_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Normalize ? "_normalize" : "_flatten", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  const int compact = mle_is_compact(a[0]);
  // A compact expression holds no element objects to rewrite, so it succeeds untouched; a negative
  // state is an error already raised.
  if (compact) return compact < 0 ? nullptr : none();
  Ref learr = attr_of(a[0], "_learr");
  bool ok = learr && each_element<!Normalize>(learr.get(), [](Py_ssize_t, PyObject *e) {
    if (!Normalize) return expr::linexpr_flatten(e);
    return expr::linexpr_normalize(e);
  });
  return ok ? none() : nullptr;
}

// A new float64 array of `shape` filled per element of a full `_learr`.
template <bool Native, class Read>
PyObject *per_element(PyObject *learr, Read read) {
  Ref shape = attr_of(learr, "shape");
  Ref out;
  Buffer buf;
  if (!shape || !new_array(shape.get(), "float64", out, buf)) return nullptr;
  double *d = static_cast<double *>(buf.data());
  // Element i is written to d[i]. If one read fails, the partly filled array is dropped and never
  // reaches the caller.
  bool ok =
      each_element<Native>(learr, [&](Py_ssize_t i, PyObject *e) { return read(e, d + i); });
  return ok ? out.release() : nullptr;
}

// The compact state already stores its constants as one array; the full state collects them from
// the elements.
PyObject *get_constant_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getConstant", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  const int compact = mle_is_compact(a[0]);
  if (compact < 0) return nullptr;
  Ref field = attr_of(a[0], compact ? "_const" : "_learr");
  if (!field) return nullptr;
  // A copy, so that changes the caller makes to the result do not reach the expression.
  if (compact) return call_method(field.get(), "copy", {}).release();
  return per_element<true>(field.get(), [](PyObject *e, double *out) {
    // Flattening comes first because the next line reads the struct field directly, not through a
    // method that would settle the element.
    if (!expr::linexpr_flatten(e)) return false;
    *out = expr::L(e)->constant;
    return true;
  });
}

// out[i] += row i of A times xval, natively over A's arrays.
bool add_product(PyObject *A, PyObject *xval, double *out, Py_ssize_t rows) {
  // Each attribute is fetched only if the one before succeeded, so no lookup runs with an error
  // pending.
  Ref data = attr_of(A, "data"), indptr = data ? attr_of(A, "indptr") : Ref(),
      indices = indptr ? attr_of(A, "indices") : Ref();
  Floats val, xv;
  IndexArray beg, ind;
  if (!indices || !val.open(data.get()) || !beg.open(indptr.get()) || !ind.open(indices.get()) ||
      !xv.open(xval))
    return false;
  // The loop below indexes raw memory with beg and ind, so both must be checked against the number
  // of values, rows and variables first.
  if (!check_compressed(beg, ind, val.n, rows, xv.n)) return false;
  for (Py_ssize_t i = 0; i < rows; ++i) {
    double s = 0.0;
    // With beg {0, 2, 2}, ind {0, 2}, val {3, 4} and xval {1, 5, 2}, row 0 sums 3*1 + 4*2 = 11 and
    // row 1, being empty, sums 0.
    for (int64_t k = beg[i]; k < beg[i + 1]; ++k) s += val.data()[k] * xv.data()[ind[k]];
    out[i] += s;
  }
  return true;
}

// The full state asks each element for its value; the compact state computes constants plus A
// times the X values in one pass.
PyObject *get_value_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getValue", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  const int compact = mle_is_compact(a[0]);
  if (compact < 0) return nullptr;
  if (!compact) {
    Ref learr = attr_of(a[0], "_learr");
    return learr ? per_element<false>(learr.get(), [](PyObject *e, double *out) {
      Ref v(PyObject_CallMethod(e, "getValue", nullptr));
      *out = v ? PyFloat_AsDouble(v.get()) : -1.0;
      // -1.0 is also a legitimate value, so it counts as a failure only with an error set.
      return v && !(*out == -1.0 && PyErr_Occurred());
    })
                 : nullptr;
  }
  Ref cnst = attr_of(a[0], "_const");
  Ref shape = cnst ? attr_of(cnst.get(), "shape") : Ref();
  Ref out;
  Buffer buf;
  Floats c;
  if (!shape || !c.open(cnst.get()) || !new_array(shape.get(), "float64", out, buf))
    return nullptr;
  double *d = static_cast<double *>(buf.data());
  // The constants go in first because add_product adds to what the array holds.
  for (Py_ssize_t i = 0; i < c.n; ++i) d[i] = c.data()[i];
  Ref parts = attr_of(a[0], "_matmulparts");
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  if (n < 0) return nullptr;
  // Without parts the constants are the whole value, and no X is read.
  if (n == 0) return out.release();
  // The list is fetched again after the merge, since the one read above may still be the unmerged
  // list.
  if (!mle_concat_parts(a[0]) || !(parts = attr_of(a[0], "_matmulparts"))) return nullptr;
  Ref part(PySequence_GetItem(parts.get(), 0));
  Ref A(part ? PySequence_GetItem(part.get(), 0) : nullptr);
  Ref x(A ? PySequence_GetItem(part.get(), 1) : nullptr);
  Ref xval(x ? PyObject_GetAttrString(x.get(), "X") : nullptr);
  // c.n is the row count: one row of A for each constant, in flattened order.
  if (!xval || !add_product(A.get(), xval.get(), d, c.n)) return nullptr;
  return out.release();
}

// Installs a new empty list instead of emptying the old one, but zeroes _const in place, which
// keeps its shape.
bool clear_compact(PyObject *self) {
  Ref empty(PyList_New(0));
  if (!empty || PyObject_SetAttrString(self, "_matmulparts", empty.get()) < 0) return false;
  Ref cnst = attr_of(self, "_const");
  Ref zero(cnst ? PyFloat_FromDouble(0.0) : nullptr);
  return zero && call_method(cnst.get(), "fill", {zero.get()});
}

// The LinExpr objects stay in _learr and are cleared themselves, so other holders of an element
// see it cleared too.
bool clear_full(PyObject *self) {
  Ref learr = attr_of(self, "_learr");
  return learr && each_element<true>(learr.get(), [](Py_ssize_t, PyObject *e) {
           return expr::linexpr_clear(e);
         });
}

template <int Which>  // 0 clear, 1 _clear_compact, 2 _clear_full
PyObject *clear_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Which == 0 ? "clear" : Which == 1 ? "_clear_compact" : "_clear_full",
                             {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  int compact = Which == 1;
  // Only the public clear looks at the state; the other two variants have their road fixed by
  // Which.
  if (Which == 0 && (compact = mle_is_compact(a[0])) < 0) return nullptr;
  return (compact ? clear_compact(a[0]) : clear_full(a[0])) ? none() : nullptr;
}

PyMethodDef kDefs[] = {
    VZ_METHOD("clear", clear_m<0>, mledocs::clear),
    VZ_METHOD("_clear_compact", clear_m<1>, nullptr),
    VZ_METHOD("_clear_full", clear_m<2>, nullptr),
    VZ_METHOD("copy", copy_m, mledocs::copy),
    VZ_METHOD("_copy_compact", copy_compact_m, nullptr),
    VZ_METHOD("_copy_full", copy_full_m, nullptr),
    VZ_METHOD("_flatten", pass_m<false>, nullptr),
    VZ_METHOD("_normalize", pass_m<true>, nullptr),
    VZ_METHOD("getConstant", get_constant_m, mledocs::getConstant),
    VZ_METHOD("getValue", get_value_m, mledocs::getValue),
};

}  // namespace

// The table has static storage, so the returned pointer stays valid; its count follows the entries
// by itself.
PyMethodDef *mle_values_defs(Py_ssize_t *n) {
  *n = static_cast<Py_ssize_t>(sizeof kDefs / sizeof kDefs[0]);
  return kDefs;
}

// For a compact self this uses mle_to_full, because copy_full would convert self as a side effect.
Ref mle_full_copy(PyObject *self) {
  const int compact = mle_is_compact(self);
  if (compact < 0) return Ref();
  return compact ? mle_to_full(self) : copy_full(self);
}

// Calls the method's own entry with self as the one positional argument. The Ref releases the
// returned None; false means a Python error is set.
bool mle_normalize(PyObject *self) {
  PyObject *args[] = {self};
  return static_cast<bool>(Ref(pass_m<true>(nullptr, args, 1, nullptr)));
}

// True does not imply that self is full: a compact expression also succeeds, with nothing done.
bool mle_flatten(PyObject *self) {
  PyObject *args[] = {self};
  return static_cast<bool>(Ref(pass_m<false>(nullptr, args, 1, nullptr)));
}

}  // namespace vz::matrix
