// Model.getCol, getRow, getSOS and getQCRow: one element's terms read back in
// two passes (counts, then arrays), every position turned into the handle the
// registry holds there.
#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "expr/linexpr.hpp"
#include "expr/quadexpr.hpp"
#include "expr/terms.hpp"
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "model/life/slots.hpp"
#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model::construct {

namespace {

// Each getter turns its argument into a position, passes through setup and live, and then calls
// the library twice: once with null arrays for the counts and once to fill buffers of that size.
// handle_at then maps each index from the library to a Python handle, and the results are packed
// as a Column, a LinExpr, a tuple or a QuadExpr. The registry lists must therefore line up with
// the library's numbering when the indices are looked up. On failure the Ref and Buf holders
// release what was built so far.
const char getcol_doc[] =
    "ROUTINE:\n  getCol(var)\n\nPURPOSE:\n  Obtain all terms associated with a Var.\n\n"
    "ARGUMENTS:\n  var (Var): The variable of interest\n\n"
    "RETURN VALUE:\n  A Column object containing a list of terms associated with the Var.\n\n"
    "EXAMPLE:\n  column = model.getCol(model.getVars()[0])\n";
const char getrow_doc[] =
    "ROUTINE:\n  getRow(constr)\n\nPURPOSE:\n  Obtain all terms associated with a constraint.\n\n"
    "ARGUMENTS:\n  constr (Constr): The constraint of interest\n\n"
    "RETURN VALUE:\n  A LinExpr object containing the left-hand side of the constraint.\n\n"
    "EXAMPLE:\n  expr = model.getRow(model.getConstrs()[0])\n";
const char getsos_doc[] =
    "ROUTINE:\n  getSOS(sos)\n\nPURPOSE:\n"
    "  Obtain all variables and weights associated with an SOS constraint.\n\n"
    "ARGUMENTS:\n  sos (SOS): The SOS constraint of interest\n\n"
    "RETURN VALUE:\n  A tuple of the SOS type (1 or 2), the list of member Var objects and the\n"
    "  list of their weights.\n\n"
    "EXAMPLE:\n  (sostype, vars, weights) = model.getSOS(model.getSOSs()[0])\n";
const char getqcrow_doc[] =
    "ROUTINE:\n  getQCRow(qc)\n\nPURPOSE:\n"
    "  Obtain all terms associated with a quadratic constraint.\n\n"
    "ARGUMENTS:\n  qc (QConstr): The quadratic constraint of interest\n\n"
    "RETURN VALUE:\n  A QuadExpr object containing the left-hand side of the constraint.\n\n"
    "EXAMPLE:\n  expr = model.getQCRow(model.getQConstrs()[0])\n";

// The registry's handle at position j of kind `kind`.
PyObject *handle_at(PyObject *self, int kind, int j) {
  // A null list has two meanings: with an exception pending the lookup itself failed, and without
  // one the model is reported as freed.
  Ref list(detail::get(self, detail::fields().lists[kind]));
  if (!list) return PyErr_Occurred() ? nullptr : detail::raise_freed();
  // The index comes from the library while the list belongs to the registry, so the range is
  // tested here. A position the registry does not hold raises IndexError instead of reading
  // outside the list.
  if (!PyList_Check(list.get()) || j < 0 || j >= PyList_GET_SIZE(list.get())) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  // Constraint entries of an exact list are obtained through slots::handle, which needs the cmodel
  // object too. Other kinds, and list subclasses, take the stored item directly. Callers own the
  // returned reference on both paths.
  if (kind == elements::kConstr && PyList_CheckExact(list.get())) {
    Ref cmodel(detail::get(self, detail::fields().cmodel));
    if (cmodel) return slots::handle(list.get(), j, cmodel.get());
  }
  return Py_NewRef(PyList_GET_ITEM(list.get(), j));
}

// Calls the module-level Python function named fn with the source object and the model, and
// narrows its result to an int. A failed call skips the conversion, so its own exception is the
// one that reaches the caller.
bool extract(const char *fn, PyObject *self, PyObject *source, int *out) {
  Ref pos(call_global(fn, {source, self}));
  return pos && to_int32(pos.get(), out);
}

PyObject *getcol_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getCol", {"self", "var"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!setup(self)) return nullptr;
  int col;
  long livevars;
  if (!extract("_extract_varlike_cindex", self, a[1], &col) ||
      !detail::get_long(self, detail::fields().livevars, 0, &livevars))
    return nullptr;
  // The column must lie below the live variable count: with 3 live variables, column 3 is refused
  // before the library is asked.
  if (col >= livevars) return raise_var_not_in_model();
  Live lv;
  if (!live(self, lv)) return nullptr;
  size_t nz = 0, beg = 0;
  // The counting pass: the arrays are null and only nz is of interest. The last two arguments
  // select one column, starting at col.
  if (int rc = VRXXgetvars(lv.m, &nz, nullptr, nullptr, nullptr, col, 1))
    return raise_velrix(rc, self);
  Buf<int> ind;
  Buf<double> val;
  if (!ind.alloc(static_cast<Py_ssize_t>(nz)) || !val.alloc(static_cast<Py_ssize_t>(nz)))
    return nullptr;
  // Only one column was requested, so the loop below reads its terms from index 0 and does not
  // consult beg.
  if (int rc = VRXXgetvars(lv.m, &nz, &beg, ind.get(), val.get(), col, 1))
    return raise_velrix(rc, self);
  Ref coeffs(PyList_New(0)), constrs(PyList_New(0));
  if (!coeffs || !constrs) return nullptr;
  // A failed handle lookup leaves v null too, so the single test on v covers both steps. Each
  // append adds its own reference, and the two lists stay parallel, one entry per term in each.
  for (size_t i = 0; i < nz; ++i) {
    Ref c(handle_at(self, elements::kConstr, ind[i]));
    Ref v(c ? PyFloat_FromDouble(val[i]) : nullptr);
    if (!v || PyList_Append(constrs.get(), c.get()) < 0 || PyList_Append(coeffs.get(), v.get()) < 0)
      return nullptr;
  }
  // Column takes the coefficients first and the constraints second.
  return call_global("Column", {coeffs.get(), constrs.get()}).release();
}

PyObject *getrow_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getRow", {"self", "constr"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  int row;
  if (!extract("_extract_constrlike_cindex", self, a[1], &row)) return nullptr;
  if (!setup(self)) return nullptr;
  Live lv;
  if (!live(self, lv)) return nullptr;
  size_t nz = 0, beg = 0;
  if (int rc = VRXXgetconstrs(lv.m, &nz, nullptr, nullptr, nullptr, row, 1))
    return raise_velrix(rc, self);
  Buf<int> ind;
  Buf<double> val;
  if (!ind.alloc(static_cast<Py_ssize_t>(nz)) || !val.alloc(static_cast<Py_ssize_t>(nz)))
    return nullptr;
  if (int rc = VRXXgetconstrs(lv.m, &nz, &beg, ind.get(), val.get(), row, 1))
    return raise_velrix(rc, self);
  // The list is created at full length and filled by PyList_SET_ITEM, which takes over the
  // reference from handle_at. Leaving early is fine, since a list can be released with slots still
  // null.
  Ref vars(PyList_New(static_cast<Py_ssize_t>(nz)));
  if (!vars) return nullptr;
  for (size_t i = 0; i < nz; ++i) {
    PyObject *h = handle_at(self, elements::kVar, ind[i]);
    if (!h) return nullptr;
    PyList_SET_ITEM(vars.get(), static_cast<Py_ssize_t>(i), h);
  }
  Ref e(expr::linexpr_new());
  // The coefficient buffer and the list's item array are passed side by side, so term i pairs
  // val[i] with the handle at index i. The vars list stays alive until this call has returned.
  if (!e || !expr::lin_set_terms(e.get(), val.get(), PySequence_Fast_ITEMS(vars.get()),
                                 static_cast<Py_ssize_t>(nz)))
    return nullptr;
  return e.release();
}

PyObject *getsos_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getSOS", {"self", "sos"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  // The position is read from the object's own __cindex__ method, not through extract, so the
  // negative values that mark an SOS outside the model are tested here.
  Ref ci(PyObject_CallMethod(a[1], "__cindex__", nullptr));
  int pos;
  if (!ci || !to_int32(ci.get(), &pos)) return nullptr;
  if (pos < 0) return raise_velrix(VRX_ERROR_NOT_IN_MODEL, "SOS not in model");
  if (!setup(self)) return nullptr;
  Live lv;
  if (!live(self, lv)) return nullptr;
  int nz = 0, type = 0, beg = 0;
  // The counting pass again, this time with an int count. The SOS type is not requested until the
  // second pass.
  if (int rc = VRXgetsos(lv.m, &nz, nullptr, nullptr, nullptr, nullptr, pos, 1))
    return raise_velrix(rc, self);
  Buf<int> ind;
  Buf<double> wt;
  if (!ind.alloc(nz) || !wt.alloc(nz)) return nullptr;
  if (int rc = VRXgetsos(lv.m, &nz, &type, &beg, ind.get(), wt.get(), pos, 1))
    return raise_velrix(rc, self);
  Ref vars(PyList_New(0)), wts(PyList_New(0));
  if (!vars || !wts) return nullptr;
  for (int i = 0; i < nz; ++i) {
    Ref h(handle_at(self, elements::kVar, ind[i]));
    Ref w(h ? PyFloat_FromDouble(wt[i]) : nullptr);
    if (!w || PyList_Append(vars.get(), h.get()) < 0 || PyList_Append(wts.get(), w.get()) < 0)
      return nullptr;
  }
  // The "O" format adds references of its own, so the tuple keeps both lists after the local
  // holders let go.
  return Py_BuildValue("(iOO)", type, vars.get(), wts.get());
}

PyObject *getqcrow_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getQCRow", {"self", "qc"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  int pos;
  if (!extract("_extract_constrlike_cindex", self, a[1], &pos)) return nullptr;
  if (!setup(self)) return nullptr;
  Live lv;
  if (!live(self, lv)) return nullptr;
  int lnz = 0, qnz = 0;
  // One call reports both counts: lnz for the linear terms and qnz for the quadratic ones. Either
  // may be zero, in which case its loop below does not run.
  if (int rc = VRXgetqconstr(lv.m, pos, &lnz, nullptr, nullptr, &qnz, nullptr, nullptr, nullptr))
    return raise_velrix(rc, self);
  Buf<int> lind, qrow, qcol;
  Buf<double> lval, qval;
  if (!lind.alloc(lnz) || !lval.alloc(lnz) || !qrow.alloc(qnz) || !qcol.alloc(qnz) ||
      !qval.alloc(qnz))
    return nullptr;
  if (int rc = VRXgetqconstr(lv.m, pos, &lnz, lind.get(), lval.get(), &qnz, qrow.get(),
                             qcol.get(), qval.get()))
    return raise_velrix(rc, self);
  // The expression starts empty and grows through Python arithmetic. A row with the linear term 2
  // x and the quadratic term 3 x y is built as q += 2.0 * x, then q += (3.0 * x) * y.
  Ref q(expr::quadexpr_construct(nullptr));
  if (!q) return nullptr;
  for (int i = 0; i < lnz; ++i) {
    Ref h(handle_at(self, elements::kVar, lind[i]));
    Ref c(h ? PyFloat_FromDouble(lval[i]) : nullptr);
    Ref t(c ? PyNumber_Multiply(c.get(), h.get()) : nullptr);
    // In-place addition may return a different object from its left operand, so q is replaced by
    // the result each round instead of being assumed to have changed in place.
    Ref r(t ? PyNumber_InPlaceAdd(q.get(), t.get()) : nullptr);
    if (!r) return nullptr;
    q = std::move(r);
  }
  for (int i = 0; i < qnz; ++i) {
    Ref h1(handle_at(self, elements::kVar, qrow[i]));
    // Each step runs only if the one before it succeeded, so a null anywhere carries through to r
    // and the first exception is kept.
    Ref h2(h1 ? handle_at(self, elements::kVar, qcol[i]) : nullptr);
    Ref c(h2 ? PyFloat_FromDouble(qval[i]) : nullptr);
    Ref t1(c ? PyNumber_Multiply(c.get(), h1.get()) : nullptr);
    Ref t(t1 ? PyNumber_Multiply(t1.get(), h2.get()) : nullptr);
    Ref r(t ? PyNumber_InPlaceAdd(q.get(), t.get()) : nullptr);
    if (!r) return nullptr;
    q = std::move(r);
  }
  return q.release();
}

// CPython function objects keep a pointer to their PyMethodDef, so the definitions have static
// storage and must not become locals of the registering function.
PyMethodDef getcol_def = VZ_METHOD("getCol", getcol_m, getcol_doc);
PyMethodDef getrow_def = VZ_METHOD("getRow", getrow_m, getrow_doc);
PyMethodDef getsos_def = VZ_METHOD("getSOS", getsos_m, getsos_doc);
PyMethodDef getqcrow_def = VZ_METHOD("getQCRow", getqcrow_m, getqcrow_doc);

}  // namespace

void add_terms_members(ClassBuilder &cls) {
  cls.method(&getcol_def).method(&getrow_def).method(&getsos_def).method(&getqcrow_def);
}

}  // namespace vz::model::construct
