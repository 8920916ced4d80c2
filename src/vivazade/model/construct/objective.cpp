// Model.setObjective, setObjectiveN and getObjective: one library call per
// objective, each term read once from the expression's own terms.
#include <climits>

#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "expr/linexpr.hpp"
#include "expr/quadexpr.hpp"
#include "expr/terms.hpp"
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "model/construct/objective.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::model::objective {

using construct::Buf;

namespace {

// The library calls take their counts as int, so a larger size must fail here rather than be cut
// off by the cast.
bool count_of(Py_ssize_t n, int *out) {
  if (n > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return false;
  }
  *out = static_cast<int>(n);
  return true;
}

}  // namespace

// Lays out the coefficients and one or two int lists in a single block of doubles. Two ints share
// a double, rounded up: 3 terms with one list take 3 + 2 = 5 doubles, with two lists 3 + 3 = 6.
// The pointers refer into `mem` and are valid only as long as it is.
bool Terms::alloc(Py_ssize_t count, int lists) {
  if (!count_of(count, &n)) return false;
  // Coefficients first (aligned), the int lists after them.
  const Py_ssize_t ints = count * lists;
  if (!mem.alloc(count + (ints + 1) / 2)) return false;
  val = mem.get();
  ind = reinterpret_cast<int *>(val + count);
  ind2 = lists > 1 ? ind + count : nullptr;
  return true;
}

// Fills `t` with the coefficient and column position of each linear term, and `objcon` with the
// constant. Flattening comes first, so that size and terms are read from the flat form. On false
// an exception is set and the contents of `t` must not be used.
bool linear_terms(PyObject *cmodel, PyObject *le, double *objcon, Terms &t) {
  if (!expr::linexpr_flatten(le)) return false;
  *objcon = expr::lin_constant(le);
  const Py_ssize_t n = expr::lin_size(le);
  if (!t.alloc(n, 1)) return false;
  double *val = t.val;
  int *ind = t.ind;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A handle's __cindex__ may run user code: each term is read afresh.
    Ref var;
    if (!expr::lin_term_at(le, i, var, &val[i]) ||
        !construct::var_position(cmodel, var.get(), &ind[i]))
      return false;
  }
  return true;
}

// Fills `t` with coefficient and two column positions per quadratic term. A null source, or one
// that is not a QuadExpr before or after simplifying, succeeds with zero terms, so callers can
// pass a linear expression without a test of their own.
bool quad_terms(PyObject *cmodel, PyObject *source, Terms &t) {
  Ref simple;
  if (source && expr::is_quadexpr(source)) {
    simple = call_global("_simpleexpr", {source});
    if (!simple) return false;
  }
  if (!simple || !expr::is_quadexpr(simple.get())) return t.alloc(0, 2);
  if (!expr::quadexpr_flatten(simple.get())) return false;
  // `simple` is the normalised copy, held by this call alone.
  PyObject *q = simple.get();
  const Py_ssize_t n = expr::quad_size(q);
  if (!t.alloc(n, 2)) return false;
  PyTypeObject *var_type = elements::handle_type(elements::kVar);
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A handle's own __cindex__ may run user code: the size is read again
    // each round.
    if (expr::quad_size(q) != n) return expr::expression_changed();
    PyObject *v1 = expr::quad_var1(q, i), *v2 = expr::quad_var2(q, i);
    t.val[i] = expr::quad_coef(q, i);
    // Handles of exactly the Var type can be resolved through the borrowed pointers. For other
    // types the lookup may run user code that changes the expression, so the two references below
    // keep both handles alive until their positions are read.
    if (Py_IS_TYPE(v1, var_type) && Py_IS_TYPE(v2, var_type)) {
      if (!construct::var_position(cmodel, v1, &t.ind[i]) ||
          !construct::var_position(cmodel, v2, &t.ind2[i]))
        return false;
      continue;
    }
    Ref h1 = Ref::borrow(v1), h2 = Ref::borrow(v2);
    if (!construct::var_position(cmodel, v1, &t.ind[i]) ||
        !construct::var_position(cmodel, v2, &t.ind2[i]))
      return false;
  }
  return true;
}

namespace {

const char setobjective_doc[] =
    "ROUTINE:\n"
    "  setObjective(expr, sense=None)\n\n"
    "PURPOSE:\n"
    "  Set the model objective equal to a LinExpr or QuadExpr.  The objective\n"
    "  replaces the Obj attribute of the model's variables.\n\n"
    "ARGUMENTS:\n"
    "  expr: The new objective (a number, Var, LinExpr, QuadExpr, or a\n"
    "    one-element matrix object).\n"
    "  sense (optional): VRX.MINIMIZE or VRX.MAXIMIZE.  Without it the model\n"
    "    attribute ModelSense decides whether the objective is minimized or\n"
    "    maximized.\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  model.setObjective(x + y)\n"
    "  model.setObjective(x + y + 2*z, VRX.MAXIMIZE)\n";

// Row 0 of A.toarray(), or None when A is None.
Ref dense_row(PyObject *A) {
  // None means there is no linear matrix and is handed on as such. It is a valid result, distinct
  // from the empty Ref that signals failure.
  if (A == Py_None) return Ref::borrow(Py_None);
  Ref arr(PyObject_CallMethod(A, "toarray", nullptr));
  return Ref(arr ? PySequence_GetItem(arr.get(), 0) : nullptr);
}


// Passes a compact linear expression on to setMObjective: the triple gives matrix, variables and
// constant, and None in first place says there is no quadratic matrix.
PyObject *compact_linear(PyObject *self, PyObject *expr, PyObject *sense) {
  Ref r(PyObject_CallMethod(expr, "_extract_Axb", nullptr));
  Ref axb[3];
  if (!r || !unpack3(r.get(), axb)) return nullptr;
  Ref item(PyObject_CallMethod(axb[2].get(), "item", nullptr));
  Ref objcon(item ? PyNumber_Float(item.get()) : nullptr);
  // Each step runs only if the one before it succeeded, so the single test of `args` covers the
  // whole chain and the first exception is the one reported.
  Ref lin = objcon ? dense_row(axb[0].get()) : Ref();
  Ref fn = lin ? attr_of(self, "setMObjective") : Ref();
  Ref kw = fn ? Ref(Py_BuildValue("{sOsO}", "xc", axb[1].get(), "sense", sense)) : Ref();
  Ref args = kw ? Ref(PyTuple_Pack(3, Py_None, lin.get(), objcon.get())) : Ref();
  if (!args) return nullptr;
  return PyObject_Call(fn.get(), args.get(), kw.get());
}

// Passes a compact quadratic expression on to setMObjective. Its linear part `_ndle` may be
// compact or not, independently of the quadratic part. Both branches below bring it to the same
// three values: coefficient row `lin`, variables `x` and constant `objcon`.
PyObject *compact_quadratic(PyObject *self, PyObject *expr, PyObject *sense) {
  Ref np(PyImport_ImportModule("numpy"));
  Ref r(np ? PyObject_CallMethod(expr, "_extract_xQy", nullptr) : nullptr);
  Ref xqy[3];
  if (!r || !unpack3(r.get(), xqy)) return nullptr;
  Ref ndle = attr_of(expr, "_ndle");
  Ref compact = ndle ? attr_of(ndle.get(), "_is_compact") : Ref();
  int is_compact = compact ? PyObject_IsTrue(compact.get()) : -1;
  if (is_compact < 0) return nullptr;
  Ref lin, x, objcon;
  if (is_compact) {
    Ref r2(PyObject_CallMethod(ndle.get(), "_extract_Axb", nullptr));
    Ref axb[3];
    if (!r2 || !unpack3(r2.get(), axb)) return nullptr;
    objcon.reset(PyObject_CallMethod(axb[2].get(), "item", nullptr));
    if (!objcon) return nullptr;
    lin = dense_row(axb[0].get());
    x = axb[1];
  } else {
    // A linear part that is not compact is reduced to one scalar expression, whose terms become a
    // float64 array and an MVar in the same order, so that coefficient i belongs to variable i.
    Ref le(PyObject_CallMethod(ndle.get(), "item", nullptr));
    if (!le || !expr::linexpr_normalize(le.get())) return nullptr;
    // The native expression's terms as lists for numpy and MVar, read once
    // it is flat.
    Ref coeffs, vars;
    // A native LinExpr is read directly, after flattening. Another kind of object has to supply
    // its terms through the attributes `_coeffs`, `_vars` and `_constant`.
    if (expr::is_linexpr(le.get())) {
      if (!expr::linexpr_flatten(le.get())) return nullptr;
      coeffs.reset(expr::lin_coeffs_list(le.get()));
      vars.reset(coeffs ? expr::lin_vars_list(le.get()) : nullptr);
      objcon.reset(vars ? PyFloat_FromDouble(expr::lin_constant(le.get())) : nullptr);
    } else {
      coeffs = attr_of(le.get(), "_coeffs");
      vars = coeffs ? attr_of(le.get(), "_vars") : Ref();
      objcon = vars ? attr_of(le.get(), "_constant") : Ref();
    }
    if (!objcon) return nullptr;
    lin.reset(PyObject_CallMethod(np.get(), "array", "Os", coeffs.get(), "float64"));
    Ref mvar = lin ? global("MVar") : Ref();
    x = mvar ? Ref(PyObject_CallMethod(mvar.get(), "fromlist", "O", vars.get())) : Ref();
    if (!x) return nullptr;
  }
  // This test serves the compact branch, where dense_row may have failed. The other branch has
  // already checked its values.
  if (!lin || !objcon) return nullptr;
  Ref fcon(PyNumber_Float(objcon.get()));
  if (!fcon) return nullptr;
  // The triple arrives as left variables, matrix, right variables, but setMObjective takes the
  // matrix first, then the linear row and constant, then the two variable vectors, and the linear
  // variables after them.
  return PyObject_CallMethod(self, "setMObjective", "OOOOOOO", xqy[1].get(), lin.get(),
                             fcon.get(), xqy[0].get(), xqy[2].get(), x.get(), sense);
}

// 1 when `expr` is an instance of the matrix class `cls` (looked up now; a
// class not built has no instances) held in the compact state.
int compact_of(PyObject *expr, const char *cls, bool *is_kind) {
  // Returns 1, 0 or -1 for failure. `is_kind` is reported separately because an instance that is
  // not compact also returns 0, and setObjective must still recognise such an MQuadExpr.
  int is = is_instance_of_bound_global(expr, cls);
  if (is < 0) return -1;
  *is_kind = is == 1;
  if (!is) return 0;
  Ref c(PyObject_GetAttrString(expr, "_is_compact"));
  return c ? PyObject_IsTrue(c.get()) : -1;
}

// No sense gives 0. Other values go through int(), so a float such as -1.0 is accepted and becomes
// -1.
bool objective_sense(PyObject *sense, int *out) {
  *out = 0;
  if (sense == Py_None) return true;
  Ref i(PyNumber_Long(sense));
  return i && to_int32(i.get(), out);
}

// Compact matrix expressions leave early through setMObjective. Other input is split into `le` for
// the linear terms and `qsource` for the quadratic ones, which are then set together in one
// library call.
PyObject *setobjective_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("setObjective", {"self", "expr", "sense"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *expr = a[1], *sense = a[2] ? a[2] : Py_None;
  if (!setup(self)) return nullptr;
  bool is_mle = false, is_mqe = false;
  int c = compact_of(expr, "MLinExpr", &is_mle);
  if (c < 0) return nullptr;
  if (c) return compact_linear(self, expr, sense);
  c = compact_of(expr, "MQuadExpr", &is_mqe);
  if (c < 0) return nullptr;
  if (c) return compact_quadratic(self, expr, sense);
  Ref le, qsource;
  // A LinExpr serves as both sources: quad_terms finds that it is not quadratic and returns zero
  // terms.
  if (expr::is_linexpr(expr)) {
    le = Ref::borrow(expr);
    qsource = Ref::borrow(expr);
  } else if (expr::is_quadexpr(expr)) {
    le.reset(PyObject_CallMethod(expr, "getLinExpr", nullptr));
    qsource = Ref::borrow(expr);
  } else if (is_mqe) {
    // An MQuadExpr that is not compact keeps its linear and quadratic parts in two containers.
    // item() takes the one expression out of each.
    Ref ndle = attr_of(expr, "_ndle");
    le.reset(ndle ? PyObject_CallMethod(ndle.get(), "item", nullptr) : nullptr);
    Ref qearr = le ? attr_of(expr, "_qearr") : Ref();
    qsource.reset(qearr ? PyObject_CallMethod(qearr.get(), "item", nullptr) : nullptr);
    // A failure must be caught here, since quad_terms reads a null source as "no quadratic part"
    // and would carry on with an exception pending.
    if (!qsource) return nullptr;
  } else {
    // Numbers, variables and remaining matrix objects are converted to an expression. If the
    // result is not linear, the type test below rejects it.
    le = call_global("_simpleexpr", {expr});
    qsource = Ref::borrow(expr);
  }
  if (!le) return nullptr;
  if (!expr::is_linexpr(le.get())) {
    PyErr_SetString(PyExc_TypeError, "objective's linear part is not a LinExpr");
    return nullptr;
  }
  int objsense;
  // The sense is converted before the model is looked up, because the conversion may run user
  // code.
  if (!objective_sense(sense, &objsense)) return nullptr;
  construct::Live lv;
  if (!construct::live(self, lv)) return nullptr;
  double objcon = 0.0;
  Terms lin, quad;
  // The linear terms come first and the quadratic ones are skipped if they fail. For 2*x + x*y + 5
  // this leaves one linear term, one quadratic term and 5.0 in `objcon`.
  if (!linear_terms(lv.cmodel.get(), le.get(), &objcon, lin) ||
      !quad_terms(lv.cmodel.get(), qsource.get(), quad))
    return nullptr;
  // Reading the terms may have run user code that disposed of the model.
  if (!construct::live(self, lv)) return nullptr;
  // Linear terms, quadratic terms and constant go over in one call, so an error while collecting
  // them leaves the model's objective as it was.
  const int rc = VRXsetobjective(lv.m, objsense, lin.n, lin.ind, lin.val, quad.n, quad.ind,
                                 quad.ind2, quad.val, objcon);
  if (rc) return raise_velrix(rc, self);
  return none();
}

const char setobjectiven_doc[] =
    "ROUTINE:\n"
    "  setObjectiveN(expr, index)\n\n"
    "PURPOSE:\n"
    "  Set one objective of a multi-objective model.\n\n"
    "ARGUMENTS:\n"
    "  expr: The objective: a linear expression, a variable or a constant.\n"
    "  index (int): The index of the objective.\n"
    "  priority (int, optional): Sets ObjNPriority of objective index (default zero).\n"
    "  weight (float, optional): Sets ObjNWeight of objective index (default 1.0).\n"
    "  abstol (float, optional): Sets ObjNAbsTol of objective index (default 1e-6).\n"
    "  reltol (float, optional): Sets ObjNRelTol of objective index (default zero).\n"
    "  name (string, optional): The objective's name (default no name).\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  model.setObjectiveN(x + y, 0, priority=2)\n"
    "  model.setObjectiveN(x - y, 1, weight=0.5, name=\"second\")\n";

// Sets one objective by index. All input is converted before the library is called, so a bad
// argument changes nothing in the model.
PyObject *setobjectiven_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("setObjectiveN", {"self", "expr", "index", "priority", "weight",
                                               "abstol", "reltol", "name"},
                             3);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *expr = a[1];
  if (!setup(self)) return nullptr;
  int is_mqe = is_instance_of_bound_global(expr, "MQuadExpr");
  if (is_mqe < 0) return nullptr;
  // Quadratic input is refused by type, before any simplification, so a QuadExpr with no quadratic
  // terms is refused as well. The second test further down catches what _simpleexpr turns into
  // something other than a LinExpr.
  if (expr::is_quadexpr(expr) || is_mqe)
    return raise_velrix(-1, "Objective must be linear for multi-objective model");
  Ref le = expr::is_linexpr(expr) ? Ref::borrow(expr) : call_global("_simpleexpr", {expr});
  if (!le) return nullptr;
  if (!expr::is_linexpr(le.get()))
    return raise_velrix(-1, "Objective must be linear for multi-objective model");
  construct::Live lv;
  if (!construct::live(self, lv)) return nullptr;
  double objcon = 0.0;
  Terms lin;
  if (!linear_terms(lv.cmodel.get(), le.get(), &objcon, lin)) return nullptr;
  Ref empty;
  PyObject *name = a[7];
  // An omitted name is sent as an empty string, so the text conversion below has an object to work
  // on in either case.
  if (!name) {
    empty.reset(PyUnicode_FromString(""));
    if (!empty) return nullptr;
    name = empty.get();
  }
  // `uname` is a bare pointer, so `holder` and `empty` are declared at function level and stay
  // alive until the library call has returned.
  Ref holder;
  const char *uname;
  if (!text::solver_text(name, "objective name", holder, &uname)) return nullptr;
  int index, priority = 0;
  double weight = 1.0, abstol = 1e-6, reltol = 0.0;
  // An omitted option leaves a null slot, which skips its conversion and keeps the default set
  // above. The index is required and has no such test.
  if (!to_int32(a[2], &index) || (a[3] && !to_int32(a[3], &priority)) ||
      (a[4] && !to_double(a[4], &weight)) || (a[5] && !to_double(a[5], &abstol)) ||
      (a[6] && !to_double(a[6], &reltol)))
    return nullptr;
  // The conversions above may have run user code that disposed of the model.
  if (!construct::live(self, lv)) return nullptr;
  const int rc = VRXsetobjectiven(lv.m, index, priority, uname, lin.n, lin.ind, lin.val,
                                  weight, abstol, reltol, objcon);
  if (rc) return raise_velrix(rc, self);
  return none();
}

const char getobjective_doc[] =
    "ROUTINE:\n"
    "  getObjective()\n\n"
    "PURPOSE:\n"
    "  Retrieve the model objective.\n\n"
    "ARGUMENTS:\n"
    "  index (int, optional): The objective of a multi-objective model to read.\n\n"
    "RETURN VALUE:\n"
    "  The model objective, a LinExpr or a QuadExpr.\n\n"
    "EXAMPLE:\n"
    "  obj = model.getObjective()\n"
    "  print(obj.getValue())\n";

// The linear objective: constant `con_attr`, one term per variable whose
// `coef_attr` is not 0, in variable order.
Ref linear_objective(PyObject *self, PyObject *allvars, const char *con_attr,
                     const char *coef_attr) {
  // Both attributes are read through the object's own getAttr, one call for the constant and one
  // for the coefficients of all variables in `allvars`.
  Ref con(PyObject_CallMethod(self, "getAttr", "s", con_attr));
  Ref coefs(con ? PyObject_CallMethod(self, "getAttr", "sO", coef_attr, allvars) : nullptr);
  if (!coefs) return Ref();
  double constant;
  if (!to_double(con.get(), &constant)) return Ref();
  Ref le(expr::linexpr_new());
  if (!le) return Ref();
  expr::lin_constant(le.get()) = constant;
  Ref seq(PySequence_Fast(coefs.get(), "attribute values"));
  if (!seq) return Ref();
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  // Coefficients and variables are paired by position, so a length mismatch must stop here rather
  // than attach values to the wrong variables.
  if (n != PyList_GET_SIZE(allvars)) {
    PyErr_SetString(PyExc_RuntimeError, "objective coefficients do not match the variables");
    return Ref();
  }
  // Each value converted once; the kept terms set in one step.
  PyObject **items = PySequence_Fast_ITEMS(seq.get());
  Buf<double> val;
  Buf<PyObject *> vars;
  if (!val.alloc(n) || !vars.alloc(n)) return Ref();
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (PyFloat_CheckExact(items[i])) {
      val[i] = PyFloat_AS_DOUBLE(items[i]);
    } else {
      // A conversion may run user code: the sequence is read again after.
      Ref hold = Ref::borrow(items[i]);
      if (!to_double(hold.get(), &val[i])) return Ref();
      if (PySequence_Fast_GET_SIZE(seq.get()) != n) {
        PyErr_SetString(PyExc_RuntimeError, "objective coefficients changed while read");
        return Ref();
      }
      items = PySequence_Fast_ITEMS(seq.get());
    }
  }
  // Both lengths are tested again because a conversion in the loop may have resized either list,
  // and the macros below do no bounds checks.
  if (PySequence_Fast_GET_SIZE(seq.get()) != n || PyList_GET_SIZE(allvars) != n) {
    PyErr_SetString(PyExc_RuntimeError, "objective coefficients do not match the variables");
    return Ref();
  }
  // No user code runs from here on: the variables are read in place.
  Py_ssize_t kept = 0;
  // Compacts in place: `kept` never exceeds i, so a value is written only where it has already
  // been read. Coefficients 0, 2, 0, 3 leave 2 and 3 with the variables at positions 1 and 3. NaN
  // does not equal 0 and is kept.
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (val[i] == 0.0) continue;
    val[kept] = val[i];
    vars[kept++] = PyList_GET_ITEM(allvars, i);
  }
  // `vars` holds borrowed pointers, which stay valid because `allvars` still owns the variables at
  // this point.
  if (!expr::lin_set_terms(le.get(), val.get(), vars.get(), kept)) return Ref();
  return le;
}

// Reads the objective back from model attributes. Without an index, or with one that is not above
// 0, the quadratic terms are added if there are any; an index above 0 yields the linear objective
// alone.
PyObject *getobjective_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getObjective", {"self", "index"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *index = a[1] ? a[1] : Py_None;
  Ref allvars(PyObject_CallMethod(self, "getVars", nullptr));
  if (!allvars) return nullptr;
  // getVars is called as a Python method and could be overridden, while linear_objective uses list
  // macros that do not check the type.
  if (!PyList_Check(allvars.get())) {
    PyErr_SetString(PyExc_TypeError, "getVars() did not return a list");
    return nullptr;
  }
  Ref linobj;
  if (index == Py_None) {
    linobj = linear_objective(self, allvars.get(), "ObjCon", "Obj");
  } else {
    // ObjN and ObjNCon are read for the objective that the parameter objNumber selects, so the
    // parameter is switched for the read. Its old value is fetched first. If setting it fails,
    // nothing has been read and the error is returned.
    Ref params(PyObject_GetAttrString(self, "params"));
    Ref saved(params ? PyObject_GetAttrString(params.get(), "objNumber") : nullptr);
    Ref set(saved ? PyObject_CallMethod(self, "setParam", "sO", "objNumber", index) : nullptr);
    if (!set) return nullptr;
    linobj = linear_objective(self, allvars.get(), "ObjNCon", "ObjN");
    // ObjNumber goes back on every path, a failed read included.
    PyObject *et, *ev, *tb;
    // A pending exception is set aside, because setParam must not be called while one is set.
    PyErr_Fetch(&et, &ev, &tb);
    Ref back(PyObject_CallMethod(self, "setParam", "sO", "objNumber", saved.get()));
    // The error from the read takes precedence: a second failure while restoring the parameter is
    // dropped. When the read succeeded, a failed restore is itself the error.
    if (et) {
      if (!back) PyErr_Clear();
      PyErr_Restore(et, ev, tb);
      return nullptr;
    }
    if (!back) return nullptr;
    Ref zero(PyLong_FromLong(0));
    int gt = zero ? PyObject_RichCompareBool(index, zero.get(), Py_GT) : -1;
    if (gt < 0) return nullptr;
    if (gt) return linobj.release();
  }
  // The case without an index has not tested its result yet, so a failed read is caught here.
  if (!linobj) return nullptr;
  Ref numquad_o(PyObject_CallMethod(self, "getAttr", "s", "NumQNZs"));
  int numquad;
  if (!numquad_o || !to_int32(numquad_o.get(), &numquad)) return nullptr;
  // With no quadratic terms the result stays a LinExpr, so the type returned depends on the model.
  if (numquad <= 0) return linobj.release();
  // The result starts as an empty QuadExpr to which the linear objective is added, and the
  // quadratic terms follow one by one.
  Ref quad(PyObject_CallNoArgs(reinterpret_cast<PyObject *>(expr::quadexpr_type())));
  Ref added(quad ? PyObject_CallMethod(quad.get(), "add", "O", linobj.get()) : nullptr);
  if (!added) return nullptr;
  Buf<int> qrow, qcol;
  Buf<double> qval;
  if (!qrow.alloc(numquad) || !qcol.alloc(numquad) || !qval.alloc(numquad)) return nullptr;
  VRXmodel *m;
  // The model pointer is fetched after the Python calls above, since they could have disposed of
  // the model, and directly before its use.
  if (!live_ptr(self, &m)) return nullptr;
  int qnz = 0;
  if (int rc = VRXgetq(m, &qnz, qrow.get(), qcol.get(), qval.get()))
    return raise_velrix(rc, self);
  if (qnz > numquad) qnz = numquad;  // never read past what was allocated
  // This is the mangled name of the private method Model.__getVar, which is called with a column
  // position to obtain the variable for a term.
  Ref getvar(PyObject_GetAttrString(self, "_Model__getVar"));
  Ref addterms(getvar ? PyObject_GetAttrString(quad.get(), "addTerms") : nullptr);
  if (!addterms) return nullptr;
  for (int i = 0; i < qnz; ++i) {
    Ref j1(PyLong_FromLong(qrow[i]));
    Ref v1(j1 ? PyObject_CallOneArg(getvar.get(), j1.get()) : nullptr);
    Ref j2(v1 ? PyLong_FromLong(qcol[i]) : nullptr);
    Ref v2(j2 ? PyObject_CallOneArg(getvar.get(), j2.get()) : nullptr);
    Ref c(v2 ? PyFloat_FromDouble(qval[i]) : nullptr);
    if (!c) return nullptr;
    // The array lends its three references for the duration of the call. The Refs above still own
    // the objects and release them at the end of the round.
    PyObject *targs[] = {c.get(), v1.get(), v2.get()};
    Ref r(PyObject_Vectorcall(addterms.get(), targs, 3, nullptr));
    if (!r) return nullptr;
  }
  return quad.release();
}

PyMethodDef setobjective_def = VZ_METHOD("setObjective", setobjective_m, setobjective_doc);
PyMethodDef setobjectiven_def = VZ_METHOD("setObjectiveN", setobjectiven_m, setobjectiven_doc);
PyMethodDef getobjective_def = VZ_METHOD("getObjective", getobjective_m, getobjective_doc);

}  // namespace

// Accepts any iterable of exactly three members. Each `out` entry holds its own reference, so it
// outlives the sequence, and `out` is left untouched on failure.
bool unpack3(PyObject *t, Ref out[3]) {
  Ref seq(PySequence_Fast(t, "expected a tuple of three"));
  if (!seq) return false;
  if (PySequence_Fast_GET_SIZE(seq.get()) != 3) {
    PyErr_SetString(PyExc_ValueError, "expected a tuple of three");
    return false;
  }
  for (int i = 0; i < 3; ++i) out[i] = Ref::borrow(PySequence_Fast_GET_ITEM(seq.get(), i));
  return true;
}

void add_objective_members(ClassBuilder &cls) {
  cls.method(&setobjective_def).method(&getobjective_def).method(&setobjectiven_def);
}

}  // namespace vz::model::objective
