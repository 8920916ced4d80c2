// Model.printAttr: one or more attributes of one object type as a table,
// rows filtered by name and rows of practically zero numbers left out.
// Each attribute and the labels are read in one list call each.
#include <string>
#include <vector>

#include "model/reports/message.hpp"
#include "model/life/model.hpp"
#include "model/life/services.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model::reports {

namespace {

const char printattr_doc[] =
    "ROUTINE:\n"
    "  printAttr(attrname, filter)\n\n"
    "PURPOSE:\n"
    "  Print model attribute data.\n\n"
    "ARGUMENTS:\n"
    "  attrname (string or list of strings): The name of the attribute to print,\n"
    "    or a list of names.  For numeric attributes only non-zero entries are\n"
    "    printed.\n"
    "  filter (string, optional): Only variables or constraints whose names match\n"
    "    this pattern are printed.\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  model.printAttr(\"x\")         # X values of all variables\n"
    "  model.printAttr(\"x\", \"v*\")   # X values of variables whose names begin with v\n"
    "  model.printAttr([\"lb\", \"ub\"])\n";

// One entry per object type, indexed by the type code from _getattrinfo. The label heads the first
// column, list is the Model method returning the elements, and name_attr is the attribute whose
// values label the rows.
struct Table {
  const char *label, *list, *name_attr;
};
// Entry 0 is the model itself, whose values go on one unlabelled line, so it stays null. SOS has
// no name attribute here, which is why labels() builds its labels.
const Table kTables[6] = {{nullptr, nullptr, nullptr},
                          {"Variable", "getVars", "VarName"},
                          {"Constraint", "getConstrs", "ConstrName"},
                          {"SOS", "getSOSs", nullptr},
                          {"QConstraint", "getQConstrs", "QCName"},
                          {"GenConstr", "getGenConstrs", "GenConstrName"}};

// The one-element tuple keeps a value that is itself a tuple as a single format argument. An empty
// Ref means an error is set.
Ref cell(const char *fmt, PyObject *v) {
  Ref t(PyTuple_Pack(1, v));
  return t ? print::format(fmt, t.get()) : Ref();
}

// A null piece is taken as a cell that failed with its error already set, so callers can pass the
// result of cell() without testing it first.
bool append(Ref &line, PyObject *piece) {
  if (!piece) return false;
  line.reset(PyUnicode_Concat(line.get(), piece));
  return static_cast<bool>(line);
}

// The row labels in element order.
Ref labels(PyObject *self, int type, PyObject *elems) {
  // Every type but SOS gets its labels from one getAttr call over the whole element list.
  if (type != 3) return Ref(PyObject_CallMethod(self, "getAttr", "sO", kTables[type].name_attr, elems));
  const Py_ssize_t n = PyList_GET_SIZE(elems);
  Ref out(PyList_New(n));
  if (!out) return Ref();
  for (Py_ssize_t i = 0; i < n; ++i) {
    // An SOS is labelled by its index, so index 4 gives "SOS4".
    Ref idx(PyObject_CallMethod(PyList_GET_ITEM(elems, i), "__cindex__", nullptr));
    Ref l(idx ? PyUnicode_FromFormat("SOS%S", idx.get()) : nullptr);
    if (!l) return Ref();
    PyList_SET_ITEM(out.get(), i, l.release());
  }
  return out;
}

PyObject *printattr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("printAttr", {"self", "attrname", "filter"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *attrname = a[1];
  Ref star;
  PyObject *filter = a[2];
  if (!filter) {
    star.reset(PyUnicode_FromString("*"));
    if (!star) return nullptr;
    filter = star.get();
  }
  VRXmodel *m;
  // The pointer is not used afterwards; the call is there so that a model that is not live raises
  // before anything is printed.
  if (!live_ptr(self, &m)) return nullptr;
  Ref names;
  // A string is iterable too, so this test has to come first: otherwise "lb" would be taken as the
  // two attributes "l" and "b".
  if (PyUnicode_Check(attrname)) {
    names.reset(Py_BuildValue("[O]", attrname));
  } else {
    Ref abc(PyImport_ImportModule("collections.abc"));
    Ref iterable(abc ? PyObject_GetAttrString(abc.get(), "Iterable") : nullptr);
    int is = iterable ? PyObject_IsInstance(attrname, iterable.get()) : -1;
    if (is < 0) return nullptr;
    if (!is) return raise_velrix(0, "Invalid argument");
    names = Ref::borrow(attrname);
  }
  if (!names) return nullptr;
  // The names need a length and integer subscripts. A generator passes the Iterable test but ends
  // here with a TypeError.
  const Py_ssize_t count = PyObject_Length(names.get());
  if (count < 0) return nullptr;
  std::vector<bool> numeric(static_cast<size_t>(count));
  std::vector<Ref> attrs(static_cast<size_t>(count));
  long type = 0;
  for (Py_ssize_t i = 0; i < count; ++i) {
    Ref name(PySequence_GetItem(names.get(), i));
    Ref info = name ? call_global("_getattrinfo", {self, name.get()}) : Ref();
    Ref seq(info ? PySequence_Fast(info.get(), "attribute information") : nullptr);
    if (!seq) return nullptr;
    // Position 0 holds the value type and position 1 the object type. A failed conversion gives
    // -1, which could also be a real value, so the error indicator is tested after both.
    const long vtype = PyLong_AsLong(PySequence_Fast_GET_ITEM(seq.get(), 0));
    const long otype = PyLong_AsLong(PySequence_Fast_GET_ITEM(seq.get(), 1));
    if (PyErr_Occurred()) return nullptr;
    // Value types 1 and 2 are printed with %12g and take part in the zero test; the others are
    // printed as text.
    numeric[static_cast<size_t>(i)] = vtype == 1 || vtype == 2;
    attrs[static_cast<size_t>(i)] = name;
    // The first attribute fixes the object type. The others must match it, because one row shows
    // all the attributes of one element.
    if (i == 0) type = otype;
    else if (otype != type) return raise_velrix(0, "Attribute types are not compatible");
  }
  const bool elements = type >= 1 && type <= 5;
  if (!print::say(self, "")) return nullptr;
  Ref header(PyUnicode_FromString(""));
  if (!header) return nullptr;
  if (elements) {
    Ref l(PyUnicode_FromString(kTables[type].label));
    if (!l || !append(header, cell("%12s ", l.get()).get())) return nullptr;
  }
  for (const Ref &n : attrs)
    if (!append(header, cell("%12s ", n.get()).get())) return nullptr;
  if (!print::say(self, header.get())) return nullptr;
  // Each cell is 12 wide plus a space, and the last space is not underlined. Two variable
  // attributes give 13 * 2 - 1 + 13 = 38 dashes, the final 13 being the label column. An empty
  // name list with type 0 gives -1, which is cut to 0.
  Py_ssize_t rule = 13 * count - 1 + (type > 0 ? 13 : 0);
  std::string dashes(static_cast<size_t>(rule > 0 ? rule : 0), '-');
  if (!print::say(self, dashes.c_str())) return nullptr;
  // Model attributes share one line; neither the filter nor the zero test applies to them.
  if (type == 0) {
    Ref line(PyUnicode_FromString(""));
    if (!line) return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
      Ref v(PyObject_CallMethod(self, "getAttr", "O", attrs[static_cast<size_t>(i)].get()));
      if (!v || !append(line, cell(numeric[static_cast<size_t>(i)] ? "%12g " : "%12s ",
                                   v.get()).get()))
        return nullptr;
    }
    if (!print::say(self, line.get())) return nullptr;
    return none();
  }
  if (!elements) return none();  // no element list for this object type
  Ref elems(PyObject_CallMethod(self, kTables[type].list, nullptr));
  if (!elems) return nullptr;
  // The code below uses the unchecked list macros on elems, so a replaced list method that returns
  // something else must be refused here.
  if (!PyList_Check(elems.get())) {
    PyErr_SetString(PyExc_TypeError, "element list is not a list");
    return nullptr;
  }
  Ref labs = labels(self, static_cast<int>(type), elems.get());
  if (!labs) return nullptr;
  std::vector<Ref> values(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    // Position p in each value list belongs to element p, the same order as the labels.
    values[static_cast<size_t>(i)].reset(PyObject_CallMethod(
        self, "getAttr", "OO", attrs[static_cast<size_t>(i)].get(), elems.get()));
    if (!values[static_cast<size_t>(i)]) return nullptr;
  }
  Ref fnmatch(PyImport_ImportModule("fnmatch"));
  Ref match(fnmatch ? PyObject_GetAttrString(fnmatch.get(), "fnmatch") : nullptr);
  Ref tiny(match ? PyFloat_FromDouble(1e-06) : nullptr);
  if (!tiny) return nullptr;
  const bool match_all =
      PyUnicode_CheckExact(filter) && PyUnicode_CompareWithASCIIString(filter, "*") == 0;
  const Py_ssize_t n = PyList_GET_SIZE(elems.get());
  for (Py_ssize_t p = 0; p < n; ++p) {
    Ref label(PySequence_GetItem(labs.get(), p));
    if (!label) return nullptr;
    // "*" matches every text: fnmatch is asked only for other patterns.
    if (!(match_all && PyUnicode_Check(label.get()))) {
      Ref ok(PyObject_CallFunctionObjArgs(match.get(), label.get(), filter, nullptr));
      int t = ok ? PyObject_IsTrue(ok.get()) : -1;
      if (t < 0) return nullptr;
      if (!t) continue;
    }
    std::vector<Ref> row(static_cast<size_t>(count));
    // A row is shown when it has a text column or at least one number above 1e-06 in absolute
    // value. With lb 0 and ub 5 the row appears; with a lone 1e-07, or a NaN, for which the
    // comparison is false, it is dropped. Once show is true, later numbers are no longer tested.
    bool show = false;
    for (Py_ssize_t i = 0; i < count; ++i) {
      Ref v(PySequence_GetItem(values[static_cast<size_t>(i)].get(), p));
      if (!v) return nullptr;
      if (!numeric[static_cast<size_t>(i)]) {
        show = true;
      } else if (!show) {
        Ref absv(PyNumber_Absolute(v.get()));
        int gt = absv ? PyObject_RichCompareBool(absv.get(), tiny.get(), Py_GT) : -1;
        if (gt < 0) return nullptr;
        show = gt == 1;
      }
      // The value is kept even while show is false, since a later column may still bring the whole
      // row in.
      row[static_cast<size_t>(i)] = v;
    }
    if (!show) continue;
    Ref line = cell("%12s ", label.get());
    if (!line) return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i)
      if (!append(line, cell(numeric[static_cast<size_t>(i)] ? "%12g " : "%12s ",
                             row[static_cast<size_t>(i)].get()).get()))
        return nullptr;
    if (!print::say(self, line.get())) return nullptr;
  }
  return none();
}

PyMethodDef printattr_def = VZ_METHOD("printAttr", printattr_m, printattr_doc);

}  // namespace

void add_attrtable_members(ClassBuilder &cls) { cls.method(&printattr_def); }

}  // namespace vz::model::reports
