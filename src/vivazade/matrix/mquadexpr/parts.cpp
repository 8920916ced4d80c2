// The quad parts of a compact MQuadExpr: appending one, merging several
// into one block-diagonal part, and handing them out as a triple or as one
// QuadExpr.  A merge rebinds `_quadparts` to a new list; an append extends
// the list in place.
#include <vector>

#include "expr/quadexpr.hpp"
#include "expr/terms.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"

namespace vz::matrix {

namespace {

// Reads the attribute anew on each call. A merge binds a new list to `_quadparts`, so a reference
// taken before mqe_concat() must not be used after it.
Ref parts_of(PyObject *self) { return Ref(PyObject_GetAttrString(self, "_quadparts")); }

// obj.<attr> compared with `value` by `op`: 1, 0, -1.
int compare_attr(PyObject *obj, const char *attr, long value, int op) {
  Ref a(PyObject_GetAttrString(obj, attr));
  Ref v(a ? PyLong_FromLong(value) : nullptr);
  // The comparison is made on Python objects, so `attr` may be any value that compares with an
  // int. If the lookup fails, `v` stays null and -1 is returned.
  return v ? PyObject_RichCompareBool(a.get(), v.get(), op) : -1;
}

// obj.shape[k]
Ref extent(PyObject *obj, Py_ssize_t k) {
  Ref shape = shape_of(obj);
  return shape ? Ref(PySequence_GetItem(shape.get(), k)) : Ref();
}

// Only 0 raises an AssertionError; a negative value means that an exception is already set, and it
// is left as it is.
bool check(int r) { return r > 0 || (r == 0 && fail_assert()); }

bool same_extent(PyObject *a, Py_ssize_t i, PyObject *b, Py_ssize_t j) {
  Ref ea = extent(a, i), eb = ea ? extent(b, j) : Ref();
  return eb && check(PyObject_RichCompareBool(ea.get(), eb.get(), Py_EQ));
}

PyObject *add_quadpart_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_add_quadpart", {"self", "x", "Q", "y"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy() || !scipy_sparse()) return nullptr;
  PyObject *self = a[0], *x = a[1], *Q = a[2], *y = a[3];
  const int on = asserts_on();
  if (on < 0) return nullptr;
  // The dimension counts are tested before the extents, so that both indices into Q's shape exist.
  // For Q of shape (2, 3), x needs 2 variables and y needs 3. The expression must also have an
  // element for the part to be added to.
  if (on && !(check(compare_attr(x, "ndim", 1, Py_EQ)) && check(compare_attr(Q, "ndim", 2, Py_EQ)) &&
              check(compare_attr(y, "ndim", 1, Py_EQ)) && same_extent(Q, 0, x, 0) &&
              same_extent(Q, 1, y, 0) && check(compare_attr(self, "size", 0, Py_GT))))
    return nullptr;
  // Uses the default conversion, so Q may come in another format or dtype and is still stored as a
  // float64 COO matrix.
  return mqe_append_part(self, x, Q, y) ? none() : nullptr;
}

PyObject *concat_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_concat_quadparts", {"self"});
  auto a = sig.slots();
  // The `&&` binds tighter than the `?:`, so a failed bind skips the merge and gives nullptr.
  return sig.bind(args, nargs, kw, a) && mqe_concat(a[0]) ? none() : nullptr;
}

PyObject *extract_xQy_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_extract_xQy", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mqe_extract_xqy(a[0]).release();
}

PyObject *extract_quadexpr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kw) {
  static const Signature sig("_extract_quadexpr", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? mqe_extract_quadexpr(a[0]).release() : nullptr;
}

PyMethodDef kDefs[] = {
    VZ_METHOD("_add_quadpart", add_quadpart_m, nullptr),
    VZ_METHOD("_concat_quadparts", concat_m, nullptr),
    VZ_METHOD("_extract_xQy", extract_xQy_m, nullptr),
    VZ_METHOD("_extract_quadexpr", extract_quadexpr_m, nullptr),
};

// A new MVar over numpy.concatenate of the `_vararr` of item k of every part.
Ref concat_vars(PyObject *parts, Py_ssize_t k) {
  // `k` is the position in the triple: 0 for the x variables, 2 for the y variables. The variables
  // are joined in list order, which must match the order of the blocks in mqe_concat().
  const Py_ssize_t n = PyObject_Length(parts);
  Ref arrays(n >= 0 ? PyList_New(n) : nullptr);
  if (!arrays) return Ref();
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref part(PySequence_GetItem(parts, i));
    Ref v(part ? PySequence_GetItem(part.get(), k) : nullptr);
    Ref arr = v ? vararr_of(v.get()) : Ref();
    if (!arr) return Ref();
    // PyList_SET_ITEM() takes over the reference, hence the release(). On an early return the
    // slots not yet filled are null, which the list's destructor accepts.
    PyList_SET_ITEM(arrays.get(), i, arr.release());
  }
  Ref all = np_call("concatenate", {arrays.get()});
  return all ? Ref(construct(all.get(), true)) : Ref();
}

}  // namespace

Ref coo_float64(PyObject *Q, bool copy) {
  // With `copy` false the result may share its arrays with Q, so a caller that needs independent
  // data must pass true.
  PyObject *sp = scipy_sparse();
  Ref coo(sp ? PyObject_GetAttrString(sp, "coo_matrix") : nullptr);
  Ref f64 = coo ? np_attr("float64") : Ref();
  Ref args(f64 ? PyTuple_Pack(1, Q) : nullptr);
  Ref kw(args ? Py_BuildValue("{sOsO}", "dtype", f64.get(), "copy", copy ? Py_True : Py_False)
              : nullptr);
  return kw ? Ref(PyObject_Call(coo.get(), args.get(), kw.get())) : Ref();
}

bool mqe_append_part(PyObject *self, PyObject *x, PyObject *Q, PyObject *y, bool convert) {
  Ref q = convert ? coo_float64(Q, false) : Ref::borrow(Q);
  Ref part(q ? PyTuple_Pack(3, x, q.get(), y) : nullptr);
  // If the conversion or the packing failed, the list is not even looked up, and the one test
  // below covers all three steps.
  Ref parts = part ? parts_of(self) : Ref();
  if (!parts) return false;
  // An exact list is extended directly. Any other object goes through its own `append`; None, as
  // stored in the full state, has none and raises AttributeError.
  if (PyList_CheckExact(parts.get())) return PyList_Append(parts.get(), part.get()) == 0;
  return bool(call_method(parts.get(), "append", {part.get()}));
}

// Merges all parts into one with the same value. Stacking the matrices as diagonal blocks adds no
// products between the variables of different parts.
bool mqe_concat(PyObject *self) {
  if (!numpy() || !scipy_sparse()) return false;
  Ref parts = parts_of(self);
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  // No part or a single one is already merged and counts as success; -1 from a failed lookup or
  // length counts as failure.
  if (n <= 1) return n >= 0;
  Ref blocks(PyList_New(n));
  if (!blocks) return false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref part(PySequence_GetItem(parts.get(), i));
    Ref xQy[3];
    if (!part || !unpack(part.get(), xQy, 3)) return false;
    PyList_SET_ITEM(blocks.get(), i, xQy[1].release());
  }
  // x, Q and y are joined in the same part order, which keeps the indices aligned. Matrices of 2
  // by 3 and 1 by 2 give one of 3 by 5, with 3 x variables and 5 y variables; entry (0, 1) of the
  // second block moves to (2, 4).
  Ref x_all = concat_vars(parts.get(), 0);
  Ref block_diag(x_all ? PyObject_GetAttrString(scipy_sparse(), "block_diag") : nullptr);
  Ref args(block_diag ? PyTuple_Pack(1, blocks.get()) : nullptr);
  Ref kw(args ? Py_BuildValue("{ss}", "format", "coo") : nullptr);
  Ref Q_all(kw ? PyObject_Call(block_diag.get(), args.get(), kw.get()) : nullptr);
  Ref y_all = Q_all ? concat_vars(parts.get(), 2) : Ref();
  Ref fresh(y_all ? PyList_New(0) : nullptr);
  // The new list is bound only once all three merged pieces exist, so an error while building them
  // leaves the old parts in place. Code that still holds the old list does not see the merge.
  if (!fresh || PyObject_SetAttrString(self, "_quadparts", fresh.get()) < 0) return false;
  return mqe_append_part(self, x_all.get(), Q_all.get(), y_all.get());
}

Ref mqe_extract_xqy(PyObject *self) {
  Ref parts = parts_of(self);
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  if (n < 0) return Ref();
  // Handled before the merge, because item 0 is read below and an empty list has none.
  if (n == 0) return Ref(Py_BuildValue("(OOO)", Py_None, Py_None, Py_None));
  // The merge may have rebound `_quadparts`, so the list is fetched again.
  if (!mqe_concat(self) || !(parts = parts_of(self))) return Ref();
  return Ref(PySequence_GetItem(parts.get(), 0));
}

// Gives the quadratic terms only; the linear part in `_ndle` is not read. The parts of self are
// merged in place on the way.
Ref mqe_extract_quadexpr(PyObject *self) {
  Ref qe(expr::quadexpr_construct(nullptr));
  Ref parts = qe ? parts_of(self) : Ref();
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  // Without parts the empty expression made above is the answer.
  if (n <= 0) return n == 0 ? qe : Ref();
  if (!mqe_concat(self) || !(parts = parts_of(self))) return Ref();
  Ref part(PySequence_GetItem(parts.get(), 0));
  Ref xQy[3];
  if (!part || !unpack(part.get(), xQy, 3)) return Ref();
  Ref lists[3];
  // Indexed by position in the triple: x is looked up by Q's rows and y by its columns. The middle
  // entry is unused, as Q supplies its `data` directly.
  const char *index_of[] = {"row", nullptr, "col"};
  for (int k : {1, 0, 2}) {
    Ref values;
    if (k == 1) {
      values.reset(PyObject_GetAttrString(xQy[1].get(), "data"));
    } else {
      Ref arr = vararr_of(xQy[k].get());
      Ref idx(arr ? PyObject_GetAttrString(xQy[1].get(), index_of[k]) : nullptr);
      // Indexing with an array gives one variable per stored entry of Q. With x variables [a, b]
      // and rows [0, 1, 1] the result is [a, b, b].
      if (idx) values.reset(PyObject_GetItem(arr.get(), idx.get()));
    }
    Ref list = values ? call_method(values.get(), "tolist", {}) : Ref();
    if (!list) return Ref();
    // The unchecked list macros below are valid only on real lists, so any other result is refused
    // here.
    if (!PyList_CheckExact(list.get())) {
      PyErr_SetString(PyExc_TypeError, "quad part arrays must give lists");
      return Ref();
    }
    lists[k] = list;
  }
  // lists: the row variables, the coefficients, the column variables.
  const Py_ssize_t count = PyList_GET_SIZE(lists[1].get());
  // The three lists are read in parallel up to `count`, so a shorter one would be read past its
  // end.
  if (PyList_GET_SIZE(lists[0].get()) != count || PyList_GET_SIZE(lists[2].get()) != count) {
    PyErr_SetString(PyExc_ValueError, "quad part arrays differ in length");
    return Ref();
  }
  std::vector<double> coef(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    coef[static_cast<size_t>(i)] = PyFloat_AsDouble(PyList_GET_ITEM(lists[1].get(), i));
    // PyFloat_AsDouble() returns -1.0 on an error, which is also a possible coefficient, so the
    // pending exception is tested instead.
    if (PyErr_Occurred()) return Ref();
  }
  // Converting an item can run Python code, which could resize the lists. The lengths are
  // therefore tested again before pointers into their storage are passed on.
  if (PyList_GET_SIZE(lists[0].get()) != count || PyList_GET_SIZE(lists[2].get()) != count) {
    PyErr_SetString(PyExc_RuntimeError, "quad part lists changed while read");
    return Ref();
  }
  // An empty list may have no storage to point to, so the call is skipped when Q has no stored
  // entries. Otherwise entry i is one term: data 2.0 at row 0 and column 1 stands for 2 x[0] y[1].
  if (count > 0 &&
      !expr::quad_set_terms(qe.get(), coef.data(), &PyList_GET_ITEM(lists[0].get(), 0),
                            &PyList_GET_ITEM(lists[2].get(), 0), count))
    return Ref();
  return qe;
}

PyMethodDef *mqe_parts_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
