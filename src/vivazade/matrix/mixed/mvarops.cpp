// The number operators, comparisons and sum of MVar, added to the class in
// the row after MQuadExpr.  A matrix variable has no expression state of its
// own: most operators build a fresh MLinExpr from it (`_toexpr`) and hand
// the work to the MLinExpr operator; `+ - * /` never return NotImplemented.
#include <string_view>

#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/terms.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/shape.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "matrix/core/reduction.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

namespace {

// A borrowed pointer, null while MLinExpr has not been built.
PyObject *mle_cls() { return reinterpret_cast<PyObject *>(mlinexpr_type()); }

// MLinExpr._from_mvar(self): a new expression equal to the matrix variable.
Ref to_expr(PyObject *self) {
  // Each call gives a separate expression, which lets mul change the result in place without
  // touching the matrix variable.
  return mle_from_mvar(mle_cls(), self, false);
}

// Gives 1, 0 or a negative value on error. An error counts as true in a plain test, so callers
// enter the branch first and check for r < 0 inside it.
int is_mvar(PyObject *o) { return expr::is_instance(o, expr::names().MVar); }

PyObject *toexpr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_toexpr", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? to_expr(a[0]).release() : nullptr;
}

using BinaryFn = PyObject *(*)(PyObject *, PyObject *);

// One operator that is handed to MLinExpr: its Python name, the number-protocol call that does the
// work, and whether self stands on the right.
struct Delegate {
  const char *name;
  BinaryFn op;
  bool reflected;
};
// kDefs refers to these rows by position, 4 being __truediv__. Multiplication is not listed
// because mul has to tell several kinds of operand apart.
constexpr Delegate kDelegates[] = {
    {"__add__", PyNumber_Add, false},      {"__radd__", PyNumber_Add, true},
    {"__sub__", PyNumber_Subtract, false}, {"__rsub__", PyNumber_Subtract, true},
    {"__truediv__", PyNumber_TrueDivide, false},
};

// E <op> other, or other <op> E for a reflected operator.
template <int K>
PyObject *delegate_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  constexpr Delegate d = kDelegates[K];
  static const Signature sig(d.name, {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref e = to_expr(a[0]);
  if (!e) return nullptr;
  // The call goes through the full Python operator protocol, so the other operand's reflected
  // method gets its chance, and a pair that nobody handles ends in a TypeError. Order matters for
  // subtraction: 3 - x arrives as __rsub__ and is computed as 3 - E.
  return d.reflected ? d.op(a[1], e.get()) : d.op(e.get(), a[1]);
}

// Refuses arrays whose dtype is not boolean, integer or floating.
bool numeric_array(PyObject *arr) {
  Ref dt(PyObject_GetAttrString(arr, "dtype"));
  Ref kind(dt ? PyObject_GetAttrString(dt.get(), "kind") : nullptr);
  const char *k = kind ? PyUnicode_AsUTF8(kind.get()) : nullptr;
  if (!k) return false;
  // The kind must be exactly one character out of b, i, u and f: int64 (i) and float64 (f) pass,
  // complex (c) and object (O) are refused. Testing k[0] first keeps k[1] from being read past the
  // end of an empty string.
  if (k[0] && k[1] == '\0' && std::string_view("biuf").find(k[0]) != std::string_view::npos)
    return true;
  PyErr_Format(PyExc_TypeError,
               "MVar can only be multiplied element-wise by a numeric array, not one of "
               "dtype %R",
               dt.get());
  return false;
}

// The element-wise product, `self` on the left unless `Reflected`.
template <bool Reflected>
PyObject *mul(PyObject *self, PyObject *other) {
  // Restores the order in which the operands were written, since self is the right one in a
  // reflected call.
  auto ordered = [&](PyObject *mine, PyObject *theirs) {
    return Reflected ? PyNumber_Multiply(theirs, mine) : PyNumber_Multiply(mine, theirs);
  };
  int r = is_mvar(other);
  if (r) {
    if (r < 0) return nullptr;
    PyObject *left = Reflected ? other : self, *right = Reflected ? self : other;
    // Two matrix variables give a quadratic expression, so this case is taken before any
    // conversion to a linear one.
    return mqe_from_mvar_product(reinterpret_cast<PyObject *>(mquadexpr_type()), left, right,
                                 false)
        .release();
  }
  if ((r = is_ndarray(other))) {
    if (r < 0 || !numeric_array(other)) return nullptr;
    // The shape of the result decides how it is built. For example, (3, 1) times (1, 4) broadcasts
    // to (3, 4), and that shape is what mle_allows_compact is asked about.
    Ref mine = shape_of(self);
    Ref theirs = mine ? shape_of(other) : Ref();
    Ref shape = theirs ? (Reflected ? broadcast_shapes({theirs.get(), mine.get()})
                                    : broadcast_shapes({mine.get(), theirs.get()}))
                       : Ref();
    // The -1 also stands for any failure in the steps above, such as shapes that do not broadcast,
    // so one test covers them all with the exception already set.
    const int compact = shape ? mle_allows_compact(shape.get()) : -1;
    if (compact < 0) return nullptr;
    if (compact) {
      Ref e = to_expr(self);
      return e ? ordered(e.get(), other) : nullptr;
    }
    // Without the compact form, numpy multiplies the array of variables cell by cell, and the
    // resulting array is made into the expression.
    Ref vars = vararr_of(self);
    Ref prod(vars ? ordered(vars.get(), other) : nullptr);
    return prod ? mle_full(nullptr, prod.get()).release() : nullptr;
  }
  Ref e = to_expr(self);
  if (!e) return nullptr;
  if ((r = expr::is_scalar(other))) {
    // The in-place product avoids a second expression. It is allowed because e was made just above
    // and nobody else holds it; the order of the operands makes no difference for a scalar.
    return r < 0 ? nullptr : PyNumber_InPlaceMultiply(e.get(), other);
  }
  // Any other operand is left to the MLinExpr operator and the operand's own methods.
  return ordered(e.get(), other);
}

template <bool Reflected>
PyObject *mul_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Reflected ? "__rmul__" : "__mul__", {"self", "other"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? mul<Reflected>(a[0], a[1]) : nullptr;
}

// Sets the ValueError and returns null, so callers can return its result directly.
PyObject *scalar_matmul() {
  PyErr_SetString(PyExc_ValueError, "Input operand does not have enough dimensions");
  return nullptr;
}

template <bool Reflected>
PyObject *matmul_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(Reflected ? "__rmatmul__" : "__matmul__", {"self", "other"});
  auto a = sig.slots();
  // numpy and scipy.sparse have to be available before the type tests below, which ask about
  // ndarrays and sparse matrices.
  if (!sig.bind(args, nargs, kw, a) || !numpy() || !scipy_sparse()) return nullptr;
  PyObject *self = a[0], *other = a[1];
  int r = is_ndarray(other);
  if (r == 0) r = is_sparse(other);
  if (r < 0) return nullptr;
  if (r) {
    // The class methods are called with keywords alone: x is the matrix variable and A the array.
    // For x @ A this is _from_matmul_left, for A @ x it is _from_matmul_right. PyObject_Call still
    // requires a positional tuple, hence the empty one.
    Ref kwargs(Py_BuildValue("{sOsO}", "x", self, "A", other));
    Ref fn(kwargs ? PyObject_GetAttrString(mle_cls(), Reflected ? "_from_matmul_right"
                                                                : "_from_matmul_left")
                  : nullptr);
    Ref none_args(fn ? PyTuple_New(0) : nullptr);
    return none_args ? PyObject_Call(fn.get(), none_args.get(), kwargs.get()) : nullptr;
  }
  // Between two matrix variables the left one's __matmul__ takes the operation, converting itself
  // and leaving the product to MLinExpr.
  if (!Reflected && (r = is_mvar(other))) {
    if (r < 0) return nullptr;
    Ref e = to_expr(self);
    return e ? PyNumber_MatrixMultiply(e.get(), other) : nullptr;
  }
  if ((r = expr::is_scalar(other))) return r < 0 ? nullptr : scalar_matmul();
  // Tells Python to try the other operand's method, so expression classes can supply the product
  // themselves.
  Py_RETURN_NOTIMPLEMENTED;
}

PyObject *pow_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__pow__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  Ref exponent = Ref::borrow(a[1]);
  const int nd = is_ndarray(a[1]);
  if (nd < 0) return nullptr;
  // An array exponent is unpacked with item(), so np.array(2) works like 2, while an array with
  // several elements raises numpy's error.
  if (nd && !(exponent = call_method(a[1], "item", {}))) return nullptr;
  double value = 0.0;
  if (!expr::as_double(exponent.get(), &value)) {
    // an ordinary failure of float() hands the operator on
    if (!vz::clear_expected(PyExc_Exception)) return nullptr;
    Py_RETURN_NOTIMPLEMENTED;
  }
  // The comparison is made on the double, so 2 and 2.0 are both accepted; 3, 0.5 or NaN raise the
  // error.
  if (value != 2.0) return raise_velrix(0, "MVar can only be raised to a power of two");
  // Squaring is the element-wise product of the variable with itself, which takes the two-variable
  // branch of mul.
  return mul<false>(a[0], a[0]);
}

PyObject *neg_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__neg__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref minus_one(PyLong_FromLong(-1));
  // Negation is multiplication by the integer -1, so it follows the same path as -1 * x.
  return minus_one ? mul<false>(a[0], minus_one.get()) : nullptr;
}

PyObject *pos_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__pos__", {"self"});
  auto a = sig.slots();
  // Returns the matrix variable itself with a new reference, not a copy or an expression.
  return sig.bind(args, nargs, kw, a) ? Py_NewRef(a[0]) : nullptr;
}

// Both arrays are indexed by the template argument K of compare_m, so their entries must stay
// paired.
constexpr const char *kSenseNames[] = {"LESS_EQUAL", "GREATER_EQUAL", "EQUAL"};
constexpr const char *kCompareNames[] = {"__le__", "__ge__", "__eq__"};

// TempConstr(self, VRX.<sense>, rhs), the sense read at each call.
template <int K>
PyObject *compare_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  // The result is a TempConstr object, not a truth value. Python reflects comparisons, so 3 <= x
  // calls x.__ge__(3) and gives TempConstr(x, GREATER_EQUAL, 3).
  static const Signature sig(kCompareNames[K], {"self", "rhs"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref vrx = global("VRX");
  Ref sense(vrx ? PyObject_GetAttrString(vrx.get(), kSenseNames[K]) : nullptr);
  return sense ? call_global("TempConstr", {a[0], sense.get(), a[1]}).release() : nullptr;
}

// The refusal of !=, with code -1 for MVar and 0 for the expressions.
template <int Code>
PyObject *ne_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  // Without this method Python would derive != by negating the truth value of the result of
  // __eq__.
  static const Signature sig("__ne__", {"self", "rhs"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return raise_velrix(Code, "Inequality constraints not supported");
}

// Handed out through mqe_compare_defs. The comparison functions are the ones MVar uses; the
// refusal of != differs in its error code.
PyMethodDef kMqeCompare[] = {
    VZ_METHOD("__le__", compare_m<0>, nullptr),
    VZ_METHOD("__ge__", compare_m<1>, nullptr),
    VZ_METHOD("__eq__", compare_m<2>, nullptr),
    VZ_METHOD("__ne__", ne_m<0>, nullptr),
};

}  // namespace

// Returns the axes list, or an empty Ref with an exception set. Only an IndexError is replaced;
// other errors pass through as they are.
Ref reduction_axes(PyObject *axis, PyObject *ndim) {
  Ref axes = axis_to_axeslist(axis, ndim);
  if (axes || !PyErr_ExceptionMatches(PyExc_IndexError)) return axes;
  // the IndexError becomes the context of the error raised in its place
  PyObject *t, *v, *tb;
  // Fetching clears the error indicator, so the calls that build the message run without a pending
  // exception. Normalizing makes v a real exception instance, which is needed to attach a
  // traceback and to use it as a context.
  PyErr_Fetch(&t, &v, &tb);
  PyErr_NormalizeException(&t, &v, &tb);
  if (tb) PyException_SetTraceback(v, tb);
  Py_XDECREF(t);
  Py_XDECREF(tb);
  Ref index_error(v);
  Ref empty(PyUnicode_FromString(""));
  Ref text(empty ? PyObject_Format(axis, empty.get()) : nullptr);
  Ref message(text ? PyUnicode_FromFormat("Invalid axis specifications: %U", text.get()) : nullptr);
  if (!message) return Ref();
  raise_velrix(-1, message.get());
  // The new exception is fetched again to attach the old one, as Python does for a raise inside an
  // except block. PyException_SetContext takes over the reference, hence the release().
  PyErr_Fetch(&t, &v, &tb);
  PyErr_NormalizeException(&t, &v, &tb);
  if (v) PyException_SetContext(v, index_error.release());
  PyErr_Restore(t, v, tb);
  return Ref();
}

// Keeps the extent of each dimension whose entry in axes is not -1, in the original order. Shape
// (2, 3) with axes [-1, 0] gives (3,); if all entries are -1 the result is the empty tuple.
Ref reduced_shape(PyObject *shape, PyObject *axes) {
  const Py_ssize_t n = PyObject_Length(axes);
  Ref out(n >= 0 ? PyList_New(0) : nullptr);
  if (!out) return Ref();
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref entry(PySequence_GetItem(axes, i));
    const long v = entry ? PyLong_AsLong(entry.get()) : -1;
    // -1 is both a legal entry and the error value of PyLong_AsLong, so the pending exception has
    // to be checked before the entry is treated as a summed dimension.
    if (v == -1 && PyErr_Occurred()) return Ref();
    if (v == -1) continue;
    Ref ext(PySequence_GetItem(shape, i));
    if (!ext || PyList_Append(out.get(), ext.get()) < 0) return Ref();
  }
  return Ref(PyList_AsTuple(out.get()));
}

namespace {

// Starts from zero expressions in the reduced shape and appends each variable to the cell it falls
// into. For a 2 by 2 variable and axis=0 the result has shape (2,), and its first cell becomes
// x[0,0] + x[1,0].
PyObject *sum_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("sum", {"self", "axis"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  Ref vars = vararr_of(a[0]);
  Ref ndim(vars ? PyObject_GetAttrString(vars.get(), "ndim") : nullptr);
  // An omitted axis leaves a[1] null and is treated as None. Each step of this chain runs only if
  // the one before succeeded, so the single test of learr covers them all.
  Ref axes = ndim ? reduction_axes(a[1] ? a[1] : Py_None, ndim.get()) : Ref();
  Ref shape = axes ? shape_of(vars.get()) : Ref();
  Ref kept = shape ? reduced_shape(shape.get(), axes.get()) : Ref();
  Ref out = kept ? mle_zeros_full(nullptr, kept.get()) : Ref();
  Ref learr(out ? PyObject_GetAttrString(out.get(), "_learr") : nullptr);
  if (!learr) return nullptr;
  const bool ok = reduce_pass(vars.get(), learr.get(), axes.get(), [](PyObject *xs, PyObject *ys) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(xs); ++i) {
      PyObject *y = PyList_GET_ITEM(ys, i);
      // The cell must be checked before lin_append changes it in place. If the check has already
      // set an error, that one is kept instead of the TypeError.
      if (!expr::is_linexpr(y) || !expr::linexpr_check(y)) {
        if (!PyErr_Occurred())
          PyErr_Format(PyExc_TypeError, "MLinExpr element is not a LinExpr but %.200s",
                       Py_TYPE(y)->tp_name);
        return false;
      }
      if (!expr::lin_append(y, 1.0, PyList_GET_ITEM(xs, i))) return false;
    }
    return true;
  });
  // After a failure the partly filled expression is dropped and does not reach the caller.
  return ok ? out.release() : nullptr;
}

const char kSumDoc[] =
    "\n    ROUTINE:\n      sum(axis=None)\n\n"
    "    PURPOSE:\n      Sum the elements of the MVar.\n\n"
    "    ARGUMENTS:\n      axis (int, optional):\n"
    "        Sum along the specified axis.  If set to None, summation takes\n"
    "        place along all axes of this MVar.\n\n"
    "    RETURN VALUE:\n      An MLinExpr representing the sum.\n\n"
    "    EXAMPLE:\n      x = model.addMVar((2, 2))\n"
    "      sum_row = x.sum(axis=0)  # Sum along the rows of X\n"
    "      sum_col = x.sum(axis=1)  # Sum along the columns of X\n"
    "      sum_all = x.sum()  # Sum all variables in this MVar\n    ";

PyMethodDef kDefs[] = {
    VZ_METHOD("_toexpr", toexpr_m, nullptr),
    VZ_METHOD("__add__", delegate_m<0>, nullptr),
    VZ_METHOD("__radd__", delegate_m<1>, nullptr),
    VZ_METHOD("__sub__", delegate_m<2>, nullptr),
    VZ_METHOD("__rsub__", delegate_m<3>, nullptr),
    VZ_METHOD("__mul__", mul_m<false>, nullptr),
    VZ_METHOD("__rmul__", mul_m<true>, nullptr),
    VZ_METHOD("__matmul__", matmul_m<false>, nullptr),
    VZ_METHOD("__rmatmul__", matmul_m<true>, nullptr),
    VZ_METHOD("__truediv__", delegate_m<4>, nullptr),
    VZ_METHOD("__pow__", pow_m, nullptr),
    VZ_METHOD("__neg__", neg_m, nullptr),
    VZ_METHOD("__pos__", pos_m, nullptr),
    VZ_METHOD("__le__", compare_m<0>, nullptr),
    VZ_METHOD("__ge__", compare_m<1>, nullptr),
    VZ_METHOD("__eq__", compare_m<2>, nullptr),
    VZ_METHOD("__ne__", ne_m<-1>, nullptr),
    VZ_METHOD("sum", sum_m, kSumDoc),
};

}  // namespace

// Gives access to the static table and its length; the entries stay valid for the life of the
// program.
PyMethodDef *mqe_compare_defs(Py_ssize_t *n) {
  *n = sizeof(kMqeCompare) / sizeof(kMqeCompare[0]);
  return kMqeCompare;
}

}  // namespace vz::matrix

namespace vz::body {

// MVar must already be built, since the methods are added to the existing class. They go in one at
// a time, and the first failure stops the loop with the earlier ones already added.
bool define_mvarops() {
  using namespace vz::matrix;
  PyObject *cls = reinterpret_cast<PyObject *>(mvar_type());
  if (!cls) return false;
  for (PyMethodDef &def : kDefs) {
    if (!add_methods(cls, {&def})) return false;
  }
  return true;
}

}  // namespace vz::body
