/*
 * Supplies the help text that define_errorconst() passes to ClassBuilder as the docstring of
 * ErrorConstClass. It is plain text, separate from the constants themselves, which are generated
 * from module/errorcodes.def; adding or renaming a code there does not change the list here, so
 * both need the edit.
 */
#include "module/constdocs.hpp"

namespace vz::docs {

// Entries use the bare name, the form in which define_errorconst() adds the attribute:
// OUT_OF_MEMORY here is the attribute of that name, with the value of VRX_ERROR_OUT_OF_MEMORY. The
// header declares the array without a size, so other files can use it only as null-terminated
// text, not with sizeof. The raw string keeps its first line break and the two-space indentation
// as part of the docstring.
extern const char errorconst[] = R"doc(
  Velrix error codes (e.g., exception.errno == VRX.ERROR_OUT_OF_MEMORY):
    OUT_OF_MEMORY: Exhausted available memory
    NULL_ARGUMENT: NULL argument value
    INVALID_ARGUMENT: Invalid argument value
    UNKNOWN_ATTRIBUTE: Unknown attribute name
    DATA_NOT_AVAILABLE: Requested data not available
    INDEX_OUT_OF_RANGE: Constr/var index out of range
    UNKNOWN_PARAMETER: Unknown parameter name
    VALUE_OUT_OF_RANGE: Parameter value outside of valid range
    CALLBACK: Error in callback
    FILE_READ: Error reading file
    FILE_WRITE: Error writing file
    NUMERIC: Numeric error encountered
    IIS_NOT_INFEASIBLE: Can't compute an IIS on a feasible model
    NOT_FOR_MIP: Method not valid for MIP models
    OPTIMIZATION_IN_PROGRESS: Must stop optimization to query results
    DUPLICATES: Duplicate entries in list
    NODEFILE: Problem reading or writing node file
    Q_NOT_PSD: Q matrix isn't Positive Semi-Definite
    QCP_EQUALITY_CONSTRAINT: Quadratic constraints must be inequalities
    NETWORK: Network error
    JOB_REJECTED: Job rejected by the remote solving server
    NOT_SUPPORTED: Requested operation is not supported
    EXCEED_2B_NONZEROS: Result too large for query routine
    INVALID_PIECEWISE_OBJ: Problem with specified piecewise-linear objective
    JOB_REJECTED: Job rejected by the remote solving server
    NOT_SUPPORTED: Operation is not supported
    NOT_IN_MODEL: Variable/constraint not in model
    FAILED_TO_CREATE_MODEL: Failed to create the requested model
    CLOUD: Error reported by the cloud service
    MODEL_MODIFICATION: An error occurred during model modification or update
    CSWORKER: An error occurred with the client-server application
    TUNE_MODEL_TYPES: Tried multi-model tuning on models of different types
    INTERNAL: Internal Velrix error
  )doc";

}  // namespace vz::docs
