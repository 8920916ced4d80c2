#include "elements/docs.hpp"

namespace vz::elements::docs {

#define VZ_LAZY                                                                \
  "  Attribute changes take effect lazily: after the next Model.update() or\n" \
  "  Model.optimize().\n"

const char var[] =
    "Velrix variable object.  Variables have a number of attributes.\n"
    "  Some can be set (e.g., v.ub = 0.0), others can only be queried\n"
    "  (e.g., print(v.x)).  The most commonly used variable attributes are:\n"
    "    obj: Linear objective coefficient\n"
    "    lb: Lower bound\n"
    "    ub: Upper bound\n"
    "    varName: Variable name\n"
    "    vType: Variable type ('C', 'B', 'I', 'S', or 'N')\n"
    "    x: Solution value\n"
    "    rc: Reduced cost\n"
    "    xn: Solution value in a MIP pool solution\n"
    "  Type 'help(VRX.attr)' for a full list of attributes.\n" VZ_LAZY;

const char constr[] =
    "Velrix constraint object.  Constraints have a number of attributes.\n"
    "  Some can be set (e.g., c.rhs = 0.0), others can only be queried\n"
    "  (e.g., print(c.pi)).  The most commonly used constraint attributes are:\n"
    "    sense: Constraint sense ('<', '>', or '=')\n"
    "    rhs: Right-hand side value\n"
    "    constrName: Constraint name\n"
    "    pi: Dual value\n"
    "    slack: Slack value\n"
    "  Type 'help(VRX.attr)' for a full list of attributes.\n" VZ_LAZY;

const char sos[] =
    "Velrix SOS constraint object.  SOS constraints have a number of\n"
    "  attributes that can be queried, for example IISSOS.\n"
    "  Type 'help(VRX.attr)' for a full list of attributes.\n";

const char qconstr[] =
    "Velrix quadratic constraint object.  Quadratic constraints have a number\n"
    "  of attributes.  Some can be set, others can only be queried.  The most\n"
    "  commonly used quadratic constraint attributes are:\n"
    "    QCSense: Constraint sense ('<', '>', or '=')\n"
    "    QCRHS: Right-hand side value\n"
    "    QCName: Constraint name\n"
    "    QCPi: Dual value\n"
    "    QCSlack: Slack value\n"
    "  Type 'help(VRX.attr)' for a full list of attributes.\n" VZ_LAZY;

const char genconstr[] =
    "Velrix general constraint object.  General constraints have a number of\n"
    "  attributes.  Some can be set, others can only be queried.  The most\n"
    "  commonly used general constraint attributes are:\n"
    "    GenConstrName: Constraint name\n"
    "    GenConstrType: Constraint type\n"
    "    FuncPieces: Piece count of a function constraint's approximation\n"
    "  Type 'help(VRX.attr)' for a full list of attributes.\n" VZ_LAZY;

#define VZ_GET(what, example)                                        \
  "\n    ROUTINE:\n      getAttr(attrname)\n\n"                      \
  "    PURPOSE:\n      Request the value of a " what " attribute.\n\n" \
  "    ARGUMENTS:\n      attrname: The name of the attribute.\n\n"    \
  "    RETURN VALUE:\n      The value of the attribute.\n\n"          \
  "    EXAMPLE:\n      " example "\n    "

#define VZ_SET(what, example, note)                                           \
  "\n    ROUTINE:\n      setAttr(attrname, newval)\n\n"                       \
  "    PURPOSE:\n      Change the value of a " what " attribute.\n\n"         \
  "    ARGUMENTS:\n      attrname: The name of the attribute.\n"              \
  "      newval: The desired new value of the attribute.\n\n"                 \
  "    RETURN VALUE:\n      None.\n\n"                                        \
  "    EXAMPLE:\n      " example "\n" note "    "

#define VZ_NOTE                                                                \
  "\n    NOTE:\n      Attribute changes take effect after the next\n"          \
  "      Model.update() or Model.optimize().\n"

#define VZ_INDEX(what, example)                                                \
  "\n    ROUTINE:\n      index\n\n"                                            \
  "    PURPOSE:\n      The position of the " what " in the model.\n\n"         \
  "    RETURN VALUE:\n      = -2: removed\n      = -1: not in model\n"           \
  "      >= 0: index of the " what " in the model\n\n"                         \
  "    EXAMPLE:\n      " example "\n    "

const char var_getattr[] = VZ_GET("variable", "print(var.getAttr(\"varName\"))");
const char var_setattr[] = VZ_SET("variable", "var.setAttr(\"varName\", \"New name\")", VZ_NOTE);
const char var_index[] = VZ_INDEX("variable", "print(var.index)");
const char var_sameas[] =
    "\n    ROUTINE:\n      sameAs(var2)\n\n"
    "    PURPOSE:\n      Tell whether two variable objects refer to the same model\n"
    "      variable.  Use it instead of '==', which builds a linear constraint.\n\n"
    "    ARGUMENTS:\n      var2: The other variable.\n\n"
    "    RETURN VALUE:\n      True when both refer to the same model variable.\n\n"
    "    EXAMPLE:\n      print(model.getVars()[0].sameAs(model.getVars()[0]))\n    ";

const char constr_getattr[] = VZ_GET("constraint", "print(constr.getAttr(\"constrName\"))");
const char constr_setattr[] =
    VZ_SET("constraint", "constr.setAttr(\"constrName\", \"New name\")",
           "\n    NOTE:\n      Settable constraint attributes are constrName, sense and rhs.\n"
           "      Attribute changes take effect after the next Model.update() or\n"
           "      Model.optimize().\n");
const char constr_index[] = VZ_INDEX("constraint", "print(constr.index)");
const char constr_sameas[] =
    "\n    ROUTINE:\n      sameAs(constr2)\n\n"
    "    PURPOSE:\n      Tell whether two constraint objects refer to the same model\n"
    "      constraint.\n\n"
    "    ARGUMENTS:\n      constr2: The other constraint.\n\n"
    "    RETURN VALUE:\n      True when both refer to the same model constraint.\n\n"
    "    EXAMPLE:\n      print(model.getConstrs()[0].sameAs(model.getConstrs()[0]))\n    ";

const char sos_getattr[] = VZ_GET("SOS constraint", "print(sos.getAttr(\"IISSOS\"))");
const char sos_setattr[] = VZ_SET("SOS constraint", "sos.setAttr(\"IISSOSForce\", 1)", VZ_NOTE);
const char sos_index[] = VZ_INDEX("SOS constraint", "print(sos.index)");

const char qconstr_getattr[] =
    VZ_GET("quadratic constraint", "print(qconstr.getAttr(\"QCname\"))");
const char qconstr_setattr[] =
    VZ_SET("quadratic constraint", "qconstr.setAttr(\"QCname\", \"New name\")",
           "\n    NOTE:\n      Settable quadratic constraint attributes are QCname, QCsense\n"
           "      and QCrhs.  Attribute changes take effect after the next\n"
           "      Model.update() or Model.optimize().\n");

const char genconstr_getattr[] =
    VZ_GET("general constraint", "print(genconstr.getAttr(\"IISGenConstr\"))");
const char genconstr_setattr[] =
    VZ_SET("general constraint", "genconstr.setAttr(\"GenConstrName\", \"New name\")", VZ_NOTE);

}  // namespace vz::elements::docs
