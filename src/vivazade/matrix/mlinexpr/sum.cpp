// MLinExpr.sum(axis): one reduction pass of numpy's buffered iterator over
// the full-state cells; each result element receives the constants and the
// terms of its summands in the iterator's visiting order, unmerged.
#include <vector>

#include "expr/terms.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/core/reduction.hpp"
#include "toolkit/args.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

const char kSumDoc[] =
    "\n    ROUTINE:\n      sum(axis=None)\n\n"
    "    PURPOSE:\n      Sum the elements of this matrix linear expression.\n\n"
    "    ARGUMENTS:\n      axis (int, optional):\n"
    "        Sum along the specified axis.  If set to None, summation takes\n"
    "        place along all axes of this MLinExpr.\n\n"
    "    RETURN VALUE:\n      An MLinExpr representing the sum.\n\n"
    "    EXAMPLE:\n      expr = 2 * model.addMVar((2, 2)) - 1\n"
    "      sum_row = expr.sum(axis=0)  # Sum along the rows\n"
    "      sum_col = expr.sum(axis=1)  # Sum along the columns\n"
    "      sum_all = expr.sum()  # Sum all elements, result is 0-D\n    ";

// Adds the constant and the terms of `summand` to `sum`, in place.
bool add_terms(PyObject *sum, PyObject *summand) {
  if (!expr::is_linexpr(sum)) return not_linexpr(sum);
  if (!expr::is_linexpr(summand)) return not_linexpr(summand);
  // Both expressions are checked before the constant changes, so a rejected summand leaves the sum
  // as it was.
  if (!expr::linexpr_check(sum) || !expr::linexpr_check(summand)) return false;
  expr::lin_constant(sum) += expr::lin_constant(summand);
  // Terms are appended as they are: a variable found in two summands has two terms in the sum.
  return expr::lin_extend(sum, summand);
}

// The iterator of the reduction over [learr, outarr] with `axes` as the
// result operand's axis map.
Ref reduction(PyObject *learr, PyObject *outarr, PyObject *axes) {
  Ref ops(PyList_New(2));
  if (!ops) return Ref();
  // The list takes over the references it is given, so each array needs a new one.
  PyList_SET_ITEM(ops.get(), 0, Py_NewRef(learr));
  PyList_SET_ITEM(ops.get(), 1, Py_NewRef(outarr));
  // Objects need refs_ok, and reduce_ok allows one result cell to be visited for many summands.
  // external_loop hands out whole runs of cells rather than single ones, and zerosize_ok lets an
  // empty array through, whose sums stay zero.
  Ref flags(Py_BuildValue("[sssss]", "refs_ok", "reduce_ok", "external_loop", "buffered",
                          "zerosize_ok"));
  Ref opflags(Py_BuildValue("[[s][s]]", "readwrite", "readwrite"));
  // None keeps the natural axes for the input. For the result, entry d names the axis matching
  // input axis d, or is -1 where that axis is summed away: for shape (2, 3) summed over axis 0 it
  // is -1, 0.
  Ref opaxes(Py_BuildValue("[OO]", Py_None, axes));
  Ref dtypes(Py_BuildValue("[ss]", "object", "object"));
  if (!flags || !opflags || !opaxes || !dtypes) return Ref();
  return np_call("nditer", {ops.get()},
                 {{"flags", flags.get()},
                  {"op_flags", opflags.get()},
                  {"op_axes", opaxes.get()},
                  {"op_dtypes", dtypes.get()}});
}

// Walks the chunks of the reduction, adding each summand into its sum.
bool reduce(PyObject *it) {
  CollectorPause paused;  // the sums' terms grow; nothing forms a cycle
  // A buffered iterator with writable operands must be closed to flush its buffers, so it is used
  // as a context manager.
  Ref entered = call_method(it, "__enter__", {});
  Ref iter(entered ? PyObject_GetIter(it) : nullptr);
  bool ok = bool(iter);
  while (ok) {
    Ref chunk(PyIter_Next(iter.get()));
    if (!chunk) {
      // PyIter_Next returns null both at the end and on failure; only the pending error tells
      // which.
      ok = !PyErr_Occurred();
      break;
    }
    ObjectWalk xs, ys;
    ok = PyTuple_Check(chunk.get()) && PyTuple_GET_SIZE(chunk.get()) == 2 &&
         xs.open(PyTuple_GET_ITEM(chunk.get(), 0)) && ys.open(PyTuple_GET_ITEM(chunk.get(), 1));
    // Reading the cells first keeps the walk free of Python code.
    std::vector<PyObject *> x, y;
    for (Py_ssize_t i = 0; ok && i < xs.size(); ++i) {
      // When a run lies along a summed axis, y holds the same result element many times.
      x.push_back(xs.next());
      y.push_back(ys.next());
    }
    // The buffers hold references, so changing the LinExpr objects in place reaches the elements
    // of the result array without storing anything back.
    for (size_t i = 0; ok && i < x.size(); ++i) ok = add_terms(y[i], x[i]);
  }
  if (!entered) return false;
  PyObject *t, *v, *tb;
  // An error from the walk is saved across __exit__, which must run without one pending, and then
  // restored.
  PyErr_Fetch(&t, &v, &tb);
  Ref done = call_method(it, "__exit__", {Py_None, Py_None, Py_None});
  if (!done) {
    Py_XDECREF(t), Py_XDECREF(v), Py_XDECREF(tb);
    return false;
  }
  PyErr_Restore(t, v, tb);
  return ok;
}

// Sums into a new expression of zero elements, whose shape keeps the axes not summed over. A
// compact self is converted first and stays full afterwards.
PyObject *sum_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("sum", {"self", "axis"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *axis = a[1] ? a[1] : Py_None;
  if (!mle_convert_to_full(self)) return nullptr;
  Ref learr = attr_of(self, "_learr");
  Ref ndim = learr ? attr_of(learr.get(), "ndim") : Ref();
  Ref shape = ndim ? attr_of(learr.get(), "shape") : Ref();
  if (!shape) return nullptr;
  Ref axes = reduction_axes(axis, ndim.get());
  if (!axes) return nullptr;
  Ref kept(PyList_New(0));
  const Py_ssize_t n = kept ? PyObject_Length(axes.get()) : -1;
  if (n < 0) return nullptr;
  for (Py_ssize_t d = 0; d < n; ++d) {
    Ref ax(PySequence_GetItem(axes.get(), d));
    const long k = ax ? PyLong_AsLong(ax.get()) : -1;
    // -1 is also the mark of a summed axis, so only a pending error makes it a failure.
    if (k == -1 && PyErr_Occurred()) return nullptr;
    if (k == -1) continue;
    // For shape (2, 3), axis=1 gives the axes 0, -1 and the result shape (2,). Summing over
    // everything gives -1, -1 and the shape (), a 0-D result.
    Ref extent(PySequence_GetItem(shape.get(), d));
    if (!extent || PyList_Append(kept.get(), extent.get()) < 0) return nullptr;
  }
  Ref result_shape(PyList_AsTuple(kept.get()));
  Ref out = result_shape ? mle_zeros_full(nullptr, result_shape.get()) : Ref();
  Ref outarr = out ? attr_of(out.get(), "_learr") : Ref();
  if (!outarr || !mle_flatten(self)) return nullptr;
  Ref it = reduction(learr.get(), outarr.get(), axes.get());
  // If the walk fails, the partly filled result is dropped with its reference.
  return it && reduce(it.get()) ? out.release() : nullptr;
}

PyMethodDef kDefs[] = {VZ_METHOD("sum", sum_m, kSumDoc)};

}  // namespace

// The count is written out by hand and must grow with kDefs.
PyMethodDef *mle_sum_defs(Py_ssize_t *n) {
  *n = 1;
  return kDefs;
}

}  // namespace vz::matrix
