// In-place scaling of MLinExpr (`*=`, `/=`) and division (`/`).  The compact
// path scales `_const` and the data of the one merged part matrix in place
// (rows by a plain loop over the row pointers); the full path scales every
// cell's LinExpr.  Every multiplier is checked whole (shape, dtype,
// finiteness) before the first number changes.
#include <cmath>

#include "expr/operand.hpp"
#include "matrix/mvar/csr_arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mlinexpr/ops.hpp"
#include "toolkit/args.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

// The two paths word the same refusal differently, so each hands its own text to the checks.
constexpr const char kCompactNonFinite[] = "Multiplier is infinite or NaN";
constexpr const char kFullNonFinite[] = "Multiplier is Nan or Inf";

// Py_RETURN_NOTIMPLEMENTED is a return statement; the function makes it usable inside a
// conditional expression.
PyObject *not_implemented() { Py_RETURN_NOTIMPLEMENTED; }

// arr *= value in place (numpy's in-place product).
bool scale_array(PyObject *arr, PyObject *by) {
  // The product writes into arr itself, so the returned reference is dropped and only success or
  // failure is reported.
  return bool(Ref(PyNumber_InPlaceMultiply(arr, by)));
}

// The data array of the sole part matrix of a compact self with its parts
// merged, or null (no error) when self has no part.
bool sole_part_matrix(PyObject *self, Ref &A) {
  // A receives the matrix object, and callers fetch its data themselves. The return value tells
  // only success, so a caller must test A as well before using it.
  Ref parts = attr_of(self, "_matmulparts");
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  if (n <= 0) return n == 0;
  if (!mle_concat_parts(self)) return false;
  // Merging sets a new list on self, while the old reference may still point to the list from
  // before the merge, so the attribute is read again.
  parts = attr_of(self, "_matmulparts");
  Ref part(parts ? PySequence_GetItem(parts.get(), 0) : nullptr);
  A.reset(part ? PySequence_GetItem(part.get(), 0) : nullptr);
  return bool(A);
}

// The writable float64 data of a part matrix, opened in place.
bool open_data(PyObject *A, Ref &data, Buffer &buf, Py_ssize_t *n) {
  data = attr_of(A, "data");
  Ref dt = data ? attr_of(data.get(), "dtype") : Ref();
  Ref f64(dt ? PyUnicode_FromString("float64") : nullptr);
  // numpy compares a dtype with a type name by meaning, so the string is enough here. The raw
  // loops of compact_ndarray write doubles into this memory, and another element type would be
  // corrupted by them.
  const int same = f64 ? PyObject_RichCompareBool(dt.get(), f64.get(), Py_EQ) : -1;
  if (same <= 0) {
    if (same == 0) PyErr_SetString(PyExc_ValueError, "Matmul part data is not float64");
    return false;
  }
  return size_of(data.get(), n) && buf.open(data.get(), true);
}

// Scales A x + b by scaling the data of A and the constants: for v = 2, data 1, 3 and constant 5
// become 2, 6 and 10. The result is a new reference to self, as an in-place operator must return
// the object to be bound to the name.
PyObject *compact_scalar(PyObject *self, double v) {
  if (v == 1.0) return Py_NewRef(self);
  if (!std::isfinite(v)) return expr::invalid_argument(kCompactNonFinite);
  Ref by(PyFloat_FromDouble(v));
  Ref cnst = by ? attr_of(self, "_const") : Ref();
  Ref A;
  // The parts are merged before the constants are scaled, so a failed merge leaves the numbers as
  // they were.
  if (!cnst || !sole_part_matrix(self, A) || !scale_array(cnst.get(), by.get())) return nullptr;
  if (A) {
    Ref data = attr_of(A.get(), "data");
    if (!data || !scale_array(data.get(), by.get())) return nullptr;
  }
  return Py_NewRef(self);
}

// Scales element i of the expression, that is constant i and matrix row i, by entry i of the
// multiplier broadcast to the shape of `_const`. Broadcasting never enlarges self: a multiplier
// that does not fit that shape is an error.
PyObject *compact_ndarray(PyObject *self, PyObject *arr) {
  Ref cnst = attr_of(self, "_const");
  Ref shape = cnst ? attr_of(cnst.get(), "shape") : Ref();
  Ref plain = shape ? np_call("asarray", {arr}) : Ref();
  Ref by = plain ? finite_multiplier(plain.get(), shape.get(), "same_kind", kCompactNonFinite)
                 : Ref();
  Py_ssize_t nmul = 0, rows = 0;
  Ref A;
  // nmul counts the entries before broadcasting, which tells a single multiplier from one per row;
  // rows counts the elements of self.
  if (!by || !size_of(plain.get(), &nmul) || !size_of(cnst.get(), &rows) ||
      !sole_part_matrix(self, A))
    return nullptr;
  // With no part the constants are all there is to scale.
  if (!A) return scale_array(cnst.get(), by.get()) ? Py_NewRef(self) : nullptr;
  Ref data;
  Buffer dbuf;
  Py_ssize_t ndata = 0;
  if (!open_data(A.get(), data, dbuf, &ndata)) return nullptr;
  double *d = static_cast<double *>(dbuf.data());
  // One entry applies to every row, so the data can be scaled in one run without looking at the
  // row pointers.
  if (nmul == 1) {
    Ref first = call_method(plain.get(), "item", {});
    const double v = first ? PyFloat_AsDouble(first.get()) : -1.0;
    // The error test also covers a failed item() call, where v is only a placeholder.
    if (PyErr_Occurred() || !scale_array(cnst.get(), by.get())) return nullptr;
    for (Py_ssize_t k = 0; k < ndata; ++k) d[k] *= v;
    return Py_NewRef(self);
  }
  // Row scaling: the row pointers (either width) are checked before any
  // number changes; the multiplier is already one float per element.
  Floats scale;
  IndexArray beg;
  Ref indptr = attr_of(A.get(), "indptr");
  if (!indptr || !scale.open(by.get()) || !beg.open(indptr.get())) return nullptr;
  // The size is tested first because beg[0] and beg[rows] are read next. Together with the loop
  // below this keeps each k of the scaling within the data: for 3 rows and 5 entries, pointers 0,
  // 2, 2, 5 pass, while 0, 3, 2, 5 fail at i = 1.
  bool ok = beg.size() == rows + 1 && scale.n == rows && beg[0] == 0 && beg[rows] <= ndata;
  for (Py_ssize_t i = 0; ok && i < rows; ++i) ok = beg[i + 1] >= beg[i];
  if (!ok) {
    PyErr_SetString(PyExc_ValueError, "Matrix row pointers do not fit its entries");
    return nullptr;
  }
  // This product can still fail in numpy, whereas the loop after it cannot, so it comes first and
  // a failure leaves the matrix unscaled.
  if (!scale_array(cnst.get(), by.get())) return nullptr;
  const double *s = scale.data();
  // With multipliers 2 and 10, row pointers 0, 2, 3 and data 1, 1, 4, the data become 2, 2, 40.
  for (Py_ssize_t i = 0; i < rows; ++i) {
    for (int64_t k = beg[i]; k < beg[i + 1]; ++k) d[k] *= s[i];
  }
  return Py_NewRef(self);
}

// Every cell scaled by LinExpr._mul, the multiplier of cell i from `factor`.
template <class Factor>
bool scale_cells(PyObject *self, Factor factor) {
  Ref learr = attr_of(self, "_learr");
  CollectorPause paused;  // no cycles among the scaled lists
  return learr && each_element<false>(learr.get(), [&](Py_ssize_t i, PyObject *e) {
           Ref f(PyFloat_FromDouble(factor(i)));
           return f && expr::linexpr_mul(e, f.get()) == 0;
         });
}

PyObject *full_scalar(PyObject *self, PyObject *other) {
  const double v = PyFloat_AsDouble(other);
  // PyFloat_AsDouble returns -1.0 on failure, but -1.0 is also a valid multiplier, so only a
  // pending error tells them apart.
  if (v == -1.0 && PyErr_Occurred()) return nullptr;
  if (v == 1.0) return Py_NewRef(self);
  return scale_cells(self, [v](Py_ssize_t) { return v; }) ? Py_NewRef(self) : nullptr;
}

PyObject *full_ndarray(PyObject *self, PyObject *arr) {
  Ref learr = attr_of(self, "_learr");
  Ref shape = learr ? attr_of(learr.get(), "shape") : Ref();
  // "safe" casting is stricter than the "same_kind" of the compact path: integers pass both, but a
  // floating type wider than float64 passes only the compact one.
  Ref by = shape ? finite_multiplier(arr, shape.get(), "safe", kFullNonFinite) : Ref();
  Floats f;
  if (!by || !f.open(by.get())) return nullptr;
  // The lambda keeps this raw pointer, so f and by must stay alive until scale_cells returns.
  const double *d = f.data();
  return scale_cells(self, [d](Py_ssize_t i) { return d[i]; }) ? Py_NewRef(self) : nullptr;
}

// Entries that the sparse matrix does not store become zeros in the array, so as multipliers they
// turn their elements to zero.
Ref dense(PyObject *spmat) { return call_method(spmat, "toarray", {}); }

// Chooses the path first and the operand kind second. A zero from compact_path does not mean that
// self is full already, so the conversion is called in that case and the full functions can rely
// on `_learr`.
PyObject *imul(PyObject *self, PyObject *other) {
  const int compact = compact_path(self);
  if (compact < 0 || (!compact && !mle_convert_to_full(self))) return nullptr;
  // The kind tests answer 1, 0 or -1 for yes, no and error, so every nonzero result has to be
  // split again.
  int kind = is_ndarray(other);
  if (kind) {
    if (kind < 0) return nullptr;
    return compact ? compact_ndarray(self, other) : full_ndarray(self, other);
  }
  if ((kind = is_sparse(other))) {
    Ref arr = kind > 0 ? dense(other) : Ref();
    if (!arr) return nullptr;
    return compact ? compact_ndarray(self, arr.get()) : full_ndarray(self, arr.get());
  }
  // NotImplemented lets Python go on to `*` and the other operand's reflected method before it
  // raises TypeError.
  if ((kind = expr::is_scalar(other)) <= 0) return kind < 0 ? nullptr : not_implemented();
  if (!compact) return full_scalar(self, other);
  double v;
  return expr::as_double(other, &v) ? compact_scalar(self, v) : nullptr;
}

// The reciprocal of a divisor: an array for an ndarray or sparse matrix
// (zero entries give infinities, refused by the product), a float for a
// scalar; NotImplemented for any other operand.
Ref reciprocal(PyObject *other) {
  int kind = is_ndarray(other);
  Ref arr;
  if (kind > 0) {
    arr = Ref::borrow(other);
  } else if (kind == 0 && (kind = is_sparse(other)) > 0) {
    arr = dense(other);
  } else if (kind == 0 && (kind = expr::is_scalar(other)) > 0) {
    double v;
    if (!expr::as_double(other, &v)) return Ref();
    // 1.0 / v would quietly give an infinity in C++, so zero is refused here. A tiny divisor such
    // as 1e-310 still overflows to infinity, and an infinite one gives the factor 0.0.
    if (v == 0.0) {
      PyErr_SetString(PyExc_ZeroDivisionError, "float division by zero");
      return Ref();
    }
    return Ref(PyFloat_FromDouble(1.0 / v));
  } else if (kind == 0) {
    return Ref::borrow(Py_NotImplemented);
  }
  if (!arr) return Ref();
  // numpy's quotient without its divide-by-zero warning: the infinities are
  // refused as multipliers anyway.
  Ref ignore(PyUnicode_FromString("ignore"));
  Ref ctx = ignore ? np_call("errstate", {}, {{"divide", ignore.get()}}) : Ref();
  Ref entered = ctx ? call_method(ctx.get(), "__enter__", {}) : Ref();
  if (!entered) return Ref();
  Ref one(PyFloat_FromDouble(1.0));
  Ref out(one ? PyNumber_TrueDivide(one.get(), arr.get()) : nullptr);
  // Python code must not run with an error pending, so the quotient's error is set aside while
  // __exit__ restores numpy's settings and is put back afterwards. If __exit__ fails, its own
  // error takes over.
  PyObject *et, *ev, *tb;
  PyErr_Fetch(&et, &ev, &tb);
  Ref done = call_method(ctx.get(), "__exit__", {Py_None, Py_None, Py_None});
  if (!done) {
    Py_XDECREF(et), Py_XDECREF(ev), Py_XDECREF(tb);
    return Ref();
  }
  PyErr_Restore(et, ev, tb);
  return out;
}

// Division is multiplication by the reciprocal: x / 4 becomes x * 0.25. For a divisor such as 3
// the factor is rounded first, so the last digit can differ from a direct quotient.
template <bool InPlace>
PyObject *divide_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(InPlace ? "__itruediv__" : "__truediv__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref r = reciprocal(a[1]);
  // This passes on both a null with its error and the NotImplemented object.
  if (!r || r.get() == Py_NotImplemented) return r.release();
  return InPlace ? imul(a[0], r.get()) : mle_mul(a[0], r.get());
}

PyObject *imul_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__imul__", {"self", "other"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? imul(a[0], a[1]) : nullptr;
}

// The single-path methods, each for the state and operand kind in its name.
enum Path { kCompactScalar, kCompactArray, kCompactSparse, kFullSparse, kFullScalar, kFullArray };
// Both tables are indexed by Path, so their entries must keep the order of the enumerators.
constexpr const char *kPathNames[] = {"_imul_compact_scalar",  "_imul_compact_ndarray",
                                      "_imul_compact_spmatrix", "_imul_full_spmatrix",
                                      "_imul_scalar",          "_imul_ndarray"};
constexpr const char *kPathArgs[] = {"value", "arr", "spmat", "spmat", "other", "other"};

// No state is tested or converted here, unlike in imul: the caller must pick the method that fits
// self.
template <Path P>
PyObject *path_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(kPathNames[P], {"self", kPathArgs[P]});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (P == kCompactScalar) {
    const double v = PyFloat_AsDouble(a[1]);
    return v == -1.0 && PyErr_Occurred() ? nullptr : compact_scalar(a[0], v);
  }
  if (P == kFullScalar) return full_scalar(a[0], a[1]);
  Ref arr = P == kCompactSparse || P == kFullSparse ? dense(a[1]) : Ref::borrow(a[1]);
  if (!arr) return nullptr;
  // The comparison relies on the three compact enumerators coming first in Path.
  return P <= kCompactSparse ? compact_ndarray(a[0], arr.get()) : full_ndarray(a[0], arr.get());
}

// The table has no closing null entry; its length is reported by mle_scale_defs.
PyMethodDef kDefs[] = {
    VZ_METHOD("__imul__", imul_m, nullptr),
    VZ_METHOD("__itruediv__", divide_m<true>, nullptr),
    VZ_METHOD("__truediv__", divide_m<false>, nullptr),
    VZ_METHOD(kPathNames[kCompactScalar], path_m<kCompactScalar>, nullptr),
    VZ_METHOD(kPathNames[kCompactArray], path_m<kCompactArray>, nullptr),
    VZ_METHOD(kPathNames[kCompactSparse], path_m<kCompactSparse>, nullptr),
    VZ_METHOD(kPathNames[kFullSparse], path_m<kFullSparse>, nullptr),
    VZ_METHOD(kPathNames[kFullScalar], path_m<kFullScalar>, nullptr),
    VZ_METHOD(kPathNames[kFullArray], path_m<kFullArray>, nullptr),
};

}  // namespace

// Returns 1, 0 or -1 with an error set, so the result cannot be used as a plain bool.
int is_sparse(PyObject *obj) {
  PyObject *sp = scipy_sparse();
  Ref r = sp ? call_method(sp, "issparse", {obj}) : Ref();
  return r ? PyObject_IsTrue(r.get()) : -1;
}

// numpy fills an empty object array with None, so the cells hold valid objects until they are
// replaced.
Ref object_array(PyObject *shape) {
  Ref object(PyUnicode_FromString("O"));
  return object ? np_call("empty", {shape}, {{"dtype", object.get()}}) : Ref();
}

// Converts to float64, broadcasts to `shape`, then checks every entry. The result may be a
// read-only view that repeats entries or shares the memory of arr, so it is only to be read. For
// shape (2, 3), a multiplier of shape (3,) is repeated for both rows.
Ref finite_multiplier(PyObject *arr, PyObject *shape, const char *casting,
                      const char *nonfinite) {
  Ref f64(PyUnicode_FromString("float64"));
  Ref how(f64 ? PyUnicode_FromString(casting) : nullptr);
  Ref plain = how ? np_call("asarray", {arr}) : Ref();
  Ref cast = plain ? call_method(plain.get(), "astype", {f64.get()},
                                 {{"casting", how.get()}, {"copy", Py_False}})
                   : Ref();
  Ref by = cast ? np_call("broadcast_to", {cast.get(), shape}) : Ref();
  Ref fin = by ? np_call("isfinite", {by.get()}) : Ref();
  Ref all = fin ? call_method(fin.get(), "all", {}) : Ref();
  const int ok = all ? PyObject_IsTrue(all.get()) : -1;
  // An empty multiplier passes, since all() of no entries is true. A negative value means that an
  // earlier step failed, and its error is kept.
  if (ok <= 0) return ok == 0 ? Ref(expr::invalid_argument(nonfinite)) : Ref();
  return by;
}

Ref zero_d(PyObject *e) {
  Ref empty(PyTuple_New(0));
  Ref arr = empty ? object_array(empty.get()) : Ref();
  ObjectWalk slot;
  if (!arr || !slot.open(arr.get())) return Ref();
  // The new reference goes into the array's one slot, replacing what object_array put there.
  swap_in(slot.next_slot(), Py_NewRef(e));
  return arr;
}

// Looks for a dimension above 25 in either shape: 25 stays silent, 26 warns. It returns at the
// first one, so a call warns at most once. The result is false when the warning filters turn the
// warning into an exception, and the caller must then stop.
bool warn_if_large(const std::vector<Py_ssize_t> &a, const std::vector<Py_ssize_t> &b) {
  static const char kChained[] =
      "Chained matrix multiplications of MVars is inefficient, collect numeric terms first "
      "when building expressions";
  for (const auto *s : {&a, &b}) {
    for (Py_ssize_t d : *s) {
      if (d > 25) return PyErr_WarnEx(PyExc_RuntimeWarning, kChained, 1) == 0;
    }
  }
  return true;
}

PyObject *mle_imul(PyObject *self, PyObject *other) { return imul(self, other); }

PyMethodDef *mle_scale_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
