// MQuadExpr.sum: the linear part summed by MLinExpr.sum, the quadratic
// terms by one numpy.nditer reduction that concatenates the cells' term
// lists (nothing merged) into a new full-state expression.
#include "expr/quadexpr.hpp"
#include "expr/terms.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/core/reduction.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"

namespace vz::matrix {

namespace {

// The accumulator's three term lists extended by the summand's.
bool extend_terms(PyObject *acc, PyObject *summand) {
  // Both operands are checked before the accumulator grows, so a refused summand leaves it as it
  // was.
  if (!expr::is_quadexpr(acc)) return not_quadexpr(acc);
  if (!expr::is_quadexpr(summand)) return not_quadexpr(summand);
  if (!expr::quadexpr_check(acc) || !expr::quadexpr_check(summand)) return false;
  return expr::quad_extend(acc, summand);  // a cell may be summed into itself
}

// Everything that can refuse the axis, and the linear sum itself, comes before the quadratic pass.
// Self is converted to full state for good, because the reduction needs separate cells; its value
// stays the same.
PyObject *sum_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("sum", {"self", "axis"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  // An omitted axis leaves its slot null; from here on it is None, which sums over all axes.
  PyObject *self = a[0], *axis = a[1] ? a[1] : Py_None;
  if (!mqe_convert_to_full(self)) return nullptr;
  Ref src(PyObject_GetAttrString(self, "_qearr"));
  Ref ndim(src ? PyObject_GetAttrString(src.get(), "ndim") : nullptr);
  Ref axes = ndim ? reduction_axes(axis, ndim.get()) : Ref();
  Ref shape = axes ? shape_of(src.get()) : Ref();
  Ref kept = shape ? reduced_shape(shape.get(), axes.get()) : Ref();
  Ref ndle = kept ? ndle_of(self) : Ref();
  Ref lin = ndle ? call_method(ndle.get(), "sum", {axis}) : Ref();
  if (!lin) return nullptr;
  const int on = asserts_on();
  if (on < 0) return nullptr;
  if (on) {
    Ref lshape = shape_of(lin.get());
    const int same = lshape ? PyObject_RichCompareBool(lshape.get(), kept.get(), Py_EQ) : -1;
    // 0 means the shapes differ and the assertion fails; -1 means the comparison raised, and that
    // error is passed on.
    if (same <= 0) return same == 0 ? (fail_assert(), nullptr) : nullptr;
  }
  // The new expression starts from the summed linear part, so the pass below adds only quadratic
  // terms to its cells.
  Ref out = mqe_from_mlinexpr(reinterpret_cast<PyObject *>(mquadexpr_type()), lin.get(), true);
  Ref dst(out ? PyObject_GetAttrString(out.get(), "_qearr") : nullptr);
  if (!dst || !mqe_flatten(self)) return nullptr;
  // `xs` holds source cells and `ys` the result cells they fall into, pair by pair. For shape (2,
  // 3) and axis 0 the result has shape (3,), and its cell 0 takes the terms of (0, 0) and (1, 0).
  // Equal products stay separate terms.
  const bool ok = reduce_pass(src.get(), dst.get(), axes.get(), [](PyObject *xs, PyObject *ys) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(xs); ++i) {
      if (!extend_terms(PyList_GET_ITEM(ys, i), PyList_GET_ITEM(xs, i))) return false;
    }
    return true;
  });
  return ok ? out.release() : nullptr;
}

// This text is what Python shows as the method's help, so its line breaks and indentation are part
// of the output.
const char kSumDoc[] =
    "\n        ROUTINE:\n          sum(axis=None)\n\n"
    "        PURPOSE:\n          Sum the elements of this matrix quadratic expression.\n\n"
    "        ARGUMENTS:\n          axis (int, optional):\n"
    "            Sum along the specified axis.  If set to None, summation takes\n"
    "            place along all axes of this MQuadExpr.\n\n"
    "        RETURN VALUE:\n          An MQuadExpr representing the sum.\n\n"
    "        EXAMPLE:\n          expr = 2 * model.addMVar((2, 2))**2 - 1\n"
    "          sum_row = expr.sum(axis=0)  # Sum along the rows\n"
    "          sum_col = expr.sum(axis=1)  # Sum along the columns\n"
    "          sum_all = expr.sum()  # Sum all elements; result is 0-D\n        ";

PyMethodDef kSum = VZ_METHOD("sum", sum_m, kSumDoc);

}  // namespace

// The table is a single definition, hence the fixed count of 1.
PyMethodDef *mqe_sum_defs(Py_ssize_t *n) {
  *n = 1;
  return &kSum;
}

}  // namespace vz::matrix
