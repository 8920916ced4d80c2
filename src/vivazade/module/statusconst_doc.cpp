/*
 * Holds the docstring that define_statusconst passes to its ClassBuilder, kept as plain text apart
 * from the code.
 */
#include "module/constdocs.hpp"

namespace vz::docs {

// A const at namespace scope has internal linkage by default; extern lets statusconst.cpp link to
// this array. The names are typed by hand rather than expanded from statuscodes.def, so a new code
// needs its own line here.
extern const char statusconst[] = R"doc(
  Velrix optimization status codes (e.g., model.status == VRX.OPTIMAL):
    LOADED: Model loaded, but no solution information available
    OPTIMAL: Solve to optimality (subject to tolerances)
    INFEASIBLE: Model is infeasible
    INF_OR_UNBD: Model is either infeasible or unbounded
    UNBOUNDED: Model is unbounded
    CUTOFF: Objective is worse than specified cutoff value
    ITERATION_LIMIT: Optimization terminated due to iteration limit
    NODE_LIMIT: Optimization terminated due to node limit
    TIME_LIMIT: Optimization terminated due to time limit
    SOLUTION_LIMIT: Optimization terminated due to solution limit
    INTERRUPTED: User interrupted optimization
    NUMERIC: Optimization terminated due to numerical issues
    SUBOPTIMAL: Optimization terminated with a sub-optimal solution
    INPROGRESS: Optimization currently in progress
    USER_OBJ_LIMIT: Achieved user objective limit
    WORK_LIMIT: Optimization terminated due to work limit
    MEM_LIMIT: Optimization terminated due to soft memory limit
  )doc";

}  // namespace vz::docs
