// The passage of an MQuadExpr from the compact to the full state (as a new
// object or in place) and the all-zero expressions.
#include "expr/quadexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "toolkit/args.hpp"

namespace vz::matrix {

namespace {

// Moves expressions from the compact to the full state and creates all-zero ones. mqe_to_full
// builds a separate full object, and mqe_convert_to_full takes over that object's fields to change
// self in place. The operators run mqe_choose_path first, since it settles the state before a
// worker is picked. The zero builder mqe_zeros chooses a state from the class and the shape.
PyObject *to_full_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_to_full", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? mqe_to_full(a[0]).release() : nullptr;
}

PyObject *convert_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_convert_to_full", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) && mqe_convert_to_full(a[0]) ? none() : nullptr;
}

template <bool Full>
PyObject *zeros_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Full ? "_zeros_full" : "zeros", {"cls", "shape"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref shape = normal_shape(a[1]);
  if (!shape) return nullptr;
  return (Full ? mqe_zeros_full(a[0], shape.get()) : mqe_zeros(a[0], shape.get())).release();
}

PyMethodDef kFullDefs[] = {
    VZ_METHOD("_to_full", to_full_m, nullptr),
    VZ_METHOD("_convert_to_full", convert_m, nullptr),
};

PyMethodDef kZerosDefs[] = {
    VZ_METHOD("zeros", zeros_m<false>, mqedocs::zeros),
    VZ_METHOD("_zeros_full", zeros_m<true>, nullptr),
};

}  // namespace

Ref mqe_to_full(PyObject *self) {
  if (!numpy()) return Ref();
  Ref qe = mqe_extract_quadexpr(self);
  Ref shape = qe ? Ref(PyObject_GetAttrString(self, "shape")) : Ref();
  Ref qearr = shape ? object_array(shape.get()) : Ref();
  // The Ellipsis index also reaches the cell of a zero-dimensional array; the assignment stores a
  // reference to qe, not a copy.
  if (!qearr || PyObject_SetItem(qearr.get(), Py_Ellipsis, qe.get()) < 0) return Ref();
  Ref ndle(PyObject_GetAttrString(self, "_ndle"));
  // The new object gets its own linear part, so changing that in place leaves self as it was.
  Ref copy = ndle ? call_method(ndle.get(), "copy", {}) : Ref();
  return copy ? mqe_full(nullptr, qearr.get(), copy.get()) : Ref();
}

// Returns a positive value to stay compact, 0 for full and -1 on error. A compact self that may
// not stay so is converted here; one already full passes through unchanged.
int mqe_choose_path(PyObject *self) {
  int c = mqe_is_compact(self);
  if (c > 0) c = mqe_keeps_compact(nullptr);
  if (c == 0 && !mqe_convert_to_full(self)) return -1;
  return c;
}

bool mqe_convert_to_full(PyObject *self) {
  const int compact = mqe_is_compact(self);
  if (compact <= 0) return compact == 0;
  Ref tmp = mqe_to_full(self);
  if (!tmp) return false;
  // The fields are taken by reference from a temporary that goes away on return, so self does not
  // go on sharing them with it.
  MqeFields f;
  if (!mqe_fields(tmp.get(), f)) return false;
  return PyObject_SetAttrString(self, "_quadparts", Py_None) == 0 &&
         PyObject_SetAttrString(self, "_qearr", f.qearr.get()) == 0 &&
         PyObject_SetAttrString(self, "_ndle", f.ndle.get()) == 0;
}

Ref mqe_zeros(PyObject *cls, PyObject *shape) {
  int compact = mqe_keeps_compact(cls);
  if (compact > 0) compact = mqe_cls_allows_compact(cls, shape);
  if (compact < 0) return Ref();
  if (!compact) {
    // A subclass is called through its Python attribute, so a _zeros_full of its own is used; the
    // base class skips that call.
    if (!cls || cls == reinterpret_cast<PyObject *>(mquadexpr_type()))
      return mqe_zeros_full(nullptr, shape);
    return Ref(PyObject_CallMethod(cls, "_zeros_full", "(O)", shape));
  }
  // Zero in the compact state is an empty part list plus an all-zero linear part.
  Ref parts(PyList_New(0));
  Ref ndle = parts ? mle_zeros(nullptr, shape) : Ref();
  return ndle ? mqe_compact(cls, parts.get(), ndle.get()) : Ref();
}

Ref mqe_zeros_full(PyObject *cls, PyObject *shape) {
  Ref out = object_array(shape);
  ObjectWalk walk;
  if (!out || !walk.open(out.get())) return Ref();
  for (Py_ssize_t i = 0; i < walk.size(); ++i) {
    // Each cell gets its own empty QuadExpr, because += changes cells in place and a shared one
    // would pass a new term on to its neighbours.
    PyObject *e = expr::quadexpr_construct(nullptr);
    if (!e) return Ref();
    swap_in(walk.next_slot(), e);
  }
  Ref ndle = mle_zeros(nullptr, shape);
  return ndle ? mqe_full(cls, out.get(), ndle.get()) : Ref();
}

PyMethodDef *mqe_full_defs(Py_ssize_t *n) {
  *n = sizeof(kFullDefs) / sizeof(kFullDefs[0]);
  return kFullDefs;
}

PyMethodDef *mqe_zeros_defs(Py_ssize_t *n) {
  *n = sizeof(kZerosDefs) / sizeof(kZerosDefs[0]);
  return kZerosDefs;
}

}  // namespace vz::matrix
