// VRX: the constant namespace.  Its class attributes are the five namespace
// objects (each under a lower-case and a capitalised name) and the codes,
// limits and option values of the solver library's interface, all fixed
// here; nothing is asked of the library.  Nothing guards VRX itself.
#include <initializer_list>

#include "module/body.hpp"
#include "module/constdocs.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/classbuilder.hpp"
#include "toolkit/module.hpp"

namespace {

// Plain aggregate, so the tables below can be written as nested braces; name points at a string
// literal and is not owned.
template <class T>
struct Named {
  const char *name;
  T value;
};

// Adds the entries in list order. No result is tested here or in texts; define_vrx reads success
// once, from build().
void ints(vz::ClassBuilder &cls, std::initializer_list<Named<long>> list) {
  for (const auto &c : list) cls.attr(c.name, PyLong_FromLong(c.value));
}

void texts(vz::ClassBuilder &cls, std::initializer_list<Named<const char *>> list) {
  for (const auto &c : list) cls.attr(c.name, PyUnicode_FromString(c.value));
}

// Makes one object of the module class `cls_name` and binds it under both
// names, the lower-case one first.  False with the exception set when the
// class is missing or its constructor raises.
bool namespace_object(vz::ClassBuilder &cls, const char *lower, const char *upper,
                      const char *cls_name, std::initializer_list<PyObject *> args) {
  vz::Ref obj = vz::call_global(cls_name, args);
  if (!obj) return false;
  // Each name gets a new reference of its own while obj drops its own on return, so VRX.attr and
  // VRX.Attr are one and the same object.
  cls.attr(lower, obj.newref()).attr(upper, obj.newref());
  return true;
}

}  // namespace

namespace vz::body {

// Must run after the five constant classes are module globals, since they are looked up by name
// here; StatusConstClass, for one, comes from define_statusconst.
bool define_vrx() {
  ClassBuilder cls("VRX", docs::vrx);
  // The chain stops at the first failure and returns before build(), leaving that call's exception
  // for the caller.
  if (!namespace_object(cls, "attr", "Attr", "AttrConstClass", {}) ||
      !namespace_object(cls, "param", "Param", "ParamConstClass", {}) ||
      !namespace_object(cls, "callback", "Callback", "CallbackClass", {Py_None, Py_None}) ||
      !namespace_object(cls, "error", "Error", "ErrorConstClass", {}) ||
      !namespace_object(cls, "status", "Status", "StatusConstClass", {}))
    return false;

#define VRX_STATUS(name, value) cls.attr(#name, PyLong_FromLong(value));
#include "module/statuscodes.def"
#undef VRX_STATUS
  ints(cls, {{"BATCH_CREATED", 1},
             {"BATCH_SUBMITTED", 2},
             {"BATCH_ABORTED", 3},
             {"BATCH_FAILED", 4},
             {"BATCH_COMPLETED", 5}});
  // Senses and variable types are one-character strings, unlike the integer codes around them.
  texts(cls, {{"LESS_EQUAL", "<"}, {"GREATER_EQUAL", ">"}, {"EQUAL", "="}});
  texts(cls, {{"CONTINUOUS", "C"},
              {"BINARY", "B"},
              {"INTEGER", "I"},
              {"SEMICONT", "S"},
              {"SEMIINT", "N"}});
  // The signs let one comparison serve both directions: multiplied by its sense, a better
  // objective is the smaller one. When maximizing, 7 beats 5 because -7 < -5.
  ints(cls, {{"MINIMIZE", 1}, {"MAXIMIZE", -1}});
  ints(cls, {{"SOS_TYPE1", 1}, {"SOS_TYPE2", 2}});
  // The values run from 0 to 17 without a gap.
  ints(cls, {{"GENCONSTR_MAX", 0},  {"GENCONSTR_MIN", 1},       {"GENCONSTR_ABS", 2},
             {"GENCONSTR_AND", 3},  {"GENCONSTR_OR", 4},        {"GENCONSTR_NORM", 5},
             {"GENCONSTR_INDICATOR", 6}, {"GENCONSTR_PWL", 7},  {"GENCONSTR_POLY", 8},
             {"GENCONSTR_EXP", 9},  {"GENCONSTR_EXPA", 10},     {"GENCONSTR_LOG", 11},
             {"GENCONSTR_LOGA", 12}, {"GENCONSTR_POW", 13},     {"GENCONSTR_SIN", 14},
             {"GENCONSTR_COS", 15}, {"GENCONSTR_TAN", 16},      {"GENCONSTR_LOGISTIC", 17}});
  // BASIC is 0 and therefore false in Python, so scripts must compare with == instead of testing
  // truth; the other three are negative.
  ints(cls, {{"BASIC", 0}, {"NONBASIC_LOWER", -1}, {"NONBASIC_UPPER", -2}, {"SUPERBASIC", -3}});
  // Both are finite doubles, not IEEE infinity, so math.isinf is false for them. UNDEFINED is ten
  // times INFINITY: a test for >= INFINITY also matches it, and code that tells them apart must
  // check UNDEFINED first. MAXINT stays below 2147483647 and so fits a 32-bit int.
  cls.attr("INFINITY", PyFloat_FromDouble(1e100))
      .attr("UNDEFINED", PyFloat_FromDouble(1e101))
      .attr("MAXINT", PyLong_FromLong(2000000000));
  ints(cls, {{"MAX_NAMELEN", 255},
             {"MAX_STRLEN", 512},
             {"MAX_TAGLEN", 10240},
             {"MAX_CONCURRENT", 64}});
  ints(cls, {{"DEFAULT_CS_PORT", 61000}});
  // Taken from the header at compile time, the same numbers VRXemptyenvadvinternal requires; with
  // this header they read 11, 0 and 3.
  ints(cls, {{"VERSION_MAJOR", VRX_VERSION_MAJOR},
             {"VERSION_MINOR", VRX_VERSION_MINOR},
             {"VERSION_TECHNICAL", VRX_VERSION_TECHNICAL}});
// An entry NUMERIC becomes ERROR_NUMERIC with the value of VRX_ERROR_NUMERIC, 10014; an entry
// without such a macro in velrix_c.h does not compile. in_namespace is ignored, so an entry lands
// on VRX whatever its flag.
#define VRX_ERROR_CODE(name, in_namespace) \
  cls.attr("ERROR_" #name, PyLong_FromLong(VRX_ERROR_##name));
#include "module/errorcodes.def"
#undef VRX_ERROR_CODE

  // Named values of parameters.
  ints(cls, {{"CUTS_AUTO", -1},
             {"CUTS_OFF", 0},
             {"CUTS_CONSERVATIVE", 1},
             {"CUTS_AGGRESSIVE", 2},
             {"CUTS_VERYAGGRESSIVE", 3}});
  ints(cls, {{"PRESOLVE_AUTO", -1},
             {"PRESOLVE_OFF", 0},
             {"PRESOLVE_CONSERVATIVE", 1},
             {"PRESOLVE_AGGRESSIVE", 2}});
  // METHOD_NONE and METHOD_AUTO share -1, so a value cannot be mapped back to a single name.
  ints(cls, {{"METHOD_NONE", -1},
             {"METHOD_AUTO", -1},
             {"METHOD_PRIMAL", 0},
             {"METHOD_DUAL", 1},
             {"METHOD_BARRIER", 2},
             {"METHOD_CONCURRENT", 3},
             {"METHOD_DETERMINISTIC_CONCURRENT", 4},
             {"METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX", 5}});
  ints(cls, {{"BARHOMOGENEOUS_AUTO", -1}, {"BARHOMOGENEOUS_OFF", 0}, {"BARHOMOGENEOUS_ON", 1}});
  ints(cls, {{"BARORDER_AUTOMATIC", -1},
             {"BARORDER_AMD", 0},
             {"BARORDER_NESTEDDISSECTION", 1}});
  ints(cls, {{"MIPFOCUS_BALANCED", 0},
             {"MIPFOCUS_FEASIBILITY", 1},
             {"MIPFOCUS_OPTIMALITY", 2},
             {"MIPFOCUS_BESTBOUND", 3}});
  ints(cls, {{"SIMPLEXPRICING_AUTO", -1},
             {"SIMPLEXPRICING_PARTIAL", 0},
             {"SIMPLEXPRICING_STEEPEST_EDGE", 1},
             {"SIMPLEXPRICING_DEVEX", 2},
             {"SIMPLEXPRICING_STEEPEST_QUICK", 3}});
  ints(cls, {{"VARBRANCH_AUTO", -1},
             {"VARBRANCH_PSEUDO_REDUCED", 0},
             {"VARBRANCH_PSEUDO_SHADOW", 1},
             {"VARBRANCH_MAX_INFEAS", 2},
             {"VARBRANCH_STRONG", 3}});
  // Each value is a separate bit, so choices combine by OR: ROOTSTART with CLEANUP gives 8 | 1 =
  // 9, and all five give 31.
  ints(cls, {{"PARTITION_EARLY", 16},
             {"PARTITION_ROOTSTART", 8},
             {"PARTITION_ROOTEND", 4},
             {"PARTITION_NODES", 2},
             {"PARTITION_CLEANUP", 1}});
  ints(cls, {{"PHASE_MIP_NOREL", 0}, {"PHASE_MIP_SEARCH", 1}, {"PHASE_MIP_IMPROVE", 2}});
  ints(cls, {{"FEASRELAX_LINEAR", 0}, {"FEASRELAX_QUADRATIC", 1}, {"FEASRELAX_CARDINALITY", 2}});
  return static_cast<bool>(cls.build());
}

}  // namespace vz::body
