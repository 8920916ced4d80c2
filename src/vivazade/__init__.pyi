# Type stubs of the vivazade extension module: what editors and type
# checkers see of it.  Every attribute of models, elements and parameter
# sets is declared by name with its type (the generated block at the end),
# so a misspelt name is an error, not Any.
import io
from types import TracebackType
from typing import Any, Callable, Generic, Iterable, Iterator, Literal, Mapping, TypeVar, Union, ValuesView, overload

import numpy as np
import numpy.typing as npt

__version__: str
ALLOW_DEFAULTENV_VAR: str

_K = TypeVar("_K")
_V = TypeVar("_V")
# The handle a TempConstr becomes when added (Constr, QConstr, MConstr, ...).
_C = TypeVar("_C", covariant=True)
_H = TypeVar("_H")
_NDArray = npt.NDArray[Any]
# Plain numbers: Python's and numpy's scalars.
_Number = Union[float, np.integer[Any], np.floating[Any]]
# What makes a linear expression with a variable: numbers, variables, linear expressions.
_LinOperand = Union[_Number, "Var", "LinExpr"]
_AnyOperand = Union[_LinOperand, "QuadExpr"]
_MLinOperand = Union["MVar", "MLinExpr"]
_MatrixSide = Union["MVar", "MLinExpr", _NDArray]
_Callback = Callable[["Model", int], object]

def disposeDefaultEnv() -> None:
    """Dispose of the default environment."""
def getParamInfo(paramname: str) -> tuple[Any, ...]:
    """(name, type, value, minimum, maximum, default) of a parameter."""
def help(argument: Any = None) -> None: ...
def models() -> list[Model]:
    """The models that are alive."""
def multidict(data: Mapping[Any, Any]) -> list[Any]:
    """Split a dict of lists into a key list and one tupledict per position."""
def paramHelp(paramname: str | None = None) -> None: ...
@overload
def quicksum(list: Iterable[_LinOperand]) -> LinExpr:
    """The sum of the items, fast."""
@overload
def quicksum(list: Iterable[_AnyOperand]) -> LinExpr | QuadExpr: ...
def read(filename: str, env: Env | None = None) -> Model:
    """Read a model from a file."""
def readParams(filename: str) -> None: ...
def resetParams() -> None: ...
def setParam(paramname: str, newvalue: Any) -> None:
    """Set a parameter of the default environment."""
def system(command: str) -> None: ...
def writeParams(filename: str) -> None: ...
def abs_(argvar: Var) -> GenExprAbs:
    """Absolute value, for a general constraint: y == abs_(x)."""
def and_(*args: Var | Iterable[Var]) -> GenExprAnd:
    """Logical and of binaries, for a general constraint."""
def or_(*args: Var | Iterable[Var]) -> GenExprOr:
    """Logical or of binaries, for a general constraint."""
all_ = and_
any_ = or_
def max_(*args: Var | float | Iterable[Var | float], constant: float | None = None) -> GenExprMax:
    """Maximum, for a general constraint: y == max_(x, z, constant=1)."""
def min_(*args: Var | float | Iterable[Var | float], constant: float | None = None) -> GenExprMin:
    """Minimum, for a general constraint."""
def norm(argvars: Iterable[Var] | MVar, which: float) -> GenExprNorm:
    """Norm of a vector of variables (which: 0, 1, 2 or inf), for a general constraint."""
def vstack(tup: Iterable[Any]) -> Any: ...
def hstack(tup: Iterable[Any]) -> Any: ...
def concatenate(tup: Iterable[Any], axis: int = 0) -> Any: ...

class VRX:
    """The constants of the module: VRX.OPTIMAL, VRX.Attr.X, VRX.Param.TimeLimit, ..."""
    Attr: AttrConstClass
    attr: AttrConstClass
    Param: ParamConstClass
    param: ParamConstClass
    Status: StatusConstClass
    status: StatusConstClass
    Error: ErrorConstClass
    error: ErrorConstClass
    Callback: CallbackClass
    callback: CallbackClass
    BARHOMOGENEOUS_AUTO: int
    BARHOMOGENEOUS_OFF: int
    BARHOMOGENEOUS_ON: int
    BARORDER_AMD: int
    BARORDER_AUTOMATIC: int
    BARORDER_NESTEDDISSECTION: int
    BASIC: int
    BATCH_ABORTED: int
    BATCH_COMPLETED: int
    BATCH_CREATED: int
    BATCH_FAILED: int
    BATCH_SUBMITTED: int
    BINARY: str
    CONTINUOUS: str
    CUTOFF: int
    CUTS_AGGRESSIVE: int
    CUTS_AUTO: int
    CUTS_CONSERVATIVE: int
    CUTS_OFF: int
    CUTS_VERYAGGRESSIVE: int
    DEFAULT_CS_PORT: int
    EQUAL: str
    ERROR_CALLBACK: int
    ERROR_CLOUD: int
    ERROR_CSWORKER: int
    ERROR_DATA_NOT_AVAILABLE: int
    ERROR_DUPLICATES: int
    ERROR_EXCEED_2B_NONZEROS: int
    ERROR_FAILED_TO_CREATE_MODEL: int
    ERROR_FILE_READ: int
    ERROR_FILE_WRITE: int
    ERROR_IIS_NOT_INFEASIBLE: int
    ERROR_INDEX_OUT_OF_RANGE: int
    ERROR_INTERNAL: int
    ERROR_INVALID_ARGUMENT: int
    ERROR_INVALID_PIECEWISE_OBJ: int
    ERROR_JOB_REJECTED: int
    ERROR_MODEL_MODIFICATION: int
    ERROR_NETWORK: int
    ERROR_NODEFILE: int
    ERROR_NOT_FOR_MIP: int
    ERROR_NOT_IN_MODEL: int
    ERROR_NOT_SUPPORTED: int
    ERROR_NULL_ARGUMENT: int
    ERROR_NUMERIC: int
    ERROR_OPTIMIZATION_IN_PROGRESS: int
    ERROR_OUT_OF_MEMORY: int
    ERROR_QCP_EQUALITY_CONSTRAINT: int
    ERROR_Q_NOT_PSD: int
    ERROR_SECURITY: int
    ERROR_TUNE_MODEL_TYPES: int
    ERROR_UNKNOWN_ATTRIBUTE: int
    ERROR_UNKNOWN_PARAMETER: int
    ERROR_UPDATEMODE_CHANGE: int
    ERROR_VALUE_OUT_OF_RANGE: int
    FEASRELAX_CARDINALITY: int
    FEASRELAX_LINEAR: int
    FEASRELAX_QUADRATIC: int
    GENCONSTR_ABS: int
    GENCONSTR_AND: int
    GENCONSTR_COS: int
    GENCONSTR_EXP: int
    GENCONSTR_EXPA: int
    GENCONSTR_INDICATOR: int
    GENCONSTR_LOG: int
    GENCONSTR_LOGA: int
    GENCONSTR_LOGISTIC: int
    GENCONSTR_MAX: int
    GENCONSTR_MIN: int
    GENCONSTR_NORM: int
    GENCONSTR_OR: int
    GENCONSTR_POLY: int
    GENCONSTR_POW: int
    GENCONSTR_PWL: int
    GENCONSTR_SIN: int
    GENCONSTR_TAN: int
    GREATER_EQUAL: str
    INFEASIBLE: int
    INFINITY: float
    INF_OR_UNBD: int
    INPROGRESS: int
    INTEGER: str
    INTERRUPTED: int
    ITERATION_LIMIT: int
    LESS_EQUAL: str
    LOADED: int
    MAXIMIZE: int
    MAXINT: int
    MAX_CONCURRENT: int
    MAX_NAMELEN: int
    MAX_STRLEN: int
    MAX_TAGLEN: int
    MEM_LIMIT: int
    METHOD_AUTO: int
    METHOD_BARRIER: int
    METHOD_CONCURRENT: int
    METHOD_DETERMINISTIC_CONCURRENT: int
    METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX: int
    METHOD_DUAL: int
    METHOD_NONE: int
    METHOD_PRIMAL: int
    MINIMIZE: int
    MIPFOCUS_BALANCED: int
    MIPFOCUS_BESTBOUND: int
    MIPFOCUS_FEASIBILITY: int
    MIPFOCUS_OPTIMALITY: int
    NODE_LIMIT: int
    NONBASIC_LOWER: int
    NONBASIC_UPPER: int
    NUMERIC: int
    OPTIMAL: int
    PARTITION_CLEANUP: int
    PARTITION_EARLY: int
    PARTITION_NODES: int
    PARTITION_ROOTEND: int
    PARTITION_ROOTSTART: int
    PHASE_MIP_IMPROVE: int
    PHASE_MIP_NOREL: int
    PHASE_MIP_SEARCH: int
    PRESOLVE_AGGRESSIVE: int
    PRESOLVE_AUTO: int
    PRESOLVE_CONSERVATIVE: int
    PRESOLVE_OFF: int
    SEMICONT: str
    SEMIINT: str
    SIMPLEXPRICING_AUTO: int
    SIMPLEXPRICING_DEVEX: int
    SIMPLEXPRICING_PARTIAL: int
    SIMPLEXPRICING_STEEPEST_EDGE: int
    SIMPLEXPRICING_STEEPEST_QUICK: int
    SOLUTION_LIMIT: int
    SOS_TYPE1: int
    SOS_TYPE2: int
    SUBOPTIMAL: int
    SUPERBASIC: int
    TIME_LIMIT: int
    UNBOUNDED: int
    UNDEFINED: float
    USER_OBJ_LIMIT: int
    VARBRANCH_AUTO: int
    VARBRANCH_MAX_INFEAS: int
    VARBRANCH_PSEUDO_REDUCED: int
    VARBRANCH_PSEUDO_SHADOW: int
    VARBRANCH_STRONG: int
    VERSION_MAJOR: int
    VERSION_MINOR: int
    VERSION_TECHNICAL: int
    WORK_LIMIT: int

class VelrixError(Exception):
    """Raised by the module's calls: errno is one of VRX.Error."""
    errno: int
    message: str
    # optimizeBatch: a submission whose outcome is unknown names its job
    batchid: str
    def __init__(self, errno: int, argument: Any) -> None: ...

class VRXStringIO(io.StringIO):
    """A text buffer that the module's output can be sent to."""

class velrix:
    """The library as a whole."""
    @classmethod
    def interactive(cls) -> None: ...
    @classmethod
    def version(cls) -> tuple[int, int, int]:
        """(major, minor, technical) version of the library."""
    @classmethod
    def platform(cls) -> str: ...
    @classmethod
    def read(cls, modelname: str, env: Env | None = None) -> Model: ...
    @classmethod
    def models(cls) -> list[Model]: ...
    @classmethod
    def disposeDefaultEnv(cls) -> None: ...

class ParamClass(_ParamAttributes):
    """The parameters of a model or environment by name: m.Params.TimeLimit = 10."""
    def __init__(self, env: Any) -> None: ...

class CallbackClass(_CallbackCodes):
    """The codes a callback sees: where (VRX.Callback.MIPSOL) and what to ask for."""
    def __init__(self, model: Model, function: _Callback) -> None: ...
    def callback(self, model: Model, cbdata: Any, where: int) -> None: ...

class Env:
    """A solver environment: its parameters and its log."""
    def __init__(self, logfilename: str = '', empty: bool = False, params: Mapping[str, Any] | None = None, cenv: Any = None, isDefault: bool = False) -> None: ...
    def __enter__(self) -> Env: ...
    def __exit__(self, exc_type: type[BaseException] | None, exc: BaseException | None, tb: TracebackType | None) -> None: ...
    def getParam(self, paramname: str) -> Any: ...
    def setParam(self, paramname: str, newval: Any) -> None: ...
    def resetParams(self) -> None: ...
    def readParams(self, filename: str) -> None: ...
    def writeParams(self, filename: str) -> None: ...
    def start(self) -> Env:
        """Start an environment made with empty=True."""
    def dispose(self) -> None: ...
    def close(self) -> None: ...
    def tuneModels(self, models: Iterable[Model]) -> None: ...
    def getTuneEnv(self, num: int) -> Env: ...
    def discardTuneEnvs(self) -> None: ...

class Batch(_BatchAttributes):
    """A batch job, by its id."""
    def __init__(self, batchID: str, env: Env | None = None) -> None: ...
    def __enter__(self) -> Batch: ...
    def __exit__(self, exc_type: type[BaseException] | None, exc: BaseException | None, tb: TracebackType | None) -> None: ...
    def dispose(self) -> None: ...
    def close(self) -> None: ...
    def abort(self) -> None: ...
    def retry(self) -> None: ...
    def discard(self) -> None: ...
    def update(self) -> None: ...
    def getJSONSolution(self) -> str: ...
    def writeJSONSolution(self, filename: str) -> None: ...

class Model(_ModelAttributes):
    """An optimization model: variables, constraints, objective; optimize() solves it."""
    Params: ParamClass
    params: ParamClass
    def __init__(self, name: str = '', env: Env | None = None, cmodel: Any = None) -> None: ...
    def __enter__(self) -> Model: ...
    def __exit__(self, exc_type: type[BaseException] | None, exc: BaseException | None, tb: TracebackType | None) -> None: ...
    def dispose(self) -> None:
        """Free the model's resources now."""
    def close(self) -> None: ...
    def remove(self, items: Any) -> None: ...
    def update(self) -> None:
        """Apply the pending changes."""
    def getAttr(self, attrname: str, objs: Any = None) -> Any: ...
    def setAttr(self, attrname: str, arg1: Any, arg2: Any = None) -> None: ...
    def prefetchAttr(self, attrname: str) -> None: ...
    def getVars(self) -> list[Var]: ...
    def getConstrs(self) -> list[Constr]: ...
    def getSOSs(self) -> list[SOS]: ...
    def getQConstrs(self) -> list[QConstr]: ...
    def getGenConstrs(self) -> list[GenConstr]: ...
    def getVarByName(self, name: str) -> Var | None: ...
    def getConstrByName(self, name: str) -> Constr | None: ...
    def addVar(self, lb: float = 0.0, ub: float = 1e+100, obj: float = 0.0, vtype: str = 'C', name: str = '', column: Column | None = None) -> Var:
        """Add one variable."""
    def addVars(self, *indexes: Any, lb: Any = 0.0, ub: Any = 1e+100, obj: Any = 0.0, vtype: Any = 'C', name: Any = '') -> tupledict[Any, Var]:
        """Add variables over index sets; the result maps each index to its Var."""
    @overload
    def addConstr(self, lhs: TempConstr[_H], sense: None = None, rhs: None = None, name: str = '') -> _H:
        """Add a constraint: m.addConstr(x + y <= 1); the handle fits its kind."""
    @overload
    def addConstr(self, lhs: Any, sense: str | None = None, rhs: Any = None, name: str = '') -> Any: ...
    def addQConstr(self, lhs: Any, sense: str | None = None, rhs: Any = None, name: str = '') -> QConstr: ...
    def addRange(self, expr: Var | LinExpr, lower: float, upper: float, name: str = '') -> Constr: ...
    def addLConstr(self, lhs: Any, sense: str | None = None, rhs: Any = None, name: str = '') -> Constr: ...
    def addConstrs(self, constrs: Iterable[TempConstr[_H]], name: str | None = None) -> tupledict[Any, _H]:
        """Add constraints from a generator; the result maps each index to its handle."""
    def addSOS(self, type: int, vars: Iterable[Var], wts: Iterable[float] | None = None) -> SOS: ...
    def addGenConstrMax(self, resvar: Var, vars: Iterable[Var], constant: float | None = None, name: str = '') -> GenConstr: ...
    def addGenConstrMin(self, resvar: Var, vars: Iterable[Var], constant: float | None = None, name: str = '') -> GenConstr: ...
    def addGenConstrAbs(self, resvar: Var, argvar: Var, name: str = '') -> GenConstr: ...
    def addGenConstrAnd(self, resvar: Var, vars: Iterable[Var], name: str = '') -> GenConstr: ...
    def addGenConstrOr(self, resvar: Var, vars: Iterable[Var], name: str = '') -> GenConstr: ...
    def addGenConstrNorm(self, resvar: Var, vars: Iterable[Var], which: float, name: str = '') -> GenConstr: ...
    def addGenConstrIndicator(self, binvar: Var | MVar, binval: bool | int, lhs: Any, sense: str | None = None, rhs: Any = None, name: str = '') -> Any: ...
    def addGenConstrPWL(self, xvar: Var, yvar: Var, xpts: Iterable[float], ypts: Iterable[float], name: str = '') -> GenConstr: ...
    def addGenConstrPoly(self, xvar: Var, yvar: Var, p: Iterable[float], name: str = '', options: str = '') -> GenConstr: ...
    def addGenConstrExp(self, xvar: Var, yvar: Var, name: str = '', options: str = '') -> GenConstr: ...
    def addGenConstrLog(self, xvar: Var, yvar: Var, name: str = '', options: str = '') -> GenConstr: ...
    def addGenConstrSin(self, xvar: Var, yvar: Var, name: str = '', options: str = '') -> GenConstr: ...
    def addGenConstrCos(self, xvar: Var, yvar: Var, name: str = '', options: str = '') -> GenConstr: ...
    def addGenConstrTan(self, xvar: Var, yvar: Var, name: str = '', options: str = '') -> GenConstr: ...
    def addGenConstrLogistic(self, xvar: Var, yvar: Var, name: str = '', options: str = '') -> GenConstr: ...
    def addGenConstrExpA(self, xvar: Var, yvar: Var, a: float, name: str = '', options: str = '') -> GenConstr: ...
    def addGenConstrLogA(self, xvar: Var, yvar: Var, a: float, name: str = '', options: str = '') -> GenConstr: ...
    def addGenConstrPow(self, xvar: Var, yvar: Var, a: float, name: str = '', options: str = '') -> GenConstr: ...
    def getGenConstrMax(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrMin(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrAbs(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrAnd(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrOr(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrNorm(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrIndicator(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrPWL(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrPoly(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrExp(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrExpA(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrLog(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrLogA(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrPow(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrSin(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrCos(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrTan(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getGenConstrLogistic(self, genconstr: GenConstr) -> tuple[Any, ...]: ...
    def getCoeff(self, constr: Constr, var: Var) -> float: ...
    def chgCoeff(self, constr: Constr, var: Var, newvalue: float) -> None: ...
    def getCol(self, var: Var) -> Column: ...
    def getRow(self, constr: Constr) -> LinExpr: ...
    def getSOS(self, sos: SOS) -> tuple[int, list[Var], list[float]]: ...
    def getQCRow(self, qc: QConstr) -> QuadExpr: ...
    def optimize(self, callback: _Callback | None = None) -> None:
        """Solve the model; callback(model, where) is called during the solve."""
    def computeIIS(self, callback: _Callback | None = None) -> None:
        """Find an irreducible infeasible subsystem (IIS* attributes)."""
    def optimizeBatch(self) -> str: ...
    def tune(self) -> None: ...
    def getTuneResult(self, i: int) -> None: ...
    def reset(self, clearall: int = 0) -> None:
        """Discard the solution (and with clearall=1 the saved start information)."""
    def terminate(self) -> None: ...
    def singularVectors(self) -> Any: ...
    def getConcurrentEnv(self, num: int) -> Env: ...
    def discardConcurrentEnvs(self) -> None: ...
    def getMultiobjEnv(self, num: int) -> Env: ...
    def discardMultiobjEnvs(self) -> None: ...
    def getJSONSolution(self) -> str: ...
    def message(self, msg: str) -> None: ...
    def setObjective(self, expr: _AnyOperand | MLinExpr | MQuadExpr, sense: int | None = None) -> None:
        """Set the objective; sense VRX.MINIMIZE or VRX.MAXIMIZE."""
    def getObjective(self, index: int = ...) -> LinExpr | QuadExpr: ...
    def setObjectiveN(self, expr: Var | LinExpr, index: int, priority: int = 0, weight: float = 1.0, abstol: float = 1e-06, reltol: float = 0.0, name: str = '') -> None: ...
    def setPWLObj(self, var: Var, x: Iterable[float], y: Iterable[float]) -> None: ...
    def getPWLObj(self, var: Var) -> list[tuple[float, float]]: ...
    def setParam(self, paramname: str, newval: Any) -> None:
        """Set a parameter of this model."""
    def resetParams(self) -> None: ...
    def getParamInfo(self, paramname: str) -> tuple[Any, ...]: ...
    def copy(self, env: Env | None = None) -> Model: ...
    def printStats(self) -> None: ...
    def printQuality(self) -> None: ...
    def printAttr(self, attrname: str | Iterable[str], filter: str = '*') -> None: ...
    def display(self, obj: Any = None) -> None: ...
    def read(self, filename: str) -> None: ...
    def write(self, filename: str) -> None: ...
    def relax(self) -> Model: ...
    def fixed(self) -> Model: ...
    def presolve(self) -> Model: ...
    def dualize(self) -> Model: ...
    def feasibility(self) -> Model: ...
    def linearize(self) -> Model: ...
    def singleScenarioModel(self) -> Model: ...
    def convertToFixed(self) -> None: ...
    def feasRelaxS(self, relaxobjtype: int, minrelax: bool, vrelax: bool, crelax: bool) -> float: ...
    def feasRelax(self, relaxobjtype: int, minrelax: bool, vars: Iterable[Var] | None, lbpen: Iterable[float] | None, ubpen: Iterable[float] | None, constrs: Iterable[Constr] | None, rhspen: Iterable[float] | None) -> float: ...
    def cbGet(self, what: int) -> Any:
        """In a callback: the value of a what code (VRX.Callback.MIP_OBJBST, ...)."""
    @overload
    def cbGetSolution(self, vars: Var) -> float:
        """In a MIPSOL callback: the values of the new solution."""
    @overload
    def cbGetSolution(self, vars: MVar) -> _NDArray: ...
    @overload
    def cbGetSolution(self, vars: Mapping[_K, Var]) -> tupledict[_K, float]: ...  # type: ignore[overload-overlap]
    @overload
    def cbGetSolution(self, vars: Iterable[Var]) -> list[float]: ...
    @overload
    def cbGetNodeRel(self, vars: Var) -> float:
        """In a MIPNODE callback: the values of the node relaxation."""
    @overload
    def cbGetNodeRel(self, vars: MVar) -> _NDArray: ...
    @overload
    def cbGetNodeRel(self, vars: Mapping[_K, Var]) -> tupledict[_K, float]: ...  # type: ignore[overload-overlap]
    @overload
    def cbGetNodeRel(self, vars: Iterable[Var]) -> list[float]: ...
    def cbSetSolution(self, vars: Any, solution: Any) -> None: ...
    def cbUseSolution(self) -> float: ...
    def cbCut(self, lhs: Any, sense: str | None = None, rhs: Any = None) -> None: ...
    def cbLazy(self, lhs: Any, sense: str | None = None, rhs: Any = None) -> None:
        """In a MIPSOL or MIPNODE callback: add a lazy constraint."""
    def cbProceed(self) -> None: ...
    def cbStopOneMultiObj(self, objnum: int) -> None: ...
    def addMVar(self, shape: int | tuple[int, ...], lb: Any = None, ub: Any = None, obj: Any = None, vtype: Any = None, name: Any = None) -> MVar:
        """Add a matrix variable of the given shape."""
    def addMConstr(self, A: Any, x: MVar | Iterable[Var] | None, sense: str | Iterable[str], b: Any, name: Any = '') -> MConstr:
        """Add the linear constraints A @ x sense b."""
    def addMQConstr(self, Q: Any, c: Any, sense: str, rhs: float, xQ_L: Any = None, xQ_R: Any = None, xc: Any = None, name: str = '') -> QConstr: ...
    def setMObjective(self, Q: Any, c: Any, constant: float, xQ_L: Any = None, xQ_R: Any = None, xc: Any = None, sense: int | None = None) -> None: ...
    def getA(self) -> Any:
        """The constraint matrix, as a scipy.sparse matrix."""
    def getQ(self) -> Any: ...

# The element handles share their attribute access (a stub-only grouping).
class _Element:
    @property
    def index(self) -> int:
        """Position in the model, -1 when removed, -2 while pending."""
    def getAttr(self, attrname: str) -> Any: ...
    def setAttr(self, attrname: str, newval: Any) -> None: ...
    def prefetchAttr(self, attrname: str) -> None: ...
    def sameAs(self, other: Any) -> bool: ...

# Linear terms: variables and linear expressions share their arithmetic.
class _Linear:
    @overload
    def __add__(self, other: _LinOperand) -> LinExpr: ...
    @overload
    def __add__(self, other: QuadExpr) -> QuadExpr: ...
    @overload
    def __add__(self, other: _MLinOperand) -> MLinExpr: ...
    @overload
    def __add__(self, other: MQuadExpr) -> MQuadExpr: ...
    @overload
    def __add__(self, other: _NDArray) -> _NDArray: ...
    @overload
    def __radd__(self, other: _LinOperand) -> LinExpr: ...
    @overload
    def __radd__(self, other: _NDArray) -> _NDArray: ...
    @overload
    def __sub__(self, other: _LinOperand) -> LinExpr: ...
    @overload
    def __sub__(self, other: QuadExpr) -> QuadExpr: ...
    @overload
    def __sub__(self, other: _MLinOperand) -> MLinExpr: ...
    @overload
    def __sub__(self, other: MQuadExpr) -> MQuadExpr: ...
    @overload
    def __sub__(self, other: _NDArray) -> _NDArray: ...
    @overload
    def __rsub__(self, other: _LinOperand) -> LinExpr: ...
    @overload
    def __rsub__(self, other: _NDArray) -> _NDArray: ...
    @overload
    def __mul__(self, other: _Number) -> LinExpr: ...
    @overload
    def __mul__(self, other: Var | LinExpr) -> QuadExpr: ...
    @overload
    def __mul__(self, other: _MLinOperand) -> MQuadExpr: ...
    @overload
    def __mul__(self, other: _NDArray) -> _NDArray: ...
    @overload
    def __rmul__(self, other: _Number) -> LinExpr: ...
    @overload
    def __rmul__(self, other: Var | LinExpr) -> QuadExpr: ...
    @overload
    def __rmul__(self, other: _NDArray) -> _NDArray: ...
    def __truediv__(self, other: _Number) -> LinExpr: ...
    def __neg__(self) -> LinExpr: ...
    def __pos__(self) -> LinExpr: ...
    def __pow__(self, other: Literal[2]) -> QuadExpr: ...
    @overload
    def __le__(self, other: _LinOperand) -> TempConstr[Constr]: ...
    @overload
    def __le__(self, other: QuadExpr) -> TempConstr[QConstr]: ...
    @overload
    def __le__(self, other: _MatrixSide) -> TempConstr[MConstr]: ...  # type: ignore[misc]
    @overload
    def __le__(self, other: MQuadExpr) -> TempConstr[MQConstr]: ...
    @overload
    def __ge__(self, other: _LinOperand) -> TempConstr[Constr]: ...
    @overload
    def __ge__(self, other: QuadExpr) -> TempConstr[QConstr]: ...
    @overload
    def __ge__(self, other: _MatrixSide) -> TempConstr[MConstr]: ...  # type: ignore[misc]
    @overload
    def __ge__(self, other: MQuadExpr) -> TempConstr[MQConstr]: ...
    @overload  # type: ignore[override]
    def __eq__(self, other: _LinOperand) -> TempConstr[Constr]: ...
    @overload
    def __eq__(self, other: QuadExpr) -> TempConstr[QConstr]: ...
    @overload
    def __eq__(self, other: GenExpr) -> TempConstr[GenConstr]: ...
    @overload
    def __eq__(self, other: _MatrixSide) -> TempConstr[MConstr]: ...
    @overload
    def __eq__(self, other: MQuadExpr) -> TempConstr[MQConstr]: ...

class Var(_Element, _Linear, _VarAttributes):
    """A variable of a model (Model.addVar); attributes LB, UB, X, ... by name."""
    def __init__(self, cmodel: Any, colno: int) -> None: ...
    def __hash__(self) -> int: ...

class Constr(_Element, _ConstrAttributes):
    """A linear constraint of a model; attributes RHS, Pi, Slack, ... by name."""
    def __init__(self, cmodel: Any, rowno: int) -> None: ...
    def __hash__(self) -> int: ...

class SOS(_Element, _SOSAttributes):
    """A special ordered set of a model."""
    def __init__(self, cmodel: Any, sosno: int) -> None: ...
    def __hash__(self) -> int: ...

class QConstr(_Element, _QConstrAttributes):
    """A quadratic constraint of a model."""
    def __init__(self, cmodel: Any, qconstrno: int) -> None: ...
    def __hash__(self) -> int: ...

class GenConstr(_Element, _GenConstrAttributes):
    """A general constraint of a model."""
    def __init__(self, cmodel: Any, genconstrno: int) -> None: ...
    def __hash__(self) -> int: ...

class GenExpr:
    """A general expression (max_, min_, abs_, and_, or_, norm): use as y == expr."""
    def __eq__(self, other: Any) -> Any: ...
    def __ne__(self, other: Any) -> Any: ...

class GenExprAbs(GenExpr):
    def __init__(self, argvar: Var) -> None: ...

class GenExprAnd(GenExpr):
    def __init__(self, argvars: Any) -> None: ...

class GenExprOr(GenExpr):
    def __init__(self, argvars: Any) -> None: ...

class GenExprMax(GenExpr):
    def __init__(self, argvars: Any, constant: float | None) -> None: ...

class GenExprMin(GenExpr):
    def __init__(self, argvars: Any, constant: float | None) -> None: ...

class GenExprNorm(GenExpr):
    def __init__(self, argvars: Any, which: float) -> None: ...

# Generic in the stubs only: write TempConstr[Constr] in annotations that are
# not evaluated (quoted, or under "from __future__ import annotations").
class TempConstr(Generic[_C]):
    """A comparison (x + y <= 1) waiting for Model.addConstr, which returns the
    handle of the type parameter; (b == 1) >> (x >= 1) makes an indicator."""
    def __init__(self, lhs: Any, sense: str, rhs: Any) -> None: ...
    def __bool__(self) -> bool: ...
    @overload
    def __rshift__(self: TempConstr[MConstr], other: TempConstr[Any]) -> TempConstr[MGenConstr]: ...  # type: ignore[overload-overlap]
    @overload
    def __rshift__(self, other: TempConstr[Any]) -> TempConstr[GenConstr]: ...

class LinExpr(_Linear):
    """A linear expression: sum of coefficient * variable plus a constant."""
    def __init__(self, arg1: Any = 0.0, arg2: Any = None) -> None: ...
    @overload
    def __iadd__(self, other: _LinOperand) -> LinExpr: ...
    @overload
    def __iadd__(self, other: QuadExpr) -> QuadExpr: ...
    @overload
    def __iadd__(self, other: _MLinOperand) -> MLinExpr: ...
    @overload
    def __iadd__(self, other: MQuadExpr) -> MQuadExpr: ...
    @overload
    def __iadd__(self, other: _NDArray) -> _NDArray: ...
    @overload
    def __isub__(self, other: _LinOperand) -> LinExpr: ...
    @overload
    def __isub__(self, other: QuadExpr) -> QuadExpr: ...
    @overload
    def __isub__(self, other: _MLinOperand) -> MLinExpr: ...
    @overload
    def __isub__(self, other: MQuadExpr) -> MQuadExpr: ...
    @overload
    def __isub__(self, other: _NDArray) -> _NDArray: ...
    @overload
    def __imul__(self, other: _Number) -> LinExpr: ...
    @overload
    def __imul__(self, other: Var | LinExpr) -> QuadExpr: ...
    @overload
    def __imul__(self, other: _MLinOperand) -> MQuadExpr: ...
    @overload
    def __imul__(self, other: _NDArray) -> _NDArray: ...
    def __itruediv__(self, other: _Number) -> LinExpr: ...
    def size(self) -> int:
        """The number of terms."""
    def getConstant(self) -> float: ...
    def getCoeff(self, i: int) -> float: ...
    def getVar(self, i: int) -> Var: ...
    def clear(self) -> None: ...
    def copy(self) -> LinExpr: ...
    def addTerms(self, newcoeffs: float | Iterable[float], newvars: Var | Iterable[Var]) -> None: ...
    def remove(self, which: int | Var) -> None: ...
    def getValue(self) -> float:
        """The value in the current solution."""
    def add(self, arg1: Var | LinExpr, mult: float = 1.0) -> None: ...
    def addConstant(self, constant: float) -> None: ...

class QuadExpr:
    """A quadratic expression: quadratic terms plus a linear expression."""
    def __init__(self, expr: Any = None) -> None: ...
    @overload
    def __add__(self, other: _AnyOperand) -> QuadExpr: ...
    @overload
    def __add__(self, other: MVar | MLinExpr | MQuadExpr) -> MQuadExpr: ...
    def __radd__(self, other: _AnyOperand) -> QuadExpr: ...
    @overload
    def __sub__(self, other: _AnyOperand) -> QuadExpr: ...
    @overload
    def __sub__(self, other: MVar | MLinExpr | MQuadExpr) -> MQuadExpr: ...
    def __rsub__(self, other: _AnyOperand) -> QuadExpr: ...
    def __mul__(self, other: _Number) -> QuadExpr: ...
    def __rmul__(self, other: _Number) -> QuadExpr: ...
    def __truediv__(self, other: _Number) -> QuadExpr: ...
    def __neg__(self) -> QuadExpr: ...
    def __pos__(self) -> QuadExpr: ...
    @overload
    def __iadd__(self, other: _AnyOperand) -> QuadExpr: ...
    @overload
    def __iadd__(self, other: MVar | MLinExpr | MQuadExpr) -> MQuadExpr: ...
    @overload
    def __isub__(self, other: _AnyOperand) -> QuadExpr: ...
    @overload
    def __isub__(self, other: MVar | MLinExpr | MQuadExpr) -> MQuadExpr: ...
    def __imul__(self, other: _Number) -> QuadExpr: ...
    def __itruediv__(self, other: _Number) -> QuadExpr: ...
    @overload
    def __le__(self, other: _AnyOperand) -> TempConstr[QConstr]: ...
    @overload
    def __le__(self, other: _MatrixSide | MQuadExpr) -> TempConstr[MQConstr]: ...  # type: ignore[misc]
    @overload
    def __ge__(self, other: _AnyOperand) -> TempConstr[QConstr]: ...
    @overload
    def __ge__(self, other: _MatrixSide | MQuadExpr) -> TempConstr[MQConstr]: ...  # type: ignore[misc]
    @overload  # type: ignore[override]
    def __eq__(self, other: _AnyOperand) -> TempConstr[QConstr]: ...
    @overload
    def __eq__(self, other: _MatrixSide | MQuadExpr) -> TempConstr[MQConstr]: ...
    def size(self) -> int:
        """The number of quadratic terms."""
    def getLinExpr(self) -> LinExpr: ...
    def getCoeff(self, i: int) -> float: ...
    def getVar1(self, i: int) -> Var: ...
    def getVar2(self, i: int) -> Var: ...
    def clear(self) -> None: ...
    def copy(self) -> QuadExpr: ...
    def addTerms(self, coeffs: float | Iterable[float], vars: Var | Iterable[Var], vars2: Var | Iterable[Var] | None = None) -> None: ...
    def remove(self, which: int | Var) -> None: ...
    def getValue(self) -> float: ...
    def add(self, expr: _AnyOperand, mult: float = 1.0) -> None: ...
    def addConstant(self, constant: float) -> None: ...

class Column:
    """Coefficients of one variable in constraints, for Model.addVar(column=...)."""
    def __init__(self, coeffs: Any = None, constrs: Any = None) -> None: ...
    def addTerms(self, coeffs: float | Iterable[float], constrs: Constr | Iterable[Constr]) -> None: ...
    def size(self) -> int: ...
    def getCoeff(self, i: int) -> float: ...
    def getConstr(self, i: int) -> Constr: ...
    def remove(self, which: int | Constr) -> None: ...
    def clear(self) -> None: ...
    def copy(self) -> Column: ...

class tupledict(dict[_K, _V]):
    """A dict keyed by tuples, with wildcard selection: td.sum('*', 1)."""
    def values(self) -> ValuesView[_V]: ...  # type: ignore[override]
    def clean(self) -> None: ...
    def setord(self, ord: Any) -> None: ...
    def iteritems(self) -> Iterator[tuple[_K, _V]]: ...
    def iterkeys(self) -> Iterator[_K]: ...
    def itervalues(self) -> Iterator[_V]: ...
    def select(self, /, *pattern: Any) -> list[_V]: ...
    def subset(self, /, *pattern: Any) -> tupledict[_K, _V]: ...
    def sum(self, /, *pattern: Any) -> LinExpr: ...
    def prod(self, coeff: Mapping[Any, float], /, *pattern: Any) -> LinExpr: ...

class tuplelist(list[Any]):
    """A list of tuples with wildcard selection: tl.select(1, '*')."""
    def __init__(self, data: Iterable[Any] = [], wild: str = '*') -> None: ...
    def clean(self) -> None: ...
    def prev(self, v: Any) -> Any: ...
    def next(self, v: Any) -> Any: ...
    def prevc(self, v: Any) -> Any: ...
    def nextc(self, v: Any) -> Any: ...
    def select(self, /, *pattern: Any) -> tuplelist: ...

# Matrix-shaped variables, expressions and constraint handles.  Element
# attributes (X, LB, Pi, ...) read and write as numpy arrays.
class _Shaped:
    @property
    def shape(self) -> tuple[int, ...]: ...
    @property
    def ndim(self) -> int: ...
    @property
    def size(self) -> int: ...

class _MatrixComparisons(_Shaped):
    """Comparisons of matrix terms: the constraints they make are arrays."""

# Matrix variables and linear matrix expressions share their arithmetic.
_MLinLeft = Union[_Number, _NDArray, Var, LinExpr, "MVar", "MLinExpr"]

class _MatrixLinear(_MatrixComparisons):
    @overload
    def __add__(self, other: _MLinLeft) -> MLinExpr: ...
    @overload
    def __add__(self, other: QuadExpr | MQuadExpr) -> MQuadExpr: ...
    def __radd__(self, other: _MLinLeft) -> MLinExpr: ...
    @overload
    def __sub__(self, other: _MLinLeft) -> MLinExpr: ...
    @overload
    def __sub__(self, other: QuadExpr | MQuadExpr) -> MQuadExpr: ...
    def __rsub__(self, other: _MLinLeft) -> MLinExpr: ...
    @overload
    def __mul__(self, other: _Number | _NDArray) -> MLinExpr: ...
    @overload
    def __mul__(self, other: Var | LinExpr | MVar | MLinExpr) -> MQuadExpr: ...
    @overload
    def __rmul__(self, other: _Number | _NDArray) -> MLinExpr: ...
    @overload
    def __rmul__(self, other: Var | LinExpr | MVar | MLinExpr) -> MQuadExpr: ...
    @overload
    def __matmul__(self, other: _NDArray) -> MLinExpr: ...
    @overload
    def __matmul__(self, other: MVar | MLinExpr) -> MQuadExpr: ...
    @overload
    def __matmul__(self, other: Any) -> MLinExpr: ...
    def __rmatmul__(self, other: Any) -> MLinExpr: ...
    def __truediv__(self, other: _Number | _NDArray) -> MLinExpr: ...
    def __neg__(self) -> MLinExpr: ...
    def __pos__(self) -> MLinExpr: ...
    @overload
    def __le__(self, other: _MLinLeft) -> TempConstr[MConstr]: ...  # type: ignore[misc]
    @overload
    def __le__(self, other: QuadExpr | MQuadExpr) -> TempConstr[MQConstr]: ...
    @overload
    def __ge__(self, other: _MLinLeft) -> TempConstr[MConstr]: ...  # type: ignore[misc]
    @overload
    def __ge__(self, other: QuadExpr | MQuadExpr) -> TempConstr[MQConstr]: ...
    @overload  # type: ignore[override]
    def __eq__(self, other: _MLinLeft) -> TempConstr[MConstr]: ...
    @overload
    def __eq__(self, other: QuadExpr | MQuadExpr) -> TempConstr[MQConstr]: ...

class _MatrixHandles(_Shaped):
    def getAttr(self, attrname: str) -> _NDArray: ...
    def setAttr(self, attrname: str, value: Any) -> None: ...
    def tolist(self) -> list[Any]: ...

class MVar(_MatrixLinear, _MatrixHandles, _MVarAttributes):
    """An n-dimensional array of variables (Model.addMVar); attributes read as arrays."""
    def __init__(self, arr: Any) -> None: ...
    @staticmethod
    def fromlist(varlist: Iterable[Any]) -> MVar: ...
    @staticmethod
    def fromvar(var: Var) -> MVar: ...
    @property
    def T(self) -> MVar: ...
    def __getitem__(self, key: Any) -> MVar: ...
    def __iter__(self) -> Iterator[MVar]: ...
    def __len__(self) -> int: ...
    def __pow__(self, other: Literal[2]) -> MQuadExpr: ...
    def item(self) -> Var: ...
    def copy(self) -> MVar: ...
    def diagonal(self, offset: int = 0, axis1: int = 0, axis2: int = 1) -> MVar: ...
    def reshape(self, *shape: Any, order: str = "C") -> MVar: ...
    def transpose(self) -> MVar: ...
    def sum(self, axis: int | None = None) -> MLinExpr: ...
    def prefetchAttr(self, attrname: str) -> None: ...

class MLinExpr(_MatrixLinear):
    """An array of linear expressions, from arithmetic on MVar."""
    def __init__(self, wraponly: Any = None, matmulparts: Any = None, b: Any = None) -> None: ...
    @classmethod
    def zeros(cls, shape: int | tuple[int, ...]) -> MLinExpr: ...
    def __getitem__(self, key: Any) -> MLinExpr: ...
    def __setitem__(self, key: Any, value: Any) -> None: ...
    def __iter__(self) -> Iterator[MLinExpr]: ...
    def __len__(self) -> int: ...
    @overload
    def __iadd__(self, other: _MLinLeft) -> MLinExpr: ...
    @overload
    def __iadd__(self, other: QuadExpr | MQuadExpr) -> MQuadExpr: ...
    @overload
    def __isub__(self, other: _MLinLeft) -> MLinExpr: ...
    @overload
    def __isub__(self, other: QuadExpr | MQuadExpr) -> MQuadExpr: ...
    @overload
    def __imul__(self, other: _Number | _NDArray) -> MLinExpr: ...
    @overload
    def __imul__(self, other: Var | LinExpr | MVar | MLinExpr) -> MQuadExpr: ...
    def __itruediv__(self, other: _Number | _NDArray) -> MLinExpr: ...
    def item(self) -> LinExpr: ...
    def copy(self) -> MLinExpr: ...
    def clear(self) -> None: ...
    def sum(self, axis: int | None = None) -> MLinExpr: ...
    def getConstant(self) -> _NDArray: ...
    def getValue(self) -> _NDArray:
        """The values in the current solution."""

_MQuadOperand = Union[_AnyOperand, _NDArray, MVar, MLinExpr, "MQuadExpr"]

class MQuadExpr(_MatrixComparisons):
    """An array of quadratic expressions, from products of MVar."""
    def __init__(self, qearr: Any = None, quadparts: Any = None, ndle: Any = None) -> None: ...
    @classmethod
    def zeros(cls, shape: int | tuple[int, ...]) -> MQuadExpr: ...
    def __getitem__(self, key: Any) -> MQuadExpr: ...
    def __setitem__(self, key: Any, value: Any) -> None: ...
    def __iter__(self) -> Iterator[MQuadExpr]: ...
    def __len__(self) -> int: ...
    def __add__(self, other: _MQuadOperand) -> MQuadExpr: ...
    def __radd__(self, other: _MQuadOperand) -> MQuadExpr: ...
    def __sub__(self, other: _MQuadOperand) -> MQuadExpr: ...
    def __rsub__(self, other: _MQuadOperand) -> MQuadExpr: ...
    def __mul__(self, other: _Number | _NDArray) -> MQuadExpr: ...
    def __rmul__(self, other: _Number | _NDArray) -> MQuadExpr: ...
    def __truediv__(self, other: _Number | _NDArray) -> MQuadExpr: ...
    def __neg__(self) -> MQuadExpr: ...
    def __pos__(self) -> MQuadExpr: ...
    def __le__(self, other: _MQuadOperand) -> TempConstr[MQConstr]: ...  # type: ignore[misc]
    def __ge__(self, other: _MQuadOperand) -> TempConstr[MQConstr]: ...  # type: ignore[misc]
    def __eq__(self, other: _MQuadOperand) -> TempConstr[MQConstr]: ...  # type: ignore[override]
    def __iadd__(self, other: _MQuadOperand) -> MQuadExpr: ...
    def __isub__(self, other: _MQuadOperand) -> MQuadExpr: ...
    def __imul__(self, other: _Number | _NDArray) -> MQuadExpr: ...
    def __itruediv__(self, other: _Number | _NDArray) -> MQuadExpr: ...
    def item(self) -> QuadExpr: ...
    def copy(self) -> MQuadExpr: ...
    def clear(self) -> None: ...
    def sum(self, axis: int | None = None) -> MQuadExpr: ...
    def getValue(self) -> _NDArray: ...

class MConstr(_MatrixHandles, _MConstrAttributes):
    """An array of linear constraints (Model.addMConstr, addConstr on matrix terms)."""
    def __init__(self, constrarr: Any) -> None: ...
    @classmethod
    def fromlist(cls, constrlist: Iterable[Any]) -> MConstr: ...
    def __getitem__(self, key: Any) -> MConstr: ...
    def item(self) -> Constr: ...
    def prefetchAttr(self, attrname: str) -> None: ...

class MQConstr(_MatrixHandles, _MQConstrAttributes):
    """An array of quadratic constraints."""
    def __init__(self, qconstrarr: Any) -> None: ...
    @classmethod
    def fromlist(cls, qconstrlist: Iterable[Any]) -> MQConstr: ...
    def __getitem__(self, key: Any) -> MQConstr: ...
    def item(self) -> QConstr: ...
    def prefetchAttr(self, attrname: str) -> None: ...

class MGenConstr(_MatrixHandles, _MGenConstrAttributes):
    """An array of general constraints (indicators on matrix terms)."""
    def __init__(self, constrarr: Any) -> None: ...
    @classmethod
    def fromlist(cls, genconstrlist: Iterable[Any]) -> MGenConstr: ...
    def __getitem__(self, key: Any) -> MGenConstr: ...
    def item(self) -> GenConstr: ...

# --- attribute and parameter declarations: generated by tools/gen_stub_attrs.py ---

class _ModelAttributes:
    """Model attributes; element attributes read as lists over all elements."""
    @property
    def NumConstrs(self) -> int: ...
    @property
    def NumVars(self) -> int: ...
    @property
    def NumSOS(self) -> int: ...
    @property
    def NumQConstrs(self) -> int: ...
    @property
    def NumGenConstrs(self) -> int: ...
    @property
    def NumNZs(self) -> int: ...
    @property
    def DNumNZs(self) -> float: ...
    @property
    def NumQNZs(self) -> int: ...
    @property
    def NumQCNZs(self) -> int: ...
    @property
    def NumIntVars(self) -> int: ...
    @property
    def NumBinVars(self) -> int: ...
    @property
    def NumPWLObjVars(self) -> int: ...
    ModelName: str
    ModelSense: int
    ObjCon: float
    @property
    def IsMIP(self) -> int: ...
    @property
    def IsQP(self) -> int: ...
    @property
    def IsQCP(self) -> int: ...
    @property
    def IsMultiObj(self) -> int: ...
    @property
    def IISMinimal(self) -> int: ...
    @property
    def Kappa(self) -> float: ...
    @property
    def KappaExact(self) -> float: ...
    @property
    def MaxCoeff(self) -> float: ...
    @property
    def MinCoeff(self) -> float: ...
    @property
    def MaxBound(self) -> float: ...
    @property
    def MinBound(self) -> float: ...
    @property
    def MaxObjCoeff(self) -> float: ...
    @property
    def MinObjCoeff(self) -> float: ...
    @property
    def MaxRHS(self) -> float: ...
    @property
    def MinRHS(self) -> float: ...
    @property
    def MaxQCRHS(self) -> float: ...
    @property
    def MinQCRHS(self) -> float: ...
    @property
    def MaxQCCoeff(self) -> float: ...
    @property
    def MinQCCoeff(self) -> float: ...
    @property
    def MaxQCLCoeff(self) -> float: ...
    @property
    def MinQCLCoeff(self) -> float: ...
    @property
    def MaxQObjCoeff(self) -> float: ...
    @property
    def MinQObjCoeff(self) -> float: ...
    @property
    def ObjVal(self) -> float: ...
    @property
    def ObjBound(self) -> float: ...
    @property
    def ObjBoundC(self) -> float: ...
    @property
    def PoolObjBound(self) -> float: ...
    @property
    def PoolObjVal(self) -> float: ...
    @property
    def MIPGap(self) -> float: ...
    @property
    def Runtime(self) -> float: ...
    @property
    def Work(self) -> float: ...
    @property
    def Status(self) -> int: ...
    @property
    def SolCount(self) -> int: ...
    @property
    def IterCount(self) -> float: ...
    @property
    def NodeCount(self) -> float: ...
    @property
    def BarIterCount(self) -> int: ...
    @property
    def FarkasProof(self) -> float: ...
    @property
    def NumStart(self) -> int: ...
    @property
    def TuneResultCount(self) -> int: ...
    @property
    def Fingerprint(self) -> int: ...
    @property
    def ConcurrentWinMethod(self) -> int: ...
    @property
    def LB(self) -> list[float]: ...
    @property
    def UB(self) -> list[float]: ...
    @property
    def Obj(self) -> list[float]: ...
    @property
    def VType(self) -> list[str]: ...
    @property
    def VarName(self) -> list[str]: ...
    @property
    def X(self) -> list[float]: ...
    @property
    def RC(self) -> list[float]: ...
    @property
    def Xn(self) -> list[float]: ...
    @property
    def BarX(self) -> list[float]: ...
    @property
    def Start(self) -> list[float]: ...
    @property
    def VarHintVal(self) -> list[float]: ...
    @property
    def VarHintPri(self) -> list[int]: ...
    @property
    def BranchPriority(self) -> list[int]: ...
    @property
    def Partition(self) -> list[int]: ...
    @property
    def VBasis(self) -> list[int]: ...
    @property
    def PWLObjCvx(self) -> list[int]: ...
    @property
    def PoolIgnore(self) -> list[int]: ...
    @property
    def IISLB(self) -> list[int]: ...
    @property
    def IISUB(self) -> list[int]: ...
    @property
    def IISLBForce(self) -> list[int]: ...
    @property
    def IISUBForce(self) -> list[int]: ...
    @property
    def SAObjLow(self) -> list[float]: ...
    @property
    def SAObjUp(self) -> list[float]: ...
    @property
    def SALBLow(self) -> list[float]: ...
    @property
    def SALBUp(self) -> list[float]: ...
    @property
    def SAUBLow(self) -> list[float]: ...
    @property
    def SAUBUp(self) -> list[float]: ...
    @property
    def UnbdRay(self) -> list[float]: ...
    @property
    def PStart(self) -> list[float]: ...
    @property
    def PreFixVal(self) -> list[float]: ...
    @property
    def VarPreStat(self) -> list[int]: ...
    @property
    def VTag(self) -> list[str]: ...
    @property
    def Sense(self) -> list[str]: ...
    @property
    def RHS(self) -> list[float]: ...
    @property
    def ConstrName(self) -> list[str]: ...
    @property
    def Pi(self) -> list[float]: ...
    @property
    def Slack(self) -> list[float]: ...
    @property
    def CBasis(self) -> list[int]: ...
    @property
    def IISConstr(self) -> list[int]: ...
    @property
    def IISConstrForce(self) -> list[int]: ...
    @property
    def SARHSLow(self) -> list[float]: ...
    @property
    def SARHSUp(self) -> list[float]: ...
    @property
    def FarkasDual(self) -> list[float]: ...
    @property
    def DStart(self) -> list[float]: ...
    @property
    def Lazy(self) -> list[int]: ...
    @property
    def CTag(self) -> list[str]: ...
    @property
    def IISSOS(self) -> list[int]: ...
    @property
    def IISSOSForce(self) -> list[int]: ...
    @property
    def QCSense(self) -> list[str]: ...
    @property
    def QCRHS(self) -> list[float]: ...
    @property
    def QCName(self) -> list[str]: ...
    @property
    def IISQConstr(self) -> list[int]: ...
    @property
    def IISQConstrForce(self) -> list[int]: ...
    @property
    def QCPi(self) -> list[float]: ...
    @property
    def QCSlack(self) -> list[float]: ...
    @property
    def QCTag(self) -> list[str]: ...
    @property
    def GenConstrType(self) -> list[int]: ...
    @property
    def GenConstrName(self) -> list[str]: ...
    @property
    def IISGenConstr(self) -> list[int]: ...
    @property
    def IISGenConstrForce(self) -> list[int]: ...
    @property
    def FuncPieceError(self) -> list[float]: ...
    @property
    def FuncPieceLength(self) -> list[float]: ...
    @property
    def FuncPieceRatio(self) -> list[float]: ...
    @property
    def FuncPieces(self) -> list[int]: ...
    @property
    def FuncNonlinear(self) -> list[int]: ...
    @property
    def MaxVio(self) -> float: ...
    @property
    def BoundVio(self) -> float: ...
    @property
    def BoundSVio(self) -> float: ...
    @property
    def BoundVioIndex(self) -> int: ...
    @property
    def BoundSVioIndex(self) -> int: ...
    @property
    def BoundVioSum(self) -> float: ...
    @property
    def BoundSVioSum(self) -> float: ...
    @property
    def ConstrVio(self) -> float: ...
    @property
    def ConstrSVio(self) -> float: ...
    @property
    def ConstrVioIndex(self) -> int: ...
    @property
    def ConstrSVioIndex(self) -> int: ...
    @property
    def ConstrVioSum(self) -> float: ...
    @property
    def ConstrSVioSum(self) -> float: ...
    @property
    def ConstrResidual(self) -> float: ...
    @property
    def ConstrSResidual(self) -> float: ...
    @property
    def ConstrResidualIndex(self) -> int: ...
    @property
    def ConstrSResidualIndex(self) -> int: ...
    @property
    def ConstrResidualSum(self) -> float: ...
    @property
    def ConstrSResidualSum(self) -> float: ...
    @property
    def DualVio(self) -> float: ...
    @property
    def DualSVio(self) -> float: ...
    @property
    def DualVioIndex(self) -> int: ...
    @property
    def DualSVioIndex(self) -> int: ...
    @property
    def DualVioSum(self) -> float: ...
    @property
    def DualSVioSum(self) -> float: ...
    @property
    def DualResidual(self) -> float: ...
    @property
    def DualSResidual(self) -> float: ...
    @property
    def DualResidualIndex(self) -> int: ...
    @property
    def DualSResidualIndex(self) -> int: ...
    @property
    def DualResidualSum(self) -> float: ...
    @property
    def DualSResidualSum(self) -> float: ...
    @property
    def ComplVio(self) -> float: ...
    @property
    def ComplVioIndex(self) -> int: ...
    @property
    def ComplVioSum(self) -> float: ...
    @property
    def IntVio(self) -> float: ...
    @property
    def IntVioIndex(self) -> int: ...
    @property
    def IntVioSum(self) -> float: ...
    @property
    def ObjN(self) -> list[float]: ...
    ObjNCon: float
    ObjNPriority: int
    ObjNWeight: float
    ObjNRelTol: float
    ObjNAbsTol: float
    @property
    def ObjNVal(self) -> float: ...
    ObjNName: str
    NumObj: int
    @property
    def ScenNLB(self) -> list[float]: ...
    @property
    def ScenNUB(self) -> list[float]: ...
    @property
    def ScenNObj(self) -> list[float]: ...
    @property
    def ScenNRHS(self) -> list[float]: ...
    ScenNName: str
    @property
    def ScenNX(self) -> list[float]: ...
    @property
    def ScenNObjBound(self) -> float: ...
    @property
    def ScenNObjVal(self) -> float: ...
    NumScenarios: int

class _VarAttributes:
    """Var attributes."""
    LB: float
    UB: float
    Obj: float
    VType: str
    VarName: str
    @property
    def X(self) -> float: ...
    @property
    def RC(self) -> float: ...
    @property
    def Xn(self) -> float: ...
    @property
    def BarX(self) -> float: ...
    Start: float
    VarHintVal: float
    VarHintPri: int
    BranchPriority: int
    Partition: int
    VBasis: int
    @property
    def PWLObjCvx(self) -> int: ...
    PoolIgnore: int
    @property
    def IISLB(self) -> int: ...
    @property
    def IISUB(self) -> int: ...
    IISLBForce: int
    IISUBForce: int
    @property
    def SAObjLow(self) -> float: ...
    @property
    def SAObjUp(self) -> float: ...
    @property
    def SALBLow(self) -> float: ...
    @property
    def SALBUp(self) -> float: ...
    @property
    def SAUBLow(self) -> float: ...
    @property
    def SAUBUp(self) -> float: ...
    @property
    def UnbdRay(self) -> float: ...
    PStart: float
    PreFixVal: float
    @property
    def VarPreStat(self) -> int: ...
    VTag: str
    ObjN: float
    ScenNLB: float
    ScenNUB: float
    ScenNObj: float
    @property
    def ScenNX(self) -> float: ...

class _ConstrAttributes:
    """Constr attributes."""
    Sense: str
    RHS: float
    ConstrName: str
    @property
    def Pi(self) -> float: ...
    @property
    def Slack(self) -> float: ...
    CBasis: int
    @property
    def IISConstr(self) -> int: ...
    IISConstrForce: int
    @property
    def SARHSLow(self) -> float: ...
    @property
    def SARHSUp(self) -> float: ...
    @property
    def FarkasDual(self) -> float: ...
    DStart: float
    Lazy: int
    CTag: str
    ScenNRHS: float

class _SOSAttributes:
    """SOS attributes."""
    @property
    def IISSOS(self) -> int: ...
    IISSOSForce: int

class _QConstrAttributes:
    """QConstr attributes."""
    QCSense: str
    QCRHS: float
    QCName: str
    @property
    def IISQConstr(self) -> int: ...
    IISQConstrForce: int
    @property
    def QCPi(self) -> float: ...
    @property
    def QCSlack(self) -> float: ...
    QCTag: str

class _GenConstrAttributes:
    """GenConstr attributes."""
    @property
    def GenConstrType(self) -> int: ...
    GenConstrName: str
    @property
    def IISGenConstr(self) -> int: ...
    IISGenConstrForce: int
    FuncPieceError: float
    FuncPieceLength: float
    FuncPieceRatio: float
    FuncPieces: int
    FuncNonlinear: int

class _BatchAttributes:
    """Batch attributes."""
    @property
    def BatchErrorCode(self) -> int: ...
    @property
    def BatchErrorMessage(self) -> str: ...
    @property
    def BatchID(self) -> str: ...
    @property
    def BatchStatus(self) -> int: ...

class _MVarAttributes:
    """Var attributes, one array entry per element."""
    LB: _NDArray
    UB: _NDArray
    Obj: _NDArray
    VType: _NDArray
    VarName: _NDArray
    @property
    def X(self) -> _NDArray: ...
    @property
    def RC(self) -> _NDArray: ...
    @property
    def Xn(self) -> _NDArray: ...
    @property
    def BarX(self) -> _NDArray: ...
    Start: _NDArray
    VarHintVal: _NDArray
    VarHintPri: _NDArray
    BranchPriority: _NDArray
    Partition: _NDArray
    VBasis: _NDArray
    @property
    def PWLObjCvx(self) -> _NDArray: ...
    PoolIgnore: _NDArray
    @property
    def IISLB(self) -> _NDArray: ...
    @property
    def IISUB(self) -> _NDArray: ...
    IISLBForce: _NDArray
    IISUBForce: _NDArray
    @property
    def SAObjLow(self) -> _NDArray: ...
    @property
    def SAObjUp(self) -> _NDArray: ...
    @property
    def SALBLow(self) -> _NDArray: ...
    @property
    def SALBUp(self) -> _NDArray: ...
    @property
    def SAUBLow(self) -> _NDArray: ...
    @property
    def SAUBUp(self) -> _NDArray: ...
    @property
    def UnbdRay(self) -> _NDArray: ...
    PStart: _NDArray
    PreFixVal: _NDArray
    @property
    def VarPreStat(self) -> _NDArray: ...
    VTag: _NDArray
    ObjN: _NDArray
    ScenNLB: _NDArray
    ScenNUB: _NDArray
    ScenNObj: _NDArray
    @property
    def ScenNX(self) -> _NDArray: ...

class _MConstrAttributes:
    """Constr attributes, one array entry per element."""
    Sense: _NDArray
    RHS: _NDArray
    ConstrName: _NDArray
    @property
    def Pi(self) -> _NDArray: ...
    @property
    def Slack(self) -> _NDArray: ...
    CBasis: _NDArray
    @property
    def IISConstr(self) -> _NDArray: ...
    IISConstrForce: _NDArray
    @property
    def SARHSLow(self) -> _NDArray: ...
    @property
    def SARHSUp(self) -> _NDArray: ...
    @property
    def FarkasDual(self) -> _NDArray: ...
    DStart: _NDArray
    Lazy: _NDArray
    CTag: _NDArray
    ScenNRHS: _NDArray

class _MQConstrAttributes:
    """QConstr attributes, one array entry per element."""
    QCSense: _NDArray
    QCRHS: _NDArray
    QCName: _NDArray
    @property
    def IISQConstr(self) -> _NDArray: ...
    IISQConstrForce: _NDArray
    @property
    def QCPi(self) -> _NDArray: ...
    @property
    def QCSlack(self) -> _NDArray: ...
    QCTag: _NDArray

class _MGenConstrAttributes:
    """GenConstr attributes, one array entry per element."""
    @property
    def GenConstrType(self) -> _NDArray: ...
    GenConstrName: _NDArray
    @property
    def IISGenConstr(self) -> _NDArray: ...
    IISGenConstrForce: _NDArray
    FuncPieceError: _NDArray
    FuncPieceLength: _NDArray
    FuncPieceRatio: _NDArray
    FuncPieces: _NDArray
    FuncNonlinear: _NDArray

class _ParamAttributes:
    """Parameters by name: read gives the value, assignment sets it."""
    BarIterLimit: int
    Cutoff: float
    IterationLimit: float
    MemLimit: float
    NodeLimit: float
    SoftMemLimit: float
    SolutionLimit: int
    TimeLimit: float
    WorkLimit: float
    BestObjStop: float
    BestBdStop: float
    BarConvTol: float
    BarQCPConvTol: float
    FeasibilityTol: float
    IntFeasTol: float
    MarkowitzTol: float
    MIPGap: float
    MIPGapAbs: float
    OptimalityTol: float
    PSDTol: float
    InfUnbdInfo: int
    LPWarmStart: int
    NetworkAlg: int
    NormAdjust: int
    ObjScale: float
    PerturbValue: float
    Quad: int
    ScaleFlag: int
    Sifting: int
    SiftMethod: int
    SimplexPricing: int
    SolutionTarget: int
    BarCorrectors: int
    BarHomogeneous: int
    BarOrder: int
    Crossover: int
    CrossoverBasis: int
    QCPDual: int
    BranchDir: int
    DegenMoves: int
    ConcurrentJobs: int
    ConcurrentMIP: int
    Disconnected: int
    DistributedMIPJobs: int
    Heuristics: float
    ImproveStartGap: float
    ImproveStartNodes: float
    ImproveStartTime: float
    MinRelNodes: int
    MIPFocus: int
    MIQCPMethod: int
    NLPHeur: int
    NodefileDir: str
    NodefileStart: float
    NodeMethod: int
    NonConvex: int
    NoRelHeurTime: float
    NoRelHeurWork: float
    OBBT: int
    PartitionPlace: int
    PumpPasses: int
    RINS: int
    SolFiles: str
    SolutionNumber: int
    SubMIPNodes: int
    Symmetry: int
    VarBranch: int
    ZeroObjNodes: int
    TuneCriterion: int
    TuneJobs: int
    TuneDynamicJobs: int
    TuneMetric: int
    TuneOutput: int
    TuneResults: int
    TuneTimeLimit: float
    TuneTrials: int
    TuneCleanup: float
    TuneTargetMIPGap: float
    TuneTargetTime: float
    PoolSearchMode: int
    PoolSolutions: int
    PoolGap: float
    PoolGapAbs: float
    BQPCuts: int
    Cuts: int
    CliqueCuts: int
    CoverCuts: int
    FlowCoverCuts: int
    FlowPathCuts: int
    GUBCoverCuts: int
    ImpliedCuts: int
    InfProofCuts: int
    MIPSepCuts: int
    MIRCuts: int
    ModKCuts: int
    NetworkCuts: int
    ProjImpliedCuts: int
    PSDCuts: int
    LiftProjectCuts: int
    MixingCuts: int
    RelaxLiftCuts: int
    RLTCuts: int
    StrongCGCuts: int
    SubMIPCuts: int
    ZeroHalfCuts: int
    CutAggPasses: int
    CutPasses: int
    GomoryPasses: int
    WorkerPassword: str
    WorkerPool: str
    ComputeServer: str
    ServerPassword: str
    ServerTimeout: int
    CSRouter: str
    CSGroup: str
    CSPriority: int
    CSQueueTimeout: float
    CSTLSInsecure: int
    CSAppName: str
    CSClientLog: int
    CSIdleTimeout: int
    CloudHost: str
    JobID: str
    CSAPIAccessID: str
    CSAPISecret: str
    CSAuthToken: str
    CSBatchMode: int
    CSManager: str
    UserName: str
    AggFill: int
    Aggregate: int
    DisplayInterval: int
    DualReductions: int
    FeasRelaxBigM: float
    FuncMaxVal: float
    FuncNonlinear: int
    FuncPieceError: float
    FuncPieceLength: float
    FuncPieceRatio: float
    FuncPieces: int
    IISMethod: int
    IntegralityFocus: int
    JSONSolDetail: int
    LazyConstraints: int
    LogFile: str
    LogToConsole: int
    Method: int
    ConcurrentMethod: int
    NumericFocus: int
    MultiObjMethod: int
    MultiObjPre: int
    IgnoreNames: int
    ObjNumber: int
    OutputFlag: int
    PreCrush: int
    PreDepRow: int
    PreDual: int
    PrePasses: int
    PreQLinearize: int
    Presolve: int
    PreSOS1BigM: float
    PreSOS1Encoding: int
    PreSOS2BigM: float
    PreSOS2Encoding: int
    PreSparsify: int
    PreMIQCPForm: int
    Record: int
    ResultFile: str
    ScenarioNumber: int
    Seed: int
    StartNodeLimit: int
    StartNumber: int
    Threads: int
    UpdateMode: int

class AttrConstClass:
    """The names of VRX.Attr, as constants."""
    NumConstrs: str
    NumVars: str
    NumSOS: str
    NumQConstrs: str
    NumGenConstrs: str
    NumNZs: str
    DNumNZs: str
    NumQNZs: str
    NumQCNZs: str
    NumIntVars: str
    NumBinVars: str
    NumPWLObjVars: str
    ModelName: str
    ModelSense: str
    ObjCon: str
    IsMIP: str
    IsQP: str
    IsQCP: str
    IsMultiObj: str
    IISMinimal: str
    Kappa: str
    KappaExact: str
    MaxCoeff: str
    MinCoeff: str
    MaxBound: str
    MinBound: str
    MaxObjCoeff: str
    MinObjCoeff: str
    MaxRHS: str
    MinRHS: str
    MaxQCRHS: str
    MinQCRHS: str
    MaxQCCoeff: str
    MinQCCoeff: str
    MaxQCLCoeff: str
    MinQCLCoeff: str
    MaxQObjCoeff: str
    MinQObjCoeff: str
    ObjVal: str
    ObjBound: str
    ObjBoundC: str
    PoolObjBound: str
    PoolObjVal: str
    MIPGap: str
    Runtime: str
    Work: str
    Status: str
    SolCount: str
    IterCount: str
    NodeCount: str
    BarIterCount: str
    FarkasProof: str
    NumStart: str
    TuneResultCount: str
    Fingerprint: str
    ConcurrentWinMethod: str
    LB: str
    UB: str
    Obj: str
    VType: str
    VarName: str
    X: str
    RC: str
    Xn: str
    BarX: str
    Start: str
    VarHintVal: str
    VarHintPri: str
    BranchPriority: str
    Partition: str
    VBasis: str
    PWLObjCvx: str
    PoolIgnore: str
    IISLB: str
    IISUB: str
    IISLBForce: str
    IISUBForce: str
    SAObjLow: str
    SAObjUp: str
    SALBLow: str
    SALBUp: str
    SAUBLow: str
    SAUBUp: str
    UnbdRay: str
    PStart: str
    PreFixVal: str
    VarPreStat: str
    VTag: str
    Sense: str
    RHS: str
    ConstrName: str
    Pi: str
    Slack: str
    CBasis: str
    IISConstr: str
    IISConstrForce: str
    SARHSLow: str
    SARHSUp: str
    FarkasDual: str
    DStart: str
    Lazy: str
    CTag: str
    IISSOS: str
    IISSOSForce: str
    QCSense: str
    QCRHS: str
    QCName: str
    IISQConstr: str
    IISQConstrForce: str
    QCPi: str
    QCSlack: str
    QCTag: str
    GenConstrType: str
    GenConstrName: str
    IISGenConstr: str
    IISGenConstrForce: str
    FuncPieceError: str
    FuncPieceLength: str
    FuncPieceRatio: str
    FuncPieces: str
    FuncNonlinear: str
    MaxVio: str
    BoundVio: str
    BoundSVio: str
    BoundVioIndex: str
    BoundSVioIndex: str
    BoundVioSum: str
    BoundSVioSum: str
    ConstrVio: str
    ConstrSVio: str
    ConstrVioIndex: str
    ConstrSVioIndex: str
    ConstrVioSum: str
    ConstrSVioSum: str
    ConstrResidual: str
    ConstrSResidual: str
    ConstrResidualIndex: str
    ConstrSResidualIndex: str
    ConstrResidualSum: str
    ConstrSResidualSum: str
    DualVio: str
    DualSVio: str
    DualVioIndex: str
    DualSVioIndex: str
    DualVioSum: str
    DualSVioSum: str
    DualResidual: str
    DualSResidual: str
    DualResidualIndex: str
    DualSResidualIndex: str
    DualResidualSum: str
    DualSResidualSum: str
    ComplVio: str
    ComplVioIndex: str
    ComplVioSum: str
    IntVio: str
    IntVioIndex: str
    IntVioSum: str
    ObjN: str
    ObjNCon: str
    ObjNPriority: str
    ObjNWeight: str
    ObjNRelTol: str
    ObjNAbsTol: str
    ObjNVal: str
    ObjNName: str
    NumObj: str
    ScenNLB: str
    ScenNUB: str
    ScenNObj: str
    ScenNRHS: str
    ScenNName: str
    ScenNX: str
    ScenNObjBound: str
    ScenNObjVal: str
    NumScenarios: str
    BatchErrorCode: str
    BatchErrorMessage: str
    BatchID: str
    BatchStatus: str

class ParamConstClass:
    """The names of VRX.Param, as constants."""
    BarIterLimit: str
    Cutoff: str
    IterationLimit: str
    MemLimit: str
    NodeLimit: str
    SoftMemLimit: str
    SolutionLimit: str
    TimeLimit: str
    WorkLimit: str
    BestObjStop: str
    BestBdStop: str
    BarConvTol: str
    BarQCPConvTol: str
    FeasibilityTol: str
    IntFeasTol: str
    MarkowitzTol: str
    MIPGap: str
    MIPGapAbs: str
    OptimalityTol: str
    PSDTol: str
    InfUnbdInfo: str
    LPWarmStart: str
    NetworkAlg: str
    NormAdjust: str
    ObjScale: str
    PerturbValue: str
    Quad: str
    ScaleFlag: str
    Sifting: str
    SiftMethod: str
    SimplexPricing: str
    SolutionTarget: str
    BarCorrectors: str
    BarHomogeneous: str
    BarOrder: str
    Crossover: str
    CrossoverBasis: str
    QCPDual: str
    BranchDir: str
    DegenMoves: str
    ConcurrentJobs: str
    ConcurrentMIP: str
    Disconnected: str
    DistributedMIPJobs: str
    Heuristics: str
    ImproveStartGap: str
    ImproveStartNodes: str
    ImproveStartTime: str
    MinRelNodes: str
    MIPFocus: str
    MIQCPMethod: str
    NLPHeur: str
    NodefileDir: str
    NodefileStart: str
    NodeMethod: str
    NonConvex: str
    NoRelHeurTime: str
    NoRelHeurWork: str
    OBBT: str
    PartitionPlace: str
    PumpPasses: str
    RINS: str
    SolFiles: str
    SolutionNumber: str
    SubMIPNodes: str
    Symmetry: str
    VarBranch: str
    ZeroObjNodes: str
    TuneCriterion: str
    TuneJobs: str
    TuneDynamicJobs: str
    TuneMetric: str
    TuneOutput: str
    TuneResults: str
    TuneTimeLimit: str
    TuneTrials: str
    TuneCleanup: str
    TuneTargetMIPGap: str
    TuneTargetTime: str
    PoolSearchMode: str
    PoolSolutions: str
    PoolGap: str
    PoolGapAbs: str
    BQPCuts: str
    Cuts: str
    CliqueCuts: str
    CoverCuts: str
    FlowCoverCuts: str
    FlowPathCuts: str
    GUBCoverCuts: str
    ImpliedCuts: str
    InfProofCuts: str
    MIPSepCuts: str
    MIRCuts: str
    ModKCuts: str
    NetworkCuts: str
    ProjImpliedCuts: str
    PSDCuts: str
    LiftProjectCuts: str
    MixingCuts: str
    RelaxLiftCuts: str
    RLTCuts: str
    StrongCGCuts: str
    SubMIPCuts: str
    ZeroHalfCuts: str
    CutAggPasses: str
    CutPasses: str
    GomoryPasses: str
    WorkerPassword: str
    WorkerPool: str
    ComputeServer: str
    ServerPassword: str
    ServerTimeout: str
    CSRouter: str
    CSGroup: str
    CSPriority: str
    CSQueueTimeout: str
    CSTLSInsecure: str
    CSAppName: str
    CSClientLog: str
    CSIdleTimeout: str
    CloudHost: str
    JobID: str
    CSAPIAccessID: str
    CSAPISecret: str
    CSAuthToken: str
    CSBatchMode: str
    CSManager: str
    UserName: str
    AggFill: str
    Aggregate: str
    DisplayInterval: str
    DualReductions: str
    FeasRelaxBigM: str
    FuncMaxVal: str
    FuncNonlinear: str
    FuncPieceError: str
    FuncPieceLength: str
    FuncPieceRatio: str
    FuncPieces: str
    IISMethod: str
    IntegralityFocus: str
    JSONSolDetail: str
    LazyConstraints: str
    LogFile: str
    LogToConsole: str
    Method: str
    ConcurrentMethod: str
    NumericFocus: str
    MultiObjMethod: str
    MultiObjPre: str
    IgnoreNames: str
    ObjNumber: str
    OutputFlag: str
    PreCrush: str
    PreDepRow: str
    PreDual: str
    PrePasses: str
    PreQLinearize: str
    Presolve: str
    PreSOS1BigM: str
    PreSOS1Encoding: str
    PreSOS2BigM: str
    PreSOS2Encoding: str
    PreSparsify: str
    PreMIQCPForm: str
    Record: str
    ResultFile: str
    ScenarioNumber: str
    Seed: str
    StartNodeLimit: str
    StartNumber: str
    Threads: str
    UpdateMode: str

class StatusConstClass:
    """The names of VRX.Status, as constants."""
    LOADED: int
    OPTIMAL: int
    INFEASIBLE: int
    INF_OR_UNBD: int
    UNBOUNDED: int
    CUTOFF: int
    ITERATION_LIMIT: int
    NODE_LIMIT: int
    TIME_LIMIT: int
    SOLUTION_LIMIT: int
    INTERRUPTED: int
    NUMERIC: int
    SUBOPTIMAL: int
    INPROGRESS: int
    USER_OBJ_LIMIT: int
    WORK_LIMIT: int
    MEM_LIMIT: int

class ErrorConstClass:
    """The names of VRX.Error, as constants."""
    OUT_OF_MEMORY: int
    NULL_ARGUMENT: int
    INVALID_ARGUMENT: int
    UNKNOWN_ATTRIBUTE: int
    DATA_NOT_AVAILABLE: int
    INDEX_OUT_OF_RANGE: int
    UNKNOWN_PARAMETER: int
    VALUE_OUT_OF_RANGE: int
    CALLBACK: int
    FILE_READ: int
    FILE_WRITE: int
    NUMERIC: int
    IIS_NOT_INFEASIBLE: int
    NOT_FOR_MIP: int
    OPTIMIZATION_IN_PROGRESS: int
    DUPLICATES: int
    NODEFILE: int
    Q_NOT_PSD: int
    QCP_EQUALITY_CONSTRAINT: int
    NETWORK: int
    JOB_REJECTED: int
    NOT_SUPPORTED: int
    EXCEED_2B_NONZEROS: int
    INVALID_PIECEWISE_OBJ: int
    UPDATEMODE_CHANGE: int
    CLOUD: int
    MODEL_MODIFICATION: int
    CSWORKER: int
    TUNE_MODEL_TYPES: int
    NOT_IN_MODEL: int
    FAILED_TO_CREATE_MODEL: int
    INTERNAL: int

class _CallbackCodes:
    """The callback codes (where and what), as constants."""
    POLLING: int
    PRESOLVE: int
    SIMPLEX: int
    MIP: int
    MIPSOL: int
    MIPNODE: int
    MESSAGE: int
    BARRIER: int
    MULTIOBJ: int
    IIS: int
    PRE_COLDEL: int
    PRE_ROWDEL: int
    PRE_SENCHG: int
    PRE_BNDCHG: int
    PRE_COECHG: int
    SPX_ITRCNT: int
    SPX_OBJVAL: int
    SPX_PRIMINF: int
    SPX_DUALINF: int
    SPX_ISPERT: int
    BARRIER_ITRCNT: int
    BARRIER_PRIMOBJ: int
    BARRIER_DUALOBJ: int
    BARRIER_PRIMINF: int
    BARRIER_DUALINF: int
    BARRIER_COMPL: int
    MIP_OBJBST: int
    MIP_OBJBND: int
    MIP_NODCNT: int
    MIP_SOLCNT: int
    MIP_CUTCNT: int
    MIP_NODLFT: int
    MIP_ITRCNT: int
    MIP_OPENSCENARIOS: int
    MIP_PHASE: int
    MIPSOL_SOL: int
    MIPSOL_OBJ: int
    MIPSOL_OBJBST: int
    MIPSOL_OBJBND: int
    MIPSOL_NODCNT: int
    MIPSOL_SOLCNT: int
    MIPSOL_OPENSCENARIOS: int
    MIPSOL_PHASE: int
    MIPNODE_STATUS: int
    MIPNODE_REL: int
    MIPNODE_OBJBST: int
    MIPNODE_OBJBND: int
    MIPNODE_NODCNT: int
    MIPNODE_SOLCNT: int
    MIPNODE_BRVAR: int
    MIPNODE_OPENSCENARIOS: int
    MIPNODE_PHASE: int
    MSG_STRING: int
    RUNTIME: int
    WORK: int
    MULTIOBJ_OBJCNT: int
    MULTIOBJ_SOLCNT: int
    MULTIOBJ_SOL: int
    IIS_CONSTRMIN: int
    IIS_CONSTRMAX: int
    IIS_CONSTRGUESS: int
    IIS_BOUNDMIN: int
    IIS_BOUNDMAX: int
    IIS_BOUNDGUESS: int

# --- end of generated declarations ---
