/*
 * Supplies the parameter overview that serves twice: define_paramconst() passes it to ClassBuilder
 * as the docstring of ParamConstClass, and paramHelp() prints it by reading that docstring. Its
 * wording and layout are therefore program output as well as documentation. The constants come
 * from solverapi/paramnames.def, not from this text, so a parameter added or renamed there needs
 * its entry changed here by hand. The text runs from how values are set and read, through the
 * parameters by category, to the ways a parameter may be named.
 */
#include "module/constdocs.hpp"

namespace vz::docs {

// Each entry sits under one category heading, indented two spaces deeper than it, and a
// description that wraps continues under its own first word, as for InfUnbdInfo. Names are spelled
// as the attributes are, because define_paramconst() uses the same text for the name and the
// value: TimeLimit is an attribute holding "TimeLimit". That is why the closing paragraphs can
// offer the constant and the quoted name as equals. Being a raw string, the text needs no escapes
// for the quotes in those examples, and a backslash added here would be shown literally.
extern const char paramconst[] = R"doc(
  Velrix parameters control the operation of the optimizer.  Every
  parameter has a default value.  Change a value with setParam(), and
  retrieve the current value of a parameter with Model.getParamInfo().

  Parameters fall into the following categories:

  Termination: affect the termination of an optimize() call
    BarIterLimit: Barrier iteration limit
    BestBdStop: Stop once the objective bound reaches this value
    BestObjStop: Stop once a solution with this objective value is found
    Cutoff: Ignore solutions whose objective is worse than this value
    IterationLimit: Simplex iteration limit
    MemLimit: Memory limit, in GB; exceeding it is an error
    NodeLimit: Branch-and-bound node limit
    SoftMemLimit: Memory limit, in GB; reaching it stops the optimization
    SolutionLimit: Limit on the number of feasible MIP solutions found
    TimeLimit: Time limit, in seconds
    WorkLimit: Work limit, in work units

  Tolerances: control the allowable feasibility or optimality violations
    BarConvTol: Barrier convergence tolerance
    BarQCPConvTol: Barrier convergence tolerance for QCP models
    FeasibilityTol: Primal feasibility tolerance
    IntFeasTol: Integer feasibility tolerance
    MarkowitzTol: Threshold pivoting tolerance
    MIPGap: Relative MIP optimality gap
    MIPGapAbs: Absolute MIP optimality gap
    OptimalityTol: Dual feasibility tolerance
    PSDTol: Tolerance on positive semi-definite violations

  Simplex: affect the simplex algorithms
    InfUnbdInfo: Compute extra information for infeasible or unbounded
                 models
    LPWarmStart: How a warm start is used for a simplex solve
    NetworkAlg: Network simplex strategy
    NormAdjust: Simplex pricing norm
    ObjScale: Objective scaling
    PerturbValue: Magnitude of simplex perturbation
    Quad: Quad precision computation in simplex
    ScaleFlag: Model scaling
    Sifting: Sifting within the dual simplex
    SiftMethod: Algorithm used for the sifting subproblems
    SimplexPricing: Simplex variable pricing strategy
    SolutionTarget: Kind of solution sought for a continuous model

  Barrier: affect the barrier algorithms
    BarCorrectors: Limit on the number of central corrections
    BarHomogeneous: Homogeneous barrier algorithm selection
    BarOrder: Barrier ordering algorithm
    Crossover: Crossover strategy after a barrier solve
    CrossoverBasis: Initial basis construction strategy for crossover
    QCPDual: Compute dual values for QCP models

  MIP: affect the MIP algorithms
    BranchDir: Preferred branch direction
    ConcurrentMIP: Number of independent MIP solves run concurrently
    ConcurrentJobs: Number of distributed concurrent jobs
    DegenMoves: Limit on degenerate simplex moves
    Heuristics: Share of time spent in MIP heuristics
    ImproveStartGap: Gap at which to switch to solution improvement
    ImproveStartNodes: Node count at which to switch to solution improvement
    ImproveStartTime: Time at which to switch to solution improvement
    IntegralityFocus: Strictness of integrality in the solutions
    MinRelNodes: Nodes explored by the minimum relaxation heuristic
    MIPFocus: Focus of the MIP search
    MIQCPMethod: Method used for the node relaxations of MIQCP models
    NLPHeur: Nonlinear heuristic for non-convex models
    NodefileDir: Directory for the node file
    NodefileStart: Memory used, in GB, before nodes go to the node file
    NodeMethod: Method used to solve MIP node relaxations
    NonConvex: Strategy for non-convex quadratic models
    NoRelHeurTime: Time spent in the heuristic without relaxation
    NoRelHeurWork: Work spent in the heuristic without relaxation
    OBBT: Optimization-based bound tightening
    PartitionPlace: Where the partition heuristic runs
    PumpPasses: Passes of the feasibility pump heuristic
    RINS: Frequency of the RINS heuristic
    SolFiles: Location to store intermediate solution files
    SolutionNumber: Index of the solution that the pool attributes report
    StartNodeLimit: Node limit for completing a partial MIP start
    StartNumber: Index of the MIP start being set
    SubMIPNodes: Nodes explored by the sub-MIP heuristics
    Symmetry: Symmetry detection
    VarBranch: Branching variable selection strategy
    ZeroObjNodes: Nodes explored by the zero objective heuristic

  Presolve: affect the presolve algorithms
    AggFill: Allowed fill during presolve aggregation
    Aggregate: Presolve aggregation
    DualReductions: Dual reductions in presolve
    PreCrush: Keep presolve from reductions that hinder user cuts
    PreDepRow: Removal of dependent rows in presolve
    PreDual: Presolve dualization
    PreMIQCPForm: Form of the presolved MIQCP model
    PrePasses: Limit on the number of presolve passes
    PreQLinearize: Linearization of quadratic terms in presolve
    Presolve: Presolve level
    PreSOS1BigM: Largest big-M used to reformulate SOS1 constraints
    PreSOS1Encoding: Encoding used to reformulate SOS1 constraints
    PreSOS2BigM: Largest big-M used to reformulate SOS2 constraints
    PreSOS2Encoding: Encoding used to reformulate SOS2 constraints
    PreSparsify: Presolve sparsify reduction

  Tuning: affect the operation of the tuning tool
    TuneCriterion: Criterion by which tuning compares settings
    TuneJobs: Number of distributed tuning jobs
    TuneDynamicJobs: Number of dynamic distributed tuning jobs
    TuneOutput: Amount of tuning output
    TuneResults: Number of improved parameter sets reported
    TuneTimeLimit: Time limit for tuning
    TuneTrials: Number of trials of each parameter set
    TuneCleanup: Share of the tuning time spent on clean-up
    TuneTargetMIPGap: MIP gap that ends the tuning
    TuneTargetTime: Solve time that ends the tuning
    TuneMetric: How the results of several trials are combined

  Multiple solutions: determines how the MIP search looks for solutions
    PoolGap: Relative gap of the solutions kept in the pool
    PoolGapAbs: Absolute gap of the solutions kept in the pool
    PoolSearchMode: Kind of search for multiple solutions
    PoolSolutions: Number of solutions kept in the pool

  MIP cuts: affect the generation of MIP cutting planes
    BQPCuts: BQP cut generation
    CliqueCuts: Clique cut generation
    CoverCuts: Cover cut generation
    CutAggPasses: Constraint aggregation passes for cut generation
    CutPasses: Root cutting plane passes
    Cuts: Global cut generation level
    FlowCoverCuts: Flow cover cut generation
    FlowPathCuts: Flow path cut generation
    GomoryPasses: Root Gomory cut passes
    GUBCoverCuts: GUB cover cut generation
    ImpliedCuts: Implied bound cut generation
    InfProofCuts: Infeasibility proof cut generation
    MIPSepCuts: MIP separation cut generation
    MIRCuts: Mixed integer rounding cut generation
    ModKCuts: Mod-k cut generation
    NetworkCuts: Network cut generation
    ProjImpliedCuts: Projected implied bound cut generation
    PSDCuts: PSD cut generation
    LiftProjectCuts: Lift-and-project cut generation
    MixingCuts: Mixing cut generation
    RelaxLiftCuts: Relax-and-lift cut generation
    RLTCuts: RLT cut generation
    StrongCGCuts: Strong Chvatal-Gomory cut generation
    SubMIPCuts: Sub-MIP cut generation
    ZeroHalfCuts: Zero-half cut generation

  Distributed algorithms: used for distributed optimization
    WorkerPassword: Password of the distributed worker pool
    WorkerPool: Distributed worker pool

  Remote server and job manager: used for solving on a remote server
    CSAPIAccessID: Access ID for the job manager's API
    CSAPISecret: Secret key for the job manager's API
    CSAppName: Application name for remote solving
    CSAuthToken: Authentication token for the job manager
    CSBatchMode: Batch mode for remote solving
    CSClientLog: Logging level of the remote solving client
    CSGroup: Group of servers to use
    CSIdleTimeout: Idle time after which a remote job is ended
    CSManager: Address of the job manager
    CSPriority: Priority of a remote job
    CSQueueTimeout: Time a remote job may wait in the queue
    CSRouter: Address of the router
    CSTLSInsecure: Skip the TLS certificate checks
    ComputeServer: Address of the remote solving server
    ServerPassword: Password of the remote solving server
    ServerTimeout: Time allowed to connect to the server
    UserName: User name for the job manager

  Other:
    Disconnected: Exploitation of disconnected model components
    DisplayInterval: Frequency of the log lines, in seconds
    FeasRelaxBigM: Big-M used in feasibility relaxations
    FuncMaxVal: Largest value a function constraint variable may take
    FuncNonlinear: Handle function constraints exactly, not approximated
    FuncPieceError: Error allowed in the approximation of functions
    FuncPieceLength: Length of each piece of a function approximation
    FuncPieceRatio: Position of a function approximation
    FuncPieces: How the pieces of a function approximation are chosen
    IgnoreNames: Ignore the names of the model and its elements
    IISMethod: Method used to compute an IIS
    JSONSolDetail: Detail of JSON solution files
    LazyConstraints: The model uses lazy constraints
    LogFile: Name of the log file
    LogToConsole: Send the log to the console
    Method: Algorithm used to solve continuous models
    ConcurrentMethod: Methods used by the concurrent algorithm
    NumericFocus: Care taken with numerical issues
    MultiObjMethod: Warm-start method for the objectives after the first
    MultiObjPre: Presolve for multi-objective models
    ObjNumber: Index of the objective selected for the ObjN attributes
    OutputFlag: Solver output on or off
    Record: Record the solver calls for replay
    ResultFile: Write the result to this file when the solve ends
    ScenarioNumber: Index of the scenario selected for the ScenN attributes
    Seed: Seed of the random number generator
    Threads: Number of threads to use
    UpdateMode: How new variables and constraints become available

  A parameter can be named through this namespace (e.g.,
  VRX.Param.TimeLimit) or by its name as text (e.g., "TimeLimit").
  Parameter names may contain the wildcards '*' and '?', and case is
  ignored.

  Further information on a parameter can be obtained by calling paramHelp
  with the name of the parameter (e.g., paramHelp("TimeLimit")).
  paramHelp also accepts wildcards.
  )doc";

}  // namespace vz::docs
