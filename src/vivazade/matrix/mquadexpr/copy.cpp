// Copies of an MQuadExpr in the state it is in, and the element passes
// _normalize and _flatten.  A copy owns every list, array and matrix that an
// in-place operation may change; only the Var handles are shared.
#include "expr/quadexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"

namespace vz::matrix {

namespace {

// MVar.copy() of a part's vector.
Ref copy_mvar(PyObject *v) {
  // Duplicates an expression in its present state and runs two passes over its cells. mqe_copy
  // asks mqe_is_compact which state holds: a compact copy takes the merged quadratic part and the
  // linear part, a full copy rebuilds each QuadExpr in a new array. mqe_full_copy differs in that
  // a compact source comes out full. The passes reach cells through each_cell, and their native
  // entry points reuse the Python-facing functions.
  Ref arr = vararr_of(v);
  return arr ? Ref(construct(arr.get(), false)) : Ref();
}

// Returns a new list with at most one (x, Q, y) triple, empty when there are no parts. The parts
// of self are merged on the way, which changes its storage but not its value.
Ref copy_quadparts(PyObject *self) {
  Ref parts(PyObject_GetAttrString(self, "_quadparts"));
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  Ref out(n >= 0 ? PyList_New(0) : nullptr);
  if (!out || n == 0) return out;
  // The list is fetched again because mqe_concat may have put another one in its place.
  if (!mqe_concat(self) || !(parts = Ref(PyObject_GetAttrString(self, "_quadparts"))))
    return Ref();
  Ref part(PySequence_GetItem(parts.get(), 0));
  Ref xQy[3];
  if (!part || !unpack(part.get(), xQy, 3)) return Ref();
  Ref x = copy_mvar(xQy[0].get());
  Ref Q = x ? coo_float64(xQy[1].get(), true) : Ref();
  Ref y = Q ? copy_mvar(xQy[2].get()) : Ref();
  Ref triple(y ? PyTuple_Pack(3, x.get(), Q.get(), y.get()) : nullptr);
  return triple && PyList_Append(out.get(), triple.get()) == 0 ? out : Ref();
}

Ref copy_ndle(PyObject *self) {
  Ref ndle(PyObject_GetAttrString(self, "_ndle"));
  return ndle ? call_method(ndle.get(), "copy", {}) : Ref();
}

Ref copy_compact(PyObject *self) {
  Ref parts = copy_quadparts(self);
  Ref ndle = parts ? copy_ndle(self) : Ref();
  return ndle ? mqe_compact(nullptr, parts.get(), ndle.get()) : Ref();
}

Ref copy_full(PyObject *self) {
  Ref ndle = copy_ndle(self);
  Ref shape(ndle ? PyObject_GetAttrString(self, "shape") : nullptr);
  Ref out = shape ? object_array(shape.get()) : Ref();
  Ref qearr(out ? PyObject_GetAttrString(self, "_qearr") : nullptr);
  ObjectWalk target;
  if (!qearr || !target.open(out.get())) return Ref();
  // `out` is numpy's fresh C-ordered array that nothing else holds; the
  // copies run no Python code, so the walk reads both storages in place.
  const bool ok = each_quadexpr<true>(qearr.get(), [&](PyObject *cell) {
    PyObject *c = expr::quadexpr_construct(cell);
    // One slot is used for each visited cell, so source and target stay in step; a failed copy
    // makes the whole call return a null Ref.
    if (c) swap_in(target.next_slot(), c);
    return c != nullptr;
  });
  return ok ? mqe_full(nullptr, out.get(), ndle.get()) : Ref();
}

using Worker = Ref (*)(PyObject *);

// W is fixed at compile time, so each instantiation has its own static name and signature.
template <Worker W>
PyObject *worker_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const char *name = W == copy_compact    ? "_copy_compact"
                            : W == copy_quadparts ? "_copy_quadparts"
                                                  : "_copy_full";
  static const Signature sig(name, {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? W(a[0]).release() : nullptr;
}

PyObject *copy_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("copy", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mqe_copy(a[0]).release();
}

// Runs `visit` on every cell of a full-state expression; nothing in the
// compact state.  No cell at all: nothing either.
template <bool Native, class Visit>
bool each_cell(PyObject *self, Visit visit) {
  const int compact = mqe_is_compact(self);
  // A positive value means compact and counts as success without a visit; a negative one is an
  // error and is passed on as false.
  if (compact) return compact > 0;
  Ref qearr(PyObject_GetAttrString(self, "_qearr"));
  return qearr && each_quadexpr<Native>(qearr.get(), visit);
}

PyObject *normalize_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_normalize", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref ndle(PyObject_GetAttrString(a[0], "_ndle"));
  // The linear part is normalized in both states, before the cells.
  if (!ndle || !mle_normalize(ndle.get())) return nullptr;
  // The callback calls a Python method, so the native walk is not used; _flatten makes native
  // calls and does use it.
  return each_cell<false>(a[0], [](PyObject *cell) {
           return bool(Ref(PyObject_CallMethod(cell, "_normalize", nullptr)));
         })
             ? none()
             : nullptr;
}

// Leaves the linear part alone: only the QuadExpr cells of a full expression are flattened, each
// after its type check.
PyObject *flatten_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_flatten", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return each_cell<true>(a[0], [](PyObject *cell) {
           return expr::quadexpr_check(cell) && expr::quadexpr_flatten(cell);
         })
             ? none()
             : nullptr;
}

PyMethodDef kDefs[] = {
    VZ_METHOD("copy", copy_m, mqedocs::copy),
    VZ_METHOD("_copy_compact", worker_m<copy_compact>, nullptr),
    VZ_METHOD("_copy_quadparts", worker_m<copy_quadparts>, nullptr),
    VZ_METHOD("_copy_full", worker_m<copy_full>, nullptr),
    VZ_METHOD("_normalize", normalize_m, nullptr),
    VZ_METHOD("_flatten", flatten_m, nullptr),
};

}  // namespace

// The result is a new object in the full state, whatever the state of self.
Ref mqe_full_copy(PyObject *self) {
  const int compact = mqe_is_compact(self);
  if (compact < 0) return Ref();
  return compact ? mqe_to_full(self) : copy_full(self);
}

Ref mqe_copy(PyObject *self) {
  const int compact = mqe_is_compact(self);
  if (compact < 0) return Ref();
  return compact ? copy_compact(self) : copy_full(self);
}

PyMethodDef *mqe_copy_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

Ref mqe_copy_quadparts(PyObject *self) { return copy_quadparts(self); }

// Passes a one-element argument array to the Python-facing function; the Ref releases the returned
// None, and a null return becomes false.
bool mqe_normalize(PyObject *self) {
  PyObject *args[] = {self};
  return static_cast<bool>(Ref(normalize_m(nullptr, args, 1, nullptr)));
}

bool mqe_flatten(PyObject *self) {
  PyObject *args[] = {self};
  return static_cast<bool>(Ref(flatten_m(nullptr, args, 1, nullptr)));
}

}  // namespace vz::matrix
