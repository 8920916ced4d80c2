// Model.addVar: one variable, its column in existing rows, one library call.
#include <cstring>

#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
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
    if (ind[i] < 0) {
      raise_constr_not_in_model();
      return false;
    }
    Ref v(PySequence_GetItem(coeffs.get(), i));
    if (!v || !to_double(v.get(), &val[i])) return false;
  }
  return true;
}

// addVar's parameters after the instance, all optional; the helpers below
// read the bound arguments by position.
constexpr Signature kSig("addVar", {"self", "lb", "ub", "obj", "vtype", "name", "column"}, 1);
using Args = decltype(kSig)::Slots;

// The arguments convert without running Python code: each absent or of an
// exact type converted in C (a float or an int for the numbers, a str for
// the type, and for the name while names convert directly), no column.
bool quiet_args(const Args &a) {
  for (int i = 1; i <= 3; ++i)
    if (a[i] && !PyFloat_CheckExact(a[i]) && !PyLong_CheckExact(a[i])) return false;
  if (a[4] && !PyUnicode_CheckExact(a[4])) return false;
  if (a[6] && a[6] != Py_None) return false;
  if (!a[5]) return true;
  if (!PyUnicode_CheckExact(a[5])) return false;
  if (PyUnicode_GET_LENGTH(a[5]) == 0) return true;
  const int direct = text::direct_text();
  if (direct < 0) PyErr_Clear();  // the general path meets it again
  return direct == 1;
}

// A refused add: the model's error text, except that a refused variable
// type shows the vtype argument as it was passed (only its first character
// reaches the library, so 'integer' would otherwise show as 'i').
PyObject *raise_add_failure(int rc, PyObject *self, VRXmodel *m, PyObject *vtype) {
  static constexpr char kPrefix[] = "Invalid variable type '";
  const char *text = VRXgetmerrormsg(m);
  if (!vtype || rc != VRX_ERROR_INVALID_ARGUMENT || !text ||
      std::strncmp(text, kPrefix, sizeof kPrefix - 1) != 0)
    return raise_velrix(rc, self);
  Ref shown(PyObject_Repr(vtype));
  if (!shown) return nullptr;
  Ref message(PyUnicode_FromFormat(
      "Invalid variable type %U: its first character '%c' is not one of C, B, I, S, N",
      shown.get(), static_cast<int>(static_cast<unsigned char>(text[sizeof kPrefix - 1]))));
  return message ? raise_velrix(rc, message.get()) : nullptr;
}

// The general path: each step as the arguments ask, the registry read
// again at the end since converting them may have run any code.  `made` is
// the handle from elements::bare_handle (a reference given away).
PyObject *add_general(const Args &a, PyObject *made) {
  Ref h(made);
  PyObject *self = a[0];
  if (!setup(self)) return nullptr;
  int n = 0;
  Buf<int> ind;
  Buf<double> val;
  if (a[6] && a[6] != Py_None && !read_column(a[6], &n, ind, val)) return nullptr;
  char vtype = 'C';
  if (a[4] && !first_char(a[4], &vtype)) return nullptr;
  const char *name = nullptr;
  Ref holder;
  if (a[5]) {
    int empty = PyUnicode_CheckExact(a[5]) ? PyUnicode_GET_LENGTH(a[5]) == 0 : -2;
    if (empty == -2) {
      Ref e(PyUnicode_FromString(""));
      empty = e ? PyObject_RichCompareBool(a[5], e.get(), Py_EQ) : -1;
      if (empty < 0) return nullptr;
    }
    if (!empty && !text::solver_text(a[5], "variable name", holder, &name)) return nullptr;
  }
  Live lv;
  if (!live(self, lv)) return nullptr;
  double obj = 0.0, lb = 0.0, ub = 1e100;
  if ((a[3] && !to_double(a[3], &obj)) || (a[1] && !to_double(a[1], &lb)) ||
      (a[2] && !to_double(a[2], &ub)))
    return nullptr;
  // Converting may have run code that disposed of the model or set it
  // solving in another thread.
  VRXmodel *now;
  if (!usable_ptr(lv.cmodel.get(), &now)) return nullptr;
  if (now != lv.m) return detail::raise_freed();
  const int rc = VRXaddvar(lv.m, n, n ? ind.get() : nullptr, n ? val.get() : nullptr, obj, lb,
                           ub, vtype, name);
  ind.reset();
  val.reset();
  if (rc) return raise_add_failure(rc, self, lv.m, a[4]);
  return append_made<elements::kVar>(self, h.release());
}

// The add of quiet arguments once claim() found the registry: the same
// steps in the same order, none of them able to run Python code, so the
// one test of the registry holds until the handle is in its list.  The
// handle `made` (a reference given away) is filled before the library
// call and placed after it.
PyObject *add_quiet(const Args &a, const Slot &slot, PyObject *made) {
  Ref h(made);
  char vtype = 'C';
  const char *name = nullptr;
  Ref holder;
  VRXmodel *m;
  double obj = 0.0, lb = 0.0, ub = 1e100;
  Ref index;
  const bool ready =
      (!a[4] || first_char(a[4], &vtype)) &&
      (!a[5] || PyUnicode_GET_LENGTH(a[5]) == 0 ||
       text::solver_text(a[5], "variable name", holder, &name)) &&
      usable_ptr(slot.cmodel.get(), &m) && (!a[3] || to_double(a[3], &obj)) &&
      (!a[1] || to_double(a[1], &lb)) && (!a[2] || to_double(a[2], &ub)) &&
      (index = Ref(PyLong_FromLong(slot.state))) &&
      elements::fill_handle(elements::kVar, h.get(), slot.cmodel.get(), index.get());
  if (!ready) {
    abandon(slot);
    return nullptr;
  }
  if (const int rc = VRXaddvar(m, 0, nullptr, nullptr, obj, lb, ub, vtype, name)) {
    abandon(slot);
    return raise_add_failure(rc, a[0], m, a[4]);
  }
  commit(slot, h.get());
  return h.release();
}

PyObject *addvar_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  auto a = kSig.slots();
  if (!kSig.bind(args, nargs, kw, a)) return nullptr;
  // The handle is made first: making it may start the collector, whose
  // finalizers may run any code (adds to this model among it), and that is
  // best done before anything of the model is read.
  Ref h(elements::bare_handle(elements::kVar));
  if (!h) return nullptr;
  if (quiet_args(a) && direct_class(elements::kVar) &&
      elements::quiet_fill(elements::kVar, h.get())) {
    Slot slot;
    const int claimed = claim<elements::kVar>(a[0], &slot);
    if (claimed < 0) return nullptr;
    if (claimed) return add_quiet(a, slot, h.release());
  }
  return add_general(a, h.release());
}

PyMethodDef addvar_def = VZ_METHOD("addVar", addvar_m, addvar_doc);

}  // namespace

void add_var_members(ClassBuilder &cls) { cls.method(&addvar_def); }

}  // namespace vz::model::construct
