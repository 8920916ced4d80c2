/*
 * Supplies the help text of the callback constants as one read-only character array, with no code
 * that runs. The text goes from how a callback is passed to Model.optimize(), through the 'where'
 * codes that say why it was called, to the 'what' codes it may hand to cbGet(), and ends with the
 * model methods it may call. The two lists depend on each other: a 'what' entry is grouped by the
 * prefix that names its 'where' code, so a new code belongs in the group of its prefix.
 */
#include "module/constdocs.hpp"

namespace vz::docs {

// A const array at namespace scope is local to its source file by default; extern, here and in
// constdocs.hpp, lets other files link to it. In the raw string, line breaks, indentation and
// quotes reach the reader as typed, and only the closing delimiter with its doc tag ends it, so
// parentheses in the text are harmless. A 'what' prefix runs to the first underscore:
// MIPSOL_OBJBST belongs to MIPSOL, not to MIP, while MIP_OBJBST belongs to MIP. RUNTIME and WORK
// carry no such prefix, and POLLING has no entries because it allows no queries.
extern const char callback[] = R"doc(
  Callbacks are user functions that the Velrix optimizer calls while it
  optimizes a model.  To use a callback, define a function that takes two
  arguments, the model and a 'where' code, and pass it as the argument to
  Model.optimize().  Once the optimization has begun, the function is
  called with one of the following 'where' codes.

  Possible 'where' values (e.g., where == VRX.Callback.MIP) are:
    POLLING:  Regular polling callback - no user queries allowed
    PRESOLVE: In presolve
    SIMPLEX:  In simplex
    BARRIER:  In barrier
    MIP:      In MIP
    MIPSOL:   New MIP incumbent available
    MIPNODE:  MIP node information available
    MULTIOBJ: In multi-objective optimization
    IIS:      In IIS computation
    MESSAGE:  Optimizer output a message

  Your callback function can call Model.cbGet() to obtain detailed
  information on the progress of the optimization.  Which 'what' codes are
  allowed depends on the 'where' code: the prefix of a 'what' code's name
  tells the 'where' code for which it may be queried.

  Allowed 'what' values (e.g., cbGet(VRX.Callback.MIP_OBJBND)) are:
    RUNTIME: Elapsed solver runtime
    WORK: Elapsed solver work
    PRE_COLDEL: Deleted column count
    PRE_ROWDEL: Deleted row count
    PRE_SENCHG: Changed constraint sense count
    PRE_BNDCHG: Bound change count
    SPX_ITRCNT: Iteration count
    SPX_OBJVAL: Primal objective value
    SPX_PRIMINF: Primal infeasibility
    SPX_DUALINF: Dual infeasibility
    SPX_ISPERT: Has model been perturbed?
    BARRIER_ITRCNT: Barrier iteration count
    BARRIER_PRIMOBJ: Barrier iterate primal objective
    BARRIER_DUALOBJ: Barrier iterate dual objective
    BARRIER_PRIMINF: Barrier iterate primal infeasibility
    BARRIER_DUALINF: Barrier iterate dual infeasibility
    BARRIER_COMPL: Barrier iterate complementarity violation
    MIP_OBJBST: Best known feasible objective
    MIP_OBJBND: Best known objective bound
    MIP_NODCNT: Nodes explored so far
    MIP_SOLCNT: Solutions found so far
    MIP_CUTCNT: Cuts added to the model so far
    MIP_NODLFT: Unexplored nodes
    MIP_ITRCNT: Simplex iterations performed so far
    MIP_OPENSCENARIOS: Number of scenarios that are still open in a multi-scenario model
    MIP_PHASE: Solution phase
    MIPSOL_SOL: Feasible solution (a vector)
    MIPSOL_OBJ: Objective value for feasible solution
    MIPSOL_OBJBST: Best known feasible objective
    MIPSOL_OBJBND: Best known objective bound
    MIPSOL_NODCNT: Node count for feasible solution
    MIPSOL_SOLCNT: Solutions found so far
    MIPSOL_OPENSCENARIOS: Number of scenarios that are still open in a multi-scenario model
    MIPSOL_PHASE: Solution phase
    MIPNODE_STATUS: Optimization status of node relaxation
    MIPNODE_REL: Node relaxation solution or ray if unbounded
    MIPNODE_OBJBST: Best known feasible objective
    MIPNODE_OBJBND: Best known objective bound
    MIPNODE_NODCNT: Nodes explored so far
    MIPNODE_SOLCNT: Solutions found so far
    MIPNODE_SBRVAR: Node branching variable
    MIPNODE_OPENSCENARIOS: Number of scenarios that are still open in a multi-scenario model
    MIPNODE_PHASE: Solution phase
    MULTIOBJ_OBJCNT: Objective count optimized so far
    MULTIOBJ_SOLCNT: Solutions found so far
    MULTIOBJ_SOL: Feasible solution (a vector)
    IIS_CONSTRMIN: Minimum number of constraints in IIS
    IIS_CONSTRMAX: Maximum number of constraints in IIS
    IIS_CONSTRGUESS: Estimated number of constraints in IIS
    IIS_BOUNDMIN: Minimum number of bounds in IIS
    IIS_BOUNDMAX: Maximum number of bounds in IIS
    IIS_BOUNDGUESS: Estimated number of bounds in IIS
    MSG_STRING: Output message

  Your callback method can call other methods on the model object:
    cbCut(), cbGet(), cbGetNodeRel(), cbGetSolution(), cbSetSolution()
  )doc";

}  // namespace vz::docs
