/*
 * Holds the help text that define_attrconst hands to ClassBuilder as the docstring of
 * AttrConstClass; it is constant data, with no code to run. The constants of that class are built
 * from solverapi/attrnames.def, not from this text, so the two have to be kept in step by hand: an
 * entry added here creates no constant, and a name added to the list gets no description here.
 */
#include "module/constdocs.hpp"

namespace vz::docs {

// The extern is needed because a const object at namespace scope otherwise has internal linkage,
// and attrconst.cpp could not link to it. In the raw string quotes, backslashes, line breaks and
// leading spaces count as written, and parentheses are harmless, since only a closing parenthesis
// followed by doc and a quote ends it. The text therefore starts with a line break and each entry
// keeps its indent. Python's inspect.getdoc strips the indent shared by the non-blank lines, two
// spaces here, so an entry indented by four shows with two; a new line starting at column zero
// would leave the whole text unstripped.
extern const char attrconst[] = R"doc(
  Velrix attributes query and modify the properties of a model and of its
  variables and constraints.  They are used like any other object
  attribute, for example:
    print(model.numConstrs)
    model.modelName = "production"
  Some attributes can be modified; the others can only be queried.  A
  modification takes effect lazily, after the next call to Model.update()
  or Model.optimize().

  Capitalization is ignored in Velrix attribute names, so
  model.numConstrs and model.NumConstrs are equivalent.

  Velrix attributes can be grouped into the following categories:

  General model attributes (e.g., model.numConstrs):
    numConstrs: Number of linear constraints
    numVars: Number of variables
    numSOS: Number of SOS constraints
    numQConstrs: Number of quadratic constraints
    numGenConstrs: Number of general constraints
    numNZs: Number of non-zero coefficients in the linear constraints
    dNumNZs: Number of non-zero coefficients, as a floating-point value
    numQNZs: Number of terms in the quadratic objective
    numIntVars: Number of integer variables, binary variables included
    numBinVars: Number of binary variables
    modelName: Name of the model
    modelSense: Objective sense (1 to minimize, -1 to maximize)
    objCon: Constant term of the objective
    objVal: Objective value of the current solution
    objBound: Best known bound on the optimal objective value
    poolObjBound: Bound on the objective of the solutions not found yet
                  by the solution pool search
    poolObjVal: Objective value of the selected solution in the pool
    MIPGap: Relative gap between the best solution and the best bound
    runtime: Run time of the last optimization, in seconds
    work: Work spent on the last optimization, in work units
    Status: Status of the last optimization (help(VRX) gives a list of codes)
    ConcurrentWinMethod: Method that finished first in a concurrent solve
    solCount: Number of solutions found
    iterCount: Number of simplex iterations performed
    nodeCount: Number of branch-and-bound nodes explored
    barIterCount: Number of barrier iterations performed
    isMIP: 1 if the model has discrete elements, 0 otherwise
    isQP: 1 if the model has a quadratic objective, 0 otherwise
    isQCP: 1 if the model has quadratic constraints, 0 otherwise
    isMultiObj: 1 if the model has several objectives, 0 otherwise
    IISMinimal: 1 if the computed IIS is minimal, 0 otherwise
    kappa: Estimated condition number of the optimal basis
    maxCoeff: Largest absolute constraint coefficient
    minCoeff: Smallest non-zero absolute constraint coefficient
    maxBound: Largest finite absolute variable bound
    minBound: Smallest non-zero absolute variable bound
    maxObjCoeff: Largest absolute linear objective coefficient
    minObjCoeff: Smallest non-zero absolute linear objective coefficient
    maxRHS: Largest absolute right-hand side value
    minRHS: Smallest non-zero absolute right-hand side value
    maxQCRHS: Largest absolute right-hand side of a quadratic constraint
    minQCRHS: Smallest non-zero absolute right-hand side of a quadratic
              constraint
    maxQCCoeff: Largest absolute quadratic term of a quadratic constraint
    minQCCoeff: Smallest non-zero absolute quadratic term of a quadratic
                constraint
    maxQCLCoeff: Largest absolute linear term of a quadratic constraint
    minQCLCoeff: Smallest non-zero absolute linear term of a quadratic
                 constraint
    maxQObjCoeff: Largest absolute quadratic objective coefficient
    minQObjCoeff: Smallest non-zero absolute quadratic objective coefficient
    farkasProof: Violation of the Farkas proof of infeasibility
    numStart: Number of MIP starts
    fingerprint: Fingerprint of the model data and its parameter settings

  Variable attributes (e.g., var.lb):
    lb: Lower bound
    ub: Upper bound
    obj: Linear objective coefficient
    vType: Variable type (VRX.CONTINUOUS, VRX.BINARY, VRX.INTEGER,
           VRX.SEMICONT, or VRX.SEMIINT)
    varName: Variable name
    x: Value in the current solution
    rc: Reduced cost in the current solution
    xn: Value in the selected solution of the solution pool
    start: MIP start value (use VRX.UNDEFINED to leave it unspecified)
    vBasis: Basis status
    varHintVal: Hint value
    varHintPri: Priority of the hint value
    branchPriority: Branching priority
    partition: Partition number for the partition heuristic
    poolIgnore: 1 to ignore the variable when comparing pool solutions
    IISLB: 1 if the lower bound belongs to the IIS
    IISUB: 1 if the upper bound belongs to the IIS
    IISLBForce: Force the lower bound into (1) or out of (0) the IIS
    IISUBForce: Force the upper bound into (1) or out of (0) the IIS
    SAObjLow: Smallest objective coefficient that keeps the basis optimal
    SAObjUp: Largest objective coefficient that keeps the basis optimal
    SALBLow: Smallest lower bound that keeps the basis optimal
    SALBUp: Largest lower bound that keeps the basis optimal
    SAUBLow: Smallest upper bound that keeps the basis optimal
    SAUBUp: Largest upper bound that keeps the basis optimal
    unbdRay: Component of the unbounded ray
    pStart: Primal start value for a simplex warm start
    preFixVal: Value of the variable when presolve fixes it
    varPreStat: Status of the variable in the presolved model
    VTag: Tag of the variable, reported in JSON solution files

  Constraint attributes (e.g., constr.sense):
    sense: Constraint sense ('<', '>', or '=')
    rhs: Right-hand side value
    constrName: Constraint name
    pi: Dual value (shadow price) in the current solution
    slack: Slack in the current solution
    cBasis: Basis status
    lazy: Lazy constraint setting (0 for an ordinary constraint)
    IISConstr: 1 if the constraint belongs to the IIS
    IISConstrForce: Force the constraint into (1) or out of (0) the IIS
    SARHSLow: Smallest right-hand side that keeps the basis optimal
    SARHSUp: Largest right-hand side that keeps the basis optimal
    farkasDual: Component of the Farkas proof of infeasibility
    dStart: Dual start value for a simplex warm start
    CTag: Tag of the constraint, reported in JSON solution files

  SOS (e.g., sos.IISSOS):
    IISSOS: 1 if the SOS constraint belongs to the IIS
    IISSOSForce: Force the SOS constraint into (1) or out of (0) the IIS

  Quadratic constraint attributes (e.g., qc.sense):
    QCsense: Quadratic constraint sense ('<', '>', or '=')
    QCrhs: Right-hand side value
    QCname: Quadratic constraint name
    IISQConstr: 1 if the quadratic constraint belongs to the IIS
    IISQConstrForce: Force the quadratic constraint into (1) or out of (0)
                     the IIS
    QCpi: Dual value in the current solution
    QCslack: Slack in the current solution
    QCTag: Tag of the quadratic constraint, reported in JSON solution files

  GenConstr (e.g., genconstr.IISGenConstr):
    GenConstrType: Type of the general constraint (e.g., VRX.GENCONSTR_MAX)
    GenConstrName: Name of the general constraint
    IISGenConstr: 1 if the general constraint belongs to the IIS
    IISGenConstrForce: Force the general constraint into (1) or out of (0)
                       the IIS

  GenConstr (only for function constraints)
    FuncPieceError: Largest error allowed in the piecewise-linear
                    approximation of the function
    FuncPieceLength: Length of each piece of the approximation
    FuncPieceRatio: Whether the approximation lies below (0), above (1)
                    or around the function
    FuncPieces: Sets how the pieces of the approximation are chosen
    FuncNonlinear: 1 to handle the function exactly, without approximation

  Solution quality (e.g., model.constrVio):
    Quality information is generally read through Model.printQuality().
    The attribute section of the Velrix Reference Manual lists every
    solution quality attribute.

  Multi-objectives
    ObjN: Linear coefficients of the objective selected by ObjNumber
    ObjNCon: Constant term of the selected objective
    ObjNPriority: Priority of the selected objective
    ObjNWeight: Weight of the selected objective
    ObjNRelTol: Relative degradation allowed for the selected objective
    ObjNAbsTol: Absolute degradation allowed for the selected objective
    ObjNVal: Value of the selected objective in the current solution
    ObjNName: Name of the selected objective
    NumObj: Number of objectives

  Multi-scenarios
    ScenNLB: Lower bounds of the scenario selected by ScenarioNumber
    ScenNUB: Upper bounds of the selected scenario
    ScenNObj: Objective coefficients of the selected scenario
    ScenNRHS: Right-hand side values of the selected scenario
    ScenNName: Name of the selected scenario
    ScenNX: Variable values in the solution of the selected scenario
    ScenNObjBound: Objective bound of the selected scenario
    ScenNObjVal: Objective value of the selected scenario's solution
    NumScenarios: Number of scenarios

  Batch Objects
    BatchErrorCode: Error code of a failed batch request
    BatchErrorMessage: Error message of a failed batch request
    BatchID: Identifier of the batch request
    BatchStatus: Status of the batch request (help(VRX) gives a list of codes)

  )doc";

}  // namespace vz::docs
