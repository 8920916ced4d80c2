// What each parameter does, in one paragraph (wrapped when shown), and the
// notes some of them carry.  The class help of ParamClass and the help rows
// of paramHelp are both made from this one table; types, ranges and
// defaults come from the solver library.
#include "env/paramtexts.hpp"

namespace vz::env {

namespace {

#define CUT(kind)                                                                 \
  "Specify the level of aggressiveness of " kind " cut generation.",                     \
      "Value 0 disables " kind " cuts.  Level 1 applies them conservatively, while "    \
      "level 2 applies them aggressively.  The default -1 value is an automatic setting."

#define PASSES(what)                                                                \
  what,                                                                             \
      "The default -1 value chooses the number of passes automatically.  Value 0 " \
      "performs none."

const ParamText kTexts[] = {
    // Termination
    {"BarIterLimit", "Terminate after the specified number of barrier iterations have been "
                     "performed while optimizing a model.", nullptr},
    {"BestBdStop", "Terminate as soon as the engine determines that the best bound on the "
                   "objective value is at least as good as the specified value.", nullptr},
    {"BestObjStop", "Terminate as soon as the engine finds a feasible solution whose "
                    "objective value is at least as good as the specified value.", nullptr},
    {"Cutoff", "Indicates that you aren't interested in solutions whose objective values "
               "are worse than the specified value.", nullptr},
    {"IterationLimit", "Limits the number of simplex iterations performed.", nullptr},
    {"MemLimit", "Terminate with an error when the total memory in use exceeds the "
                 "specified value, in GB.", nullptr},
    {"NodeLimit", "Limits the number of MIP nodes explored.", nullptr},
    {"SoftMemLimit", "Terminate when the total memory in use exceeds the specified value, "
                     "in GB.", nullptr},
    {"SolutionLimit", "Limits the number of feasible MIP solutions found.", nullptr},
    {"TimeLimit", "Limits the total time expended (in seconds).", nullptr},
    {"WorkLimit", "Limits the total work expended (in work units).", nullptr},
    // Tolerances
    {"BarConvTol", "Barrier convergence tolerance: the barrier algorithm terminates when "
                   "the relative difference between the primal and dual objective values "
                   "is less than the specified tolerance.", nullptr},
    {"BarQCPConvTol", "Barrier convergence tolerance for QCP models.", nullptr},
    {"FeasibilityTol", "Primal feasibility tolerance: all constraints must be satisfied to "
                       "this tolerance.", nullptr},
    {"IntFeasTol", "Integer feasibility tolerance: an integrality restriction on a variable "
                   "is considered satisfied when the variable's value is less than this "
                   "value from the nearest integer.", nullptr},
    {"MarkowitzTol", "Threshold pivoting tolerance, used to limit numerical error in the "
                     "simplex algorithm.", nullptr},
    {"MIPGap", "Relative MIP optimality gap: the MIP search terminates when the relative "
               "gap between the lower and upper objective bound is less than this value.",
     nullptr},
    {"MIPGapAbs", "Absolute MIP optimality gap: the MIP search terminates when the "
                  "absolute gap between the lower and upper objective bound is less than "
                  "this value.", nullptr},
    {"OptimalityTol", "Dual feasibility tolerance: reduced costs must all be smaller than "
                      "this value in the improving direction for a model to be declared "
                      "optimal.", nullptr},
    {"PSDTol", "Positive semi-definite tolerance, for the Q matrix of a quadratic "
               "objective or constraint.", nullptr},
    // Simplex
    {"InfUnbdInfo", "Set to 1 to obtain additional information about infeasible or "
                    "unbounded models.", nullptr},
    {"LPWarmStart", "Controls whether and how a warm start is used for LP optimization.",
     nullptr},
    {"NormAdjust", "Chooses the simplex pricing norm: -1 automatic, 0 to 3 for the "
                   "different norms.", nullptr},
    {"ObjScale", "Divides the model objective by the specified value to avoid numerical "
                 "issues.  A negative value uses the maximum objective coefficient to the "
                 "specified power.", nullptr},
    {"PerturbValue", "Magnitude of the simplex perturbation.", nullptr},
    {"Quad", "Enables or disables quad precision computation in simplex: -1 automatic, 0 "
             "off, 1 on.", nullptr},
    {"ScaleFlag", "Controls model scaling: -1 automatic, 0 off, 1 to 3 for increasingly "
                  "aggressive scaling.", nullptr},
    {"Sifting", "Enables sifting within dual simplex: -1 automatic, 0 off, 1 moderate, 2 "
                "aggressive.", nullptr},
    {"SiftMethod", "LP method used to solve the sifting sub-problems: -1 automatic, 0 "
                   "primal simplex, 1 dual simplex, 2 barrier.", nullptr},
    {"SimplexPricing", "Determines the simplex variable pricing strategy: -1 automatic, 0 "
                       "partial pricing, 1 steepest edge, 2 Devex, 3 quick-start steepest "
                       "edge.", nullptr},
    {"SolutionTarget", "Specifies the solution target for LP: -1 automatic, 0 a basic "
                       "optimal solution, 1 an optimal solution that need not be basic.",
     nullptr},
    // Barrier
    {"BarCorrectors", "Limits the number of central corrections performed in each barrier "
                      "iteration.  The default -1 value chooses the number automatically.",
     nullptr},
    {"BarHomogeneous", "Determines whether to use the homogeneous barrier algorithm: -1 "
                       "automatic, 0 off, 1 on.", nullptr},
    {"BarOrder", "Chooses the barrier sparse matrix fill-reducing algorithm: -1 automatic, "
                 "0 approximate minimum degree, 1 nested dissection.", nullptr},
    {"Crossover", "Determines the crossover strategy used to transform the interior "
                  "solution produced by barrier into a basic solution: -1 automatic, 0 "
                  "off, 1 to 4 for the different strategies.", nullptr},
    {"CrossoverBasis", "Determines the initial basis construction strategy for crossover: "
                       "0 favours speed, 1 favours numerical stability.", nullptr},
    {"QCPDual", "Determines whether dual variable values are computed for QCP models.",
     nullptr},
    // MIP
    {"BranchDir", "Determines which child node is explored first in the branch-and-cut "
                  "search: -1 the down branch, 0 automatic, 1 the up branch.", nullptr},
    {"ConcurrentMIP", "Number of independent MIP solves to run concurrently, each with "
                      "different settings.", nullptr},
    {"ConcurrentJobs", "Enables distributed concurrent optimization, which uses the "
                       "specified number of machines to solve one model.", nullptr},
    {"DegenMoves", "Limits degenerate simplex moves.  The default -1 value chooses the "
                   "number automatically.", nullptr},
    {"Heuristics", "Determines the fraction of the run time spent on feasibility "
                   "heuristics.", nullptr},
    {"ImproveStartGap", "The MIP search switches to a strategy that focuses on improving "
                        "the incumbent once the optimality gap falls below this value.",
     nullptr},
    {"ImproveStartNodes", "The MIP search switches to a strategy that focuses on improving "
                          "the incumbent after this many nodes.", nullptr},
    {"ImproveStartTime", "The MIP search switches to a strategy that focuses on improving "
                         "the incumbent after this many seconds.", nullptr},
    {"MinRelNodes", "Number of nodes to explore in the minimum relaxation heuristic.  The "
                    "default -1 value chooses the number automatically.", nullptr},
    {"MIPFocus", "Modifies the high-level solution strategy: 0 balanced, 1 focus on "
                 "finding feasible solutions, 2 focus on proving optimality, 3 focus on "
                 "the objective bound.", nullptr},
    {"MIQCPMethod", "Method used to solve MIQCP models: -1 automatic, 0 QCP relaxations at "
                    "each node, 1 linearized outer approximations.", nullptr},
    {"NLPHeur", "Controls the NLP heuristic for non-convex quadratic models: 0 off, 1 on.",
     nullptr},
    {"NodefileDir", "Chooses the directory in which MIP node files are stored.", nullptr},
    {"NodefileStart", "Node data is written to disk once the memory used for the MIP "
                      "search tree exceeds this amount, in GB.", nullptr},
    {"NodeMethod", "Algorithm used for MIP node relaxations: -1 automatic, 0 primal "
                   "simplex, 1 dual simplex, 2 barrier.", nullptr},
    {"NonConvex", "Controls how non-convex quadratic objectives and constraints are "
                  "handled: -1 automatic, 0 refuse them, 1 presolve them away or refuse, "
                  "2 solve them.", nullptr},
    {"NoRelHeurTime", "Time, in seconds, spent in the no-relaxation heuristic before the "
                      "root relaxation is solved.", nullptr},
    {"NoRelHeurWork", "Work, in work units, spent in the no-relaxation heuristic before "
                      "the root relaxation is solved.", nullptr},
    {"OBBT", "Controls the aggressiveness of optimality-based bound tightening.",
     "Value 0 disables bound tightening.  Level 1 applies it conservatively, levels 2 and "
     "3 aggressively.  The default -1 value is an automatic setting."},
    {"PartitionPlace", "Controls where the partition heuristic runs, as a sum of bits: 16 "
                       "before the root, 8 at the start of the root cut loop, 4 at its "
                       "end, 2 at the nodes, 1 at termination.", nullptr},
    {"PumpPasses", "Number of passes of the feasibility pump heuristic.  The default -1 "
                   "value chooses the number automatically.", nullptr},
    {"RINS", "Frequency of the RINS heuristic, in nodes.  The default -1 value chooses "
             "the frequency automatically; 0 disables it.", nullptr},
    {"SolFiles", "Names the files to which the new incumbent solutions of the MIP search "
                 "are written.", nullptr},
    {"SolutionNumber", "Selects the solution of the solution pool that the solution "
                       "attributes refer to.", nullptr},
    {"SubMIPNodes", "Limits the number of nodes explored by the RINS heuristic and other "
                    "sub-MIP heuristics.", nullptr},
    {"Symmetry", "Controls symmetry detection: -1 automatic, 0 off, 1 conservative, 2 "
                 "aggressive.", nullptr},
    {"VarBranch", "Chooses the branch variable selection strategy: -1 automatic, 0 pseudo "
                  "reduced cost, 1 pseudo shadow price, 2 maximum infeasibility, 3 strong "
                  "branching.", nullptr},
    {"ZeroObjNodes", "Number of nodes to explore in the zero objective heuristic.  The "
                     "default -1 value chooses the number automatically.", nullptr},
    // Tuning
    {"TuneCriterion", "Modifies the tuning criterion: -1 automatic, 0 run time, 1 "
                      "optimality gap, 2 best objective value, 3 best objective bound.",
     nullptr},
    {"TuneJobs", "Enables distributed parallel tuning on the specified number of "
                 "machines.", nullptr},
    {"TuneOutput", "Controls the amount of tuning output: 0 none, 1 improvements, 2 "
                   "summaries of each trial, 3 full logs.", nullptr},
    {"TuneResults", "Number of improved parameter sets returned by the tuning tool.  The "
                    "default -1 value returns the best set and the Pareto front.", nullptr},
    {"TuneTimeLimit", "Limits the total time spent by the tuning tool, in seconds.  The "
                      "default -1 value chooses the limit automatically.", nullptr},
    {"TuneTrials", "Number of trials run with each parameter set, to limit the effect of "
                   "random variation.", nullptr},
    {"TuneCleanup", "Fraction of the tuning time spent removing parameter changes that do "
                    "not help.", nullptr},
    {"TuneTargetMIPGap", "A target gap for tuning: a parameter set that reaches this gap "
                         "is considered successful.", nullptr},
    {"TuneTargetTime", "A target run time for tuning, in seconds: a parameter set that "
                       "solves within it is considered successful.", nullptr},
    {"TuneMetric", "Chooses how the results of several trials or models are combined: -1 "
                   "automatic, 0 the average, 1 the maximum.", nullptr},
    {"TuneDynamicJobs", "Enables distributed parallel tuning on a dynamic number of "
                        "machines; -1 uses as many as are available.", nullptr},
    // Solution pool
    {"PoolGap", "Discards solutions whose objective value is worse than the optimum by "
                "more than this relative gap.", nullptr},
    {"PoolGapAbs", "Discards solutions whose objective value is worse than the optimum by "
                   "more than this absolute gap.", nullptr},
    {"PoolSearchMode", "Selects the mode of the MIP search for multiple solutions: 0 "
                       "finds one optimal solution, 1 keeps several solutions as found, "
                       "2 searches systematically for the best solutions.", nullptr},
    {"PoolSolutions", "Number of MIP solutions kept in the solution pool.", nullptr},
    // MIP cuts
    {"Cuts", "Global cut generation control: -1 automatic, 0 no cuts, 1 to 3 for "
             "increasingly aggressive cut generation.",
     "The settings of the individual cut parameters override this global setting."},
    {"BQPCuts", CUT("BQP")},
    {"CliqueCuts", CUT("clique")},
    {"CoverCuts", CUT("cover")},
    {"CutAggPasses", PASSES("Limits the number of constraint aggregation passes performed "
                            "during cut generation.")},
    {"CutPasses", PASSES("Limits the number of cutting plane passes performed during root "
                         "cut generation.")},
    {"FlowCoverCuts", CUT("flow cover")},
    {"FlowPathCuts", CUT("flow path")},
    {"GomoryPasses", PASSES("Limits the number of Gomory cut passes performed.")},
    {"GUBCoverCuts", CUT("GUB cover")},
    {"ImpliedCuts", CUT("implied bound")},
    {"InfProofCuts", CUT("infeasibility proof")},
    {"MIPSepCuts", CUT("MIP separation")},
    {"MIRCuts", CUT("MIR")},
    {"ModKCuts", CUT("mod-k")},
    {"NetworkAlg", "Chooses whether the network simplex algorithm is used for models with "
                   "network structure.",
     "Value 0 disables the network simplex algorithm and value 1 enables it.  The default "
     "-1 value is an automatic setting."},
    {"NetworkCuts", CUT("network")},
    {"ProjImpliedCuts", CUT("projected implied bound")},
    {"PSDCuts", CUT("PSD")},
    {"LiftProjectCuts", CUT("lift-and-project")},
    {"MixingCuts", CUT("mixing")},
    {"RelaxLiftCuts", CUT("relax-and-lift")},
    {"RLTCuts", CUT("RLT")},
    {"StrongCGCuts", CUT("Strong CG")},
    {"SubMIPCuts", CUT("sub-MIP")},
    {"ZeroHalfCuts", CUT("zero half")},
    // Distributed algorithms and remote solving
    {"WorkerPassword", "Password of the distributed workers.", nullptr},
    {"WorkerPool", "The pool of distributed workers used by the distributed algorithms.",
     nullptr},
    {"ComputeServer", "Name of the remote solving server (host, optionally followed by a "
                      "port) that runs the optimization.  Set it on an empty environment, "
                      "before the start.", nullptr},
    {"CSIdleTimeout", "Time, in seconds, after which the remote solving server ends an "
                      "idle session.  The default -1 value leaves the choice to the server.",
     nullptr},
    {"CSPriority", "Priority of the job on the remote solving server; higher values run "
                   "first.", nullptr},
    {"CSQueueTimeout", "Time, in seconds, that a job waits in the queue of the remote "
                       "solving server before the request fails.  The default -1 value "
                       "waits indefinitely.", nullptr},
    {"CSRouter", "Name of the router in front of the remote solving servers.", nullptr},
    {"CSGroup", "Group of remote solving servers that the job is placed on.", nullptr},
    {"CSTLSInsecure", "Set to 1 to accept connections to the remote services without "
                      "verifying their certificates.", nullptr},
    {"CSAppName", "Name of the application, as shown by the remote job-management "
                  "service.", nullptr},
    {"CSClientLog", "Level of logging of the client side of remote solving: 0 none, 1 "
                    "errors, 2 warnings, 3 everything.", nullptr},
    {"ServerPassword", "Password of the remote solving server.  Set it on an empty "
                       "environment, before the start.", nullptr},
    {"ServerTimeout", "Time, in seconds, after which a connection to the remote solving "
                      "server is considered lost.", nullptr},
    {"CSBatchMode", "Set to 1 to submit models to the remote job-management service as "
                    "batch jobs.  Set it on an empty environment, before the start; "
                    "changing it after the start is an error.", nullptr},
    {"CSAPIAccessID", "Access identifier for the remote job-management service.  Set it "
                      "on an empty environment, before the start; changing it after the "
                      "start is an error.", nullptr},
    {"CSAPISecret", "Secret key for the remote job-management service.  Set it on an "
                    "empty environment, before the start; changing it after the start is "
                    "an error.", nullptr},
    {"CSAuthToken", "Authentication token for the remote job-management service.",
     nullptr},
    {"CSManager", "Address of the remote job-management service.  Set it on an empty "
                  "environment, before the start; changing it after the start is an "
                  "error.", nullptr},
    {"UserName", "User name for the remote job-management service.  Set it on an empty "
                 "environment, before the start; changing it after the start is an error.",
     nullptr},
    // Other
    {"AggFill", "Controls the amount of fill allowed during presolve aggregation.  The "
                "default -1 value chooses it automatically.", nullptr},
    {"Aggregate", "Controls the aggregation level in presolve: 0 off, 1 moderate, 2 "
                  "conservative.", nullptr},
    {"Disconnected", "Controls how the solver exploits independent parts of a MIP model: "
                     "-1 automatic, 0 off, 1 moderate, 2 aggressive.", nullptr},
    {"DisplayInterval", "Controls the frequency at which log lines are printed, in "
                        "seconds.", nullptr},
    {"DualReductions", "Determines whether dual reductions are performed in presolve.",
     nullptr},
    {"FeasRelaxBigM", "Big-M value used for the feasibility relaxation of general "
                      "constraints.", nullptr},
    {"FuncMaxVal", "Maximum allowed value of the variables of a function constraint, "
                   "which limits the range of the piecewise-linear approximation.", nullptr},
    {"FuncNonlinear", "Chooses how function constraints are handled: -1 automatic, 0 by "
                      "piecewise-linear approximation, 1 as nonlinear constraints.",
     nullptr},
    {"FuncPieceError", "Maximum error allowed in the piecewise-linear approximation of a "
                       "function constraint.", nullptr},
    {"FuncPieceLength", "Length of each piece of the piecewise-linear approximation of a "
                        "function constraint.", nullptr},
    {"FuncPieceRatio", "Controls whether the piecewise-linear approximation of a function "
                       "constraint lies below (0), above (1) or across (-1) the function.",
     nullptr},
    {"FuncPieces", "Sets the strategy for the piecewise-linear approximation of function "
                   "constraints.", nullptr},
    {"IISMethod", "Chooses the method used to compute an irreducible inconsistent "
                  "subsystem: -1 automatic, 0 to 3 for the different methods.", nullptr},
    {"IntegralityFocus", "Set to 1 to ask for solutions that satisfy the integrality "
                         "restrictions more strictly.", nullptr},
    {"JSONSolDetail", "Controls the amount of information to be generated when querying "
                      "or saving a JSON solution string. For more details on the available "
                      "options, see the 'JSON solution format' section of the user's "
                      "manual.", nullptr},
    {"LazyConstraints", "Set to 1 when a callback adds lazy constraints.", nullptr},
    {"LogFile", "Names the file to which the log is written.", nullptr},
    {"LogToConsole", "Turns console logging on (1) or off (0).", nullptr},
    {"Method", "Algorithm used to solve continuous models or the root node of a MIP: -1 "
               "automatic, 0 primal simplex, 1 dual simplex, 2 barrier, 3 concurrent, 4 "
               "deterministic concurrent, 5 deterministic concurrent simplex, 6 first-order "
               "method.", nullptr},
    {"ConcurrentMethod", "Chooses the methods run by the concurrent optimizer: -1 "
                         "automatic, 0 barrier with primal and dual simplex, 1 barrier "
                         "with dual simplex, 2 barrier with primal simplex, 3 primal with "
                         "dual simplex.", nullptr},
    {"NumericFocus", "Degree to which the solver tries to detect and manage numerical "
                     "issues: 0 automatic, 1 to 3 for increasing care.", nullptr},
    {"MultiObjMethod", "Algorithm used to warm-start the later objectives of a "
                       "multi-objective model: -1 automatic, 0 primal simplex, 1 dual "
                       "simplex, 2 ignore the warm start.", nullptr},
    {"MultiObjPre", "Controls presolve for multi-objective models: -1 automatic, 0 off, 1 "
                    "conservative, 2 aggressive.", nullptr},
    {"IgnoreNames", "Set to 1 to discard the names of variables and constraints.",
     nullptr},
    {"ObjNumber", "Selects the objective of a multi-objective model that the objective "
                  "attributes refer to.", nullptr},
    {"OutputFlag", "Turns logging on (1) or off (0).", nullptr},
    {"PreCrush", "Set to 1 to allow cuts to be translated into the presolved model.",
     nullptr},
    {"PreDepRow", "Controls the presolve dependent row reduction: -1 automatic, 0 off, 1 "
                  "on.", nullptr},
    {"PreDual", "Controls whether presolve forms the dual of a continuous model: -1 "
                "automatic, 0 never, 1 always, 2 both, choosing heuristically.", nullptr},
    {"PrePasses", "Limits the number of passes performed by presolve.  The default -1 "
                  "value chooses the number automatically.", nullptr},
    {"PreQLinearize", "Controls presolve Q matrix linearization: -1 automatic, 0 off, 1 "
                      "strong relaxations, 2 compact formulations.", nullptr},
    {"Presolve", "Controls the presolve level: -1 automatic, 0 off, 1 conservative, 2 "
                 "aggressive.", nullptr},
    {"PreSOS1BigM", "Big-M value used when presolve reformulates SOS1 constraints; 0 "
                    "keeps the constraints, -1 chooses automatically.", nullptr},
    {"PreSOS2BigM", "Big-M value used when presolve reformulates SOS2 constraints; 0 "
                    "keeps the constraints, -1 chooses automatically.", nullptr},
    {"PreSOS1Encoding", "Encoding used to reformulate SOS1 constraints: -1 automatic, 0 "
                        "to 3 for the different encodings.", nullptr},
    {"PreSOS2Encoding", "Encoding used to reformulate SOS2 constraints: -1 automatic, 0 "
                        "to 3 for the different encodings.", nullptr},
    {"PreSparsify", "Controls the presolve sparsify reduction: -1 automatic, 0 off, 1 and "
                    "2 for different strategies.", nullptr},
    {"PreMIQCPForm", "Controls the method used to solve MIQCP models.  Value 2 always "
                     "transforms the model into a disaggregated MISOCP, value 1 into an "
                     "MISOCP, value 0 keeps it as it is, and the default -1 value chooses "
                     "automatically.", nullptr},
    {"Record", "Set to 1 to record the calls made to the solver library for replay.",
     nullptr},
    {"ResultFile", "Names a file to which the final model or solution is written after "
                   "optimization.", nullptr},
    {"ScenarioNumber", "Selects the scenario of a multi-scenario model that the scenario "
                       "attributes refer to.", nullptr},
    {"Seed", "Modifies the random number seed, which acts as a small perturbation of the "
             "solution process.", nullptr},
    {"StartNodeLimit", "Limits the number of nodes explored to complete a partial MIP "
                       "start.", nullptr},
    {"StartNumber", "Selects the MIP start that the start attributes refer to.", nullptr},
    {"Threads", "Controls the number of threads used by the solver.  The default 0 value "
                "uses all cores of the machine.", nullptr},
    {"UpdateMode", "Determines when new variables and constraints can be used: 1 "
                   "immediately, 0 after the next update.", nullptr},
};

#undef CUT
#undef PASSES

const ParamSection kSections[] = {
    {"Termination: affect the termination of an optimize() call",
     "BarIterLimit BestBdStop BestObjStop Cutoff IterationLimit MemLimit NodeLimit "
     "SoftMemLimit SolutionLimit TimeLimit WorkLimit"},
    {"Tolerances: control the allowable feasibility or optimality violations",
     "BarConvTol BarQCPConvTol FeasibilityTol IntFeasTol MarkowitzTol MIPGap MIPGapAbs "
     "OptimalityTol PSDTol"},
    {"Simplex: affect the simplex algorithms",
     "InfUnbdInfo LPWarmStart NetworkAlg NormAdjust ObjScale PerturbValue Quad ScaleFlag "
     "Sifting SiftMethod SimplexPricing SolutionTarget"},
    {"Barrier: affect the barrier algorithms",
     "BarCorrectors BarHomogeneous BarOrder Crossover CrossoverBasis QCPDual"},
    {"MIP: affect the MIP algorithms",
     "BranchDir ConcurrentMIP ConcurrentJobs DegenMoves Heuristics ImproveStartGap "
     "ImproveStartNodes ImproveStartTime MinRelNodes MIPFocus MIQCPMethod NLPHeur "
     "NodefileDir NodefileStart NodeMethod NonConvex NoRelHeurTime NoRelHeurWork OBBT "
     "PartitionPlace PumpPasses RINS SolFiles SolutionNumber StartNodeLimit StartNumber "
     "SubMIPNodes Symmetry VarBranch ZeroObjNodes"},
    {"Presolve: affect the presolve algorithms",
     "AggFill Aggregate DualReductions PreCrush PreDepRow PreDual PreMIQCPForm PrePasses "
     "PreQLinearize Presolve PreSOS1BigM PreSOS1Encoding PreSOS2BigM PreSOS2Encoding "
     "PreSparsify"},
    {"Tuning: affect the operation of the tuning tool",
     "TuneCriterion TuneJobs TuneDynamicJobs TuneOutput TuneResults TuneTimeLimit "
     "TuneTrials TuneCleanup TuneTargetMIPGap TuneTargetTime TuneMetric"},
    {"Multiple solutions: determines how the MIP search looks for solutions",
     "PoolGap PoolGapAbs PoolSearchMode PoolSolutions"},
    {"MIP cuts: affect the generation of MIP cutting planes",
     "BQPCuts CliqueCuts CoverCuts CutAggPasses CutPasses Cuts FlowCoverCuts FlowPathCuts "
     "GomoryPasses GUBCoverCuts ImpliedCuts InfProofCuts MIPSepCuts MIRCuts ModKCuts "
     "NetworkCuts ProjImpliedCuts PSDCuts LiftProjectCuts MixingCuts RelaxLiftCuts RLTCuts "
     "StrongCGCuts SubMIPCuts ZeroHalfCuts"},
    {"Distributed algorithms: used for distributed optimization",
     "WorkerPassword WorkerPool"},
    {"Remote solving: settings of the remote solving server and the remote "
     "job-management service",
     "CSAPIAccessID CSAPISecret CSAppName CSAuthToken CSBatchMode CSClientLog CSGroup "
     "CSIdleTimeout CSManager CSPriority CSQueueTimeout CSRouter CSTLSInsecure "
     "ComputeServer ServerPassword ServerTimeout UserName"},
    {"Other:",
     "Disconnected DisplayInterval FeasRelaxBigM FuncMaxVal FuncNonlinear FuncPieceError "
     "FuncPieceLength FuncPieceRatio FuncPieces IgnoreNames IISMethod IntegralityFocus "
     "JSONSolDetail LazyConstraints LogFile LogToConsole Method ConcurrentMethod "
     "NumericFocus MultiObjMethod MultiObjPre ObjNumber OutputFlag Record ResultFile "
     "ScenarioNumber Seed Threads UpdateMode"},
};

}  // namespace

const ParamText *param_texts(size_t *count) {
  *count = sizeof kTexts / sizeof kTexts[0];
  return kTexts;
}

const ParamSection *param_sections(size_t *count) {
  *count = sizeof kSections / sizeof kSections[0];
  return kSections;
}

}  // namespace vz::env
