/*
 * Supplies the help texts that the method tables attach to the file, derived-model and relaxation
 * methods; files.cpp, for one, passes docs::read to its read entry. Each text is a constant array
 * joined from string literals at compile time, so nothing runs and nothing is allocated. The
 * include matters: a const array at namespace scope has internal linkage unless an extern
 * declaration comes first, and without the header the other sources would fail to link. The texts
 * describe behaviour coded elsewhere and have to be changed together with it.
 */
#include "model/files/filedocs.hpp"

namespace vz::model::docs {

// Works by joining adjacent literals, so each argument must be a string literal and not a
// variable. The macro indents only the first line of a section, and further lines must bring their
// own six spaces. Python's inspect.getdoc strips the common margin: headings at 4 and bodies at 6
// come out at 0 and 2, and a line indented by less than 4 would shift the whole text.
#define VZ_DOC(routine, purpose, arguments, ret, example) \
  "\n    ROUTINE:\n      " routine "\n\n"                 \
  "    PURPOSE:\n      " purpose "\n\n"                  \
  "    ARGUMENTS:\n      " arguments "\n\n"              \
  "    RETURN VALUE:\n      " ret "\n\n"                 \
  "    EXAMPLE:\n      " example "\n"

// The NOTES section is appended after the macro, which has no slot for it. The wildcard rule it
// states is carried out by read_m, which expands the pattern itself and takes the first entry.
const char read[] = VZ_DOC(
    "read(filename)",
    "Import model data from a file.  The kind of data is given by the file\n"
    "      suffix (.mst for MIP start data, .bas for basis information, .prm for\n"
    "      parameter settings, and so on).",
    "filename (string): The name of the file.", "None.", "model.read(\"start.mst\")")
    "\n    NOTES:\n"
    "      The file name may contain the '*' and '?' wildcard characters.  When\n"
    "      more than one file matches, the first match is read.\n    ";

// The docs namespace keeps names such as read and write apart from the C library functions of the
// same name. The second example line carries its own indentation.
const char write[] = VZ_DOC(
    "write(filename)",
    "Write model data to a file.  The kind of data is given by the file\n"
    "      suffix (.lp or .mps for the model itself, .mst for the current\n"
    "      solution as a MIP start, .bas for the current simplex basis, .prm for\n"
    "      the modified parameters).",
    "filename (string): The name of the file to write.", "None.",
    "model.write(\"model.lp\")\n      model.write(\"model.mst\")") "    ";

const char relax[] = VZ_DOC(
    "relax()",
    "Create the relaxation of a MIP model: all integrality restrictions, SOS\n"
    "      conditions and semi-continuous and semi-integer requirements relaxed,\n"
    "      and general constraints removed.",
    "None.", "The relaxed model.", "r = model.relax()")
    "\n    NOTES:\n      For a continuous model the result is the same as a copy.\n    ";

const char fixed[] = VZ_DOC("fixed()", "Create the fixed version of a MIP model.", "None.",
                            "The fixed model.", "f = model.fixed()") "    ";

const char presolve[] = VZ_DOC("presolve()", "Create the presolved version of the model.",
                               "None.", "The presolved model.", "p = model.presolve()") "    ";

const char dualize[] = VZ_DOC("dualize()", "Create the dual version of the model.", "None.",
                              "The dual model.", "d = model.dualize()") "    ";

const char feasibility[] = VZ_DOC(
    "feasibility()", "Create a copy of the model with its objective function cancelled.",
    "None.", "The feasibility model.", "f = model.feasibility()") "    ";

const char linearize[] = VZ_DOC("linearize()", "Create the linearized version of a MIQP model.",
                                "None.", "The linearized model.", "l = model.linearize()") "    ";

// The example sets the parameter before the call, since the parameter selects the scenario to
// extract.
const char singlescenario[] = VZ_DOC(
    "singleScenarioModel()",
    "Create the single scenario of a multi-scenario MIP model that the\n"
    "      ScenarioNumber parameter selects.",
    "None.", "The single-scenario model.",
    "model.Params.ScenarioNumber = 1\n      s = model.singleScenarioModel()") "    ";

// In contrast to fixed(), this changes the model itself, so there is no new model to return.
const char converttofixed[] = VZ_DOC(
    "convertToFixed()", "Convert the MIP model in place to its fixed equivalent.", "None.",
    "None.", "model.convertToFixed()") "    ";

// The values 0 to 2 mirror the range check_objtype accepts, and the penalty of 1.0 mirrors the
// preset feasrelax_body uses for a negative length. A change to either belongs here too.
const char feasrelaxs[] = VZ_DOC(
    "feasRelaxS(relaxobjtype, minrelax, vrelax, crelax)",
    "Modify the model so that it allows violations of variable bounds and\n"
    "      constraints, each at a penalty of 1.0.  See Model.feasRelax for a\n"
    "      form that gives more control.",
    "relaxobjtype (int): The relaxation objective: linear (0), quadratic (1)\n"
    "        or cardinality (2).\n"
    "      minrelax (bool): Whether to enforce a minimal relaxation.\n"
    "      vrelax (bool): Whether variable bounds may be violated.\n"
    "      crelax (bool): Whether constraints may be violated.",
    "The objective value of the relaxed model when a minimal relaxation is\n"
    "      enforced, 0 otherwise.",
    "if model.status == VRX.INFEASIBLE:\n"
    "        model.feasRelaxS(1, False, False, True)\n"
    "        model.optimize()") "    ";

// The example builds ubpen with one entry per variable because feasrelax_m refuses a list whose
// length differs from vars. Its None for lbpen leaves the lower bounds unrelaxed.
const char feasrelax[] = VZ_DOC(
    "feasRelax(relaxobjtype, minrelax, vars, lbpen, ubpen, constrs, rhspen)",
    "Modify the model so that it allows violations of the given variable\n"
    "      bounds and constraints at the given penalties.  See Model.feasRelaxS\n"
    "      for a simpler form.",
    "relaxobjtype (int): The relaxation objective: linear (0), quadratic (1)\n"
    "        or cardinality (2).\n"
    "      minrelax (bool): Whether to enforce a minimal relaxation.\n"
    "      vars (list of Var): The variables allowed to violate their bounds\n"
    "        (None for none).\n"
    "      lbpen (list of float): Penalties of lower bound violations.\n"
    "      ubpen (list of float): Penalties of upper bound violations.\n"
    "      constrs (list of Constr): The constraints that may be violated\n"
    "        (None for none).\n"
    "      rhspen (list of float): Penalties of constraint violations.",
    "The objective value of the relaxed model when a minimal relaxation is\n"
    "      enforced, 0 otherwise.",
    "if model.status == VRX.INFEASIBLE:\n"
    "        vars = model.getVars()\n"
    "        ubpen = [1.0] * model.numVars\n"
    "        model.feasRelax(1, False, vars, None, ubpen, None, None)\n"
    "        model.optimize()") "    ";

}  // namespace vz::model::docs
