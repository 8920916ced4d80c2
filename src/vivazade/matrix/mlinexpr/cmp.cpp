// Unary + and - of MLinExpr, negated operands for the subtractions, and the
// comparisons that make a TempConstr (e <= b, e >= b, e == b; e != b is
// refused).
#include "expr/linexpr.hpp"
#include "expr/tempconstr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/ops.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

// Multiplies a fresh expression (one nothing else holds) by -1 in place:
// the constants and the data of its one merged part, or every cell.
bool negate_fresh(PyObject *e) {
  // The two states need different work: a full expression is scaled cell by cell, a compact one
  // through its constant and matrix data.
  const int compact = mle_is_compact(e);
  if (compact < 0) return false;
  Ref minus(PyFloat_FromDouble(-1.0));
  if (!minus) return false;
  if (!compact) {
    Ref learr = attr_of(e, "_learr");
    ObjectWalk walk;
    if (!learr || !walk.open(learr.get())) return false;
    for (Py_ssize_t i = 0; i < walk.size(); ++i) {
      PyObject *le = walk.next();
      if (!expr::is_linexpr(le)) return not_linexpr(le);
      // A failure midway leaves the earlier cells already negated. That is harmless only because
      // `e` is fresh and negated() drops it on failure.
      if (expr::linexpr_mul(le, minus.get()) < 0) return false;
    }
    return true;
  }
  Ref cnst = attr_of(e, "_const");
  Ref done(cnst ? PyNumber_InPlaceMultiply(cnst.get(), minus.get()) : nullptr);
  // Merging first leaves at most one part, so scaling the first entry of the list covers every
  // term.
  if (!done || !mle_concat_parts(e)) return false;
  Ref parts = attr_of(e, "_matmulparts");
  const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
  // An empty list is a pure constant, finished by the multiplication above; a negative length is
  // an error.
  if (n <= 0) return n == 0;
  Ref part(PySequence_GetItem(parts.get(), 0));
  Ref A(part ? PySequence_GetItem(part.get(), 0) : nullptr);
  // Only the stored values change sign; the index arrays stay as they are. The data must not be
  // shared with the source expression, or that would be negated too.
  Ref data = A ? attr_of(A.get(), "data") : Ref();
  Ref scaled(data ? PyNumber_InPlaceMultiply(data.get(), minus.get()) : nullptr);
  return bool(scaled);
}

PyObject *pos_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__pos__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // A copy rather than self, so that in-place changes to the result leave the operand alone.
  return call_method(a[0], "copy", {}).release();
}

PyObject *neg_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__neg__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return negated(a[0]).release();
}

// The two arrays run in parallel and cmp_m's K indexes both: K = 0 pairs `__le__` with LESS_EQUAL.
// A change of order must be made in both, and in the instances named in kDefs.
constexpr const char *kCmpNames[] = {"__le__", "__ge__", "__eq__"};
constexpr const char *kSenses[] = {"LESS_EQUAL", "GREATER_EQUAL", "EQUAL"};

template <int K>
PyObject *cmp_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(kCmpNames[K], {"self", "rhs"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref vrx = global("VRX");
  Ref sense = vrx ? attr_of(vrx.get(), kSenses[K]) : Ref();
  // The result is a constraint object, not a truth value; self stays on the left-hand side and
  // `rhs` on the right.
  return sense ? expr::make_tempconstr(a[0], sense.get(), a[1]) : nullptr;
}

PyObject *ne_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__ne__", {"self", "rhs"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return raise_velrix(0, "Inequality constraints not supported");
}

PyMethodDef kDefs[] = {
    VZ_METHOD("__pos__", pos_m, nullptr),  VZ_METHOD("__neg__", neg_m, nullptr),
    VZ_METHOD("__le__", cmp_m<0>, nullptr), VZ_METHOD("__ge__", cmp_m<1>, nullptr),
    VZ_METHOD("__eq__", cmp_m<2>, nullptr), VZ_METHOD("__ne__", ne_m, nullptr),
};

}  // namespace

// MLinExpr and MVar operands become a new expression that is then negated in place, so `obj` keeps
// its value. Anything else, such as a number or an array, is multiplied by -1.0 through Python: 3
// gives -3.0.
Ref negated(PyObject *obj) {
  CollectorPause pause;  // the copy makes new LinExpr objects
  PyObject *mle = reinterpret_cast<PyObject *>(mlinexpr_type());
  int r = PyObject_IsInstance(obj, mle);
  if (r < 0) return Ref();
  Ref e;
  if (r) {
    e = call_method(obj, "copy", {});
  } else {
    r = PyObject_IsInstance(obj, reinterpret_cast<PyObject *>(mvar_type()));
    if (r < 0) return Ref();
    if (!r) {
      Ref minus(PyFloat_FromDouble(-1.0));
      return minus ? Ref(PyNumber_Multiply(minus.get(), obj)) : Ref();
    }
    e = mle_from_mvar(mle, obj, false);
  }
  // When the negation fails, the half-changed copy is dropped and the error stays set.
  return e && negate_fresh(e.get()) ? e : Ref();
}

PyMethodDef *mle_cmp_defs(Py_ssize_t *n) {
  *n = static_cast<Py_ssize_t>(sizeof kDefs / sizeof kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
