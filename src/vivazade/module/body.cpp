// The order of the module body.  Every file of the module appears here at
// its place; a file whose definitions are not built yet has no definer and
// only keeps its place (and its imports) in the sequence.
#include "module/body.hpp"

#include "toolkit/module.hpp"

namespace vz::body {

namespace {

// VRXStringIO: the StringIO class of a top-level module named StringIO when
// there is one, else io.StringIO (io itself is not bound in the module).
bool bind_stringio() {
  Ref mod(PyImport_ImportModule("StringIO"));
  if (!mod) {
    if (!PyErr_ExceptionMatches(PyExc_ImportError)) return false;
    PyErr_Clear();
    mod.reset(PyImport_ImportModule("io"));
    if (!mod) return false;
  }
  Ref cls(PyObject_GetAttrString(mod.get(), "StringIO"));
  return cls && set_global("VRXStringIO", cls.get());
}

struct Step {
  const char *file;
  const char *imports[7];  // standard modules, imported before the definer
  bool (*define)();        // null: nothing of this file is defined yet
};

const Step kSteps[] = {
    {"extern", {"os"}, define_extern},
    {"env", {}, define_env},
    {"var", {}, nullptr},
    {"constr", {}, nullptr},
    {"sos", {}, nullptr},
    {"qconstr", {}, nullptr},
    {"genconstr", {}, nullptr},
    {"tempconstr", {}, nullptr},
    {"linexpr", {"math"}, nullptr},
    {"quadexpr", {"math"}, nullptr},
    {"mvar", {}, nullptr},
    {"mlinexpr", {}, nullptr},
    {"mquadexpr", {}, nullptr},
    {"mconstr", {}, nullptr},
    {"mqconstr", {}, nullptr},
    {"mgenconstr", {}, nullptr},
    {"mfunctions", {}, nullptr},
    {"util", {}, nullptr},
    {"column", {}, nullptr},
    {"model", {"types", "gc", "itertools", "re", "dis", "numbers"}, bind_stringio},
    {"model", {}, nullptr},  // class Model
    {"batch", {"sys"}, nullptr},
    {"genexpr", {}, nullptr},
    {"multidict", {}, nullptr},
    {"attrconst", {}, define_attrconst},
    {"attrutil", {}, nullptr},
    {"param", {}, define_param},
    {"paramconst", {}, define_paramconst},
    {"exception", {}, define_exception},
    {"callback", {}, define_callback},
    {"errorconst", {}, define_errorconst},
    {"statusconst", {}, define_statusconst},
    {"tupledict", {"warnings"}, nullptr},
    {"tuplelist", {"operator"}, nullptr},
    {"vrx", {}, define_vrx},
    {"velrix",
     {"fnmatch", "glob", "inspect", "sys", "logging", "atexit", "warnings"},
     define_velrix},
};

}  // namespace

bool run() {
  for (const Step &step : kSteps) {
    for (const char *name : step.imports) {
      if (name && !import_global(name)) return false;
    }
    if (step.define && !step.define()) return false;
  }
  return true;
}

}  // namespace vz::body
