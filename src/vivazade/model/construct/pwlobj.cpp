// Model.setPWLObj and getPWLObj: a variable's piecewise-linear objective
// term, held by the library as points.  Both test that the variable is this
// model's and placed before any library call.
#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "model/construct/objective.hpp"
#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model::objective {

using construct::Buf;

namespace {

// The setter copies two Python sequences into C arrays and passes them to the library in one call.
// The getter asks the library twice, first for the number of points and then for the points, and
// builds a list of tuples. Both check the type of the variable first and turn it into a column
// with construct::var_position. Nothing is cached here: the points live in the library model, so
// each read goes back to it.
const char setpwlobj_doc[] =
    "ROUTINE:\n"
    "  setPWLObj(var, x, y)\n\n"
    "PURPOSE:\n"
    "  Set a piecewise-linear objective function for a variable.\n\n"
    "ARGUMENTS:\n"
    "  var (Var): The variable whose objective function is being set.\n"
    "  x (list of float): The x coordinates of the points of the function.\n"
    "  y (list of float): The y coordinates of the points of the function.\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  model.setPWLObj(var, [1, 2, 3], [1, 2, 4])\n";

const char getpwlobj_doc[] =
    "ROUTINE:\n"
    "  getPWLObj(var)\n\n"
    "PURPOSE:\n"
    "  Retrieve the piecewise-linear objective function of a variable.\n\n"
    "ARGUMENTS:\n"
    "  var (Var): The variable whose objective function is retrieved.\n\n"
    "RETURN VALUE:\n"
    "  A list of tuples, one (x, y) tuple per point of the function.\n\n"
    "EXAMPLE:\n"
    "  points = model.getPWLObj(var)\n";

// A false return means the caller must return null at once. A negative answer from the type test
// is passed on without raising a second error over it; only a clear "no" raises the Var message.
bool require_var(PyObject *var) {
  int is = is_instance_of_global(var, "Var");
  if (is < 0) return false;
  if (!is) {
    raise_velrix(-1, "First argument must be a Var");
    return false;
  }
  return true;
}

PyObject *setpwlobj_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("setPWLObj", {"self", "var", "x", "y"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *x = a[2], *y = a[3];
  if (!require_var(a[1])) return nullptr;
  // Both lengths are taken once and compared before any item is read, so a mismatch leaves the
  // model untouched.
  const Py_ssize_t nx = PyObject_Length(x);
  if (nx < 0) return nullptr;
  const Py_ssize_t ny = PyObject_Length(y);
  if (ny < 0) return nullptr;
  if (nx != ny) return raise_velrix(-1, "Arguments x and y must have the same length");
  // The library takes the point count as an int, so a longer input is refused before the narrowing
  // cast in the call below.
  if (nx > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return nullptr;
  }
  Buf<double> cx, cy;
  if (!cx.alloc(nx) || !cy.alloc(nx)) return nullptr;
  // Items are fetched by index through the sequence protocol, so tuples and other indexable
  // objects work as well as lists. A sequence that shrinks meanwhile fails in the fetch instead of
  // being read past its end.
  for (Py_ssize_t i = 0; i < nx; ++i) {
    Ref xi(PySequence_GetItem(x, i));
    if (!xi || !to_double(xi.get(), &cx[i])) return nullptr;
    Ref yi(PySequence_GetItem(y, i));
    if (!yi || !to_double(yi.get(), &cy[i])) return nullptr;
  }
  // The model is looked up only after the points are converted, because reading the sequences can
  // run Python code.
  construct::Live lv;
  int col;
  if (!construct::live(self, lv) || !construct::var_position(lv.cmodel.get(), a[1], &col))
    return nullptr;
  // A handle's own __cindex__ may have run user code that disposed of the model.
  if (!construct::live(self, lv)) return nullptr;
  if (int rc = VRXsetpwlobj(lv.m, col, static_cast<int>(nx), cx.get(), cy.get()))
    return raise_velrix(rc, self);
  return none();
}

PyObject *getpwlobj_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getPWLObj", {"self", "var"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!require_var(a[1])) return nullptr;
  // A read: allowed while the model solves in another thread.
  VRXmodel *m;
  if (!live_ptr(self, &m)) return nullptr;
  Ref cmodel = detail::get(self, detail::fields().cmodel);
  int col;
  if (!cmodel || !construct::var_position(cmodel.get(), a[1], &col)) return nullptr;
  // Valid columns run from 0 to live_vars - 1: with 5 live variables, column 4 passes and column 5
  // raises.
  long live_vars = 0;
  if (!detail::get_long(self, detail::fields().livevars, 0, &live_vars)) return nullptr;
  if (col >= live_vars) return construct::raise_var_not_in_model();
  int npoints = 0;
  // With null arrays the call only reports how many points there are, which sizes the buffers.
  if (int rc = VRXgetpwlobj(m, col, &npoints, nullptr, nullptr))
    return raise_velrix(rc, self);
  Buf<double> cx, cy;
  if (!cx.alloc(npoints) || !cy.alloc(npoints)) return nullptr;
  // The count is passed in preset to the buffer size and is overwritten by the library, so it is
  // kept apart from npoints for the clamp below.
  int got = npoints;
  if (int rc = VRXgetpwlobj(m, col, &got, cx.get(), cy.get())) return raise_velrix(rc, self);
  if (got > npoints) got = npoints;  // never read past what was allocated
  Ref result(PyList_New(0));
  if (!result) return nullptr;
  for (int i = 0; i < got; ++i) {
    Ref pt(Py_BuildValue("(dd)", cx[i], cy[i]));
    if (!pt || PyList_Append(result.get(), pt.get()) < 0) return nullptr;
  }
  return result.release();
}

PyMethodDef setpwlobj_def = VZ_METHOD("setPWLObj", setpwlobj_m, setpwlobj_doc);
PyMethodDef getpwlobj_def = VZ_METHOD("getPWLObj", getpwlobj_m, getpwlobj_doc);

}  // namespace

void add_pwl_members(ClassBuilder &cls) { cls.method(&setpwlobj_def).method(&getpwlobj_def); }

}  // namespace vz::model::objective
