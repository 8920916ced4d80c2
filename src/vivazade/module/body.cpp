// The order of the module body.  Every file of the module appears here at
// its place; a file whose definitions are not built yet has no definer and
// only keeps its place (and its imports) in the sequence.
#include "module/body.hpp"

#include "toolkit/module.hpp"
#include "toolkit/errors.hpp"

namespace vz::body {

namespace {

// `from <module> import StringIO`: null with ImportError set when the module
// cannot be imported or has no such name, as the import statement does.
PyObject *import_stringio_from(const char *module) {
  Ref name(PyUnicode_FromString(module));
  Ref fromlist = name ? Ref(Py_BuildValue("(s)", "StringIO")) : Ref();
  Ref mod = fromlist ? Ref(PyImport_ImportModuleLevelObject(name.get(), nullptr, nullptr,
                                                            fromlist.get(), 0))
                     : Ref();
  if (!mod) return nullptr;
  PyObject *cls = PyObject_GetAttrString(mod.get(), "StringIO");
  if (!cls && vz::clear_expected(PyExc_AttributeError)) {
    PyErr_Format(PyExc_ImportError, "cannot import name 'StringIO' from '%s'", module);
  }
  return cls;
}

// VRXStringIO: the StringIO class of a top-level module named StringIO when
// that import succeeds, else io.StringIO (io itself is not bound in the
// module).  Only an ImportError of the first import is caught.
bool bind_stringio() {
  Ref cls(import_stringio_from("StringIO"));
  if (!cls) {
    if (!vz::clear_expected(PyExc_ImportError)) return false;
    cls.reset(import_stringio_from("io"));
  }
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
    {"var", {}, define_var},
    {"varops", {}, define_varops},  // the operators of Var
    {"constr", {}, define_constr},
    {"sos", {}, define_sos},
    {"qconstr", {}, define_qconstr},
    {"genconstr", {}, define_genconstr},
    {"tempconstr", {}, define_tempconstr},
    {"linexpr", {"math"}, define_linexpr},
    {"quadexpr", {"math"}, define_quadexpr},
    {"quicksum", {}, define_quicksum},
    {"mvar", {}, define_mvar},
    {"mlinexpr", {}, define_mlinexpr},
    {"mquadexpr", {}, define_mquadexpr},
    {"mvarops", {}, define_mvarops},  // the operators, comparisons and sum of MVar
    {"mconstr", {}, define_mconstr},
    {"mqconstr", {}, define_mqconstr},
    {"mgenconstr", {}, define_mgenconstr},
    {"mfunctions", {}, define_mfunctions},
    {"util", {}, define_util},
    {"util", {}, define_matrix_helpers},  // the shape and reference helpers (matrix/)
    {"column", {}, define_column},
    {"model", {"types", "gc", "itertools", "re", "dis", "numbers"}, bind_stringio},
    {"model", {}, define_model},  // class Model
    {"model", {}, define_model_matrix},  // matrix building members of Model (matrix/)
    {"batch", {"sys"}, define_batch},
    {"genexpr", {}, define_genexpr},  // general constraints of Model, GenExpr
    {"multidict", {}, define_multidict},
    {"attrconst", {}, define_attrconst},
    {"attrutil", {}, define_attrutil},
    {"param", {}, define_param},
    {"paramconst", {}, define_paramconst},
    {"exception", {}, define_exception},
    {"callback", {}, define_callback},
    {"callback", {}, define_callback_run_methods},  // per-run methods (model core)
    {"errorconst", {}, define_errorconst},
    {"statusconst", {}, define_statusconst},
    {"tupledict", {"warnings"}, define_tupledict},
    {"tuplelist", {"operator"}, define_tuplelist},
    {"vrx", {}, define_vrx},
    {"vrx", {}, define_attrlist},
    {"velrix",
     {"fnmatch", "glob", "inspect", "sys", "logging", "atexit", "warnings"},
     define_velrix},
    {"version", {}, define_version},
    {"signatures", {}, define_signatures},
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
