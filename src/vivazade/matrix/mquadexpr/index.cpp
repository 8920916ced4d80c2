// numpy-style indexing and item assignment of MQuadExpr, both on the full
// state.  Indexing shares self's QuadExpr and LinExpr objects through views
// and copies them where the linear part's indexing copied (numpy made a new
// array or the index has an advanced part).  Assignment rewrites the term
// lists of the selected QuadExpr objects in place, never the cells, and
// refuses a value that does not fit before any element changes.
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "expr/terms.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/shape.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

namespace {

Ref qearr_of(PyObject *self) { return Ref(PyObject_GetAttrString(self, "_qearr")); }

// A 0-d object array holding `q`.
Ref zero_d(PyObject *q) {
  Ref object(PyUnicode_FromString("O"));
  return object ? np_call("array", {q}, {{"dtype", object.get()}}) : Ref();
}

// qearr[obj] as an array: a single QuadExpr comes back in a 0-d array.
Ref selection(PyObject *self, PyObject *obj) {
  Ref qearr = qearr_of(self);
  Ref sub(qearr ? PyObject_GetItem(qearr.get(), obj) : nullptr);
  if (sub && expr::is_quadexpr(sub.get())) return zero_d(sub.get());
  return sub;
}

// The first cell of an object array, or null with no error when it has none.
PyObject *first_cell(PyObject *arr, bool *failed) {
  ObjectWalk walk;
  *failed = !walk.open(arr);
  return !*failed && walk.size() > 0 ? walk.next() : nullptr;
}

PyObject *getitem(PyObject *self, PyObject *obj) {
  if (!numpy() || !mqe_convert_to_full(self)) return nullptr;
  Ref ndle = ndle_of(self);
  Ref lin(ndle ? PyObject_GetItem(ndle.get(), obj) : nullptr);
  Ref qearr = lin ? qearr_of(self) : Ref();
  Ref sub(qearr ? PyObject_GetItem(qearr.get(), obj) : nullptr);
  if (!sub) return nullptr;
  if (expr::is_quadexpr(sub.get())) {
    Ref arr = zero_d(sub.get());
    return arr ? mqe_full(nullptr, arr.get(), lin.get()).release() : nullptr;
  }
  Ref ret = mqe_full(nullptr, sub.get(), lin.get());
  Ref base(ret ? PyObject_GetAttrString(sub.get(), "base") : nullptr);
  if (!base) return nullptr;
  bool copy = base.get() == Py_None;
  if (!copy) {
    // Copied exactly when the linear part's indexing copied: its first
    // element is then another object than self's at that position.
    Ref learr(PyObject_GetAttrString(ndle.get(), "_learr"));
    Ref mine(learr ? PyObject_GetItem(learr.get(), obj) : nullptr);
    Ref theirs(mine ? PyObject_GetAttrString(lin.get(), "_learr") : nullptr);
    bool f1 = true, f2 = true;
    PyObject *a = theirs ? first_cell(mine.get(), &f1) : nullptr;
    PyObject *b = theirs && !f1 ? first_cell(theirs.get(), &f2) : nullptr;
    if (f1 || f2) return nullptr;
    copy = a != b;
  }
  return copy ? mqe_copy(ret.get()).release() : ret.release();
}

PyObject *getitem_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__getitem__", {"self", "obj"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? getitem(a[0], a[1]) : nullptr;
}

bool cannot_convert(PyObject *cell) {
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(cell)->tp_name,
               "vivazade.QuadExpr");
  return false;
}

// numpy's rule for a value assigned to a selection: leading extents of 1
// beyond the selection's dimensions dropped, the rest broadcast to it.
bool fits(PyObject *value, PyObject *sel_shape) {
  Ref vshape(PyObject_GetAttrString(value, "shape"));
  if (!vshape) return false;
  Ref v(PySequence_List(vshape.get()));
  const Py_ssize_t n = PyObject_Length(sel_shape);
  if (!v || n < 0) return false;
  while (PyList_GET_SIZE(v.get()) > n) {
    Ref lead = Ref::borrow(PyList_GET_ITEM(v.get(), 0));
    const long d = PyLong_AsLong(lead.get());
    if (d == -1 && PyErr_Occurred()) return false;
    if (d != 1) break;
    if (PyList_SetSlice(v.get(), 0, 1, nullptr) < 0) return false;
  }
  Ref vt(PyList_AsTuple(v.get()));
  Ref wide = vt ? broadcast_shapes({vt.get(), sel_shape}) : Ref();
  const int same = wide ? PyObject_RichCompareBool(wide.get(), sel_shape, Py_EQ) : -1;
  if (same == 0)
    PyErr_Format(PyExc_ValueError, "could not broadcast input array from shape %R into shape %R",
                 vshape.get(), sel_shape);
  return same > 0;
}

bool setitem_linear(PyObject *self, PyObject *obj, PyObject *value) {
  Ref sub = selection(self, obj);
  Ref shape = sub ? shape_of(sub.get()) : Ref();
  if (!shape) return false;
  int shaped = is_ndarray(value);
  if (shaped == 0) shaped = PyObject_IsInstance(value, reinterpret_cast<PyObject *>(mvar_type()));
  if (shaped == 0) shaped = PyObject_IsInstance(value, reinterpret_cast<PyObject *>(mlinexpr_type()));
  if (shaped < 0 || (shaped && !fits(value, shape.get()))) return false;
  const bool cleared = each_quadexpr<true>(sub.get(), [](PyObject *cell) {
    return expr::quadexpr_check(cell) && expr::quadexpr_clear(cell);
  });
  Ref ndle = cleared ? ndle_of(self) : Ref();
  return ndle && PyObject_SetItem(ndle.get(), obj, value) == 0;
}

// Every target takes new copies of its source's three term lists; a chain
// of earlier blocks of the target is dropped first.
bool copy_terms(PyObject *target, PyObject *source) {
  if (!expr::is_quadexpr(target)) return cannot_convert(target);
  if (!expr::is_quadexpr(source)) return cannot_convert(source);
  if (!expr::quadexpr_check(source) || !expr::quadexpr_flatten(source)) return false;
  Ref copy(expr::quadexpr_construct(nullptr));
  if (!copy || !expr::quad_extend(copy.get(), source)) return false;
  if (!expr::quadexpr_check(target) || !expr::quadexpr_clear(target)) return false;
  return expr::quad_extend(target, copy.get());
}

bool setitem_mqe(PyObject *self, PyObject *obj, PyObject *value) {
  Ref sub = selection(self, obj);
  Ref size(sub ? PyObject_GetAttrString(sub.get(), "size") : nullptr);
  const int has = size ? PyObject_IsTrue(size.get()) : -1;
  if (has <= 0) {
    if (has == 0) PyErr_SetString(PyExc_ValueError, "Iteration of zero-sized operands is not enabled");
    return false;
  }
  Ref vndle = ndle_of(value), ndle = ndle_of(self);
  if (!vndle || !ndle || PyObject_SetItem(ndle.get(), obj, vndle.get()) < 0) return false;
  Ref vq = qearr_of(value);
  const int r = vq ? all_refs_match(sub.get(), vq.get()) : -1;
  if (r != 0) return r > 0;  // the write-back of an in-place operator
  Ref copy = mqe_copy(value);  // source and selection may overlap
  Ref cq = copy ? qearr_of(copy.get()) : Ref();
  Ref shape = cq ? shape_of(sub.get()) : Ref();
  Ref sources = shape ? np_call("broadcast_to", {cq.get(), shape.get()}) : Ref();
  Ref flat = sources ? call_method(sources.get(), "ravel", {}) : Ref();
  Ref srcs = flat ? call_method(flat.get(), "tolist", {}) : Ref();
  Ref tflat = srcs ? call_method(sub.get(), "ravel", {}) : Ref();
  Ref targets = tflat ? call_method(tflat.get(), "tolist", {}) : Ref();
  if (!targets) return false;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(targets.get()); ++i) {
    if (!copy_terms(PyList_GET_ITEM(targets.get(), i), PyList_GET_ITEM(srcs.get(), i)))
      return false;
  }
  return true;
}

bool setitem(PyObject *self, PyObject *obj, PyObject *value) {
  if (!numpy() || !mqe_convert_to_full(self)) return false;
  const expr::Names &n = expr::names();
  int r = expr::is_instance(value, n.Var);
  if (r == 0) r = expr::is_linexpr(value);
  if (r == 0) r = expr::is_instance(value, n.MVar);
  if (r == 0) r = expr::is_instance(value, n.MLinExpr);
  if (r == 0) r = is_ndarray(value);
  if (r) return r > 0 && setitem_linear(self, obj, value);
  if (expr::is_quadexpr(value)) {
    Ref wrapped(PyObject_CallMethod(reinterpret_cast<PyObject *>(mquadexpr_type()),
                                    "_from_quad_expr", "(O)", value));
    return wrapped && setitem_mqe(self, obj, wrapped.get());
  }
  if ((r = expr::is_instance(value, n.MQuadExpr))) {
    if (r < 0) return false;
    const int compact = mqe_is_compact(value);
    if (compact < 0) return false;
    Ref v = compact ? mqe_copy(value) : Ref::borrow(value);
    return v && mqe_convert_to_full(v.get()) && setitem_mqe(self, obj, v.get());
  }
  if ((r = expr::is_scalar(value))) return r > 0 && setitem_linear(self, obj, value);
  Ref f64 = np_attr("float64");
  Ref arr = f64 ? np_call("asarray", {value}, {{"dtype", f64.get()}}) : Ref();
  if (arr) return setitem_linear(self, obj, arr.get());
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;  // only Exception subclasses
  PyObject *type, *exc, *tb;
  PyErr_Fetch(&type, &exc, &tb);
  PyErr_NormalizeException(&type, &exc, &tb);
  Ref name(PyObject_Str(reinterpret_cast<PyObject *>(Py_TYPE(value))));
  if (name) PyErr_Format(PyExc_ValueError, "Cannot assign %U to MQuadExpr", name.get());
  if (exc && PyErr_Occurred()) {
    PyObject *t2, *e2, *tb2;
    PyErr_Fetch(&t2, &e2, &tb2);
    PyErr_NormalizeException(&t2, &e2, &tb2);
    PyException_SetContext(e2, exc);  // steals exc
    exc = nullptr;
    PyErr_Restore(t2, e2, tb2);
  }
  Py_XDECREF(type);
  Py_XDECREF(exc);
  Py_XDECREF(tb);
  return false;
}

PyObject *setitem_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__setitem__", {"self", "obj", "value"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) && setitem(a[0], a[1], a[2]) ? none() : nullptr;
}

template <bool Quadratic>
PyObject *setitem_part_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Quadratic ? "_setitem_mquadexpr" : "_setitem_linear",
                             {"self", "obj", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  const bool ok = Quadratic ? setitem_mqe(a[0], a[1], a[2]) : setitem_linear(a[0], a[1], a[2]);
  return ok ? none() : nullptr;
}

PyMethodDef kDefs[] = {
    VZ_METHOD("__getitem__", getitem_m, nullptr),
    VZ_METHOD("__setitem__", setitem_m, nullptr),
    VZ_METHOD("_setitem_linear", setitem_part_m<false>, nullptr),
    VZ_METHOD("_setitem_mquadexpr", setitem_part_m<true>, nullptr),
};

}  // namespace

PyMethodDef *mqe_index_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
