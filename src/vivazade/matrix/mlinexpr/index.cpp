// numpy-style indexing and item assignment of MLinExpr, both in the full
// state.  Indexing shares self's LinExpr objects through views and copies
// them whenever numpy made a new array or the index has an advanced part.
// Assignment rewrites the selected LinExpr objects in place (never the cells
// of the array), with every new value worked out and checked before the
// first target changes; a repeated target takes the last value.
#include <vector>

#include "expr/operand.hpp"
#include "expr/terms.hpp"
#include "matrix/mvar/csr_arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mvar/mvar.hpp"
#include "matrix/core/shape.hpp"
#include "toolkit/args.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/module.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

// learr[obj] as an array: a single LinExpr comes back in a 0-d array.
Ref selection(PyObject *learr, PyObject *obj) {
  Ref sub(PyObject_GetItem(learr, obj));
  if (sub && expr::is_linexpr(sub.get())) return zero_d(sub.get());
  return sub;
}

// The LinExpr cells of an array, borrowed (the array keeps them), each
// type-checked.
bool cells_of(PyObject *arr, std::vector<PyObject *> &out) {
  return each_element<true>(arr, [&](Py_ssize_t, PyObject *e) {
    out.push_back(e);
    return expr::linexpr_check(e);
  });
}

// 1 when an index component selects by arrays (advanced indexing): lists,
// arrays other than 0-d integers, booleans, anything not an integer, slice,
// Ellipsis or None.
int advanced_part(PyObject *item) {
  if (item == Py_None || item == Py_Ellipsis || PySlice_Check(item) || PyLong_CheckExact(item))
    return 0;
  if (PyBool_Check(item)) return 1;
  int r = is_ndarray(item);
  if (r) {
    if (r < 0) return -1;
    Ref nd = attr_of(item, "ndim");
    Ref dt = nd ? attr_of(item, "dtype") : Ref();
    Ref kind = dt ? attr_of(dt.get(), "kind") : Ref();
    if (!kind) return -1;
    const long n = PyLong_AsLong(nd.get());
    return !(n == 0 && (PyUnicode_CompareWithASCIIString(kind.get(), "i") == 0 ||
                        PyUnicode_CompareWithASCIIString(kind.get(), "u") == 0));
  }
  Ref npbool = np_attr("bool_");
  r = npbool ? PyObject_IsInstance(item, npbool.get()) : -1;
  if (r) return r;
  return !PyIndex_Check(item);
}

// Applies `test` to every component of an index (the items of an exact
// tuple, else the index itself): 1 when one answers 1, 0, -1 on error.
template <class Test>
int any_part(PyObject *obj, Test test) {
  if (!PyTuple_CheckExact(obj)) return test(obj);
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(obj); ++i) {
    const int r = test(PyTuple_GET_ITEM(obj, i));
    if (r) return r;
  }
  return 0;
}

PyObject *getitem(PyObject *self, PyObject *obj) {
  if (!mle_convert_to_full(self)) return nullptr;
  Ref learr = attr_of(self, "_learr");
  Ref sub(learr ? PyObject_GetItem(learr.get(), obj) : nullptr);
  if (!sub) return nullptr;
  if (expr::is_linexpr(sub.get())) {
    Ref arr = zero_d(sub.get());
    return arr ? mle_full(nullptr, arr.get()).release() : nullptr;
  }
  Ref ret = mle_full(nullptr, sub.get());
  Ref base = ret ? attr_of(sub.get(), "base") : Ref();
  int copy = base ? base.get() == Py_None : -1;
  if (copy == 0) copy = any_part(obj, advanced_part);
  if (copy < 0) return nullptr;
  return copy ? call_method(ret.get(), "copy", {}).release() : ret.release();
}

bool set_linexpr(PyObject *self, PyObject *obj, PyObject *value) {
  if (!expr::linexpr_check(value) || !expr::linexpr_flatten(value)) return false;
  Ref learr = attr_of(self, "_learr");
  Ref sub = learr ? selection(learr.get(), obj) : Ref();
  std::vector<PyObject *> targets;
  if (!sub || !cells_of(sub.get(), targets)) return false;
  CollectorPause paused;  // copied terms of existing objects form no cycle
  for (PyObject *e : targets) {
    if (e != value && !expr::lin_assign(e, value)) return false;
  }
  return true;
}

bool set_mlinexpr(PyObject *self, PyObject *obj, PyObject *value) {
  Ref learr = attr_of(self, "_learr");
  Ref sub = learr ? selection(learr.get(), obj) : Ref();
  Ref vlearr = sub ? attr_of(value, "_learr") : Ref();
  const int r = vlearr ? all_refs_match(sub.get(), vlearr.get()) : -1;
  if (r != 0) return r > 0;
  // A copy first: source and selection may overlap.
  Ref copy = call_method(value, "copy", {});
  Ref clearr = copy ? attr_of(copy.get(), "_learr") : Ref();
  Ref shape = clearr ? attr_of(sub.get(), "shape") : Ref();
  Ref srcs = shape ? np_call("broadcast_to", {clearr.get(), shape.get()}) : Ref();
  std::vector<PyObject *> targets, sources;
  if (!srcs || !cells_of(sub.get(), targets) || !cells_of(srcs.get(), sources)) return false;
  CollectorPause paused;
  for (PyObject *s : sources) {
    if (!expr::linexpr_flatten(s)) return false;
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!expr::lin_assign(targets[i], sources[i])) return false;
  }
  return true;
}

// The index with one trailing Ellipsis unless it already holds one.
Ref with_ellipsis(PyObject *obj) {
  const int has = any_part(obj, [](PyObject *o) { return int(o == Py_Ellipsis); });
  if (has) return Ref::borrow(obj);
  if (!PyTuple_CheckExact(obj)) return Ref(PyTuple_Pack(2, obj, Py_Ellipsis));
  Ref tail(PyTuple_Pack(1, Py_Ellipsis));
  return tail ? Ref(PySequence_Concat(obj, tail.get())) : Ref();
}

// A scalar, an array (as floats) or an MVar: every selected element becomes
// the value's constant, or its variable with coefficient 1.0.
bool set_values(PyObject *self, PyObject *obj, PyObject *value) {
  Ref idx = with_ellipsis(obj);
  Ref learr = idx ? attr_of(self, "_learr") : Ref();
  Ref sub(learr ? PyObject_GetItem(learr.get(), idx.get()) : nullptr);
  Ref shape = sub ? attr_of(sub.get(), "shape") : Ref();
  if (!shape) return false;
  const int is_mvar =
      PyObject_IsInstance(value, reinterpret_cast<PyObject *>(mvar_type()));
  const int arr = is_mvar ? 0 : is_ndarray(value);
  if (is_mvar < 0 || arr < 0) return false;
  Ref vars;
  Floats consts;
  double scalar = 0.0;
  std::vector<PyObject *> targets, var;
  if (is_mvar) {
    Ref vararr = vararr_of(value);
    vars = vararr ? np_call("broadcast_to", {vararr.get(), shape.get()}) : Ref();
    ObjectWalk walk;
    if (!vars || !walk.open(vars.get())) return false;
    for (Py_ssize_t i = 0; i < walk.size(); ++i) var.push_back(walk.next());
  } else if (arr) {
    Ref f64(PyUnicode_FromString("float64"));
    Ref f = f64 ? np_call("asarray", {value}, {{"dtype", f64.get()}}) : Ref();
    Ref by = f ? np_call("broadcast_to", {f.get(), shape.get()}) : Ref();
    if (!by || !consts.open(by.get())) return false;
  } else if (!expr::as_double(value, &scalar)) {
    return false;
  }
  if (!cells_of(sub.get(), targets)) return false;
  CollectorPause paused;
  for (size_t i = 0; i < targets.size(); ++i) {
    const double k = arr ? consts.data()[i] : is_mvar ? 0.0 : scalar;
    if (!expr::lin_reset(targets[i], k) || (is_mvar && !expr::lin_append(targets[i], 1.0, var[i])))
      return false;
  }
  return true;
}

// The kind dispatch of item assignment; self is full already.
bool setitem(PyObject *self, PyObject *obj, PyObject *value) {
  if (expr::is_linexpr(value)) return set_linexpr(self, obj, value);
  int r = is_var(value);
  if (r) {
    Ref le(r > 0 ? expr::linexpr_wrap(value) : nullptr);
    return le && set_linexpr(self, obj, le.get());
  }
  r = PyObject_IsInstance(value, reinterpret_cast<PyObject *>(mvar_type()));
  if (!r) r = is_ndarray(value);
  if (r) return r > 0 && set_values(self, obj, value);
  r = PyObject_IsInstance(value, reinterpret_cast<PyObject *>(mlinexpr_type()));
  if (r) {
    if (r < 0) return false;
    const int compact = mle_is_compact(value);
    if (compact < 0) return false;
    if (!compact) return set_mlinexpr(self, obj, value);
    Ref copy = call_method(value, "copy", {});
    return copy && mle_convert_to_full(copy.get()) && set_mlinexpr(self, obj, copy.get());
  }
  if ((r = expr::is_scalar(value))) return r > 0 && set_values(self, obj, value);
  Ref f64(PyUnicode_FromString("float64"));
  Ref arr = f64 ? np_call("asarray", {value}, {{"dtype", f64.get()}}) : Ref();
  if (arr) return set_values(self, obj, arr.get());
  // Only ordinary failures of the conversion become the ValueError.
  if (!vz::clear_expected(PyExc_Exception)) return false;
  PyErr_Format(PyExc_ValueError, "Cannot assign %S to MLinExpr",
               reinterpret_cast<PyObject *>(Py_TYPE(value)));
  return false;
}

enum Method { kGet, kSet, kSetLin, kSetMle, kSetAdd };
constexpr const char *kNames[] = {"__getitem__", "__setitem__", "_setitem_linexpr",
                                  "_setitem_mlinexpr", "_setitem_iaddable"};

PyObject *getitem_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(kNames[kGet], {"self", "obj"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return getitem(a[0], a[1]);
}

template <Method K>
PyObject *setter_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(kNames[K], {"self", "obj", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !mle_convert_to_full(a[0])) return nullptr;
  bool ok = K == kSet      ? setitem(a[0], a[1], a[2])
            : K == kSetLin ? set_linexpr(a[0], a[1], a[2])
            : K == kSetMle ? set_mlinexpr(a[0], a[1], a[2])
                           : set_values(a[0], a[1], a[2]);
  return ok ? none() : nullptr;
}

PyMethodDef kDefs[] = {
    VZ_METHOD(kNames[kGet], getitem_m, nullptr),
    VZ_METHOD(kNames[kSet], setter_m<kSet>, nullptr),
    VZ_METHOD(kNames[kSetLin], setter_m<kSetLin>, nullptr),
    VZ_METHOD(kNames[kSetMle], setter_m<kSetMle>, nullptr),
    VZ_METHOD(kNames[kSetAdd], setter_m<kSetAdd>, nullptr),
};

}  // namespace

PyMethodDef *mle_index_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
