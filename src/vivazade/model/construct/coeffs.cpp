// Model.getCoeff and Model.chgCoeff: one coefficient of the linear rows.
// Both take handles of this model only (ownership and position tested);
// getCoeff further needs elements placed by the last update.
#include "elements/attrutil.hpp"
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model::construct {

namespace {

// Reads or changes one matrix coefficient through the solver library. Each method binds its
// arguments, turns the two handles into a column and a row position through extract(), then takes
// the solver pointer from live() and makes one library call. A nonzero code from that call becomes
// a Python exception. The pointer is fetched last because converting arguments can run Python code
// that frees the model.
const char getcoeff_doc[] =
    "ROUTINE:\n"
    "  getCoeff(constr, var)\n\n"
    "PURPOSE:\n"
    "  Retrieve a coefficient from the constraint matrix.\n\n"
    "ARGUMENTS:\n"
    "  constr (Constr): Constraint of interest\n"
    "  var (Var): Variable of interest\n\n"
    "RETURN VALUE:\n"
    "  The coefficient for 'var' in 'constr'\n\n"
    "EXAMPLE:\n"
    "  coef = model.getCoeff(model.getConstrs()[0], model.getVars()[0])\n";

const char chgcoeff_doc[] =
    "ROUTINE:\n"
    "  chgCoeff(constr, var, newvalue)\n\n"
    "PURPOSE:\n"
    "  Change a coefficient in the constraint matrix.\n\n"
    "ARGUMENTS:\n"
    "  constr (Constr): The constraint for the changed coefficient\n"
    "  var (Var): The variable for the changed coefficient\n"
    "  newvalue (float): Desired new value\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  model.chgCoeff(model.getConstrs()[0], model.getVars()[0], 1.0)\n";

// Calls the module-level function `fn` with the handle first and the model second. A failed call
// leaves `pos` empty, so the conversion is skipped and `*out` must not be read.
bool extract(const char *fn, PyObject *self, PyObject *source, int *out) {
  Ref pos(call_global(fn, {source, self}));
  return pos && to_int32(pos.get(), out);
}

// The variable is resolved before the constraint, so when both are bad the variable's error is the
// one reported.
PyObject *getcoeff_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getCoeff", {"self", "constr", "var"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!setup(self)) return nullptr;
  int col, row;
  if (!extract("_extract_varlike_cindex", self, a[2], &col) ||
      !extract("_extract_constrlike_cindex", self, a[1], &row))
    return nullptr;
  long livevars, liveconstrs;
  if (!detail::get_long(self, detail::fields().livevars, 0, &livevars) ||
      !detail::get_long(self, detail::fields().liveconstrs, 0, &liveconstrs))
    return nullptr;
  // Positions count from 0: with livevars at 3, columns 0 to 2 pass and 3 is refused before the
  // library is asked.
  if (col >= livevars) return raise_var_not_in_model();
  if (row >= liveconstrs) return raise_constr_not_in_model();
  Live lv;
  if (!live(self, lv)) return nullptr;
  double v = 0.0;
  if (int rc = VRXgetcoeff(lv.m, row, col, &v)) return raise_velrix(rc, self);
  return PyFloat_FromDouble(v);
}

// Makes no test against the live counts, unlike getCoeff; the positions go to the library as
// extracted.
PyObject *chgcoeff_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("chgCoeff", {"self", "constr", "var", "newvalue"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  int col, row;
  double val;
  if (!extract("_extract_varlike_cindex", self, a[2], &col) ||
      !extract("_extract_constrlike_cindex", self, a[1], &row) || !to_double(a[3], &val))
    return nullptr;
  Live lv;
  if (!live(self, lv)) return nullptr;
  // The addresses of the three locals serve as arrays of length 1, row before column.
  if (int rc = VRXchgcoeffs(lv.m, 1, &row, &col, &val)) return raise_velrix(rc, self);
  Py_RETURN_NONE;
}

PyMethodDef getcoeff_def = VZ_METHOD("getCoeff", getcoeff_m, getcoeff_doc);
PyMethodDef chgcoeff_def = VZ_METHOD("chgCoeff", chgcoeff_m, chgcoeff_doc);

}  // namespace

void add_coeff_members(ClassBuilder &cls) { cls.method(&getcoeff_def).method(&chgcoeff_def); }

}  // namespace vz::model::construct
