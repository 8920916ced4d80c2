// Model.addVar: one variable, its column in existing rows, one library call.
#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "model/construct.hpp"
#include "model/model.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"

namespace vz::model::construct {

namespace {

const char addvar_doc[] =
    "ROUTINE:\n"
    "  addVar(lb, ub, obj, vtype, name, column)\n\n"
    "PURPOSE:\n"
    "  Add a variable to the model.\n\n"
    "ARGUMENTS:\n"
    "  lb (float): Lower bound (default is zero)\n"
    "  ub (float): Upper bound (default is infinite)\n"
    "  obj (float): Objective coefficient (default is zero)\n"
    "  vtype (string): Variable type (default is VRX.CONTINUOUS)\n"
    "  name (string): Variable name (default is no name)\n"
    "  column (Column): Initial coefficients for column (default is None)\n\n"
    "RETURN VALUE:\n"
    "  The created Var object.\n\n"
    "EXAMPLE:\n"
    "  v = model.addVar(ub=2.0, name=\"NewVar\")\n";

// The column's entries: normalised in place, then read.
bool read_column(PyObject *column, int *n, Buf<int> &ind, Buf<double> &val) {
  // The size and both lists are read only after _normalize has returned, because that call may
  // change them; read earlier, n could disagree with the lists.
  Ref r(PyObject_CallMethod(column, "_normalize", nullptr));
  Ref size(r ? PyObject_CallMethod(column, "size", nullptr) : nullptr);
  if (!size || !to_int32(size.get(), n)) return false;
  if (!ind.alloc(*n) || !val.alloc(*n)) return false;
  Ref constrs(PyObject_GetAttrString(column, "_constrs"));
  Ref coeffs(constrs ? PyObject_GetAttrString(column, "_coeffs") : nullptr);
  if (!coeffs) return false;
  for (int i = 0; i < *n; ++i) {
    Ref c(PySequence_GetItem(constrs.get(), i));
    if (!c || !attr::cindex(c.get(), &ind[i])) return false;
    // A negative index names no row of the model, so the add is refused before the library call.
    if (ind[i] < 0) {
      raise_constr_not_in_model();
      return false;
    }
    Ref v(PySequence_GetItem(coeffs.get(), i));
    if (!v || !to_double(v.get(), &val[i])) return false;
  }
  return true;
}

PyObject *addvar_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addVar", {"self", "lb", "ub", "obj", "vtype", "name", "column"},
                             1);
  PyObject *a[7];
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!setup(self)) return nullptr;
  int n = 0;
  Buf<int> ind;
  Buf<double> val;
  // A column left out or given as None keeps n at 0, and the library call then gets null arrays.
  if (a[6] && a[6] != Py_None && !read_column(a[6], &n, ind, val)) return nullptr;
  char vtype = 'C';
  if (a[4] && !first_char(a[4], &vtype)) return nullptr;
  const char *name = nullptr;
  Ref holder;
  if (a[5]) {
    // Here 1 means empty, 0 means not empty, and -2 means not an exact str. In the last case
    // Python equality with "" decides, so another object that compares equal to "" also counts as
    // no name and leaves name null.
    int empty = PyUnicode_CheckExact(a[5]) ? PyUnicode_GET_LENGTH(a[5]) == 0 : -2;
    if (empty == -2) {
      Ref e(PyUnicode_FromString(""));
      empty = e ? PyObject_RichCompareBool(a[5], e.get(), Py_EQ) : -1;
      if (empty < 0) return nullptr;
    }
    // The holder lives until the function returns, so text that name points into stays valid
    // through the library call.
    if (!empty && !text::solver_text(a[5], "variable name", holder, &name)) return nullptr;
  }
  Live lv;
  if (!live(self, lv)) return nullptr;
  double obj = 0.0, lb = 0.0, ub = 1e100;
  // Conversion runs obj, lb, ub and stops at the first failure, so with several bad arguments this
  // order, not that of the signature, decides which error is raised. An argument not given keeps
  // its default.
  if ((a[3] && !to_double(a[3], &obj)) || (a[1] && !to_double(a[1], &lb)) ||
      (a[2] && !to_double(a[2], &ub)))
    return nullptr;
  const int rc = VRXaddvar(lv.m, n, n ? ind.get() : nullptr, n ? val.get() : nullptr, obj, lb,
                           ub, vtype, name);
  ind.reset();
  val.reset();
  if (rc) return raise_velrix(rc, self);
  // The handle is appended only once the library has accepted the variable, so a refused add puts
  // no handle in the model's list.
  return append_handle<elements::kVar>(self);
}

PyMethodDef addvar_def = VZ_METHOD("addVar", addvar_m, addvar_doc);

}  // namespace

void add_var_members(ClassBuilder &cls) { cls.method(&addvar_def); }

}  // namespace vz::model::construct
