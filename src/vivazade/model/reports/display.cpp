// Model.display (deprecated): the model, or one constraint, as plain text in
// a layout close to an LP file, through the message channel.
#include "model/reports/message.hpp"
#include "model/life/model.hpp"
#include "model/life/services.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::model::reports {

namespace {

// Prints a model through self.message in an LP-like layout: objective, constraints, bounds, then
// the names of the binary and integer variables. display_m issues the deprecation warning, passes
// live_ptr and then takes one of three routes: whole_model for None, one_row for a linear or
// quadratic constraint, and no output for another object. whole_model calls self.display again for
// each constraint, so one_row is reached through the Python method and the warning call runs again
// each time. The helpers report failure as -1, false or an empty Ref with a Python error set, and
// their callers stop there.
const char display_doc[] =
    "ROUTINE:\n"
    "  display(obj=None)\n\n"
    "PURPOSE:\n"
    "  Print the model, or one of its constraints (deprecated).\n\n"
    "ARGUMENTS:\n"
    "  obj (optional): A Constr or QConstr to print alone.\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  model.display()\n";

// Python's a == b: 1, 0 or -1.
int eq(PyObject *a, PyObject *b) { return PyObject_RichCompareBool(a, b, Py_EQ); }

// The constant is looked up in VRX at each call. The result has three states, so callers must test
// for a negative value before using it as a condition, since -1 would count as true.
int eq_global(PyObject *v, const char *vrx_name) {
  Ref vrx = global("VRX");
  Ref c(vrx ? PyObject_GetAttrString(vrx.get(), vrx_name) : nullptr);
  return c ? eq(v, c.get()) : -1;
}

Ref num(double d) { return Ref(PyFloat_FromDouble(d)); }

// op is a rich comparison code of CPython, such as Py_LT. b is boxed as a float, so a can stay
// whatever number object the attribute gave.
int cmp(PyObject *a, double b, int op) {
  Ref bo = num(b);
  return bo ? PyObject_RichCompareBool(a, bo.get(), op) : -1;
}

// "  name: row sense rhs" of one constraint.
bool one_row(PyObject *self, PyObject *c, const char *sense_attr, const char *name_attr,
             const char *rhs_attr, const char *row_method) {
  Ref sense(PyObject_GetAttrString(c, sense_attr));
  if (!sense) return false;
  // The fallback: a sense that equals neither EQUAL nor LESS_EQUAL prints as >=, without a lookup
  // of a third constant.
  const char *text = ">=";
  int e = eq_global(sense.get(), "EQUAL");
  if (e < 0) return false;
  if (e) {
    text = "=";
  } else {
    int le = eq_global(sense.get(), "LESS_EQUAL");
    if (le < 0) return false;
    if (le) text = "<=";
  }
  Ref name(PyObject_GetAttrString(c, name_attr));
  // From here each Ref is built only if the one before it succeeded, so a failure falls through to
  // the last return with its error still set.
  Ref row(name ? PyObject_CallMethod(self, row_method, "O", c) : nullptr);
  Ref rowtext(row ? PyObject_Str(row.get()) : nullptr);
  Ref rhs(rowtext ? PyObject_GetAttrString(c, rhs_attr) : nullptr);
  Ref t(rhs ? Py_BuildValue("(OOsO)", name.get(), rowtext.get(), text, rhs.get()) : nullptr);
  // With name c0, row text x + y, sense <= and right-hand side 4, this gives "  c0: x + y <= 4".
  // %g keeps six significant digits, so a longer right-hand side is rounded.
  Ref line = t ? print::format("  %s: %s %s %g", t.get()) : Ref();
  return line && print::split(self, line.get());
}

bool whole_model(PyObject *self) {
  Ref sense(PyObject_GetAttrString(self, "modelsense"));
  int mx = sense ? eq_global(sense.get(), "MAXIMIZE") : -1;
  if (mx < 0 || !print::say(self, mx ? "Maximize" : "Minimize")) return false;
  Ref obj(PyObject_CallMethod(self, "getObjective", nullptr));
  Ref objtext(obj ? PyObject_Str(obj.get()) : nullptr);
  Ref t(objtext ? PyTuple_Pack(1, objtext.get()) : nullptr);
  Ref line = t ? print::format("  %s", t.get()) : Ref();
  // The two separators are tried one character at a time, and the cut falls in front of the later
  // one. A sign therefore starts the next piece and stays with the term that follows it.
  if (!line || !print::split(self, line.get(), "+-") || !print::say(self, "Subject To"))
    return false;
  for (const char *list : {"getConstrs", "getQConstrs"}) {
    Ref cs(PyObject_CallMethod(self, list, nullptr));
    Ref it(cs ? PyObject_GetIter(cs.get()) : nullptr);
    if (!it) return false;
    while (Ref c{PyIter_Next(it.get())})
      if (!Ref(PyObject_CallMethod(self, "display", "O", c.get()))) return false;
    // PyIter_Next returns null both at the end and on failure, so only the error indicator tells a
    // finished list from a broken one.
    if (PyErr_Occurred()) return false;
  }
  Ref vars(PyObject_CallMethod(self, "getVars", nullptr));
  Ref binaries(vars ? PyList_New(0) : nullptr);
  Ref generals(binaries ? PyList_New(0) : nullptr);
  Ref bounded(generals ? PyList_New(0) : nullptr);
  Ref it(bounded ? PyObject_GetIter(vars.get()) : nullptr);
  if (!it) return false;
  while (Ref v{PyIter_Next(it.get())}) {
    Ref vt(PyObject_GetAttrString(v.get(), "vType"));
    if (!vt) return false;
    int isbin = eq_global(vt.get(), "BINARY");
    // INTEGER is compared only after a clean 0 for BINARY. When the first comparison fails, isint
    // is 0 and the next line stops on isbin.
    int isint = isbin == 0 ? eq_global(vt.get(), "INTEGER") : 0;
    if (isbin < 0 || isint < 0) return false;
    PyObject *names = isbin ? binaries.get() : isint ? generals.get() : nullptr;
    if (names) {
      Ref vn(PyObject_GetAttrString(v.get(), "varName"));
      Ref s(vn ? PyObject_Str(vn.get()) : nullptr);
      if (!s || PyList_Append(names, s.get()) < 0) return false;
    }
    Ref lb(PyObject_GetAttrString(v.get(), "lb"));
    // A lower bound other than 0 is enough to list the variable under Bounds, so the upper bound
    // is read only when the lower one is 0.
    int lb_off = lb ? cmp(lb.get(), 0.0, Py_NE) : -1;
    if (lb_off < 0) return false;
    int add = lb_off;
    if (!add) {
      Ref ub(PyObject_GetAttrString(v.get(), "ub"));
      if (!ub) return false;
      // With a lower bound of 0, the default upper bound is 1 for a binary, 1e9 or more for an
      // integer and 1e30 or more otherwise. An integer with bounds 0 and 10 is listed; one with 0
      // and 1e9 is not.
      add = isbin ? cmp(ub.get(), 1.0, Py_NE)
                  : cmp(ub.get(), isint ? 1e9 : 1e30, Py_LT);
      if (add < 0) return false;
    }
    if (add && PyList_Append(bounded.get(), v.get()) < 0) return false;
  }
  if (PyErr_Occurred()) return false;
  if (PyList_GET_SIZE(bounded.get()) > 0) {
    if (!print::say(self, "Bounds")) return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(bounded.get()); ++i) {
      PyObject *v = PyList_GET_ITEM(bounded.get(), i);
      Ref vn(PyObject_GetAttrString(v, "varName"));
      Ref lb(vn ? PyObject_GetAttrString(v, "lb") : nullptr);
      Ref ub(lb ? PyObject_GetAttrString(v, "ub") : nullptr);
      if (!ub) return false;
      int fixed = eq(lb.get(), ub.get());
      if (fixed < 0) return false;
      Ref b;
      if (fixed) {
        Ref tt(Py_BuildValue("(OO)", vn.get(), lb.get()));
        b = tt ? print::format("  %s = %g", tt.get()) : Ref();
      } else {
        // "free" needs both sides to be infinite. With bounds -1e30 and 5 only lo is set, and the
        // line reads "  -1e+30 <= x <= 5".
        int lo = cmp(lb.get(), -1e30, Py_LE);
        int hi = lo >= 0 ? cmp(ub.get(), 1e30, Py_GE) : -1;
        if (lo < 0 || hi < 0) return false;
        // The tuple and the format below must follow the same test, because the % operator raises
        // when the number of arguments does not fit.
        Ref tt(lo && hi ? Py_BuildValue("(O)", vn.get())
                        : Py_BuildValue("(OOO)", lb.get(), vn.get(), ub.get()));
        b = tt ? print::format(lo && hi ? "  %s free" : "  %g <= %s <= %g", tt.get()) : Ref();
      }
      if (!b || !print::say(self, b.get())) return false;
    }
  }
  const std::pair<const char *, PyObject *> groups[] = {{"Binaries", binaries.get()},
                                                        {"General Integers", generals.get()}};
  for (const auto &[head, names] : groups) {
    if (PyList_GET_SIZE(names) == 0) continue;
    // The list itself is the single %s argument, so the line shows its Python text, with brackets
    // and quotes: ['x', 'y'].
    Ref tt(PyTuple_Pack(1, names));
    Ref l = tt ? print::format("  %s", tt.get()) : Ref();
    if (!print::say(self, head) || !l || !print::split(self, l.get())) return false;
  }
  return true;
}

PyObject *display_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("display", {"self", "obj"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *obj = a[1] ? a[1] : Py_None;
  Ref warnings(PyImport_ImportModule("warnings"));
  if (!warnings) return nullptr;
  Ref w(PyObject_CallMethod(warnings.get(), "warn", "sO", "Model.display() is deprecated",
                            PyExc_DeprecationWarning));
  // When the warning filters turn the warning into an exception, warn returns null and the call
  // ends before anything is printed.
  if (!w) return nullptr;
  VRXmodel *m;
  if (!live_ptr(self, &m)) return nullptr;
  if (obj == Py_None) return whole_model(self) ? none() : nullptr;
  int is = is_instance_of_global(obj, "Constr");
  if (is < 0) return nullptr;
  if (is) return one_row(self, obj, "sense", "constrName", "rhs", "getRow") ? none() : nullptr;
  is = is_instance_of_global(obj, "QConstr");
  if (is < 0) return nullptr;
  if (is) return one_row(self, obj, "qcsense", "qcName", "qcrhs", "getQCRow") ? none() : nullptr;
  return none();
}

// Needs static storage, because CPython keeps a pointer to a PyMethodDef for as long as the method
// exists.
PyMethodDef display_def = VZ_METHOD("display", display_m, display_doc);

}  // namespace

void add_display_members(ClassBuilder &cls) { cls.method(&display_def); }

}  // namespace vz::model::reports
