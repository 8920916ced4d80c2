"""The attribute-name and parameter-name namespaces: every constant is its
own name as text, in body order."""
import pytest

import vivazade
from vivazade import VRX

ATTRS = """
NumConstrs NumVars NumSOS NumQConstrs NumGenConstrs NumNZs DNumNZs NumQNZs NumQCNZs
NumIntVars NumBinVars NumPWLObjVars ModelName ModelSense ObjCon IsMIP IsQP IsQCP
IsMultiObj IISMinimal Kappa KappaExact MaxCoeff MinCoeff MaxBound MinBound MaxObjCoeff
MinObjCoeff MaxRHS MinRHS MaxQCRHS MinQCRHS MaxQCCoeff MinQCCoeff MaxQCLCoeff
MinQCLCoeff MaxQObjCoeff MinQObjCoeff ObjVal ObjBound ObjBoundC PoolObjBound
PoolObjVal MIPGap Runtime Work Status SolCount IterCount NodeCount BarIterCount
FarkasProof NumStart TuneResultCount Fingerprint ConcurrentWinMethod
LB UB Obj VType VarName X RC Xn BarX Start VarHintVal VarHintPri BranchPriority
Partition VBasis PWLObjCvx PoolIgnore IISLB IISUB IISLBForce IISUBForce SAObjLow
SAObjUp SALBLow SALBUp SAUBLow SAUBUp UnbdRay PStart PreFixVal VarPreStat VTag
Sense RHS ConstrName Pi Slack CBasis IISConstr IISConstrForce SARHSLow SARHSUp
FarkasDual DStart Lazy CTag
IISSOS IISSOSForce
QCSense QCRHS QCName IISQConstr IISQConstrForce QCPi QCSlack QCTag
GenConstrType GenConstrName IISGenConstr IISGenConstrForce
FuncPieceError FuncPieceLength FuncPieceRatio FuncPieces FuncNonlinear
MaxVio BoundVio BoundSVio BoundVioIndex BoundSVioIndex BoundVioSum BoundSVioSum
ConstrVio ConstrSVio ConstrVioIndex ConstrSVioIndex ConstrVioSum ConstrSVioSum
ConstrResidual ConstrSResidual ConstrResidualIndex ConstrSResidualIndex
ConstrResidualSum ConstrSResidualSum DualVio DualSVio DualVioIndex DualSVioIndex
DualVioSum DualSVioSum DualResidual DualSResidual DualResidualIndex
DualSResidualIndex DualResidualSum DualSResidualSum ComplVio ComplVioIndex
ComplVioSum IntVio IntVioIndex IntVioSum
ObjN ObjNCon ObjNPriority ObjNWeight ObjNRelTol ObjNAbsTol ObjNVal ObjNName NumObj
ScenNLB ScenNUB ScenNObj ScenNRHS ScenNName ScenNX ScenNObjBound ScenNObjVal
NumScenarios
BatchErrorCode BatchErrorMessage BatchID BatchStatus
""".split()

PARAMS = """
BarIterLimit Cutoff IterationLimit MemLimit NodeLimit SoftMemLimit SolutionLimit
TimeLimit WorkLimit BestObjStop BestBdStop
BarConvTol BarQCPConvTol FeasibilityTol IntFeasTol MarkowitzTol MIPGap MIPGapAbs
OptimalityTol PSDTol
InfUnbdInfo LPWarmStart NetworkAlg NormAdjust ObjScale PerturbValue Quad ScaleFlag
Sifting SiftMethod SimplexPricing SolutionTarget
BarCorrectors BarHomogeneous BarOrder Crossover CrossoverBasis QCPDual
BranchDir DegenMoves ConcurrentJobs ConcurrentMIP Disconnected DistributedMIPJobs
Heuristics ImproveStartGap ImproveStartNodes ImproveStartTime MinRelNodes MIPFocus
MIQCPMethod NLPHeur NodefileDir NodefileStart NodeMethod NonConvex NoRelHeurTime
NoRelHeurWork OBBT PartitionPlace PumpPasses RINS SolFiles SolutionNumber
SubMIPNodes Symmetry VarBranch ZeroObjNodes
TuneCriterion TuneJobs TuneDynamicJobs TuneMetric TuneOutput TuneResults
TuneTimeLimit TuneTrials TuneCleanup TuneTargetMIPGap TuneTargetTime
PoolSearchMode PoolSolutions PoolGap PoolGapAbs
BQPCuts Cuts CliqueCuts CoverCuts FlowCoverCuts FlowPathCuts GUBCoverCuts
ImpliedCuts InfProofCuts MIPSepCuts MIRCuts ModKCuts NetworkCuts ProjImpliedCuts
PSDCuts LiftProjectCuts MixingCuts RelaxLiftCuts RLTCuts StrongCGCuts SubMIPCuts
ZeroHalfCuts CutAggPasses CutPasses GomoryPasses
WorkerPassword WorkerPool ComputeServer ServerPassword ServerTimeout CSRouter
CSGroup CSPriority CSQueueTimeout CSTLSInsecure CSAppName CSClientLog
CSIdleTimeout CloudHost JobID CSAPIAccessID CSAPISecret CSAuthToken CSBatchMode
CSManager UserName
AggFill Aggregate DisplayInterval DualReductions FeasRelaxBigM FuncMaxVal
FuncNonlinear FuncPieceError FuncPieceLength FuncPieceRatio FuncPieces IISMethod
IntegralityFocus JSONSolDetail LazyConstraints LogFile LogToConsole Method
ConcurrentMethod NumericFocus MultiObjMethod MultiObjPre IgnoreNames ObjNumber
OutputFlag PreCrush PreDepRow PreDual PrePasses PreQLinearize Presolve PreSOS1BigM
PreSOS1Encoding PreSOS2BigM PreSOS2Encoding PreSparsify PreMIQCPForm Record
ResultFile ScenarioNumber Seed StartNodeLimit StartNumber Threads UpdateMode
""".split()

NAMESPACES = [(VRX.Attr, vivazade.AttrConstClass, ATTRS),
              (VRX.Param, vivazade.ParamConstClass, PARAMS)]


@pytest.mark.parametrize("obj, cls, names", NAMESPACES)
def test_class_holds_guard_then_constants_in_order(obj, cls, names):
    assert list(vars(cls))[:3] == ["__module__", "__doc__", "__setattr__"]
    assert cls.__setattr__.__doc__ is None
    assert [k for k in vars(cls) if not k.startswith("__")] == names


@pytest.mark.parametrize("obj, cls, names", NAMESPACES)
def test_every_constant_is_its_own_name(obj, cls, names):
    for name in names:
        for source in (obj, cls, cls()):
            value = getattr(source, name)
            assert type(value) is str and value == name


@pytest.mark.parametrize("obj, name", [
    (VRX.Attr, "x"), (VRX.Attr, "objval"), (VRX.Attr, "QCsense"),
    (VRX.Param, "threads"), (VRX.Param, "nodeLimit"),
])
def test_lookup_is_case_sensitive(obj, name):
    with pytest.raises(AttributeError):
        getattr(obj, name)


@pytest.mark.parametrize("cls", [vivazade.AttrConstClass, vivazade.ParamConstClass,
                                 vivazade.ErrorConstClass, vivazade.StatusConstClass])
def test_constructor_takes_no_arguments(cls):
    assert vars(cls()) == {}
    with pytest.raises(TypeError):
        cls(1)
