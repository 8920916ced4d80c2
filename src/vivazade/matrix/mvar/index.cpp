// Indexing and reshaping of MVar: each member applies one numpy operation
// to `_vararr` and wraps the result in a new MVar over an array of its own.
#include "matrix/core/arrays.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"

namespace vz::matrix {

namespace {

// The MVar over what numpy returned: a single Var becomes a 0-d array; an
// array numpy made afresh (advanced indexing) is taken as it is, a view is
// copied.
PyObject *wrap(Ref r) {
  if (!r) return nullptr;
  const int var = is_var(r.get());
  if (var < 0) return nullptr;
  if (var) {
    // The right side is complete before `r` lets go of the Var. The array was made here and has no
    // other user, so it is handed on without a second copy.
    r = np_call("array", {r.get()});
    return r ? construct(r.get(), true) : nullptr;
  }
  bool fresh = false;
  // Two things must hold to skip the copy: no one else refers to the array, and its `base` is
  // None, so it does not look into another array's memory. x[[0, 2]] passes both; x[0:2] has a
  // base and is copied, which keeps the new handle apart from the old one.
  if (Py_REFCNT(r.get()) == 1) {
    const int nd = is_ndarray(r.get());
    if (nd < 0) return nullptr;
    if (nd) {
      Ref base(PyObject_GetAttrString(r.get(), "base"));
      if (!base) return nullptr;
      fresh = base.get() == Py_None;
    }
  }
  return construct(r.get(), fresh);
}

// The key goes to numpy untouched, so integers, slices, tuples, masks and index arrays follow its
// rules, and an IndexError from it passes through wrap's null test.
PyObject *getitem_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__getitem__", {"self", "obj"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref arr = vararr_of(a[0]);
  return arr ? wrap(Ref(PyObject_GetItem(arr.get(), a[1]))) : nullptr;
}

PyObject *transpose_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("transpose", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref arr = vararr_of(a[0]);
  return arr ? wrap(Ref(PyObject_CallMethod(arr.get(), "transpose", nullptr))) : nullptr;
}

PyObject *T_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("T", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Goes through the method by name, so a subclass that overrides transpose changes T as well. The
  // result is already a finished handle and needs no wrap.
  return PyObject_CallMethod(a[0], "transpose", nullptr);
}

// reshape(*shape, order="C"): the positional lengths reach numpy as they
// were given, the order only by keyword.
PyObject *reshape_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  // Strips the flag bit that a vectorcall may carry in the count. What remains includes self:
  // x.reshape(2, 3) arrives as 3 and makes a shape tuple of 2.
  nargs = PyVectorcall_NARGS(nargs);
  if (nargs < 1) {
    PyErr_SetString(PyExc_TypeError, "reshape() missing 1 required positional argument: 'self'");
    return nullptr;
  }
  PyObject *order = nullptr;
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t i = 0; i < nkw; ++i) {
    PyObject *key = PyTuple_GET_ITEM(kwnames, i);
    if (PyUnicode_CompareWithASCIIString(key, "order") != 0) {
      PyErr_Format(PyExc_TypeError, "reshape() got an unexpected keyword argument '%U'", key);
      return nullptr;
    }
    // In the vectorcall layout the keyword values follow the positional ones in `args`, in the
    // order of `kwnames`.
    order = args[nargs + i];
  }
  Ref arr = vararr_of(args[0]);
  Ref fn = arr ? Ref(PyObject_GetAttrString(arr.get(), "reshape")) : Ref();
  Ref shape = fn ? Ref(PyTuple_New(nargs - 1)) : Ref();
  Ref c = shape ? Ref(PyUnicode_FromString("C")) : Ref();
  Ref kw = c ? Ref(PyDict_New()) : Ref();
  if (!kw || PyDict_SetItemString(kw.get(), "order", order ? order : c.get()) < 0) return nullptr;
  // Filled only after every allocation has succeeded; each slot takes over a new reference, as the
  // arguments are merely borrowed. A single tuple argument stays nested, ((2, 3),), which numpy
  // accepts as well.
  for (Py_ssize_t i = 1; i < nargs; ++i) PyTuple_SET_ITEM(shape.get(), i - 1, Py_NewRef(args[i]));
  return wrap(Ref(PyObject_Call(fn.get(), shape.get(), kw.get())));
}

// Without an axis numpy gets None and drops every axis of length one: (1, 3, 1) becomes (3,).
PyObject *squeeze_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_squeeze", {"self", "axis"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref arr = vararr_of(a[0]);
  return arr ? wrap(call_method(arr.get(), "squeeze", {}, {{"axis", a[1] ? a[1] : Py_None}}))
             : nullptr;
}

PyObject *diagonal_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("diagonal", {"self", "offset", "axis1", "axis2"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // The defaults are offset 0 and axes 0 and 1. They are held in Refs because the call takes
  // borrowed pointers that must live until it returns.
  Ref dflt[3] = {Ref(PyLong_FromLong(0)), Ref(PyLong_FromLong(0)), Ref(PyLong_FromLong(1))};
  for (int i = 0; i < 3; ++i)
    if (!dflt[i]) return nullptr;
  Ref arr = vararr_of(a[0]);
  return arr ? wrap(call_method(arr.get(), "diagonal",
                                {a[1] ? a[1] : dflt[0].get(), a[2] ? a[2] : dflt[1].get(),
                                 a[3] ? a[3] : dflt[2].get()}))
             : nullptr;
}

// Python's function objects keep a pointer to their PyMethodDef, so these are statics that outlive
// the class built from them.
PyMethodDef kGetitem = VZ_METHOD("__getitem__", getitem_m, nullptr);
PyMethodDef kTranspose = VZ_METHOD("transpose", transpose_m, docs::transpose);
PyMethodDef kT = VZ_METHOD("T", T_m, docs::T);
PyMethodDef kReshape = VZ_METHOD("reshape", reshape_m, docs::reshape);
PyMethodDef kSqueeze = VZ_METHOD("_squeeze", squeeze_m, nullptr);
PyMethodDef kDiagonal = VZ_METHOD("diagonal", diagonal_m, docs::diagonal);

}  // namespace

// The definitions are local to this source; these accessors let define_mvar add them to the class.
PyMethodDef *getitem_def() { return &kGetitem; }
PyMethodDef *transpose_def() { return &kTranspose; }
PyMethodDef *T_def() { return &kT; }
PyMethodDef *reshape_def() { return &kReshape; }
PyMethodDef *squeeze_def() { return &kSqueeze; }
PyMethodDef *diagonal_def() { return &kDiagonal; }

}  // namespace vz::matrix
