// The help rows' own texts: what each parameter does and the notes some of
// them carry, line by line as printed.  Types, ranges and defaults come from
// the solver library (paramdoc.cpp puts a row together).
#include "env/paramtexts.hpp"

namespace vz::env {

namespace {

// The cut rows share one text filled with the cut kind.  The last note line
// ends with a full stop in some rows and without one in the others.
#define STOP "."
// Holds the hand-written half of each parameter's help row as constant data; param_help_table
// joins it with the type, range and default asked from the solver. Control never starts here: the
// table is read through one accessor that hands out the array and its length. The macros exist to
// spell repeated wording once, and they are undefined after the table because its rows are where
// they are expanded. A text has no line break at its end and no indentation, since continued()
// adds the break and puts four blanks before each following line.
#define NO_STOP ""
// Expands to two initializers parted by a comma, the purpose and then the notes, so it fits only
// inside a row's braces right after the name. Both arguments must be string literals, because they
// are joined to their neighbours by literal concatenation. For example, CUT("clique", STOP) gives
// the purpose "Specify the level of aggressiveness of clique cut generation." and notes that begin
// "Value 0 disables clique cuts." and close with "automatic setting.". The text states a default
// of -1 itself, while the row's Default line comes from the solver, so a parameter with another
// default needs its own wording.
#define CUT(kind, stop)                                                          \
  "Specify the level of aggressiveness of " kind " cut generation.",             \
      "Value 0 disables " kind " cuts.  Level 1 applies them conservatively,\n"  \
      "while level 2 applies them aggressively.  The default -1 value is an\n"   \
      "automatic setting" stop

// The note of the rows that limit a number of passes.
#define PASSES_NOTE                                                              \
  "The default -1 value chooses the number of passes automatically.\n"           \
  "Value 0 performs none."

// Each row gives name, purpose, notes and quirks in that order. Omitted trailing fields become
// null and zero, so a row with quirks but no notes has to write nullptr. The name is also the key
// for asking the solver: if its type is not 1, 2 or 3, the row is dropped silently, and a misspelt
// name therefore loses its help. Quirks change only the layout: for JSONSolDetail they give the
// heading "PARAMETER_NAME:", PURPOSE without a colon and a blank line before the end.
// kTightDefault is read only for string parameters. Names should stay unique, since a later
// duplicate replaces the earlier row.
const ParamText kTexts[] = {
    // Termination
    {"BarIterLimit",
     "Terminate after the specified number of barrier iterations have been\n"
     "performed while optimizing a model."},
    {"BestBdStop",
     "Terminate as soon as the engine determines that the best bound on the\n"
     "objective value is at least as good as the specified value."},
    {"BestObjStop",
     "Terminate as soon as the engine finds a feasible solution whose\n"
     "objective value is at least as good as the specified value."},
    {"Cutoff",
     "Indicates that you aren't interested in solutions whose objective\n"
     "values are worse than the specified value."},
    {"IterationLimit",
     "Limits the number of simplex iterations performed."},
    {"MemLimit",
     "Terminate with an error when the total memory in use exceeds the\n"
     "specified value, in GB."},
    {"NodeLimit",
     "Limits the number of MIP nodes explored."},
    {"SoftMemLimit",
     "Terminate when the total memory in use exceeds the specified value,\n"
     "in GB."},
    {"SolutionLimit",
     "Limits the number of feasible MIP solutions found."},
    {"TimeLimit",
     "Limits the total time expended (in seconds)."},
    {"WorkLimit",
     "Limits the total work expended (in work units)."},
    // Tolerances
    {"BarConvTol",
     "Barrier convergence tolerance: the barrier algorithm terminates when\n"
     "the relative difference between the primal and dual objective values\n"
     "is less than the specified tolerance."},
    {"BarQCPConvTol",
     "Barrier convergence tolerance for QCP models."},
    {"FeasibilityTol",
     "Primal feasibility tolerance: all constraints must be satisfied to\n"
     "this tolerance."},
    {"IntFeasTol",
     "Integer feasibility tolerance: an integrality restriction on a\n"
     "variable is considered satisfied when the variable's value is less\n"
     "than this value from the nearest integer."},
    {"MarkowitzTol",
     "Threshold pivoting tolerance, used to limit numerical error in the\n"
     "simplex algorithm."},
    {"MIPGap",
     "Relative MIP optimality gap: the MIP search terminates when the\n"
     "relative gap between the lower and upper objective bound is less than\n"
     "this value."},
    {"MIPGapAbs",
     "Absolute MIP optimality gap: the MIP search terminates when the\n"
     "absolute gap between the lower and upper objective bound is less than\n"
     "this value."},
    {"OptimalityTol",
     "Dual feasibility tolerance: reduced costs must all be smaller than\n"
     "this value in the improving direction for a model to be declared\n"
     "optimal."},
    {"PSDTol",
     "Positive semi-definite tolerance, for the Q matrix of a quadratic\n"
     "objective or constraint."},
    // Simplex
    {"InfUnbdInfo",
     "Set to 1 to obtain additional information about infeasible or\n"
     "unbounded models."},
    {"LPWarmStart",
     "Controls whether and how a warm start is used for LP optimization."},
    {"NormAdjust",
     "Chooses the simplex pricing norm: -1 automatic, 0 to 3 for the\n"
     "different norms."},
    {"ObjScale",
     "Divides the model objective by the specified value to avoid numerical\n"
     "issues.  A negative value uses the maximum objective coefficient to\n"
     "the specified power."},
    {"PerturbValue",
     "Magnitude of the simplex perturbation."},
    {"Quad",
     "Enables or disables quad precision computation in simplex: -1\n"
     "automatic, 0 off, 1 on."},
    {"ScaleFlag",
     "Controls model scaling: -1 automatic, 0 off, 1 to 3 for increasingly\n"
     "aggressive scaling."},
    {"Sifting",
     "Enables sifting within dual simplex: -1 automatic, 0 off, 1 moderate,\n"
     "2 aggressive."},
    {"SiftMethod",
     "LP method used to solve the sifting sub-problems: -1 automatic, 0\n"
     "primal simplex, 1 dual simplex, 2 barrier."},
    {"SimplexPricing",
     "Determines the simplex variable pricing strategy: -1 automatic, 0\n"
     "partial pricing, 1 steepest edge, 2 Devex, 3 quick-start steepest\n"
     "edge."},
    {"SolutionTarget",
     "Specifies the solution target for LP: -1 automatic, 0 a basic optimal\n"
     "solution, 1 an optimal solution that need not be basic."},
    // Barrier
    {"BarCorrectors",
     "Limits the number of central corrections performed in each barrier\n"
     "iteration.  The default -1 value chooses the number automatically."},
    {"BarHomogeneous",
     "Determines whether to use the homogeneous barrier algorithm: -1\n"
     "automatic, 0 off, 1 on."},
    {"BarOrder",
     "Chooses the barrier sparse matrix fill-reducing algorithm: -1\n"
     "automatic, 0 approximate minimum degree, 1 nested dissection."},
    {"Crossover",
     "Determines the crossover strategy used to transform the interior\n"
     "solution produced by barrier into a basic solution: -1 automatic, 0\n"
     "off, 1 to 4 for the different strategies."},
    {"CrossoverBasis",
     "Determines the initial basis construction strategy for crossover: 0\n"
     "favours speed, 1 favours numerical stability."},
    {"QCPDual",
     "Determines whether dual variable values are computed for QCP models."},
    // MIP
    {"BranchDir",
     "Determines which child node is explored first in the branch-and-cut\n"
     "search: -1 the down branch, 0 automatic, 1 the up branch."},
    {"ConcurrentMIP",
     "Number of independent MIP solves to run concurrently, each with\n"
     "different settings."},
    {"ConcurrentJobs",
     "Enables distributed concurrent optimization, which uses the specified\n"
     "number of machines to solve one model."},
    {"DegenMoves",
     "Limits degenerate simplex moves.  The default -1 value chooses the\n"
     "number automatically."},
    {"Heuristics",
     "Determines the fraction of the run time spent on feasibility\n"
     "heuristics."},
    {"ImproveStartGap",
     "The MIP search switches to a strategy that focuses on improving the\n"
     "incumbent once the optimality gap falls below this value."},
    {"ImproveStartNodes",
     "The MIP search switches to a strategy that focuses on improving the\n"
     "incumbent after this many nodes."},
    {"ImproveStartTime",
     "The MIP search switches to a strategy that focuses on improving the\n"
     "incumbent after this many seconds."},
    {"MinRelNodes",
     "Number of nodes to explore in the minimum relaxation heuristic.  The\n"
     "default -1 value chooses the number automatically."},
    {"MIPFocus",
     "Modifies the high-level solution strategy: 0 balanced, 1 focus on\n"
     "finding feasible solutions, 2 focus on proving optimality, 3 focus on\n"
     "the objective bound."},
    {"MIQCPMethod",
     "Method used to solve MIQCP models: -1 automatic, 0 QCP relaxations at\n"
     "each node, 1 linearized outer approximations."},
    {"NLPHeur",
     "Controls the NLP heuristic for non-convex quadratic models: 0 off, 1\n"
     "on."},
    {"NodefileDir",
     "Chooses the directory in which MIP node files are stored."},
    {"NodefileStart",
     "Node data is written to disk once the memory used for the MIP search\n"
     "tree exceeds this amount, in GB."},
    {"NodeMethod",
     "Algorithm used for MIP node relaxations: -1 automatic, 0 primal\n"
     "simplex, 1 dual simplex, 2 barrier."},
    {"NonConvex",
     "Controls how non-convex quadratic objectives and constraints are\n"
     "handled: -1 automatic, 0 refuse them, 1 presolve them away or refuse,\n"
     "2 solve them."},
    {"NoRelHeurTime",
     "Time, in seconds, spent in the no-relaxation heuristic before the root\n"
     "relaxation is solved."},
    {"NoRelHeurWork",
     "Work, in work units, spent in the no-relaxation heuristic before the\n"
     "root relaxation is solved."},
    {"OBBT",
     "Controls the aggressiveness of optimality-based bound tightening.",
     "Value 0 disables bound tightening.  Level 1 applies it conservatively,\n"
     "levels 2 and 3 aggressively.  The default -1 value is an automatic\n"
     "setting."},
    {"PartitionPlace",
     "Controls where the partition heuristic runs, as a sum of bits: 16\n"
     "before the root, 8 at the start of the root cut loop, 4 at its end, 2\n"
     "at the nodes, 1 at termination."},
    {"PumpPasses",
     "Number of passes of the feasibility pump heuristic.  The default -1\n"
     "value chooses the number automatically."},
    {"RINS",
     "Frequency of the RINS heuristic, in nodes.  The default -1 value\n"
     "chooses the frequency automatically; 0 disables it."},
    {"SolFiles",
     "Names the files to which the new incumbent solutions of the MIP search\n"
     "are written."},
    {"SolutionNumber",
     "Selects the solution of the solution pool that the solution attributes\n"
     "refer to."},
    {"SubMIPNodes",
     "Limits the number of nodes explored by the RINS heuristic and other\n"
     "sub-MIP heuristics."},
    {"Symmetry",
     "Controls symmetry detection: -1 automatic, 0 off, 1 conservative, 2\n"
     "aggressive."},
    {"VarBranch",
     "Chooses the branch variable selection strategy: -1 automatic, 0 pseudo\n"
     "reduced cost, 1 pseudo shadow price, 2 maximum infeasibility, 3 strong\n"
     "branching."},
    {"ZeroObjNodes",
     "Number of nodes to explore in the zero objective heuristic.  The\n"
     "default -1 value chooses the number automatically."},
    // Tuning
    {"TuneCriterion",
     "Modifies the tuning criterion: -1 automatic, 0 run time, 1 optimality\n"
     "gap, 2 best objective value, 3 best objective bound.",
     nullptr, kIntWord},
    {"TuneJobs",
     "Enables distributed parallel tuning on the specified number of\n"
     "machines.",
     nullptr, kIntWord},
    {"TuneOutput",
     "Controls the amount of tuning output: 0 none, 1 improvements, 2\n"
     "summaries of each trial, 3 full logs.",
     nullptr, kIntWord},
    {"TuneResults",
     "Number of improved parameter sets returned by the tuning tool.  The\n"
     "default -1 value returns the best set and the Pareto front.",
     nullptr, kIntWord},
    {"TuneTimeLimit",
     "Limits the total time spent by the tuning tool, in seconds.  The\n"
     "default -1 value chooses the limit automatically."},
    {"TuneTrials",
     "Number of trials run with each parameter set, to limit the effect of\n"
     "random variation.",
     nullptr, kIntWord},
    {"TuneCleanup",
     "Fraction of the tuning time spent removing parameter changes that do\n"
     "not help."},
    {"TuneTargetMIPGap",
     "A target gap for tuning: a parameter set that reaches this gap is\n"
     "considered successful."},
    {"TuneTargetTime",
     "A target run time for tuning, in seconds: a parameter set that solves\n"
     "within it is considered successful."},
    {"TuneMetric",
     "Chooses how the results of several trials or models are combined: -1\n"
     "automatic, 0 the average, 1 the maximum.",
     nullptr, kIntWord},
    {"TuneDynamicJobs",
     "Enables distributed parallel tuning on a dynamic number of machines;\n"
     "-1 uses as many as are available.",
     nullptr, kIntWord},
    // Solution pool
    {"PoolGap",
     "Discards solutions whose objective value is worse than the optimum by\n"
     "more than this relative gap."},
    {"PoolGapAbs",
     "Discards solutions whose objective value is worse than the optimum by\n"
     "more than this absolute gap."},
    {"PoolSearchMode",
     "Selects the mode of the MIP search for multiple solutions: 0 finds one\n"
     "optimal solution, 1 keeps several solutions as found, 2 searches\n"
     "systematically for the best solutions."},
    {"PoolSolutions",
     "Number of MIP solutions kept in the solution pool."},
    // MIP cuts
    {"Cuts",
     "Global cut generation control: -1 automatic, 0 no cuts, 1 to 3 for\n"
     "increasingly aggressive cut generation.",
     "The settings of the individual cut parameters override this global\n"
     "setting."},
    {"BQPCuts", CUT("BQP", NO_STOP)},
    {"CliqueCuts", CUT("clique", STOP)},
    {"CoverCuts", CUT("cover", STOP)},
    {"CutAggPasses",
     "Limits the number of constraint aggregation passes performed during\n"
     "cut generation.",
     PASSES_NOTE},
    {"CutPasses",
     "Limits the number of cutting plane passes performed during root cut\n"
     "generation.",
     PASSES_NOTE},
    {"FlowCoverCuts", CUT("flow cover", STOP)},
    {"FlowPathCuts", CUT("flow path", STOP)},
    {"GomoryPasses",
     "Limits the number of Gomory cut passes performed.",
     PASSES_NOTE},
    {"GUBCoverCuts", CUT("GUB cover", STOP)},
    {"ImpliedCuts", CUT("implied bound", STOP)},
    {"InfProofCuts", CUT("infeasibility proof", NO_STOP)},
    {"MIPSepCuts", CUT("MIP separation", STOP)},
    {"MIRCuts", CUT("MIR", NO_STOP)},
    {"ModKCuts", CUT("mod-k", NO_STOP)},
    {"NetworkAlg",
     "Chooses whether the network simplex algorithm is used for models with\n"
     "network structure.",
     "Value 0 disables the network simplex algorithm and value 1 enables it.\n"
     "The default -1 value is an automatic setting."},
    {"NetworkCuts", CUT("network", NO_STOP)},
    {"ProjImpliedCuts", CUT("projected implied bound", STOP)},
    {"PSDCuts", CUT("PSD", NO_STOP)},
    {"LiftProjectCuts", CUT("lift-and-project", NO_STOP)},
    {"MixingCuts", CUT("mixing", NO_STOP)},
    {"RelaxLiftCuts", CUT("relax-and-lift", NO_STOP)},
    {"RLTCuts", CUT("RLT", NO_STOP)},
    {"StrongCGCuts", CUT("Strong CG", NO_STOP)},
    {"SubMIPCuts", CUT("sub-MIP", NO_STOP)},
    {"ZeroHalfCuts", CUT("zero half", NO_STOP)},
    // Remote solving and distributed algorithms
    {"ComputeServer",
     "Name of the remote solving server (host, optionally followed by a\n"
     "port) that runs the optimization.  Set it on an empty environment,\n"
     "before the start."},
    {"CSIdleTimeout",
     "Time, in seconds, after which the remote solving server ends an idle\n"
     "session.  The default -1 value leaves the choice to the server."},
    {"CSPriority",
     "Priority of the job on the remote solving server; higher values run\n"
     "first."},
    {"CSQueueTimeout",
     "Time, in seconds, that a job waits in the queue of the remote solving\n"
     "server before the request fails.  The default -1 value waits\n"
     "indefinitely."},
    {"CSRouter",
     "Name of the router in front of the remote solving servers."},
    {"CSGroup",
     "Group of remote solving servers that the job is placed on."},
    {"CSTLSInsecure",
     "Set to 1 to accept connections to the remote services without\n"
     "verifying their certificates."},
    {"CSAppName",
     "Name of the application, as shown by the remote job-management\n"
     "service."},
    {"CSClientLog",
     "Level of logging of the client side of remote solving: 0 none, 1\n"
     "errors, 2 warnings, 3 everything."},
    {"ServerPassword",
     "Password of the remote solving server.  Set it on an empty\n"
     "environment, before the start."},
    {"ServerTimeout",
     "Time, in seconds, after which a connection to the remote solving\n"
     "server is considered lost."},
    {"WorkerPassword",
     "Password of the distributed workers."},
    {"WorkerPool",
     "The pool of distributed workers used by the distributed algorithms."},
    {"CSBatchMode",
     "Set to 1 to submit models to the remote job-management service as\n"
     "batch jobs.  Set it on an empty environment, before the start;\n"
     "changing it after the start is an error.",
     nullptr, kIntWord},
    {"CSAPIAccessID",
     "Access identifier for the remote job-management service.  Set it on an\n"
     "empty environment, before the start; changing it after the start is an\n"
     "error.",
     nullptr, kTightDefault},
    {"CSAPISecret",
     "Secret key for the remote job-management service.  Set it on an empty\n"
     "environment, before the start; changing it after the start is an\n"
     "error.",
     nullptr, kTightDefault},
    {"CSAuthToken",
     "Authentication token for the remote job-management service.",
     nullptr, kTightDefault},
    {"CSManager",
     "Address of the remote job-management service.  Set it on an empty\n"
     "environment, before the start; changing it after the start is an\n"
     "error.",
     nullptr, kTightDefault},
    {"UserName",
     "User name for the remote job-management service.  Set it on an empty\n"
     "environment, before the start; changing it after the start is an\n"
     "error.",
     nullptr, kTightDefault},
    // Other
    {"AggFill",
     "Controls the amount of fill allowed during presolve aggregation.  The\n"
     "default -1 value chooses it automatically."},
    {"Aggregate",
     "Controls the aggregation level in presolve: 0 off, 1 moderate, 2\n"
     "conservative."},
    {"Disconnected",
     "Controls how the solver exploits independent parts of a MIP model: -1\n"
     "automatic, 0 off, 1 moderate, 2 aggressive."},
    {"DisplayInterval",
     "Controls the frequency at which log lines are printed, in seconds."},
    {"DualReductions",
     "Determines whether dual reductions are performed in presolve."},
    {"FeasRelaxBigM",
     "Big-M value used for the feasibility relaxation of general\n"
     "constraints."},
    {"FuncMaxVal",
     "Maximum allowed value of the variables of a function constraint, which\n"
     "limits the range of the piecewise-linear approximation.",
     nullptr, kValuesNoColon},
    {"FuncNonlinear",
     "Chooses how function constraints are handled: -1 automatic, 0 by\n"
     "piecewise-linear approximation, 1 as nonlinear constraints.",
     nullptr, kValuesNoColon},
    {"FuncPieceError",
     "Maximum error allowed in the piecewise-linear approximation of a\n"
     "function constraint.",
     nullptr, kValuesNoColon},
    {"FuncPieceLength",
     "Length of each piece of the piecewise-linear approximation of a\n"
     "function constraint.",
     nullptr, kValuesNoColon},
    {"FuncPieceRatio",
     "Controls whether the piecewise-linear approximation of a function\n"
     "constraint lies below (0), above (1) or across (-1) the function.",
     nullptr, kValuesNoColon},
    {"FuncPieces",
     "Sets the strategy for the piecewise-linear approximation of function\n"
     "constraints.",
     nullptr, kValuesNoColon},
    {"IISMethod",
     "Chooses the method used to compute an irreducible inconsistent\n"
     "subsystem: -1 automatic, 0 to 3 for the different methods."},
    {"IntegralityFocus",
     "Set to 1 to ask for solutions that satisfy the integrality\n"
     "restrictions more strictly."},
    {"JSONSolDetail",
     "Controls the amount of information to be generated when querying or\n"
     "saving a JSON solution string. For more details on the available\n"
     "options, see the 'JSON solution format' section of the user's manual.",
     nullptr, kNameUnderscore | kPurposeNoColon | kBlankBeforeEnd},
    {"LazyConstraints",
     "Set to 1 when a callback adds lazy constraints."},
    {"LogFile",
     "Names the file to which the log is written."},
    {"LogToConsole",
     "Turns console logging on (1) or off (0)."},
    {"Method",
     "Algorithm used to solve continuous models or the root node of a MIP:\n"
     "-1 automatic, 0 primal simplex, 1 dual simplex, 2 barrier, 3\n"
     "concurrent, 4 deterministic concurrent, 5 deterministic concurrent\n"
     "simplex, 6 first-order method."},
    {"ConcurrentMethod",
     "Chooses the methods run by the concurrent optimizer: -1 automatic, 0\n"
     "barrier with primal and dual simplex, 1 barrier with dual simplex, 2\n"
     "barrier with primal simplex, 3 primal with dual simplex."},
    {"NumericFocus",
     "Degree to which the solver tries to detect and manage numerical\n"
     "issues: 0 automatic, 1 to 3 for increasing care."},
    {"MultiObjMethod",
     "Algorithm used to warm-start the later objectives of a multi-objective\n"
     "model: -1 automatic, 0 primal simplex, 1 dual simplex, 2 ignore the\n"
     "warm start."},
    {"MultiObjPre",
     "Controls presolve for multi-objective models: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive."},
    {"IgnoreNames",
     "Set to 1 to discard the names of variables and constraints."},
    {"ObjNumber",
     "Selects the objective of a multi-objective model that the objective\n"
     "attributes refer to."},
    {"OutputFlag",
     "Turns logging on (1) or off (0)."},
    {"PreCrush",
     "Set to 1 to allow cuts to be translated into the presolved model."},
    {"PreDepRow",
     "Controls the presolve dependent row reduction: -1 automatic, 0 off, 1\n"
     "on."},
    {"PreDual",
     "Controls whether presolve forms the dual of a continuous model: -1\n"
     "automatic, 0 never, 1 always, 2 both, choosing heuristically."},
    {"PrePasses",
     "Limits the number of passes performed by presolve.  The default -1\n"
     "value chooses the number automatically."},
    {"PreQLinearize",
     "Controls presolve Q matrix linearization: -1 automatic, 0 off, 1\n"
     "strong relaxations, 2 compact formulations."},
    {"Presolve",
     "Controls the presolve level: -1 automatic, 0 off, 1 conservative, 2\n"
     "aggressive."},
    {"PreSOS1BigM",
     "Big-M value used when presolve reformulates SOS1 constraints; 0 keeps\n"
     "the constraints, -1 chooses automatically."},
    {"PreSOS2BigM",
     "Big-M value used when presolve reformulates SOS2 constraints; 0 keeps\n"
     "the constraints, -1 chooses automatically."},
    {"PreSOS1Encoding",
     "Encoding used to reformulate SOS1 constraints: -1 automatic, 0 to 3\n"
     "for the different encodings.",
     nullptr, kIntWord},
    {"PreSOS2Encoding",
     "Encoding used to reformulate SOS2 constraints: -1 automatic, 0 to 3\n"
     "for the different encodings.",
     nullptr, kIntWord},
    {"PreSparsify",
     "Controls the presolve sparsify reduction: -1 automatic, 0 off, 1 and 2\n"
     "for different strategies."},
    {"PreMIQCPForm",
     "Controls the method used to solve MIQCP models.  Value 2 always\n"
     "transforms the model into a disaggregated MISOCP, value 1 into an\n"
     "MISOCP, value 0 keeps it as it is, and the default -1 value chooses\n"
     "automatically.",
     nullptr, kPurposeInline},
    {"Record",
     "Set to 1 to record the calls made to the solver library for replay."},
    {"ResultFile",
     "Names a file to which the final model or solution is written after\n"
     "optimization."},
    {"ScenarioNumber",
     "Selects the scenario of a multi-scenario model that the scenario\n"
     "attributes refer to."},
    {"Seed",
     "Modifies the random number seed, which acts as a small perturbation of\n"
     "the solution process."},
    {"StartNodeLimit",
     "Limits the number of nodes explored to complete a partial MIP start."},
    {"StartNumber",
     "Selects the MIP start that the start attributes refer to."},
    {"Threads",
     "Controls the number of threads used by the solver.  The default 0\n"
     "value uses all cores of the machine."},
    {"UpdateMode",
     "Determines when new variables and constraints can be used: 1\n"
     "immediately, 0 after the next update."},
};

#undef CUT
#undef NO_STOP
#undef STOP
#undef PASSES_NOTE

}  // namespace

// Gives the table to param_help_table, the caller that walks it by index. The count is worked out
// from the array's size, so adding or removing a row needs no other change. That division works
// only where the array type itself is visible; applied to the returned pointer it would give a
// wrong number. The count is written without a test, so the argument must point to a valid size_t.
const ParamText *param_texts(size_t *count) {
  *count = sizeof kTexts / sizeof kTexts[0];
  // The array decays to a pointer to its first row. It has static storage, so the pointer and the
  // strings stay valid for the whole run and must not be freed. There is no closing sentinel row,
  // which makes the count the only bound for a loop over the table.
  return kTexts;
}

}  // namespace vz::env
