// The MLinExpr class: constructor and its invariants, the state test, the
// compact-allowed rule, the all-zero constructors, the shape members and
// item().
#include "matrix/mlinexpr/mlinexpr.hpp"

#include "expr/linexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/shape.hpp"
#include "matrix/core/fieldset.hpp"
#include "matrix/core/matrixstate.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mlinexpr/ops.hpp"
#include "matrix/mvar/mvar.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

namespace {

// The class as built and its three field names live in the module state.
FieldSet &fields() { return state().mle_fields; }
// The name indices 0, 1, 2 follow the order in which set_fields and bare pass their values (learr,
// parts, cnst); change one order and the others must change with it.
PyObject *learr_name() { return fields().name(0); }
PyObject *parts_name() { return fields().name(1); }
PyObject *const_name() { return fields().name(2); }

// Comes before the three name accessors in each entry point that reads a field; code that starts
// with mle_is_compact gets the call through mle_fields.
bool init_statics() { return fields().ready(); }

bool set_fields(PyObject *self, PyObject *learr, PyObject *parts, PyObject *cnst) {
  return fields().set(self, learr, parts, cnst);
}

// Both references are assigned after the whole unpacking has succeeded, so on failure `first` and
// `second` keep what they held.
bool unpack2(PyObject *obj, Ref &first, Ref &second) {
  Ref out[2];
  if (!unpack(obj, out, 2)) return false;
  first = out[0];
  second = out[1];
  return true;
}

// The checks of one matmul part (A, x), assertions only when `check`.
bool check_part(PyObject *part, bool check) {
  Ref A, x;
  if (!unpack2(part, A, x)) return false;
  if (check) {
    Ref csr(PyObject_GetAttrString(scipy_sparse(), "csr_matrix"));
    int r = csr ? PyObject_IsInstance(A.get(), csr.get()) : -1;
    // The same three-way test recurs below: 0 means the check ran and failed, so AssertionError is
    // raised; a negative value means the check itself raised, and that exception is left in place.
    if (r <= 0) return r == 0 ? fail_assert() : false;
    r = float64_dtype(A.get(), "data");
    if (r <= 0) return r == 0 ? fail_assert() : false;
    for (const char *attr : {"indptr", "indices"}) {
      r = integer_dtype(A.get(), attr);
      if (r <= 0) return r == 0 ? fail_assert() : false;
    }
  }
  // This part runs with assertions off as well, so a part that is not a pair, or whose A has no
  // two-entry shape, is still refused.
  Ref shape(PyObject_GetAttrString(A.get(), "shape"));
  Ref rows, cols;
  if (!shape || !unpack2(shape.get(), rows, cols)) return false;
  if (!check) return true;
  int r = PyObject_IsInstance(x.get(), reinterpret_cast<PyObject *>(mvar_type()));
  if (r <= 0) return r == 0 ? fail_assert() : false;
  Ref xshape(PyObject_GetAttrString(x.get(), "shape"));
  // The vector must be one-dimensional with one entry per column of A: for A of shape (3, 5),
  // x.shape has to equal (5,), and (5, 1) or (3,) fails.
  Ref want(xshape ? PyTuple_Pack(1, cols.get()) : nullptr);
  r = want ? PyObject_RichCompareBool(xshape.get(), want.get(), Py_EQ) : -1;
  return r > 0 || (r == 0 && fail_assert());
}

// Accepts two forms: `wraponly` alone gives the full state over that array, while `matmulparts`
// with `b` gives the compact state. The fields are stored as the last step of either branch, so a
// failed check leaves the instance without them.
PyObject *init_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__init__", {"self", "wraponly", "matmulparts", "b"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!init_statics() || !numpy() || !scipy_sparse()) return nullptr;
  PyObject *self = a[0];
  // An argument left out arrives as a null slot and is read as None, so passing None explicitly
  // means the same.
  PyObject *wraponly = a[1] ? a[1] : Py_None, *parts = a[2] ? a[2] : Py_None,
           *b = a[3] ? a[3] : Py_None;
  const int check = asserts_on();
  if (check < 0) return nullptr;
  if (wraponly != Py_None) {
    if (check) {
      // fail_assert() sets the exception, and the comma expression then yields the null result
      // that reports it.
      if (parts != Py_None || b != Py_None) return fail_assert(), nullptr;
      const int nd = is_ndarray(wraponly);
      if (nd <= 0) return nd == 0 ? (fail_assert(), nullptr) : nullptr;
    }
    return set_fields(self, wraponly, Py_None, Py_None) ? none() : nullptr;
  }
  if (check) {
    if (parts == Py_None || b == Py_None) return fail_assert(), nullptr;
    const int nd = is_ndarray(b);
    if (nd <= 0) return nd == 0 ? (fail_assert(), nullptr) : nullptr;
    Py_ssize_t size;
    if (!size_of(b, &size)) return nullptr;
    // An expression without elements must not carry parts: with b of shape (0,), `parts` has to be
    // an empty sequence.
    if (size == 0) {
      const Py_ssize_t len = PyObject_Length(parts);
      if (len < 0) return nullptr;
      if (len != 0) return fail_assert(), nullptr;
    }
  }
  Ref it(PyObject_GetIter(parts));
  if (!it) return nullptr;
  while (Ref part{PyIter_Next(it.get())}) {
    if (!check_part(part.get(), check)) return nullptr;
  }
  // PyIter_Next returns null both at the end of the iteration and on an error, so the pending
  // exception is what tells the two apart.
  if (PyErr_Occurred()) return nullptr;
  return set_fields(self, Py_None, parts, b) ? none() : nullptr;
}

// Reads `_const` (compact) or `_learr` (full) and then its `attr`.
Ref array_of(PyObject *self, bool shape) {
  // The state test comes first because the field of the other state holds None, which has no
  // shape, ndim or size to read.
  const int compact = mle_is_compact(self);
  if (compact < 0) return Ref();
  Ref arr(PyObject_GetAttr(self, compact ? const_name() : learr_name()));
  if (!arr) return Ref();
  // numpy's matrix type is always two-dimensional, so a `_const` of that type would misreport the
  // shape of a one-dimensional expression. The test is limited to the shape of compact expressions
  // and runs while assertions are on.
  if (compact && shape) {
    const int check = asserts_on();
    if (check < 0) return Ref();
    if (check) {
      Ref matrix = np_attr("matrix");
      const int r = matrix ? PyObject_IsInstance(arr.get(), matrix.get()) : -1;
      if (r != 0) return r > 0 ? (fail_assert(), Ref()) : Ref();
    }
  }
  return arr;
}

// The position in this table is the template argument K of shape_m, so its order must agree with
// the definitions of kShape, kNdim and kSize below.
constexpr const char *kShapeAttrs[] = {"shape", "ndim", "size"};

template <int K>
PyObject *shape_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(kShapeAttrs[K], {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_statics()) return nullptr;
  Ref arr = array_of(a[0], K == 0);
  return arr ? PyObject_GetAttrString(arr.get(), kShapeAttrs[K]) : nullptr;
}

PyObject *is_compact_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_is_compact", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  const int r = mle_is_compact(a[0]);
  return r < 0 ? nullptr : PyBool_FromLong(r);
}

PyObject *leading_adim_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_leading_adim", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_statics()) return nullptr;
  // Reads `_const` with no state test. Its size equals the row count of each part, e.g. 4 for a
  // (1, 4) row. In the full state `_const` is None, and the lookup of `size` raises
  // AttributeError.
  Ref cnst(PyObject_GetAttr(a[0], const_name()));
  return cnst ? PyObject_GetAttrString(cnst.get(), "size") : nullptr;
}

PyObject *allows_compact_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_allows_compact", {"shape"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Registered as a static method, so slot 0 is the shape itself and not an instance.
  const int r = mle_allows_compact(a[0]);
  return r < 0 ? nullptr : PyBool_FromLong(r);
}

PyObject *zeros_full_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_zeros_full", {"cls", "shape"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_statics()) return nullptr;
  // mle_zeros_full expects a normalised shape tuple, so the caller's argument is normalised here
  // at the Python boundary.
  Ref shape = normal_shape(a[1]);
  return shape ? mle_zeros_full(a[0], shape.get()).release() : nullptr;
}

PyObject *zeros_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("zeros", {"cls", "shape"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_statics()) return nullptr;
  Ref shape = normal_shape(a[1]);
  return shape ? mle_zeros(a[0], shape.get()).release() : nullptr;
}

// A copy of the sole element of a full-state `_learr`.
PyObject *item_of_full(PyObject *learr) {
  // numpy's item() raises ValueError unless the array has exactly one element, which is the size
  // check of this method. For an object array it returns the stored object itself, hence the copy
  // below: changing the result must not change the expression.
  Ref e = call_method(learr, "item", {});
  if (!e) return nullptr;
  if (!expr::is_linexpr(e.get())) {
    PyErr_Format(PyExc_TypeError, "MLinExpr element is not a LinExpr but %.200s",
                 Py_TYPE(e.get())->tp_name);
    return nullptr;
  }
  return expr::linexpr_copy(e.get());
}

PyObject *item_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("item", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_statics()) return nullptr;
  const int compact = mle_is_compact(a[0]);
  if (compact < 0) return nullptr;
  // A compact self goes through a full expression so that both states share one path; `full` keeps
  // that temporary alive while its array is read.
  Ref full = compact ? mle_to_full(a[0]) : Ref::borrow(a[0]);
  Ref learr(full ? PyObject_GetAttr(full.get(), learr_name()) : nullptr);
  return learr ? item_of_full(learr.get()) : nullptr;
}

// CPython's function objects point to their PyMethodDef instead of copying it, so these
// definitions need static storage.
PyMethodDef kInit = VZ_METHOD("__init__", init_m, nullptr);
PyMethodDef kIsCompact = VZ_METHOD("_is_compact", is_compact_m, nullptr);
PyMethodDef kAllows = VZ_METHOD("_allows_compact", allows_compact_m, nullptr);
PyMethodDef kZeros = VZ_METHOD("zeros", zeros_m, mledocs::zeros);
PyMethodDef kZerosFull = VZ_METHOD("_zeros_full", zeros_full_m, nullptr);
PyMethodDef kShape = VZ_METHOD("shape", shape_m<0>, mledocs::shape);
PyMethodDef kNdim = VZ_METHOD("ndim", shape_m<1>, mledocs::ndim);
PyMethodDef kSize = VZ_METHOD("size", shape_m<2>, mledocs::size);
PyMethodDef kLeading = VZ_METHOD("_leading_adim", leading_adim_m, nullptr);
PyMethodDef kItem = VZ_METHOD("item", item_m, mledocs::item);

// A new instance of the class as built, with its fields stored directly.
Ref bare(PyObject *learr, PyObject *parts, PyObject *cnst) {
  return fields().bare(state().mlinexpr, learr, parts, cnst);
}

}  // namespace

PyTypeObject *mlinexpr_type() { return state().mlinexpr; }

bool fail_assert() {
  PyErr_SetNone(PyExc_AssertionError);
  return false;
}

// The reads are chained with `_learr` last, so a non-null `learr` means all three succeeded. Pass
// an empty `out`: a reference left from earlier use would make a failed read look like success.
bool mle_fields(PyObject *self, MleFields &out) {
  if (!init_statics()) return false;
  out.parts.reset(PyObject_GetAttr(self, parts_name()));
  if (out.parts) out.cnst.reset(PyObject_GetAttr(self, const_name()));
  if (out.cnst) out.learr.reset(PyObject_GetAttr(self, learr_name()));
  return bool(out.learr);
}

int mle_is_compact(PyObject *self) {
  MleFields f;
  if (!mle_fields(self, f)) return -1;
  // `_matmulparts` alone decides the state. An empty list still means compact; None means full.
  const bool compact = f.parts.get() != Py_None;
  const int check = asserts_on();
  if (check < 0) return -1;
  // Compact needs `_const` set and `_learr` None; full needs the reverse. Example: with parts []
  // and `_const` None, the first comparison is true == true, so the assertion fails.
  if (check && ((f.cnst.get() == Py_None) == compact || (f.learr.get() == Py_None) != compact))
    return fail_assert(), -1;
  return compact;
}

Ref mle_full(PyObject *cls, PyObject *learr) {
  if (!init_statics()) return Ref();
  // For the class as built the fields are stored without running init_m, so its checks are skipped
  // and the caller must pass a valid array. Another class is called normally, so its own
  // constructor runs.
  if (!cls || cls == reinterpret_cast<PyObject *>(state().mlinexpr)) return bare(learr, Py_None, Py_None);
  return Ref(PyObject_CallOneArg(cls, learr));
}

Ref mle_compact(PyObject *cls, PyObject *parts, PyObject *b) {
  if (!init_statics()) return Ref();
  if (!cls || cls == reinterpret_cast<PyObject *>(state().mlinexpr)) return bare(Py_None, parts, b);
  // Passing both by keyword leaves `wraponly` at None, which selects the compact branch of init_m.
  Ref kw(Py_BuildValue("{sOsO}", "matmulparts", parts, "b", b));
  return kw ? Ref(PyObject_Call(cls, FieldSet::no_args(), kw.get())) : Ref();
}

// The compact-allowed rule: fewer than three dimensions, at most one extent
// above 1.  -1 on error.
int mle_allows_compact(PyObject *shape) {
  const Py_ssize_t n = PyObject_Length(shape);
  if (n < 0) return -1;
  Ref one(PyLong_FromLong(1));
  if (!one) return -1;
  int above = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref e(PySequence_GetItem(shape, i));
    const int r = e ? PyObject_RichCompareBool(e.get(), one.get(), Py_GT) : -1;
    if (r < 0) return -1;
    // The comparison gives 0 or 1 here, so adding it counts the extents above 1.
    above += r;
  }
  // (), (4,), (1, 4) and (0, 5) pass; (2, 3) fails with two extents above 1, and (1, 1, 4) fails
  // for having three dimensions.
  return n < 3 && above < 2;
}

// `cls._keep_compact == 1`: 1, 0, or -1 on error.
int mle_keeps_compact(PyObject *cls) {
  Ref keep(PyObject_GetAttrString(cls, "_keep_compact"));
  Ref one(keep ? PyLong_FromLong(1) : nullptr);
  // Compared by Python equality, so True counts as 1 while 2 does not.
  return one ? PyObject_RichCompareBool(keep.get(), one.get(), Py_EQ) : -1;
}

Ref mle_zeros(PyObject *cls, PyObject *shape) {
  if (!cls) cls = reinterpret_cast<PyObject *>(state().mlinexpr);
  // The shape rule is consulted when the class keeps compact expressions; otherwise the 0 leads
  // straight to the full state. An error from either test ends up as -1.
  int compact = mle_keeps_compact(cls);
  if (compact > 0) compact = mle_allows_compact(shape);
  if (compact < 0) return Ref();
  if (!compact) return mle_zeros_full(cls, shape);
  Ref b = np_call("zeros", {shape});
  // An empty list and not None, since None here would mark the full state. Each expression gets
  // its own list because mle_add_matmul_part appends to it.
  Ref parts(b ? PyList_New(0) : nullptr);
  return parts ? mle_compact(cls, parts.get(), b.get()) : Ref();
}

Ref make_csr(PyObject *data, PyObject *indices, PyObject *indptr, Py_ssize_t rows,
             Py_ssize_t cols) {
  PyObject *sp = scipy_sparse();
  Ref csr(sp ? PyObject_GetAttrString(sp, "csr_matrix") : nullptr);
  Ref arrays(csr ? PyTuple_Pack(3, data, indices, indptr) : nullptr);
  // The shape is given explicitly because scipy would otherwise infer the column count from the
  // largest index and lose empty trailing columns.
  Ref shape(arrays ? Py_BuildValue("(nn)", rows, cols) : nullptr);
  Ref kw(shape ? Py_BuildValue("{sO}", "shape", shape.get()) : nullptr);
  // csr_matrix takes the three arrays as one positional argument, so their tuple is wrapped in
  // another tuple of length one.
  Ref args(kw ? PyTuple_Pack(1, arrays.get()) : nullptr);
  return args ? Ref(PyObject_Call(csr.get(), args.get(), kw.get())) : Ref();
}

Ref normal_shape(PyObject *shape) { return broadcast_shapes({shape}); }

Ref mle_zeros_full(PyObject *cls, PyObject *shape) {
  CollectorPause pause;  // one new LinExpr per element
  Ref object(PyUnicode_FromString("O"));
  Ref out = object ? np_call("empty", {shape}, {{"dtype", object.get()}}) : Ref();
  ObjectWalk walk;
  if (!out || !walk.open(out.get())) return Ref();
  CollectorPause paused;  // empty expressions, no cycles
  for (Py_ssize_t i = 0; i < walk.size(); ++i) {
    // Each cell gets its own LinExpr; a shared one would let an in-place change of one element
    // show up in the others. A shape with a zero extent skips the loop, and shape () makes one
    // cell.
    PyObject *e = expr::linexpr_new();
    if (!e) return Ref();
    swap_in(walk.next_slot(), e);
  }
  return mle_full(cls, out.get());
}

}  // namespace vz::matrix

namespace vz::body {

bool define_mlinexpr() {
  using namespace vz::matrix;
  if (!init_statics()) return false;
  ClassBuilder cls("MLinExpr", mledocs::cls);
  // numpy's operators defer to an operand of higher `__array_priority__`, so `ndarray @ expr`
  // reaches `__rmatmul__` instead of being computed element by element. `_keep_compact` is the
  // switch that mle_keeps_compact reads.
  cls.attr("__array_priority__", PyLong_FromLong(100))
      .attr("_keep_compact", PyLong_FromLong(1))
      .method(&kInit)
      .property("_is_compact", &kIsCompact)
      .staticmethod(&kAllows)
      .classmethod(&kZeros)
      .classmethod(&kZerosFull)
      .method(mle_concat_def())
      .method(mle_extract_def())
      .method(mle_to_full_def())
      .method(mle_convert_def())
      .property("shape", &kShape)
      .property("ndim", &kNdim)
      .property("size", &kSize)
      .property("_leading_adim", &kLeading)
      .method(&kItem)
      // Unhashable, as a class that defines __eq__ without __hash__ is.
      .attr("__hash__", Py_NewRef(Py_None));
  // `nfrom` is overwritten by each call below, so every table must be registered before the next
  // one is fetched. The first three tables hold class methods, the values table instance methods.
  Py_ssize_t nfrom = 0;
  PyMethodDef *from = mle_from_defs(&nfrom);
  for (Py_ssize_t i = 0; i < nfrom; ++i) cls.classmethod(from + i);
  from = mle_affine_defs(&nfrom);
  for (Py_ssize_t i = 0; i < nfrom; ++i) cls.classmethod(from + i);
  from = mle_fullmm_defs(&nfrom);
  for (Py_ssize_t i = 0; i < nfrom; ++i) cls.classmethod(from + i);
  from = mle_values_defs(&nfrom);
  for (Py_ssize_t i = 0; i < nfrom; ++i) cls.method(from + i);
  cls.method(mle_add_part_def()).staticmethod(mle_split_def());
  // These functions share one signature, returning a table and writing its length, so a further
  // group of instance methods needs just its function in this list.
  for (auto defs : {mle_add_defs, mle_addcompact_defs, mle_addfull_defs, mle_cmp_defs,
                    mle_scale_defs, mle_mul_defs, mle_matmul_defs, mle_sum_defs, mle_index_defs,
                    mle_text_defs, mle_quad_defs}) {
    from = defs(&nfrom);
    for (Py_ssize_t i = 0; i < nfrom; ++i) cls.method(from + i);
  }
  Ref built = cls.build();
  if (!built) return false;
  // The module state takes over the new reference, and mlinexpr_type() lends it out. The macro
  // stores the new class before releasing the old one; a failed build returns earlier and leaves
  // the stored class as it was.
  Py_XSETREF(matrix::state().mlinexpr, reinterpret_cast<PyTypeObject *>(built.release()));
  return true;
}

}  // namespace vz::body
