// The write side of a callback: cbSetSolution, cbUseSolution, cbCut,
// cbLazy, _cbCutOrLazy, cbProceed and cbStopOneMultiObj.
#include <new>
#include <vector>

#include "elements/attrutil.hpp"
#include "elements/var.hpp"
#include "expr/linexpr.hpp"
#include "expr/terms.hpp"
#include "model/solve/cbrun.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::model {

namespace {

// Lets user code feed and steer a running solve: solution values, cuts, lazy constraints and
// requests to move on. The methods get the callback object and the library's data through
// checked(), so a call made while no callback runs ends in an error. Solution values are only
// gathered in the callback object's _setsol list; _solnow hands them over, on cbUseSolution or
// after the user's function returns. Cuts and lazy constraints are tested for their where code in
// cut_or_lazy_entry, go through the model's _cbCutOrLazy attribute, and become index and
// coefficient arrays in cutorlazy.
PyObject *name(const char *s) { return vz::interned(s); }

// The parts are joined as adjacent string literals, so every argument must itself be a literal. A
// text that wraps has to carry its own newline and six spaces, as the purpose of cbStopOneMultiObj
// does.
#define VZ_CB_DOC(routine, purpose, arguments, ret, example) \
  "\n    ROUTINE:\n      " routine "\n\n"                   \
  "    PURPOSE:\n      " purpose "\n\n"                    \
  "    ARGUMENTS:\n      " arguments "\n\n"                \
  "    RETURN VALUE:\n      " ret "\n\n"                   \
  "    EXAMPLE:\n      " example "\n    "

const char proceed_doc[] = VZ_CB_DOC("cbProceed()", "Proceed to next algorithmic phase (from a callback).",
                                     "None.", "None.", "model.cbProceed()");
const char stoponemultiobj_doc[] = VZ_CB_DOC(
    "cbStopOneMultiObj(objnum)",
    "Terminate individual optimization for the multi-objectives of the\n      MIP model (from a callback).",
    "objnum (int): objective number to stop.", "None.", "model.cbStopOneMultiObj(objnum)");

// 1 when the call's where code is one of `codes` (read through VRX.Callback
// now), 0 when not, -1 on error.
int where_in(PyObject *cb, std::initializer_list<const char *> codes) {
  Ref w(PyObject_GetAttr(cb, name("_where")));
  Ref vrx = w ? global("VRX") : Ref();
  Ref ns = vrx ? Ref(PyObject_GetAttrString(vrx.get(), "Callback")) : Ref();
  // One test covers all three lookups, because a failure in an earlier one leaves ns null as well.
  // Past it, w is known to be set.
  if (!ns) return -1;
  for (const char *code : codes) {
    Ref c(PyObject_GetAttrString(ns.get(), code));
    const int eq = c ? PyObject_RichCompareBool(w.get(), c.get(), Py_EQ) : -1;
    // The first result other than 0 ends the search, be it a match (1) or a failed lookup or
    // comparison (-1). With MIPNODE and MIPSOL listed and a where equal to MIPSOL, the rounds give
    // 0, then 1.
    if (eq != 0) return eq;
  }
  return 0;
}

// The state of the call in progress after the where check; false with an
// error set.
bool checked(PyObject *self, Ref &cb, void **cbdata, std::initializer_list<const char *> codes,
             const char *text) {
  // Comes before the where test, so a call outside a callback is reported as that and not as a
  // wrong where code.
  if (!callback_in_progress(self, cb, cbdata)) return false;
  // An empty list accepts every where code. text is not read then, which is why such callers pass
  // nullptr.
  if (codes.size() == 0) return true;
  const int ok = where_in(cb.get(), codes);
  if (ok < 0) return false;
  if (!ok) raise_velrix(VRX_ERROR_CALLBACK, text);
  return ok == 1;
}

constexpr const char *kSolWhere = "where != VRX.Callback.MIP, VRX.Callback.MIPNODE, or VRX.Callback.MIPSOL";

// 1 when `var` (solver index j) is placed in this model, 0 when not; -1 with
// an error other than a missing field.
int owned_by(PyObject *self, PyObject *var, int j) {
  // Decided before either field is read: a negative index means the variable has no place,
  // whichever model it belongs to.
  if (j < 0) return 0;
  Ref mine = detail::get(self, detail::fields().cmodel);
  Ref theirs(PyObject_GetAttr(var, detail::fields().cmodel));
  if (!mine || !theirs) return vz::clear_expected(PyExc_AttributeError) ? 0 : -1;
  // Identity of the two field objects decides, so a variable of another model is refused even when
  // its index would fit here.
  return mine.get() == theirs.get() ? 1 : 0;
}

// Takes vars as one variable, a dict, an MVar or any other sequence, tested in that order, and
// writes the values into _setsol. Nothing reaches the library here. Later calls in the same
// callback write into the same list, so a second value for a variable replaces the first, until
// _solnow takes the list and sets _setsol back to None.
PyObject *setsolution_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("cbSetSolution", {"self", "vars", "solution"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *vars = a[1], *solution = a[2];
  Ref cb;
  void *cbdata = nullptr;
  if (!checked(self, cb, &cbdata, {"MIP", "MIPNODE", "MIPSOL"}, kSolWhere)) return nullptr;
  Ref setsol(PyObject_GetAttr(cb.get(), name("_setsol")));
  if (!setsol) return nullptr;
  // The first store creates the list with one UNDEFINED entry for each of the _n variables: with
  // _n = 3 it is [UNDEFINED, UNDEFINED, UNDEFINED]. Variables the user never sets are therefore
  // handed over as UNDEFINED.
  if (setsol.get() == Py_None) {
    Ref nobj(PyObject_GetAttr(cb.get(), name("_n")));
    Ref vrx = nobj ? global("VRX") : Ref();
    Ref undef = vrx ? Ref(PyObject_GetAttrString(vrx.get(), "UNDEFINED")) : Ref();
    Ref one = undef ? Ref(PyList_New(1)) : Ref();
    if (!one) return nullptr;
    // PyList_SET_ITEM takes over the reference, hence release(). The new list has a null slot
    // until this line, so no Python code may see it earlier.
    PyList_SET_ITEM(one.get(), 0, undef.release());
    setsol = Ref(PyNumber_Multiply(one.get(), nobj.get()));
    if (!setsol || PyObject_SetAttr(cb.get(), name("_setsol"), setsol.get()) < 0) return nullptr;
  }
  // a variable not placed in this model is refused; stores before it stay
  auto place = [&](PyObject *var, PyObject *value) {
    int j = 0;
    if (!attr::cindex(var, &j)) return false;
    const int owned = owned_by(self, var, j);
    if (owned <= 0) {
      if (owned == 0) raise_velrix(0, "Variable not in model");
      return false;
    }
    // owned_by has already turned away negative indices, which PySequence_SetItem would count from
    // the end of the list. An index past the end raises IndexError.
    return PySequence_SetItem(setsol.get(), j, value) == 0;
  };
  const int isvar = PyObject_IsInstance(vars, reinterpret_cast<PyObject *>(elements::var_type()));
  if (isvar < 0) return nullptr;
  if (isvar) return place(vars, solution) ? none() : nullptr;
  // Dict subclasses come here too, so keys and values are read through their Python-level methods
  // and overrides count. solution is looked up with the same keys: a missing one raises, extra
  // ones are ignored.
  if (PyDict_Check(vars)) {
    Ref keys(PyObject_CallMethod(vars, "keys", nullptr));
    Ref it = keys ? Ref(PyObject_GetIter(keys.get())) : Ref();
    if (!it) return nullptr;
    while (Ref k{PyIter_Next(it.get())}) {
      Ref var(PyObject_GetItem(vars, k.get()));
      Ref value = var ? Ref(PyObject_GetItem(solution, k.get())) : Ref();
      if (!value || !place(var.get(), value.get())) return nullptr;
    }
    // PyIter_Next gives null both at the end and on an error; only the error indicator tells the
    // two apart.
    return PyErr_Occurred() ? nullptr : none();
  }
  const int ismvar = is_instance_of_bound_global(vars, "MVar");
  if (ismvar < 0) return nullptr;
  if (ismvar) {
    Ref np(PyImport_ImportModule("numpy"));
    Ref ndarray = np ? Ref(PyObject_GetAttrString(np.get(), "ndarray")) : Ref();
    if (!ndarray) return nullptr;
    const int isarr = PyObject_IsInstance(solution, ndarray.get());
    if (isarr < 0) return nullptr;
    if (!isarr) {
      PyErr_SetString(PyExc_ValueError, "'vars' is an MVar; 'solution' must be an ndarray");
      return nullptr;
    }
    Ref vshape(PyObject_GetAttrString(vars, "shape"));
    Ref sshape = vshape ? Ref(PyObject_GetAttrString(solution, "shape")) : Ref();
    // The shapes must be equal, not just the sizes: an array of shape (3, 1) is refused for an
    // MVar of shape (3,), though both hold three values.
    const int same = sshape ? PyObject_RichCompareBool(vshape.get(), sshape.get(), Py_EQ) : -1;
    if (same < 0) return nullptr;
    if (!same) {
      PyErr_Format(PyExc_ValueError, "Mismatch between solution shape %S and MVar shape %S",
                   sshape.get(), vshape.get());
      return nullptr;
    }
    // Both flat iterators run in row-major order, so the k-th index meets the k-th value. For
    // shape (2, 2), element [1, 0] comes third on both sides.
    Ref idx(PyObject_CallMethod(vars, "_idxarr", nullptr));
    Ref iflat = idx ? Ref(PyObject_GetAttrString(idx.get(), "flat")) : Ref();
    Ref sflat = iflat ? Ref(PyObject_GetAttrString(solution, "flat")) : Ref();
    Ref ii = sflat ? Ref(PyObject_GetIter(iflat.get())) : Ref();
    Ref si = ii ? Ref(PyObject_GetIter(sflat.get())) : Ref();
    if (!si) return nullptr;
    for (;;) {
      Ref i{PyIter_Next(ii.get())};
      if (!i) break;
      Ref v{PyIter_Next(si.get())};
      if (!v) break;
      if (PyObject_SetItem(setsol.get(), i.get(), v.get()) < 0) return nullptr;
    }
    return PyErr_Occurred() ? nullptr : none();
  }
  // The length of vars alone drives the loop. Surplus entries of solution are ignored; a solution
  // that is too short raises after the values before the gap have been stored.
  const Py_ssize_t n = PyObject_Length(vars);
  if (n < 0) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref var(PySequence_GetItem(vars, i));
    Ref value = var ? Ref(PySequence_GetItem(solution, i)) : Ref();
    if (!value || !place(var.get(), value.get())) return nullptr;
  }
  return none();
}

// Returns what _solnow returns: the objective as a float, or None when no values are pending.
// _solnow clears _setsol before it calls the library, so the automatic call after the user's
// function does not send the same values again.
PyObject *usesolution_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("cbUseSolution", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref cb;
  void *cbdata = nullptr;
  if (!checked(a[0], cb, &cbdata, {"MIP", "MIPNODE", "MIPSOL"}, kSolWhere)) return nullptr;
  return PyObject_CallMethodNoArgs(cb.get(), name("_solnow"));
}

// Python's ord(item).
Ref ord_of(PyObject *item) {
  // Shortcut for the usual one-character string. Anything else, such as bytes or a longer string,
  // goes to the builtin, which gives Python's own result or error.
  if (PyUnicode_Check(item) && PyUnicode_GET_LENGTH(item) == 1)
    return Ref(PyLong_FromLong(static_cast<long>(PyUnicode_READ_CHAR(item, 0))));
  Ref builtins(PyImport_ImportModule("builtins"));
  Ref ord = builtins ? Ref(PyObject_GetAttrString(builtins.get(), "ord")) : Ref();
  return ord ? Ref(PyObject_CallOneArg(ord.get(), item)) : Ref();
}

// _cbCutOrLazy(lhs, sense, isCut)
PyObject *cutorlazy(PyObject *self, PyObject *lhs, PyObject *sense, bool is_cut) {
  // A matrix expression becomes one constraint per element, all with the same sense, by calling
  // this function on each. When one fails, those before it have already been given to the library.
  const int ismle = is_instance_of_bound_global(lhs, "MLinExpr");
  if (ismle < 0) return nullptr;
  if (ismle) {
    if (!Ref(PyObject_CallMethod(lhs, "_convert_to_full", nullptr))) return nullptr;
    Ref arr(PyObject_GetAttrString(lhs, "_learr"));
    Ref flat = arr ? Ref(PyObject_GetAttrString(arr.get(), "flat")) : Ref();
    Ref it = flat ? Ref(PyObject_GetIter(flat.get())) : Ref();
    if (!it) return nullptr;
    while (Ref e{PyIter_Next(it.get())})
      if (!Ref(cutorlazy(self, e.get(), sense, is_cut))) return nullptr;
    return PyErr_Occurred() ? nullptr : none();
  }
  // None is let through here so that the callback check below comes first; a call outside a
  // callback then gets that error and not one about None.
  if (lhs != Py_None && !expr::is_linexpr(lhs)) {
    PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(lhs)->tp_name,
                 "vivazade.LinExpr");
    return nullptr;
  }
  Ref cb;
  void *cbdata = nullptr;
  // No where code is demanded at this level: cut_or_lazy_entry has tested it, and a direct
  // _cbCutOrLazy call only needs a callback in progress.
  if (!checked(self, cb, &cbdata, {}, nullptr)) return nullptr;
  if (lhs == Py_None) return PyObject_GetAttrString(lhs, "_flatten");  // AttributeError
  // An exact LinExpr is flattened directly. A subclass goes through attribute lookup, so its own
  // _flatten is respected.
  if (Py_IS_TYPE(lhs, expr::linexpr_type()) ? !expr::linexpr_flatten(lhs)
                                            : !Ref(PyObject_CallMethod(lhs, "_flatten", nullptr)))
    return nullptr;
  if (!expr::linexpr_check(lhs)) return nullptr;
  const Py_ssize_t size = expr::lin_size(lhs);
  // The library takes the count as an int, so the size is tested before the cast could change its
  // value.
  if (size > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return nullptr;
  }
  int nz = static_cast<int>(size);
  std::vector<int> ind;
  std::vector<double> val;
  try {
    // The extra slot keeps both vectors non-empty, so data() points at real storage even for an
    // expression without terms.
    ind.resize(static_cast<size_t>(nz) + 1);
    val.resize(static_cast<size_t>(nz) + 1);
  } catch (const std::bad_alloc &) {
    return PyErr_NoMemory();
  }
  Ref mine = detail::get(self, detail::fields().cmodel);
  // A missing field without an error is let pass: the loop then refuses the first variable it
  // meets, while an expression without terms needs no owner.
  if (!mine && PyErr_Occurred()) return nullptr;
  for (int i = 0; i < nz; ++i) {
    // A handle's __cindex__ may run user code that changes the expression:
    // its size is read again each round and the variable held while in use.
    Ref var;
    if (!expr::lin_term_at(lhs, i, var, &val[i]) || !attr::cindex(var.get(), &ind[i]))
      return nullptr;
    Ref theirs(PyObject_GetAttr(var.get(), detail::fields().cmodel));
    if (!theirs) return nullptr;
    if (ind[i] < 0 || !mine || theirs.get() != mine.get()) return raise_velrix(0, "Variable not in model");
  }
  // nz goes in by address, so the calls below must use the count left here and not size.
  VRXclean2(&nz, ind.data(), val.data());
  // Only the first item of sense counts: "<=" is read as '<', code 60. A sense that was left out
  // arrives as None and raises TypeError here.
  Ref first(PySequence_GetItem(sense, 0));
  Ref code = first ? ord_of(first.get()) : Ref();
  if (!code) return nullptr;
  const long c = PyLong_AsLong(code.get());
  // -1 is also a valid result, so the error indicator has to confirm a failure.
  if (c == -1 && PyErr_Occurred()) return nullptr;
  const char s = static_cast<char>(static_cast<unsigned char>(c & 0xff));
  // The expression is compared with zero, so its constant changes sign as it moves to the right: x
  // + 2y - 4 <= 0 is passed as x + 2y with rhs 4.
  const double rhs = -expr::lin_constant(lhs);
  const int rc = is_cut ? VRXcbcut(cbdata, nz, ind.data(), val.data(), s, rhs)
                        : VRXcblazy(cbdata, nz, ind.data(), val.data(), s, rhs);
  if (rc) return raise_velrix(rc, self);
  return none();
}

PyObject *cutorlazy_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_cbCutOrLazy", {"self", "lhs", "sense", "isCut"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  const int cut = PyObject_IsTrue(a[3]);
  if (cut < 0) return nullptr;
  return cutorlazy(a[0], a[1], a[2], cut == 1);
}

// cbCut / cbLazy: a TempConstr, or explicit sides moved to the left.
PyObject *cut_or_lazy_entry(PyObject *const *args, Py_ssize_t nargs, PyObject *kw, const Signature<4> &sig,
                            bool is_cut) {
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *lhs = a[1];
  // Slots of omitted optional arguments are null; None stands in for them so that the code below
  // always has an object.
  PyObject *sense = a[2] ? a[2] : Py_None, *rhs = a[3] ? a[3] : Py_None;
  Ref cb;
  void *cbdata = nullptr;
  // Cuts are taken at MIPNODE only, lazy constraints at MIPSOL as well. cb and cbdata serve just
  // this check, since cutorlazy fetches its own.
  const bool ok = is_cut ? checked(self, cb, &cbdata, {"MIPNODE"}, "where != VRX.Callback.MIPNODE")
                         : checked(self, cb, &cbdata, {"MIPNODE", "MIPSOL"},
                                   "where != VRX.Callback.MIPNODE or VRX.Callback.MIPSOL");
  if (!ok) return nullptr;
  const int istemp = is_instance_of_bound_global(lhs, "TempConstr");
  if (istemp < 0) return nullptr;
  Ref diff, csense;
  // A TempConstr brings its own sides and sense, and any sense or rhs passed beside it is ignored.
  // For x + y <= 4 the difference is x + y - 4, with the sense unchanged.
  if (istemp) {
    Ref l(PyObject_GetAttrString(lhs, "_lhs"));
    Ref r = l ? Ref(PyObject_GetAttrString(lhs, "_rhs")) : Ref();
    csense = r ? Ref(PyObject_GetAttrString(lhs, "_sense")) : Ref();
    diff = csense ? Ref(PyNumber_Subtract(l.get(), r.get())) : Ref();
  } else {
    csense = Ref::borrow(sense);
    diff = Ref(PyNumber_Subtract(lhs, rhs));
  }
  if (!diff) return nullptr;
  // Called by name on the model, so a subclass that overrides _cbCutOrLazy sees these calls.
  Ref r(PyObject_CallMethodObjArgs(self, name("_cbCutOrLazy"), diff.get(), csense.get(),
                                   is_cut ? Py_True : Py_False, nullptr));
  return r ? none() : nullptr;
}

// Only self and lhs are required, which allows both cbCut(constraint) and cbCut(lhs, sense, rhs).
PyObject *cbcut_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("cbCut", {"self", "lhs", "sense", "rhs"}, 2);
  return cut_or_lazy_entry(args, nargs, kw, sig, true);
}

PyObject *cblazy_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("cbLazy", {"self", "lhs", "sense", "rhs"}, 2);
  return cut_or_lazy_entry(args, nargs, kw, sig, false);
}

PyObject *proceed_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("cbProceed", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref cb;
  void *cbdata = nullptr;
  if (!checked(a[0], cb, &cbdata, {}, nullptr)) return nullptr;
  if (int rc = VRXcbproceed(cbdata)) return raise_velrix(rc, a[0]);
  return none();
}

// The callback state and the model are checked before objnum is converted, so outside a callback
// even a bad objnum gives the callback error.
PyObject *stoponemultiobj_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("cbStopOneMultiObj", {"self", "objnum"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref cb;
  void *cbdata = nullptr;
  if (!checked(a[0], cb, &cbdata, {}, nullptr)) return nullptr;
  VRXmodel *m = nullptr;
  if (!live_ptr(a[0], &m)) return nullptr;
  int objnum = 0;
  if (!to_int32(a[1], &objnum)) return nullptr;
  if (int rc = VRXcbstoponemultiobj(m, cbdata, objnum)) return raise_velrix(rc, a[0]);
  return none();
}

// Python's method objects keep a pointer to their definition and do not copy it, so these need
// static storage.
PyMethodDef setsolution_def = VZ_METHOD("cbSetSolution", setsolution_m, nullptr);
PyMethodDef usesolution_def = VZ_METHOD("cbUseSolution", usesolution_m, nullptr);
PyMethodDef cbcut_def = VZ_METHOD("cbCut", cbcut_m, nullptr);
PyMethodDef cblazy_def = VZ_METHOD("cbLazy", cblazy_m, nullptr);
PyMethodDef cutorlazy_def = VZ_METHOD("_cbCutOrLazy", cutorlazy_m, nullptr);
PyMethodDef proceed_def = VZ_METHOD("cbProceed", proceed_m, proceed_doc);
PyMethodDef stoponemultiobj_def = VZ_METHOD("cbStopOneMultiObj", stoponemultiobj_m, stoponemultiobj_doc);

}  // namespace

bool add_callback_write_methods(PyObject *model_class) {
  return add_methods(model_class, {&setsolution_def, &usesolution_def, &cbcut_def, &cblazy_def,
                                   &cutorlazy_def, &proceed_def, &stoponemultiobj_def});
}

}  // namespace vz::model
