// MQuadExpr as a whole: getValue, _getConstant, clear and
// _clear_quad_array, the comparisons, the refused !=, and the unary signs.
#include "expr/quadexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"

namespace vz::matrix {

namespace {


// x' Q y on the solution values of the one (merged) quad part, or null
// with no error set when there is none.
Ref quad_part_value(PyObject *self, bool *none) {
  *none = false;
  // A null result has two meanings, so the caller must look at `*none` before it treats null as an
  // error. A Q of None marks the missing quad part.
  Ref t = mqe_extract_xqy(self);
  Ref xQy[3];
  if (!t || !unpack(t.get(), xQy, 3)) return Ref();
  if (xQy[1].get() == Py_None) {
    *none = true;
    return Ref();
  }
  Ref xv(PyObject_GetAttrString(xQy[0].get(), "X"));
  Ref yv(xv ? PyObject_GetAttrString(xQy[2].get(), "X") : nullptr);
  // The product runs from left to right, so x @ Q collapses to a vector before y is applied.
  Ref left(yv ? PyNumber_MatrixMultiply(xv.get(), xQy[1].get()) : nullptr);
  return left ? Ref(PyNumber_MatrixMultiply(left.get(), yv.get())) : Ref();
}

// The value of every cell as a float64 array of the cells' shape.
Ref cell_values(PyObject *qearr) {
  // `i` fills the buffer in the order of the cell walk, so each value lands at its cell's position
  // in `out`. A failed cell drops the whole array.
  Ref shape = shape_of(qearr);
  Ref out;
  Buffer buf;
  if (!shape || !new_array(shape.get(), "float64", out, buf)) return Ref();
  double *v = static_cast<double *>(buf.data());
  Py_ssize_t i = 0;
  const bool ok = each_quadexpr<false>(qearr, [&](PyObject *cell) {
    Ref r(PyObject_CallMethod(cell, "getValue", nullptr));
    // A failed call is mapped to -1.0 as well, so one test catches both a raised getValue and a
    // failed conversion. A cell whose value really is -1.0 passes, because no error is set.
    const double d = r ? PyFloat_AsDouble(r.get()) : -1.0;
    if (d == -1.0 && PyErr_Occurred()) return false;
    v[i++] = d;
    return true;
  });
  return ok ? out : Ref();
}

// The linear values come first and the quadratic ones are added into them. The state is only asked
// for, not chosen anew, so reading a value does not convert the expression.
PyObject *get_value_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getValue", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  Ref ndle = ndle_of(a[0]);
  Ref ret = ndle ? call_method(ndle.get(), "getValue", {}) : Ref();
  const int compact = ret ? mqe_is_compact(a[0]) : -1;
  if (compact < 0) return nullptr;
  Ref add;
  if (compact) {
    bool none;
    add = quad_part_value(a[0], &none);
    // Without a quad part the linear values are the whole answer. On a real error `none` is false
    // and `add` null, so the code below returns null.
    if (none) return ret.release();
  } else {
    Ref qearr(PyObject_GetAttrString(a[0], "_qearr"));
    if (qearr) add = cell_values(qearr.get());
  }
  // The result of the addition is returned rather than `ret`, since an in-place add may hand back
  // a new object.
  Ref sum(add ? PyNumber_InPlaceAdd(ret.get(), add.get()) : nullptr);
  return sum.release();
}

// Constants live in the linear part in both states, so the quad part is not consulted.
PyObject *get_constant_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_getConstant", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref ndle = ndle_of(a[0]);
  return ndle ? call_method(ndle.get(), "getConstant", {}).release() : nullptr;
}

// Every cell cleared in place; an array without cells is left alone.
bool clear_cells(PyObject *qearr) {
  return each_quadexpr<true>(
      qearr, [](PyObject *cell) { return expr::quadexpr_check(cell) && expr::quadexpr_clear(cell); });
}

// The sole argument is the cell array itself, not an expression, so no linear part is touched.
PyObject *clear_quad_array_m(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kw) {
  static const Signature sig("_clear_quad_array", {"qearr"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) && numpy() && clear_cells(a[0]) ? none() : nullptr;
}

// Clears the linear part first, then the quadratic one, and keeps the state and shape as they are.
PyObject *clear_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("clear", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref ndle = ndle_of(a[0]);
  if (!ndle || !call_method(ndle.get(), "clear", {})) return nullptr;
  const int compact = mqe_is_compact(a[0]);
  if (compact < 0) return nullptr;
  if (compact) {
    // A new list is put in place of the old one, so anything else that holds the old list still
    // sees its parts. The full state works the other way: the cells are emptied in place and
    // anyone sharing them sees it.
    Ref fresh(PyList_New(0));
    return fresh && PyObject_SetAttrString(a[0], "_quadparts", fresh.get()) == 0 ? none()
                                                                                : nullptr;
  }
  Ref qearr(PyObject_GetAttrString(a[0], "_qearr"));
  return qearr && clear_cells(qearr.get()) ? none() : nullptr;
}

// Returns a copy and not self, so a later in-place change to the result does not reach the
// operand.
PyObject *pos_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__pos__", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? mqe_copy(a[0]).release() : nullptr;
}

// Goes through the ordinary product with -1.0, which flips the linear and the quadratic part
// together and leaves the operand's value alone.
PyObject *neg_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__neg__", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? mqe_scaled(a[0], -1.0) : nullptr;
}

const char kGetValueDoc[] =
    "\n        ROUTINE:\n          getValue()\n\n"
    "        PURPOSE:\n          Compute the value of this expression, using the current solution.\n\n"
    "        ARGUMENTS:\n          None.\n\n"
    "        RETURN VALUE:\n          The computed matrix expression value, as a NumPy ndarray.\n\n"
    "        EXAMPLE:\n          expr = x @ Q @ x + p @ x\n          print(expr.getValue())\n"
    "        ";

const char kClearDoc[] =
    "\n        ROUTINE:\n          clear()\n\n"
    "        PURPOSE:\n          Reset this expression to all-zero.\n\n"
    "        ARGUMENTS:\n          None.\n\n"
    "        EXAMPLE:\n          expr = 2 * model.addMVar(3)**2 + 1\n"
    "          expr.clear()  # All three entries are reset to constant 0.0\n        ";

PyMethodDef kDefs[] = {
    VZ_METHOD("getValue", get_value_m, kGetValueDoc),
    VZ_METHOD("_getConstant", get_constant_m, nullptr),
    VZ_METHOD("clear", clear_m, kClearDoc),
};

// Kept out of kDefs because its signature starts with `qearr` and has no self.
PyMethodDef kClearArray = VZ_METHOD("_clear_quad_array", clear_quad_array_m, nullptr);

PyMethodDef kSigns[] = {
    VZ_METHOD("__pos__", pos_m, nullptr),
    VZ_METHOD("__neg__", neg_m, nullptr),
};

}  // namespace

// As the tables here have no end marker, callers must rely on the count written to `*n`.
PyMethodDef *mqe_values_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

PyMethodDef *mqe_clear_array_defs(Py_ssize_t *n) {
  *n = 1;
  return &kClearArray;
}

PyMethodDef *mqe_sign_defs(Py_ssize_t *n) {
  *n = sizeof(kSigns) / sizeof(kSigns[0]);
  return kSigns;
}

}  // namespace vz::matrix
