/*
 * Builds the help texts of the Model methods that solve, and of their helpers, as constant
 * character arrays joined entirely at compile time. One macro lays out five headed sections, so
 * the texts share their order and indentation, and a text with more to say appends further
 * literals after the macro call. The method tables in solve.cpp and solverenvs.cpp point at these
 * arrays. The header must stay included: its extern declarations give the arrays external linkage,
 * which const objects at namespace scope otherwise lack.
 */
#include "model/solve/solvedocs.hpp"

namespace vz::model::docs {

// Works by joining adjacent literals, so each argument must be a string literal or a macro that
// expands to one. Headings are indented by four spaces and text by six; only the first line of an
// argument gets its indent here, so longer arguments carry their own six spaces after each line
// break.
#define VZ_SOLVE_DOC(routine, purpose, arguments, ret, example) \
  "\n    ROUTINE:\n      " routine "\n\n"                       \
  "    PURPOSE:\n      " purpose "\n\n"                        \
  "    ARGUMENTS:\n      " arguments "\n\n"                    \
  "    RETURN VALUE:\n      " ret "\n\n"                       \
  "    EXAMPLE:\n      " example "\n"

// Shared by optimize and computeIIS, which accept the same callback. It is expanded before the
// outer macro joins it in.
#define VZ_CALLBACK_ARG                                                         \
  "callback (optional): Callback function.  The callback function should\n" \
  "      take two arguments, model and where."

// The NOTES section follows the macro's closing parenthesis and merges into the same array.
const char optimize[] = VZ_SOLVE_DOC("optimize(callback=None)", "Optimize the model.",
                                     VZ_CALLBACK_ARG, "None.",
                                     "model.optimize()\n      model.optimize(mycallback)")
    "\n    NOTES:\n"
    "      The algorithm used for the optimization depends on the model type\n"
    "      and on the parameters.  A MIP model is always solved by branch-and-cut;\n"
    "      a continuous model by the dual simplex algorithm by default.  The\n"
    "      Method parameter chooses another algorithm.\n    ";

// The final four spaces end the text on a line indented like the headings, as in the other texts.
const char computeiis[] = VZ_SOLVE_DOC(
    "computeIIS(callback=None)", "Compute an Irreducible Infeasible Subsystem (IIS).",
    VZ_CALLBACK_ARG, "None.", "model.computeIIS()\n      model.write(\"model.ilp\")") "    ";

// The promise about pending modifications is kept by optimizebatch_m, which calls update before it
// submits.
const char optimizebatch[] = VZ_SOLVE_DOC(
    "optimizeBatch()", "Submit a new batch optimization request.", "None.",
    "The batch ID of the new request (a string).", "batchID = model.optimizeBatch()")
    "\n    NOTES:\n"
    "      The job goes to the offline job queue of the remote job-management\n"
    "      service.  The returned ID identifies it there: any other process can\n"
    "      use it to query the job's status and, once solved, its solution.\n"
    "      The model must have at least one tag.  Pending model modifications\n"
    "      are processed first.\n    ";

const char tune[] =
    VZ_SOLVE_DOC("tune()", "Tune parameter settings", "None.", "None.", "model.tune()") "    ";

const char gettuneresult[] = VZ_SOLVE_DOC(
    "getTuneResult(i)", "Retrieve tuned parameter settings.",
    "i (int): The index of the tuning result to retrieve (0 is the best).", "None.",
    "model.getTuneResult(0)") "    ";

// The documented default matches reset_m, which puts 0 in place of an omitted clearall.
const char reset[] = VZ_SOLVE_DOC(
    "reset(clearall=0)",
    "Discard any solution information.  The next optimize() call starts\n"
    "      from scratch.",
    "clearall (int, optional): Whether to also clear additional information,\n"
    "      such as MIP starts, variable hints, branching priorities, lazy flags\n"
    "      and partition information.",
    "None.", "model.reset()\n      model.reset(1)") "    ";

const char terminate[] = VZ_SOLVE_DOC("terminate()",
                                      "Terminate any optimization in progress (from a callback).",
                                      "None.", "None.", "model.terminate()") "    ";

// Single quotes in the example avoid escapes inside the literal. A negative num is refused by
// get_env.
const char getconcurrentenv[] = VZ_SOLVE_DOC(
    "getConcurrentEnv(num)",
    "Retrieve a concurrent environment.  This is used to manually\n"
    "      configure the concurrent optimizer: the environments 0 to n-1\n"
    "      set the parameters of the n concurrent solves of an LP.",
    "num (int): The concurrent environment number.", "An Env object.",
    "env0 = model.getConcurrentEnv(0)\n      env1 = model.getConcurrentEnv(1)\n"
    "      env0.setParam('Method', 0)\n      env1.setParam('Method', 1)\n"
    "      model.optimize()") "    ";

const char discardconcurrentenvs[] = VZ_SOLVE_DOC(
    "discardConcurrentEnvs()",
    "Discard concurrent environments previously created through\n"
    "      getConcurrentEnv(); the concurrent optimizer goes back to its\n"
    "      default behaviour.",
    "None.", "None.", "model.discardConcurrentEnvs()") "    ";

const char getmultiobjenv[] = VZ_SOLVE_DOC(
    "getMultiobjEnv(num)",
    "Retrieve a multiobj environment.  This is used to manually\n"
    "      configure the multi-objective optimizer: the environments 0 to n-1\n"
    "      set the parameters of the optimization of the n objective priorities.",
    "num (int): The multiobj environment number.", "An Env object.",
    "env0 = model.getMultiobjEnv(0)\n      env0.setParam('Method', 2)\n      model.optimize()")
    "    ";

const char discardmultiobjenvs[] = VZ_SOLVE_DOC(
    "discardMultiobjEnvs()",
    "Discard multiobj environments previously created through\n"
    "      getMultiobjEnv(); the multi-objective optimizer goes back to its\n"
    "      default behaviour.",
    "None.", "None.", "model.discardMultiobjEnvs()") "    ";

// The method returns an empty string when the library succeeds but hands back no text.
const char getjsonsolution[] = VZ_SOLVE_DOC(
    "getJSONSolution()",
    "After a call to 'optimize' on a model, you can query the\n"
    "      current solution as a JSON string.",
    "None.", "A JSON string representation to the current solution.",
    "model.optimize()\n      print(model.getJSONSolution())") "    ";

// The example needs no line break because message_m adds one, and it needs str() because a number
// cannot be joined to a string.
const char message[] = VZ_SOLVE_DOC("message(msg)", "Write a message to the Velrix log file.",
                                    "msg (string): Message to append to log file.", "None.",
                                    "model.message('Objective value: ' + str(model.objVal))")
    "    ";

#undef VZ_CALLBACK_ARG
#undef VZ_SOLVE_DOC

}  // namespace vz::model::docs
