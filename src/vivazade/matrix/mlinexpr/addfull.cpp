// In-place addition into a full-state MLinExpr: a number, a numeric array
// or another full-state expression added cell by cell.  The LinExpr objects
// of self are changed, never replaced; the operand is broadcast to self's
// shape and never the other way round.
#include <vector>

#include "expr/linexpr.hpp"
#include "expr/terms.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mvar/csr_arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/ops.hpp"
#include "toolkit/args.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

// Calls `add(cell, i)` for every cell of self's `_learr` in C order, after
// the cell's type check.  `add` runs no Python code.
template <class Add>
bool each_cell(PyObject *learr, Add add) {
  ObjectWalk walk;
  if (!walk.open(learr)) return false;
  for (Py_ssize_t i = 0; i < walk.size(); ++i) {
    PyObject *e = walk.next();
    if (!expr::is_linexpr(e)) return not_linexpr(e);
    if (!add(expr::L(e), i)) return false;
  }
  return true;
}

// `other` broadcast to self's array shape (a read-only view); numpy's
// ValueError when that would broadcast self.
Ref broadcast_to_self(PyObject *learr, PyObject *other) {
  Ref shape = attr_of(learr, "shape");
  return shape ? np_call("broadcast_to", {other}, {{"shape", shape.get()}}) : Ref();
}

PyObject *iadd_scalar_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_iadd_full_scalar", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  const double val = PyFloat_AsDouble(a[1]);
  if (val == -1.0 && PyErr_Occurred()) return nullptr;
  Ref zero(PyFloat_FromDouble(0.0));
  const int is_zero = zero ? PyObject_RichCompareBool(a[1], zero.get(), Py_EQ) : -1;
  if (is_zero) return is_zero < 0 ? nullptr : Py_NewRef(a[0]);
  Ref learr = attr_of(a[0], "_learr");
  bool ok = learr && each_cell(learr.get(), [&](expr::LinExprObject *le, Py_ssize_t) {
              le->constant += val;
              return true;
            });
  return ok ? Py_NewRef(a[0]) : nullptr;
}

PyObject *iadd_ndarray_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_iadd_full_ndarray", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  Ref learr = attr_of(a[0], "_learr");
  Ref view = learr ? broadcast_to_self(learr.get(), a[1]) : Ref();
  Ref f64 = view ? np_attr("float64") : Ref();
  Ref safe(f64 ? PyUnicode_FromString("safe") : nullptr);
  Ref vals = safe ? call_method(view.get(), "astype", {f64.get()}, {{"casting", safe.get()}})
                  : Ref();
  Floats f;
  if (!vals || !f.open(vals.get())) return nullptr;
  bool ok = each_cell(learr.get(), [&](expr::LinExprObject *le, Py_ssize_t i) {
    le->constant += f.data()[i];
    return true;
  });
  return ok ? Py_NewRef(a[0]) : nullptr;
}

// The cells of `view` in C order, each a LinExpr; with `snapshot` each is a
// copy (own terms, chain shared), so later changes to self's cells do not
// reach them.
bool operand_cells(PyObject *view, bool snapshot, std::vector<Ref> &out) {
  CollectorPause pause;  // a copy per cell for a snapshot
  ObjectWalk walk;
  if (!walk.open(view)) return false;
  out.reserve(static_cast<size_t>(walk.size()));
  for (Py_ssize_t i = 0; i < walk.size(); ++i) {
    PyObject *e = walk.next();
    if (!expr::is_linexpr(e)) return not_linexpr(e);
    out.emplace_back(snapshot ? expr::linexpr_copy(e) : Py_NewRef(e));
    if (!out.back()) return false;
  }
  return true;
}

bool add_cell(expr::LinExprObject *lhs, PyObject *rhs_obj) {
  expr::LinExprObject *rhs = expr::L(rhs_obj);
  if (rhs->cont) return expr::linexpr_add(reinterpret_cast<PyObject *>(lhs), rhs_obj, nullptr) == 0;
  PyObject *lhs_obj = reinterpret_cast<PyObject *>(lhs);
  if (!expr::linexpr_check(lhs_obj) || !expr::linexpr_check(rhs_obj)) return false;
  lhs->constant += rhs->constant;
  return expr::lin_extend(lhs_obj, rhs_obj);
}

PyObject *iadd_mlinexpr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_iadd_full_mlinexpr", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  Ref learr = attr_of(a[0], "_learr");
  Ref other = learr ? attr_of(a[1], "_learr") : Ref();
  Ref view = other ? broadcast_to_self(learr.get(), other.get()) : Ref();
  // An operand that shares cells with self (e += e, e[1:] += e[:-1] on
  // views) is read from copies taken first, so every cell receives the
  // operand's value from before the addition.
  Ref shared = view ? np_call("may_share_memory", {learr.get(), other.get()}) : Ref();
  const int snapshot = shared ? PyObject_IsTrue(shared.get()) : -1;
  std::vector<Ref> cells;
  if (snapshot < 0 || !operand_cells(view.get(), snapshot, cells)) return nullptr;
  bool ok = each_cell(learr.get(), [&](expr::LinExprObject *le, Py_ssize_t i) {
    return add_cell(le, cells[static_cast<size_t>(i)].get());
  });
  return ok ? Py_NewRef(a[0]) : nullptr;
}

PyMethodDef kDefs[] = {
    VZ_METHOD("_iadd_full_scalar", iadd_scalar_m, nullptr),
    VZ_METHOD("_iadd_full_ndarray", iadd_ndarray_m, nullptr),
    VZ_METHOD("_iadd_full_mlinexpr", iadd_mlinexpr_m, nullptr),
};

}  // namespace

bool not_linexpr(PyObject *cell) {
  PyErr_Format(PyExc_TypeError, "MLinExpr element is not a LinExpr but %.200s",
               Py_TYPE(cell)->tp_name);
  return false;
}

PyMethodDef *mle_addfull_defs(Py_ssize_t *n) {
  *n = static_cast<Py_ssize_t>(sizeof kDefs / sizeof kDefs[0]);
  return kDefs;
}

Ref mle_iadd_full_scalar(PyObject *self, PyObject *other) {
  return call_member(iadd_scalar_m, self, other);
}
Ref mle_iadd_full_ndarray(PyObject *self, PyObject *other) {
  return call_member(iadd_ndarray_m, self, other);
}
Ref mle_iadd_full_mlinexpr(PyObject *self, PyObject *other) {
  return call_member(iadd_mlinexpr_m, self, other);
}

}  // namespace vz::matrix
