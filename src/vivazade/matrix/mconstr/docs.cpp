// The help texts of the matrix constraint handles.
#include "matrix/mconstr/mconstr.hpp"

namespace vz::matrix::mc::docs {

// A const array at namespace scope is normally private to its source file; the extern declarations
// in mconstr.hpp are what let the class files link to these texts. A new text therefore needs its
// name added there as well. This one becomes the class help when define_mconstr hands it to
// define_linear_like.
const char mconstr[] =
    "Matrix constraint handle, acting as an array of Constr objects.\n"
    "\n"
    "  Objects of this class are usually received from Model.addConstr(MLinExpr)\n"
    "  or Model.addMConstr() rather than created directly.\n";

const char mqconstr[] =
    "Matrix constraint handle, acting as an array of QConstr objects.\n"
    "\n"
    "  Objects of this class are usually received from Model.addConstr(MQuadExpr ...)\n"
    "  rather than created directly.\n";

// Speaks of constraint handles without naming a class, so the wording fits all three families;
// keep it neutral when editing.
const char tolist[] =
    "\n    ROUTINE:\n      tolist()\n\n"
    "    PURPOSE:\n      Return the constraint handles of this object as nested lists.\n\n"
    "    ARGUMENTS:\n      None.\n\n"
    "    RETURN VALUE:\n      Nested lists of constraint handles in the shape of this object\n"
    "      (the handle itself for a 0-dimensional object).\n\n"
    "    EXAMPLE:\n      constrs = mconstr.tolist()\n    ";

// The pieces are joined by literal concatenation, so the arguments must be string literals and not
// variables. ARG appears in both the heading and the argument section, which keeps the two in
// step.
#define VZ_FROMLIST_DOC(ARG, ELEM, CLS)                                                     \
  "\n    ROUTINE:\n      fromlist(" ARG ")\n\n"                                          \
  "    PURPOSE:\n      Build a " CLS " from a list of " ELEM " objects.  The shape is\n"     \
  "      inferred from the nesting of the list: a list of " ELEM " objects gives a\n"       \
  "      1-D object, a list of lists of them a 2-D one, and so on.\n\n"                    \
  "    ARGUMENTS:\n      " ARG ": (nested) list of " ELEM " objects.\n\n"                  \
  "    RETURN VALUE:\n      A " CLS " object.\n\n"                                         \
  "    EXAMPLE:\n      mc = " CLS ".fromlist([c0, c1])\n    "

// Expands to "fromlist(constrlist)" and "Build a MConstr from a list of Constr objects".
const char fromlist_c[] = VZ_FROMLIST_DOC("constrlist", "Constr", "MConstr");
const char fromlist_q[] = VZ_FROMLIST_DOC("qconstrlist", "QConstr", "MQConstr");
const char fromlist_g[] = VZ_FROMLIST_DOC("genconstrlist", "GenConstr", "MGenConstr");

// These four are single sentences without the ROUTINE and PURPOSE sections of the method texts.
const char shape[] = "The shape of the matrix constraint, as a tuple of ints";
const char size[] = "The number of elements of the matrix constraint";
const char ndim[] = "The number of dimensions of the matrix constraint";
const char item_g[] = "Return the GenConstr object when there is exactly one.";

// EXAMPLE is pasted in unchanged, so it must bring its own six-space indent and end in a newline.
// The newline that opens the NOTES piece then makes the blank line between the sections; without
// the ending one, that blank line is lost.
#define VZ_GETATTR_DOC(WHAT, EXAMPLE)                                                      \
  "\n    ROUTINE:\n      getAttr(attrname)\n\n"                                         \
  "    PURPOSE:\n      Request the values of a " WHAT " attribute.\n\n"                  \
  "    ARGUMENTS:\n      attrname: The name of the attribute.\n\n"                        \
  "    RETURN VALUE:\n      NumPy ndarray of values.\n\n"                                 \
  "    EXAMPLE:\n" EXAMPLE                                                                \
  "\n    NOTES:\n      See help(VRX.attr) for the list of attributes.\n    "

// The commas inside the example do not split the macro arguments, because a string literal is one
// token. The attribute name needs escaped quotes.
const char getAttr_c[] = VZ_GETATTR_DOC(
    "constraint",
    "      mc = model.addMConstr(A, x, '<', b)\n      model.update()\n"
    "      rhs = mc.getAttr(\"RHS\")\n");
const char getAttr_q[] = VZ_GETATTR_DOC(
    "quadratic constraint",
    "      qc = model.addConstr(x @ Q @ x <= b)\n      model.update()\n"
    "      rhs = qc.getAttr(\"QCRHS\")\n");
const char getAttr_g[] = VZ_GETATTR_DOC(
    "general constraint",
    "      model.computeIIS()\n      iis = gc.getAttr(\"IISGenConstr\")\n");

// HOW has to be a participle that fits "A scalar is ... to the shape of this object". EXAMPLE
// follows the same indent and newline rule as in VZ_GETATTR_DOC.
#define VZ_SETATTR_DOC(WHAT, HOW, EXAMPLE)                                                 \
  "\n    ROUTINE:\n      setAttr(attrname, value)\n\n"                                  \
  "    PURPOSE:\n      Change the values of a " WHAT " attribute.\n\n"                   \
  "    ARGUMENTS:\n      attrname: The name of the attribute.\n"                          \
  "      value: NumPy ndarray of the desired new values, with a dtype suited to the\n"   \
  "        attribute type.  A scalar is " HOW " to the shape of this object.\n\n"        \
  "    RETURN VALUE:\n      None.\n\n"                                                    \
  "    EXAMPLE:\n" EXAMPLE                                                                \
  "\n    NOTES:\n      Attribute changes are applied lazily: they become visible after\n" \
  "      the next Model.update() or Model.optimize().  See help(VRX.attr) for the\n"     \
  "      list of attributes.\n    "

const char setAttr_c[] = VZ_SETATTR_DOC("constraint", "promoted",
                                        "      mc.setAttr(\"RHS\", b)\n");
// "broadcast" here and "promoted" in the other two differ in wording only: set_attr passes the
// value through the same value_forms call for each family.
const char setAttr_q[] = VZ_SETATTR_DOC("quadratic constraint", "broadcast",
                                        "      qc.setAttr(\"QCRHS\", 2.0)\n");
// The example value is a string, showing that a scalar need not be a number.
const char setAttr_g[] = VZ_SETATTR_DOC("general constraint", "promoted",
                                        "      gc.setAttr(\"GenConstrName\", \"g\")\n");

}  // namespace vz::matrix::mc::docs
