// The module functions vstack, hstack and concatenate over matrix objects,
// with the dispatch _apply_array_manipulation_routine and the expression
// copies _copy_learr and _copy_learr_qearr.  Handle results hold the very
// element handles; expression results hold new expressions only, one per
// cell.
#include "matrix/core/arrays.hpp"
#include "matrix/mconstr/mconstr.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

// The class object of a type built at start-up.
PyObject *type_obj(PyTypeObject *t) { return reinterpret_cast<PyObject *>(t); }

// 1 when every element of `tup` is an instance of one of `classes` (a walk
// from the first element, stopping at the first that is not), 0 when one is
// not, -1 on error.
int all_of(PyObject *tup, std::initializer_list<PyObject *> classes) {
  Ref it(PyObject_GetIter(tup));
  if (!it) return -1;
  while (Ref e{PyIter_Next(it.get())}) {
    int any = 0;
    for (PyObject *cls : classes) {
      any = PyObject_IsInstance(e.get(), cls);
      if (any != 0) break;
    }
    if (any <= 0) return any;
  }
  return PyErr_Occurred() ? -1 : 1;
}

// [f(e) for e in tup] (new list).
template <class F>
Ref map_list(PyObject *tup, F f) {
  Ref out(PyList_New(0));
  Ref it = out ? Ref(PyObject_GetIter(tup)) : Ref();
  if (!it) return Ref();
  while (Ref e{PyIter_Next(it.get())}) {
    Ref v = f(e.get());
    if (!v || PyList_Append(out.get(), v.get()) < 0) return Ref();
  }
  return PyErr_Occurred() ? Ref() : out;
}

bool check_assert(int ok) {
  if (ok < 0) return false;
  if (ok) return true;
  const int on = asserts_on();
  if (on < 0) return false;
  if (on) PyErr_SetNone(PyExc_AssertionError);
  return on == 0;
}

Ref copy_learr(PyObject *obj) {
  const int nd = is_ndarray(obj);
  if (nd < 0) return Ref();
  PyObject *mle = type_obj(mlinexpr_type());
  Ref full;
  if (nd) {
    Ref shape = attr_of(obj, "shape");
    Ref zeros = shape ? mle_zeros_full(mle, shape.get()) : Ref();
    full = zeros ? Ref(PyNumber_InPlaceAdd(zeros.get(), obj)) : Ref();
  } else {
    const int is_mvar = PyObject_IsInstance(obj, type_obj(mvar_type()));
    if (is_mvar < 0) return Ref();
    if (is_mvar) {
      full = mle_from_mvar(mle, obj, true);
    } else {
      if (!check_assert(PyObject_IsInstance(obj, mle))) return Ref();
      full = mle_full_copy(obj);
    }
  }
  return full ? attr_of(full.get(), "_learr") : Ref();
}

Ref copy_learr_qearr(PyObject *obj) {
  PyObject *mqe = type_obj(mquadexpr_type());
  const int quad = PyObject_IsInstance(obj, mqe);
  if (quad < 0) return Ref();
  Ref qearr, learr;
  if (!quad) {
    // A linear element: empty quadratic cells beside a copy of its linear
    // terms (the value MQuadExpr._zeros_full(shape) += obj has).
    Ref shape = attr_of(obj, "shape");
    Ref zeros = shape ? mqe_zeros_full(mqe, shape.get()) : Ref();
    qearr = zeros ? attr_of(zeros.get(), "_qearr") : Ref();
    learr = qearr ? copy_learr(obj) : Ref();
  } else {
    Ref full = mqe_full_copy(obj);
    Ref ndle = full ? ndle_of(full.get()) : Ref();
    const int lcompact = ndle ? mle_is_compact(ndle.get()) : -1;
    if (lcompact < 0) return Ref();
    if (lcompact) ndle = mle_to_full(ndle.get());
    qearr = ndle ? attr_of(full.get(), "_qearr") : Ref();
    learr = qearr ? attr_of(ndle.get(), "_learr") : Ref();
  }
  if (!learr) return Ref();
  Ref qs = attr_of(qearr.get(), "shape"), ls = qs ? attr_of(learr.get(), "shape") : Ref();
  if (!ls || !check_assert(PyObject_RichCompareBool(qs.get(), ls.get(), Py_EQ))) return Ref();
  return Ref(PyTuple_Pack(2, qearr.get(), learr.get()));
}

Ref join(PyObject *numpyfunc, PyObject *arrays) { return Ref(PyObject_CallOneArg(numpyfunc, arrays)); }

Ref apply(PyObject *numpyfunc, PyObject *tup) {
  Ref nd = np_attr("ndarray");
  if (!nd) return Ref();
  struct Handle {
    PyTypeObject *cls;
    const char *field;
  };
  const Handle kHandles[] = {{mvar_type(), "_vararr"},
                             {mc::built(mc::kMConstr), "_constrarr"},
                             {mc::built(mc::kMQConstr), "_qconstrarr"},
                             {mc::built(mc::kMGenConstr), "_constrarr"}};
  for (const Handle &h : kHandles) {
    Ref cls = Ref::borrow(type_obj(h.cls));
    const int all = all_of(tup, {cls.get()});
    if (all < 0) return Ref();
    if (all) {
      Ref arrays = map_list(tup, [&](PyObject *e) { return attr_of(e, h.field); });
      Ref joined = arrays ? join(numpyfunc, arrays.get()) : Ref();
      if (!joined) return Ref();
      // The joined array is numpy's new one: the MVar takes it as its own.
      if (&h == &kHandles[0]) return Ref(construct(joined.get(), true));
      return Ref(PyObject_CallOneArg(cls.get(), joined.get()));
    }
  }
  Ref mvar = Ref::borrow(type_obj(mvar_type())), mle = Ref::borrow(type_obj(mlinexpr_type())),
      mqe = Ref::borrow(type_obj(mquadexpr_type()));
  int all = all_of(tup, {nd.get(), mvar.get(), mle.get()});
  if (all < 0) return Ref();
  if (all) {
    Ref copies = map_list(tup, copy_learr);
    Ref joined = copies ? join(numpyfunc, copies.get()) : Ref();
    return joined ? Ref(PyObject_CallOneArg(mle.get(), joined.get())) : Ref();
  }
  if ((all = all_of(tup, {nd.get(), mvar.get(), mle.get(), mqe.get()})) < 0) return Ref();
  if (!all) {
    PyErr_SetString(PyExc_ValueError, "Invalid types for array manipulation routine");
    return Ref();
  }
  Ref pairs = map_list(tup, copy_learr_qearr);
  if (!pairs) return Ref();
  Ref parts[2];
  for (int k = 0; k < 2; ++k) {
    Ref arrays = map_list(pairs.get(), [k](PyObject *p) { return Ref(PySequence_GetItem(p, k)); });
    parts[k] = arrays ? join(numpyfunc, arrays.get()) : Ref();
    if (!parts[k]) return Ref();
  }
  Ref ndle(PyObject_CallOneArg(mle.get(), parts[1].get()));
  Ref kw = ndle ? Ref(Py_BuildValue("{sOsO}", "qearr", parts[0].get(), "ndle", ndle.get())) : Ref();
  Ref noargs = kw ? Ref(PyTuple_New(0)) : Ref();
  return noargs ? Ref(PyObject_Call(mqe.get(), noargs.get(), kw.get())) : Ref();
}

PyObject *apply_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_apply_array_manipulation_routine", {"numpyfunc", "tup"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return apply(a[0], a[1]).release();
}

PyObject *copy_learr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_copy_learr", {"obj"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return copy_learr(a[0]).release();
}

PyObject *copy_learr_qearr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_copy_learr_qearr", {"obj"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return copy_learr_qearr(a[0]).release();
}

// vstack / hstack: the dispatch over numpy's joining function of that name.
template <const char *Name>
PyObject *stack_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Name, {"tup"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref fn = np_attr(Name);
  return fn ? apply(fn.get(), a[0]).release() : nullptr;
}

PyObject *concatenate_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("concatenate", {"tup", "axis"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref zero;
  PyObject *axis = a[1];
  if (!axis) {
    zero.reset(PyLong_FromLong(0));
    axis = zero.get();
  }
  Ref functools(PyImport_ImportModule("functools"));
  Ref partial = functools ? attr_of(functools.get(), "partial") : Ref();
  Ref concat = partial ? np_attr("concatenate") : Ref();
  Ref pargs = concat ? Ref(PyTuple_Pack(1, concat.get())) : Ref();
  Ref pkw = pargs ? Ref(Py_BuildValue("{sO}", "axis", axis)) : Ref();
  Ref fn = pkw ? Ref(PyObject_Call(partial.get(), pargs.get(), pkw.get())) : Ref();
  return fn ? apply(fn.get(), a[0]).release() : nullptr;
}

constexpr char kVstack[] = "vstack";
constexpr char kHstack[] = "hstack";

const char vstack_doc[] =
    "ROUTINE:\n  vstack(tup)\n\n"
    "PURPOSE:\n  Stack arrays in sequence vertically (row wise).\n\n"
    "ARGUMENTS:\n  tup: A sequence of matrix-friendly API objects.\n\n"
    "RETURN VALUE:\n  The stacked object; its type depends on the types of the inputs.\n\n"
    "EXAMPLE:\n  X = model.addMVar((n, k))\n  Y = model.addMVar((m, k))\n"
    "  Z = vstack((X, Y))  # an MVar of shape (n+m, k)\n";
const char hstack_doc[] =
    "ROUTINE:\n  hstack(tup)\n\n"
    "PURPOSE:\n  Stack arrays in sequence horizontally (column wise).\n\n"
    "ARGUMENTS:\n  tup: A sequence of matrix-friendly API objects.\n\n"
    "RETURN VALUE:\n  The stacked object; its type depends on the types of the inputs.\n\n"
    "EXAMPLE:\n  X = model.addMVar((k, n))\n  Y = model.addMVar((k, m))\n"
    "  Z = hstack((X, Y))  # an MVar of shape (k, n+m)\n";
const char concatenate_doc[] =
    "ROUTINE:\n  concatenate(tup, axis=0)\n\n"
    "PURPOSE:\n  Join a sequence of arrays along an existing axis.\n\n"
    "ARGUMENTS:\n  tup: A sequence of matrix-friendly API objects.\n"
    "  axis: The axis along which the objects are joined.\n\n"
    "RETURN VALUE:\n  The joined object; its type depends on the types of the inputs.\n\n"
    "EXAMPLE:\n  X = model.addMVar((k, n))\n  Y = model.addMVar((k, m))\n"
    "  Z = concatenate((X, Y), axis=1)  # an MVar of shape (k, n+m)\n";

PyMethodDef g_defs[] = {
    VZ_METHOD("vstack", stack_m<kVstack>, vstack_doc),
    VZ_METHOD("hstack", stack_m<kHstack>, hstack_doc),
    VZ_METHOD("concatenate", concatenate_m, concatenate_doc),
    VZ_METHOD("_apply_array_manipulation_routine", apply_m, nullptr),
    VZ_METHOD("_copy_learr", copy_learr_m, nullptr),
    VZ_METHOD("_copy_learr_qearr", copy_learr_qearr_m, nullptr),
};

}  // namespace

}  // namespace vz::matrix

namespace vz::body {

bool define_mfunctions() {
  for (PyMethodDef &def : matrix::g_defs)
    if (!def_function(&def)) return false;
  return true;
}

}  // namespace vz::body
