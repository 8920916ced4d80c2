/*
 * Supplies the help texts of the model class and of its basic methods: disposal, removal, update,
 * attribute access and element lookup. The class text is written out whole, while nearly all
 * method texts go through one macro that lays out the same five sections. All are constant arrays
 * fixed at compile time, so they need no initialisation and can be referred to at any point of
 * start-up. The header has to be included first, because its declarations are what can give these
 * const arrays external linkage.
 */
#include "model/life/docs.hpp"

namespace vz::model::docs {

// This text has a layout of its own, with a margin of two spaces instead of the macro's four.
// Python's inspect.getdoc removes that margin, so sentences start at column 0 and method entries
// at column 2. The method and attribute lists are kept by hand, so a method that is added or
// renamed has to be entered here as well.
const char model[] =
    "\n"
    "  Velrix model object.  Commonly used methods on this object are:\n"
    "    getConstrs(): Get a list of constraints in the model\n"
    "    getJSONSolution(): Get a JSON-string representation of the current solution(s) to the model\n"
    "    getParamInfo(paramname): Get information on a model parameter.\n"
    "    getVars(): Get a list of variables in the model\n"
    "    optimize(): Optimize the model.\n"
    "    printAttr(attrname, filter): Print attribute values.\n"
    "    printQuality(): Print solution quality statistics.\n"
    "    printStats(): Print model statistics.\n"
    "    read(filename): Read model data (MIP start, basis, etc.) from a file\n"
    "    reset(): Discard any resident solution information.\n"
    "    resetParams(): Reset all parameters to their default values.\n"
    "    setParam(paramname, newval): Set a model parameter to a new value.\n"
    "    write(filename): Write model data to a file.\n"
    "\n"
    "  Models have a number of attributes that can be queried or modified.\n"
    "  For example, 'print(model.objval)' prints the objective value of the\n"
    "  current solution.  Commonly used model attributes are:\n"
    "    numConstrs: Number of constraints in model\n"
    "    numVars: Number of variables in model\n"
    "    status: Optimization status\n"
    "    objVal: Objective of current solution\n"
    "  Type 'help(VRX.attr)' for a complete list of available attributes.\n"
    "\n"
    "  Additional methods on this object are:\n"
    "    addConstr(), addGenConstrMax(), addGenConstrMin(), addGenConstrAbs(),\n"
    "    addGenConstrAnd(), addGenConstrOr(), addGenConstrNorm(),\n"
    "    addGenConstrIndicator(), addGenConstrPWL(), addGenConstrPoly(),\n"
    "    addGenConstrExp(), addGenConstrExpA(), addGenConstrLog(),\n"
    "    addGenConstrLogA(), addGenConstrPow(), addGenConstrSin(),\n"
    "    addGenConstrCos(), addGenConstrTan(), addGenConstrLogistic(),\n"
    "    addRange(), addSOS(), addVar(), chgCoeff(), computeIIS(), copy(),\n"
    "    fixed(), getCoeff(), getCol(), getRow(), message(), presolve(),\n"
    "    relax(), terminate(), update()\n"
    "\n"
    "  Additional help can be obtained on any of these methods (e.g.,\n"
    "  help(Model.optimize)).\n"
    "  ";

// All five arguments must be string literals, since the macro only places them next to each other
// for the compiler to join. It ends after the example's newline. Entries then add either four
// spaces or a NOTES block ending in four spaces, so each text closes on a blank indented line,
// which inspect.getdoc strips.
#define VZ_DOC(routine, purpose, arguments, ret, example) \
  "\n    ROUTINE:\n      " routine "\n\n"                 \
  "    PURPOSE:\n      " purpose "\n\n"                  \
  "    ARGUMENTS:\n      " arguments "\n\n"              \
  "    RETURN VALUE:\n      " ret "\n\n"                 \
  "    EXAMPLE:\n      " example "\n"

// NOTES follows the macro call as a further literal and so lands after EXAMPLE. It has to open
// with a newline of its own to leave a blank line between the sections.
const char dispose[] = VZ_DOC("dispose()", "Free all resources associated with this Model object.",
                              "None.", "None.", "model.dispose()")
    "\n    NOTES:\n      After this method is called, this Model object must no longer be used.\n    ";

// Written without the macro because a synonym needs only two sections, and the macro would print
// all five headings. The indentation is copied by hand and must stay at 4 and 6 to look like the
// others.
const char close[] =
    "\n    ROUTINE:\n      close()\n\n    PURPOSE:\n      Synonymous to Model.dispose().\n    ";

// The rule for dicts is spelled out because iterating over a dict in Python yields its keys, so a
// reader could expect those to be removed. The second example shows that a slice, being a list, is
// accepted whole.
const char remove[] = VZ_DOC(
    "remove(items)",
    "Remove variables, linear constraints, SOS constraints, quadratic\n"
    "      constraints or general constraints from the model.",
    "items: A Constr, MConstr, Var, MVar, SOS, QConstr or GenConstr, or a\n"
    "      list, tuple or dict containing such items.  Of a dict the values are\n"
    "      removed, not the keys.",
    "None.",
    "model.remove(model.getVars()[0])\n      model.remove(model.getConstrs()[0:10])") "    ";

// The lazy handling described here matters to other methods too: feasRelax and feasRelaxS update
// before they count elements, and write does so for model and attribute files.
const char update[] = VZ_DOC("update()", "Apply any pending changes to the model.", "None.",
                             "None.", "model.update()")
    "\n    NOTES:\n      Model modifications are handled lazily: a bound change, for\n"
    "      example, is not reflected in the model until optimize() or update()\n"
    "      is called.\n    ";

// Two call forms share one ROUTINE section, so the second form carries its own newline and six
// spaces inside the argument. The shape of the result follows objs: one value without it, a list
// for a list and a dictionary for a dictionary.
const char getattr[] = VZ_DOC(
    "getAttr(attrname)\n      getAttr(attrname, objs)", "Request the value of an attribute.",
    "attrname: The name of the requested attribute.\n"
    "      objs (optional): A list or dictionary of variables or constraints.",
    "The attribute value; a list of values (a dictionary for a dictionary)\n"
    "      when objs is present.",
    "print(model.getAttr(\"modelName\"))\n"
    "      print(model.getAttr(\"lb\", model.getVars()))\n"
    "      print(model.getAttr(\"qcrhs\", model.getQConstrs()))")
    "\n    NOTES:\n      Type 'help(VRX.attr)' for a list of available attributes.\n    ";

// In the three-argument form, objects and values are paired by position: the example gives x, y
// and z a lower bound of 1 each. Reading lb straight afterwards still shows the old bound until an
// update or optimize.
const char setattr[] = VZ_DOC(
    "setAttr(attrname, newvalue)\n      setAttr(attrname, objects, newvalues)",
    "Change the value(s) of an attribute.",
    "attrname: The name of the attribute.\n"
    "      objects (optional): A list of variables or constraints.\n"
    "      newvalue(s): The new value(s); their type must suit the attribute's type.",
    "None.", "model.setAttr(\"modelSense\", -1)\n      model.setAttr(\"lb\", [x, y, z], [1, 1, 1])")
    "\n    NOTES:\n      The model attributes that can be set are the model name (modelName)\n"
    "      and the objective sense (modelSense).  Attribute changes are applied\n"
    "      lazily: they become visible after the next Model.update() or\n"
    "      Model.optimize().\n    ";

// The loop body in the example is indented by eight spaces, two more than the section body, so
// that it still reads as a nested block once the margin is stripped.
const char getvars[] = VZ_DOC("getVars()", "Obtain a list of variables in the model.", "None.",
                              "A list of Var objects.",
                              "for v in model.getVars():\n        print(v.varName)") "    ";
const char getconstrs[] = VZ_DOC("getConstrs()", "Obtain a list of linear constraints in the model.",
                                 "None.", "A list of Constr objects.",
                                 "for c in model.getConstrs():\n        print(c.constrName)") "    ";
const char getsoss[] = VZ_DOC("getSOSs()", "Obtain a list of SOS constraints in the model.",
                              "None.", "A list of SOS objects.",
                              "for s in model.getSOSs():\n        print(s.IISSOS)") "    ";
const char getqconstrs[] = VZ_DOC("getQConstrs()",
                                  "Obtain a list of quadratic constraints in the model.", "None.",
                                  "A list of QConstr objects.",
                                  "for q in model.getQConstrs():\n        print(q.QCName)") "    ";
// The closing four spaces stand on a line of their own here only because of the line length. The
// compiler joins them to the text as in the entries above.
const char getgenconstrs[] = VZ_DOC("getGenConstrs()",
                                    "Obtain a list of general constraints in the model.", "None.",
                                    "A list of GenConstr objects.",
                                    "for g in model.getGenConstrs():\n        print(g.GenConstrName)")
    "    ";
// A missing name gives None and not an exception, so callers have to test the result before using
// it. The same holds for the constraint lookup below.
const char getvarbyname[] = VZ_DOC("getVarByName(name)",
                                   "Retrieve a variable with the specified name from the model.",
                                   "name: Name of the desired variable.",
                                   "A Var object, or None if no matching variable is found.",
                                   "x0 = model.getVarByName(\"x0\")") "    ";
const char getconstrbyname[] = VZ_DOC(
    "getConstrByName(name)", "Retrieve a linear constraint with the specified name from the model.",
    "name: Name of the desired constraint.",
    "A Constr object, or None if no matching constraint is found.",
    "c0 = model.getConstrByName(\"c0\")") "    ";

}  // namespace vz::model::docs
