// + and - of MLinExpr with their reflected and in-place forms, the two
// full-state adders that make a new expression, and the operand kinds and
// path choice every MLinExpr operator shares.
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/ops.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

PyObject *cls_obj() { return reinterpret_cast<PyObject *>(mlinexpr_type()); }

int is_sparse(PyObject *o) {
  PyObject *sp = scipy_sparse();
  Ref test(sp ? PyObject_GetAttrString(sp, "issparse") : nullptr);
  Ref r(test ? PyObject_CallOneArg(test.get(), o) : nullptr);
  return r ? PyObject_IsTrue(r.get()) : -1;
}

// The dense array of a sparse matrix.
Ref dense(PyObject *o) { return call_method(o, "toarray", {}); }

// Wraps the result of an object-array sum: numpy hands back the bare element
// when both operands are 0-d.
Ref wrap_sum(Ref result) {
  if (!result || !expr::is_linexpr(result.get())) return result;
  Ref object(PyUnicode_FromString("O"));
  Ref empty(PyTuple_New(0));
  Ref arr = empty && object ? np_call("empty", {empty.get()}, {{"dtype", object.get()}}) : Ref();
  if (!arr || PyObject_SetItem(arr.get(), empty.get(), result.get()) < 0) return Ref();
  return arr;
}

// The full sum of self's `_learr` and `other` (an object or numeric array),
// as a new full-state expression.
Ref add_full(PyObject *self, PyObject *other) {
  CollectorPause pause;  // numpy makes one new LinExpr per element
  if (!numpy()) return Ref();
  Ref learr = attr_of(self, "_learr");
  Ref sum = wrap_sum(Ref(learr ? PyNumber_Add(learr.get(), other) : nullptr));
  return sum ? mle_full(nullptr, sum.get()) : Ref();
}

Ref full_learr(PyObject *mle) {
  const int compact = mle_is_compact(mle);
  if (compact < 0) return Ref();
  Ref full = compact ? mle_to_full(mle) : Ref::borrow(mle);
  return full ? attr_of(full.get(), "_learr") : Ref();
}

// An MQuadExpr made from self, then other added to it in place.
Ref add_quad(PyObject *self, PyObject *other) {
  PyObject *mq = expr::lookup(expr::names().MQuadExpr);
  if (!mq) return Ref::borrow(Py_NotImplemented);
  Ref q(mle_to_quad(mq, self));
  return q ? Ref(PyNumber_InPlaceAdd(q.get(), other)) : Ref();
}

// A copy of self with `other` added to it in place.
Ref copy_plus(PyObject *self, PyObject *other) {
  Ref c = call_method(self, "copy", {});
  return c ? Ref(PyNumber_InPlaceAdd(c.get(), other)) : Ref();
}

Ref add_compact(PyObject *self, PyObject *other, Kind kind) {
  switch (kind) {
    case Kind::mle:
      return mle_add_compact_mlinexpr(self, other);
    case Kind::mvar: {
      Ref e = mle_from_mvar(cls_obj(), other, false);
      return e ? mle_add_compact_mlinexpr(self, e.get()) : Ref();
    }
    case Kind::ndarray:
    case Kind::sparse: {
      Ref arr = kind == Kind::sparse ? dense(other) : Ref::borrow(other);
      Ref e = arr ? mle_compact_affine(cls_obj(), Py_None, Py_None, Py_None, arr.get()) : Ref();
      return e ? mle_add_compact_mlinexpr(self, e.get()) : Ref();
    }
    case Kind::var:
    case Kind::linexpr:
      return copy_plus(self, other);
    case Kind::quadexpr:
      return add_quad(self, other);
    case Kind::scalar: {
      Ref f(PyFloat_CheckExact(other) ? Py_NewRef(other) : PyNumber_Float(other));
      return f ? copy_plus(self, f.get()) : Ref();
    }
    default:
      return Ref::borrow(Py_NotImplemented);
  }
}

Ref add_fullpath(PyObject *self, PyObject *other, Kind kind) {
  switch (kind) {
    case Kind::mle:
    case Kind::mvar: {
      Ref e = kind == Kind::mle ? Ref::borrow(other)
                                : mle_from_mvar(cls_obj(), other, true);
      Ref learr = e ? full_learr(e.get()) : Ref();
      return learr ? add_full(self, learr.get()) : Ref();
    }
    case Kind::ndarray:
      return add_full(self, other);
    case Kind::sparse: {
      Ref arr = dense(other);
      return arr ? add_full(self, arr.get()) : Ref();
    }
    case Kind::quadexpr:
      return add_quad(self, other);
    case Kind::scalar:
    case Kind::var:
    case Kind::linexpr:
      return copy_plus(self, other);
    default:
      return Ref::borrow(Py_NotImplemented);
  }
}

// Decides the path (converting self on the full one) and the operand kind.
bool prepare(PyObject *self, PyObject *other, int *compact, Kind *kind) {
  if (!numpy() || !scipy_sparse()) return false;
  *compact = compact_path(self);
  if (*compact < 0) return false;
  if (!*compact && !mle_convert_to_full(self)) return false;
  return operand_kind(other, kind);
}

Ref iadd_compact(PyObject *self, PyObject *other, Kind kind) {
  switch (kind) {
    case Kind::var:
      return mle_iadd_compact_var(self, other);
    case Kind::linexpr:
      return mle_iadd_compact_linexpr(self, other);
    case Kind::mvar:
    case Kind::mle: {
      Ref e = kind == Kind::mle ? Ref::borrow(other) : mle_from_mvar(cls_obj(), other, false);
      return e ? mle_iadd_compact_mlinexpr(self, e.get()) : Ref();
    }
    case Kind::ndarray:
    case Kind::sparse:
    case Kind::scalar: {
      Ref add = kind == Kind::sparse ? dense(other) : Ref::borrow(other);
      Ref cnst = add ? attr_of(self, "_const") : Ref();
      Ref done(cnst ? PyNumber_InPlaceAdd(cnst.get(), add.get()) : nullptr);
      return done ? Ref::borrow(self) : Ref();
    }
    default:
      return Ref::borrow(Py_NotImplemented);
  }
}

Ref iadd_fullpath(PyObject *self, PyObject *other, Kind kind) {
  Ref e;
  switch (kind) {
    case Kind::mle: {
      const int compact = mle_is_compact(other);
      if (compact < 0) return Ref();
      e = compact ? mle_to_full(other) : Ref::borrow(other);
      break;
    }
    case Kind::mvar:
      e = mle_from_mvar(cls_obj(), other, true);
      break;
    case Kind::linexpr:
      e = mle_from_linexpr(cls_obj(), other);
      break;
    case Kind::var:
      e = mle_from_var(cls_obj(), other);
      break;
    case Kind::ndarray:
      return mle_iadd_full_ndarray(self, other);
    case Kind::sparse: {
      Ref arr = dense(other);
      return arr ? mle_iadd_full_ndarray(self, arr.get()) : Ref();
    }
    case Kind::scalar:
      return mle_iadd_full_scalar(self, other);
    default:
      return Ref::borrow(Py_NotImplemented);
  }
  return e ? mle_iadd_full_mlinexpr(self, e.get()) : Ref();
}

// __add__ and __iadd__: the path, then the operand kind.
template <bool InPlace>
PyObject *add_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(InPlace ? "__iadd__" : "__add__", {"self", "other"});
  auto a = sig.slots();
  int compact;
  Kind kind;
  if (!sig.bind(args, nargs, kw, a) || !prepare(a[0], a[1], &compact, &kind)) return nullptr;
  auto *path = compact ? (InPlace ? iadd_compact : add_compact)
                       : (InPlace ? iadd_fullpath : add_fullpath);
  return path(a[0], a[1], kind).release();
}

PyObject *radd_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__radd__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return PyNumber_Add(a[0], a[1]);
}

// 0 __sub__, 1 __rsub__, 2 __isub__.
template <int Which>
PyObject *sub_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Which == 0 ? "__sub__" : Which == 1 ? "__rsub__" : "__isub__",
                             {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref neg = negated(Which == 1 ? a[0] : a[1]);
  if (!neg) return nullptr;
  if (Which == 0) return PyNumber_Add(a[0], neg.get());
  if (Which == 1) return PyNumber_Add(neg.get(), a[1]);
  return PyNumber_InPlaceAdd(a[0], neg.get());
}

template <bool Array>
PyObject *add_full_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Array ? "_add_full_ndarray" : "_add_full_mlinexpr",
                             {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (Array) return add_full(a[0], a[1]).release();
  Ref learr = attr_of(a[1], "_learr");
  return learr ? add_full(a[0], learr.get()).release() : nullptr;
}

PyMethodDef kDefs[] = {
    VZ_METHOD("__add__", add_m<false>, nullptr),
    VZ_METHOD("__radd__", radd_m, nullptr),
    VZ_METHOD("__iadd__", add_m<true>, nullptr),
    VZ_METHOD("__sub__", sub_m<0>, nullptr),
    VZ_METHOD("__rsub__", sub_m<1>, nullptr),
    VZ_METHOD("__isub__", sub_m<2>, nullptr),
    VZ_METHOD("_add_full_mlinexpr", add_full_m<false>, nullptr),
    VZ_METHOD("_add_full_ndarray", add_full_m<true>, nullptr),
};

}  // namespace

bool operand_kind(PyObject *o, Kind *out) {
  struct Test {
    Kind kind;
    int (*test)(PyObject *);
  };
  static const Test tests[] = {
      {Kind::mle, [](PyObject *x) { return PyObject_IsInstance(x, cls_obj()); }},
      {Kind::mquad, [](PyObject *x) { return expr::is_instance(x, expr::names().MQuadExpr); }},
      {Kind::mvar,
       [](PyObject *x) { return PyObject_IsInstance(x, reinterpret_cast<PyObject *>(mvar_type())); }},
      {Kind::var, [](PyObject *x) { return expr::is_var(x); }},
      {Kind::linexpr, [](PyObject *x) { return int(expr::is_linexpr(x)); }},
      {Kind::quadexpr, [](PyObject *x) { return int(expr::is_quadexpr(x)); }},
      {Kind::ndarray, is_ndarray},
      {Kind::sparse, is_sparse},
      {Kind::scalar, expr::is_scalar},
  };
  for (const Test &t : tests) {
    const int r = t.test(o);
    if (r < 0) return false;
    if (r) {
      *out = t.kind;
      return true;
    }
  }
  *out = Kind::other;
  return true;
}

int compact_path(PyObject *self) {
  const int compact = mle_is_compact(self);
  return compact > 0 ? mle_keeps_compact(cls_obj()) : compact;
}

PyMethodDef *mle_add_defs(Py_ssize_t *n) {
  *n = static_cast<Py_ssize_t>(sizeof kDefs / sizeof kDefs[0]);
  return kDefs;
}

Ref mle_add_full_mlinexpr(PyObject *self, PyObject *other) {
  return call_member(add_full_m<false>, self, other);
}

}  // namespace vz::matrix
