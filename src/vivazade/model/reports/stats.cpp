// Model.printStats: the model's sizes, variable types and coefficient
// ranges, one line per message.
#include "model/reports/message.hpp"
#include "model/life/model.hpp"
#include "model/life/services.hpp"
#include "toolkit/args.hpp"

namespace vz::model::reports {

namespace {

// Prints a model's sizes, variable types and coefficient ranges. printstats_m reads the attributes
// into one array before the first line goes out, so a failed read prints nothing. The heading and
// the matrix line come first, then lines that depend on a count being above 0, then the ranges.
// Values stay Python objects and are formatted by Python's own % operator.
const char printstats_doc[] =
    "ROUTINE:\n"
    "  printStats()\n\n"
    "PURPOSE:\n"
    "  Print model statistics.\n\n"
    "ARGUMENTS:\n"
    "  None.\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  model.printStats()\n";

// Positions shared by kAttrs and the array v in printstats_m. A new entry needs the same place in
// both lists, before kCount, which gives their size; a name left out of kAttrs would leave a null
// pointer at its end.
enum {
  kConstrs, kVars, kNZs, kBin, kInt, kSOS, kQConstrs, kGen, kQCNZs, kPWL, kName, kMinCoeff,
  kMaxCoeff, kMinObj, kMaxObj, kMinRHS, kMaxRHS, kMinBound, kMaxBound, kCount
};
const char *const kAttrs[kCount] = {
    "NumConstrs", "NumVars",     "NumNZs",      "NumBinVars",    "NumIntVars",
    "NumSOS",     "NumQConstrs", "NumGenConstrs", "NumQCNZs",    "NumPWLObjVars",
    "ModelName",  "MinCoeff",    "MaxCoeff",    "MinObjCoeff",   "MaxObjCoeff",
    "MinRHS",     "MaxRHS",      "MinBound",    "MaxBound"};

PyObject *printstats_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("printStats", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  VRXmodel *m;
  if (!live_ptr(self, &m)) return nullptr;
  Ref v[kCount];
  for (int i = 0; i < kCount; ++i)
    if (!(v[i] = read(self, kAttrs[i]))) return nullptr;
  Ref empty(PyUnicode_FromString(""));
  int unnamed = empty ? PyObject_RichCompareBool(v[kName].get(), empty.get(), Py_EQ) : -1;
  if (unnamed < 0) return nullptr;
  Ref name = unnamed ? Ref(PyUnicode_FromString("Unnamed")) : v[kName];
  // Builds the arguments for one format, in the order of its % fields. PyTuple_SET_ITEM steals a
  // reference, so each borrowed item gets a new one first.
  auto tup = [&](std::initializer_list<PyObject *> items) {
    Ref t(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    if (t)
      for (PyObject *o : items) PyTuple_SET_ITEM(t.get(), i++, Py_NewRef(o));
    return t;
  };
  Ref t;
  // t is reused along the chain: || runs from left to right, so each tuple is built before the
  // sayf that reads it, and the first failure ends the report.
  if (!print::say(self, "") ||
      !(t = tup({name.get()})) || !print::sayf(self, "Statistics for model %s:", t.get()) ||
      !(t = tup({v[kConstrs].get(), v[kVars].get(), v[kNZs].get()})) ||
      !print::sayf(self, "  Linear constraint matrix    : %d Constrs, %d Vars, %d NZs", t.get()))
    return nullptr;
  Ref ints(PyNumber_Add(v[kBin].get(), v[kInt].get()));
  int has_int = ints ? greater(ints.get(), 0) : -1;
  if (has_int < 0) return nullptr;
  if (has_int) {
    // With NumVars 10, NumIntVars 4 and NumBinVars 3, this prints "6 Continuous," and then "4
    // Integer (3 Binary)". The binaries are shown as part of the integer count and are not
    // subtracted again.
    Ref cont(PyNumber_Subtract(v[kVars].get(), v[kInt].get()));
    if (!cont || !(t = tup({cont.get()})) ||
        !print::sayf(self, "  Variable types              : %d Continuous,", t.get()))
      return nullptr;
    int has_bin = greater(v[kBin].get(), 0);
    if (has_bin < 0) return nullptr;
    if (has_bin ? !((t = tup({v[kInt].get(), v[kBin].get()})) &&
                    print::sayf(self, "%d Integer (%d Binary)", t.get()))
                : !((t = tup({v[kInt].get()})) && print::sayf(self, "%d Integer", t.get())))
      return nullptr;
  }
  struct Cond {
    int attr;
    const char *fmt;
    // Position of the second value, or -1 when the format has a single field.
    int second;
  };
  const Cond conds[] = {
      {kPWL, "  PWL Objective variables     : %d", -1},
      {kSOS, "  SOS constraints             : %d", -1},
      {kQConstrs, "  Quadratic constraints       : %d Constrs, %d NZs", kQCNZs},
      {kGen, "  General constraints         : %d Constrs", -1}};
  for (const Cond &c : conds) {
    int on = greater(v[c.attr].get(), 0);
    if (on < 0) return nullptr;
    if (!on) continue;
    t = c.second < 0 ? tup({v[c.attr].get()}) : tup({v[c.attr].get(), v[c.second].get()});
    if (!t || !print::sayf(self, c.fmt, t.get())) return nullptr;
  }
  const Cond ranges[] = {{kMinCoeff, "  Matrix coefficient range    : [ %g, %g ]", kMaxCoeff},
                         {kMinObj, "  Objective coefficient range : [ %g, %g ]", kMaxObj},
                         {kMinBound, "  Variable bound range        : [ %g, %g ]", kMaxBound},
                         {kMinRHS, "  RHS coefficient range       : [ %g, %g ]", kMaxRHS}};
  // The ranges are printed without a condition. second is used as an index unchecked here, so each
  // entry of this table must name a real position.
  for (const Cond &c : ranges) {
    t = tup({v[c.attr].get(), v[c.second].get()});
    if (!t || !print::sayf(self, c.fmt, t.get())) return nullptr;
  }
  return none();
}

PyMethodDef printstats_def = VZ_METHOD("printStats", printstats_m, printstats_doc);

}  // namespace

void add_stats_members(ClassBuilder &cls) { cls.method(&printstats_def); }

}  // namespace vz::model::reports
