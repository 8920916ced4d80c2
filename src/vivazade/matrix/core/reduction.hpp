// The axis reductions of the matrix classes (sum of MVar, MLinExpr and
// MQuadExpr): the axes list with its error text, the kept extents, and one
// numpy.nditer reduction pass handing out its chunks as lists.
#pragma once

#include "matrix/core/arrays.hpp"
#include "toolkit/ref.hpp"

namespace vz::matrix {

// The axes list of a reduction over `ndim` dimensions; an IndexError
// becomes VelrixError(-1, "Invalid axis specifications: " + format(axis)),
// raised while the IndexError is being handled (its __context__).
Ref reduction_axes(PyObject *axis, PyObject *ndim);
// The kept extents of `shape` (entries of `axes` other than -1), in order.
Ref reduced_shape(PyObject *shape, PyObject *axes);

// One numpy.nditer reduction pass over `src` into `dst` (both object
// arrays) with the given output axes, `step(x_chunk, y_chunk)` called with
// the two chunks of each step as lists.  The iterator is closed on every
// path.
template <class Step>
bool reduce_pass(PyObject *src, PyObject *dst, PyObject *axes, Step step) {
  Ref ops(PyList_New(0)), op_axes(PyList_New(0));
  if (!ops || !op_axes || PyList_Append(ops.get(), src) < 0 ||
      PyList_Append(ops.get(), dst) < 0 || PyList_Append(op_axes.get(), Py_None) < 0 ||
      PyList_Append(op_axes.get(), axes) < 0)
    return false;
  Ref flags(Py_BuildValue("[sssss]", "refs_ok", "reduce_ok", "external_loop", "buffered",
                          "zerosize_ok"));
  Ref op_flags(Py_BuildValue("[[s][s]]", "readwrite", "readwrite"));
  Ref dtypes(Py_BuildValue("[ss]", "object", "object"));
  Ref it = dtypes ? np_call("nditer", {ops.get()},
                            {{"flags", flags.get()},
                             {"op_flags", op_flags.get()},
                             {"op_axes", op_axes.get()},
                             {"op_dtypes", dtypes.get()}})
                  : Ref();
  Ref entered = it ? call_method(it.get(), "__enter__", {}) : Ref();
  if (!entered) return false;
  bool ok = true;
  Ref iter(PyObject_GetIter(it.get()));
  ok = bool(iter);
  while (ok) {
    Ref chunks(PyIter_Next(iter.get()));
    if (!chunks) {
      ok = !PyErr_Occurred();
      break;
    }
    Ref pair[2];
    ok = unpack(chunks.get(), pair, 2);
    Ref xs = ok ? call_method(pair[0].get(), "tolist", {}) : Ref();
    Ref ys = xs ? call_method(pair[1].get(), "tolist", {}) : Ref();
    ok = ys && PyList_Check(xs.get()) && PyList_Check(ys.get()) &&
         PyList_GET_SIZE(xs.get()) == PyList_GET_SIZE(ys.get()) && step(xs.get(), ys.get());
    if (!ok && !PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "unexpected iterator chunks");
  }
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Ref exited = call_method(it.get(), "__exit__", {Py_None, Py_None, Py_None});
  if (type) {
    PyErr_Restore(type, value, tb);
    return false;
  }
  return bool(exited);
}

}  // namespace vz::matrix
