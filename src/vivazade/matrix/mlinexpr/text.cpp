// The printed form of MLinExpr: a header with the shape and the state marker
// (no blank for the full state; one, two or three for a compact expression
// without, with one, with more matmul parts), then numpy's rendering of the
// element array with each LinExpr drawn by its own text and numpy's dtype
// note cut off.  A compact expression is drawn from a full copy.
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "toolkit/args.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

// The element formatter: one blank, then the element's text.
PyObject *element_text(PyObject *, PyObject *e) {
  Ref text(PyObject_Str(e));
  return text ? PyUnicode_FromFormat(" %U", text.get()) : nullptr;
}

PyMethodDef kFormatter = {"_mle_element_text", element_text, METH_O, nullptr};

// repr(arr) under numpy's printoptions with the element formatter, the
// options restored also on an error.
Ref array_text(PyObject *arr) {
  Ref fn(PyCFunction_New(&kFormatter, nullptr));
  Ref fmt(fn ? Py_BuildValue("{sO}", "object", fn.get()) : nullptr);
  Ref ctx = fmt ? np_call("printoptions", {}, {{"formatter", fmt.get()}}) : Ref();
  Ref entered = ctx ? call_method(ctx.get(), "__enter__", {}) : Ref();
  if (!entered) return Ref();
  Ref text(PyObject_Repr(arr));
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  Ref done = call_method(ctx.get(), "__exit__", {Py_None, Py_None, Py_None});
  if (!done) {
    Py_XDECREF(t), Py_XDECREF(v), Py_XDECREF(tb);
    return Ref();
  }
  PyErr_Restore(t, v, tb);
  return text;
}

PyObject *repr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  const int compact = mle_is_compact(a[0]);
  if (compact < 0) return nullptr;
  const char *marker = "";
  Ref target = Ref::borrow(a[0]);
  if (compact) {
    Ref parts = attr_of(a[0], "_matmulparts");
    const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
    if (n < 0) return nullptr;
    marker = n == 0 ? " " : n == 1 ? "  " : "   ";
    if (!(target = mle_to_full(a[0]))) return nullptr;
  }
  Ref learr = attr_of(target.get(), "_learr");
  Ref shape = learr ? attr_of(learr.get(), "shape") : Ref();
  Ref text = shape ? array_text(learr.get()) : Ref();
  if (!text) return nullptr;
  // Cut at the comma before numpy's dtype note, keeping the parenthesis.
  const Py_ssize_t len = PyUnicode_GetLength(text.get());
  const Py_ssize_t comma = PyUnicode_FindChar(text.get(), ',', 0, len, -1);
  if (comma == -2) return nullptr;
  Ref head(PyUnicode_Substring(text.get(), 0, comma < 0 ? len - 1 : comma));
  return head ? PyUnicode_FromFormat("<MLinExpr %S%s>\n%U)", shape.get(), marker, head.get())
              : nullptr;
}

PyMethodDef kDefs[] = {VZ_METHOD("__repr__", repr_m, nullptr)};

}  // namespace

PyMethodDef *mle_text_defs(Py_ssize_t *n) {
  *n = 1;
  return kDefs;
}

}  // namespace vz::matrix
