"""Values of VRX and of the error, status and callback code namespaces."""
import pytest

import vivazade
from vivazade import VRX

STATUS = dict(
    LOADED=1, OPTIMAL=2, INFEASIBLE=3, INF_OR_UNBD=4, UNBOUNDED=5, CUTOFF=6,
    ITERATION_LIMIT=7, NODE_LIMIT=8, TIME_LIMIT=9, SOLUTION_LIMIT=10,
    INTERRUPTED=11, NUMERIC=12, SUBOPTIMAL=13, INPROGRESS=14,
    USER_OBJ_LIMIT=15, WORK_LIMIT=16, MEM_LIMIT=17)

ERRORS = dict(
    OUT_OF_MEMORY=10001, NULL_ARGUMENT=10002, INVALID_ARGUMENT=10003,
    UNKNOWN_ATTRIBUTE=10004, DATA_NOT_AVAILABLE=10005, INDEX_OUT_OF_RANGE=10006,
    UNKNOWN_PARAMETER=10007, VALUE_OUT_OF_RANGE=10008, CALLBACK=10011,
    FILE_READ=10012, FILE_WRITE=10013, NUMERIC=10014, IIS_NOT_INFEASIBLE=10015,
    NOT_FOR_MIP=10016, OPTIMIZATION_IN_PROGRESS=10017, DUPLICATES=10018,
    NODEFILE=10019, Q_NOT_PSD=10020, QCP_EQUALITY_CONSTRAINT=10021,
    NETWORK=10022, JOB_REJECTED=10023, NOT_SUPPORTED=10024,
    EXCEED_2B_NONZEROS=10025, INVALID_PIECEWISE_OBJ=10026,
    UPDATEMODE_CHANGE=10027, CLOUD=10028, MODEL_MODIFICATION=10029,
    CSWORKER=10030, TUNE_MODEL_TYPES=10031, NOT_IN_MODEL=20001,
    FAILED_TO_CREATE_MODEL=20002, INTERNAL=20003)

# VRX's error constants: the namespace's codes plus SECURITY, in VRX order.
VRX_ERRORS = {}
for _name, _value in ERRORS.items():
    if _name == "NOT_IN_MODEL":
        VRX_ERRORS["ERROR_SECURITY"] = 10032
    VRX_ERRORS["ERROR_" + _name] = _value

VRX_CONSTANTS = {
    **STATUS,
    **dict(BATCH_CREATED=1, BATCH_SUBMITTED=2, BATCH_ABORTED=3, BATCH_FAILED=4,
           BATCH_COMPLETED=5),
    **dict(LESS_EQUAL="<", GREATER_EQUAL=">", EQUAL="="),
    **dict(CONTINUOUS="C", BINARY="B", INTEGER="I", SEMICONT="S", SEMIINT="N"),
    **dict(MINIMIZE=1, MAXIMIZE=-1, SOS_TYPE1=1, SOS_TYPE2=2),
    **{"GENCONSTR_" + n: i for i, n in enumerate(
        "MAX MIN ABS AND OR NORM INDICATOR PWL POLY EXP EXPA LOG LOGA POW SIN COS "
        "TAN LOGISTIC".split())},
    **dict(BASIC=0, NONBASIC_LOWER=-1, NONBASIC_UPPER=-2, SUPERBASIC=-3),
    **dict(INFINITY=1e100, UNDEFINED=1e101, MAXINT=2000000000),
    **dict(MAX_NAMELEN=255, MAX_STRLEN=512, MAX_TAGLEN=10240, MAX_CONCURRENT=64),
    **dict(DEFAULT_CS_PORT=61000, VERSION_MAJOR=11, VERSION_MINOR=0,
           VERSION_TECHNICAL=3),
    **VRX_ERRORS,
    **dict(CUTS_AUTO=-1, CUTS_OFF=0, CUTS_CONSERVATIVE=1, CUTS_AGGRESSIVE=2,
           CUTS_VERYAGGRESSIVE=3),
    **dict(PRESOLVE_AUTO=-1, PRESOLVE_OFF=0, PRESOLVE_CONSERVATIVE=1,
           PRESOLVE_AGGRESSIVE=2),
    **dict(METHOD_NONE=-1, METHOD_AUTO=-1, METHOD_PRIMAL=0, METHOD_DUAL=1,
           METHOD_BARRIER=2, METHOD_CONCURRENT=3,
           METHOD_DETERMINISTIC_CONCURRENT=4,
           METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX=5),
    **dict(BARHOMOGENEOUS_AUTO=-1, BARHOMOGENEOUS_OFF=0, BARHOMOGENEOUS_ON=1),
    **dict(BARORDER_AUTOMATIC=-1, BARORDER_AMD=0, BARORDER_NESTEDDISSECTION=1),
    **dict(MIPFOCUS_BALANCED=0, MIPFOCUS_FEASIBILITY=1, MIPFOCUS_OPTIMALITY=2,
           MIPFOCUS_BESTBOUND=3),
    **dict(SIMPLEXPRICING_AUTO=-1, SIMPLEXPRICING_PARTIAL=0,
           SIMPLEXPRICING_STEEPEST_EDGE=1, SIMPLEXPRICING_DEVEX=2,
           SIMPLEXPRICING_STEEPEST_QUICK=3),
    **dict(VARBRANCH_AUTO=-1, VARBRANCH_PSEUDO_REDUCED=0, VARBRANCH_PSEUDO_SHADOW=1,
           VARBRANCH_MAX_INFEAS=2, VARBRANCH_STRONG=3),
    **dict(PARTITION_EARLY=16, PARTITION_ROOTSTART=8, PARTITION_ROOTEND=4,
           PARTITION_NODES=2, PARTITION_CLEANUP=1),
    **dict(PHASE_MIP_NOREL=0, PHASE_MIP_SEARCH=1, PHASE_MIP_IMPROVE=2),
    **dict(FEASRELAX_LINEAR=0, FEASRELAX_QUADRATIC=1, FEASRELAX_CARDINALITY=2),
}

WHERE = dict(POLLING=0, PRESOLVE=1, SIMPLEX=2, MIP=3, MIPSOL=4, MIPNODE=5,
             MESSAGE=6, BARRIER=7, MULTIOBJ=8, IIS=9)


def _serials(where, first, names):
    return {n: 1000 * where + first + i for i, n in enumerate(names.split())}


WHAT = {
    **_serials(1, 0, "PRE_COLDEL PRE_ROWDEL PRE_SENCHG PRE_BNDCHG PRE_COECHG"),
    **_serials(2, 0, "SPX_ITRCNT SPX_OBJVAL SPX_PRIMINF SPX_DUALINF SPX_ISPERT"),
    **_serials(7, 1, "BARRIER_ITRCNT BARRIER_PRIMOBJ BARRIER_DUALOBJ BARRIER_PRIMINF "
                     "BARRIER_DUALINF BARRIER_COMPL"),
    **_serials(3, 0, "MIP_OBJBST MIP_OBJBND MIP_NODCNT MIP_SOLCNT MIP_CUTCNT "
                     "MIP_NODLFT MIP_ITRCNT MIP_OPENSCENARIOS MIP_PHASE"),
    **_serials(4, 1, "MIPSOL_SOL MIPSOL_OBJ MIPSOL_OBJBST MIPSOL_OBJBND MIPSOL_NODCNT "
                     "MIPSOL_SOLCNT MIPSOL_OPENSCENARIOS MIPSOL_PHASE"),
    **_serials(5, 1, "MIPNODE_STATUS MIPNODE_REL MIPNODE_OBJBST MIPNODE_OBJBND "
                     "MIPNODE_NODCNT MIPNODE_SOLCNT MIPNODE_BRVAR "
                     "MIPNODE_OPENSCENARIOS MIPNODE_PHASE"),
    **_serials(6, 1, "MSG_STRING RUNTIME WORK"),
    **_serials(8, 1, "MULTIOBJ_OBJCNT MULTIOBJ_SOLCNT MULTIOBJ_SOL"),
    **_serials(9, 1, "IIS_CONSTRMIN IIS_CONSTRMAX IIS_CONSTRGUESS IIS_BOUNDMIN "
                     "IIS_BOUNDMAX IIS_BOUNDGUESS"),
}

NAMESPACES = [("attr", "Attr", "AttrConstClass"), ("param", "Param", "ParamConstClass"),
              ("callback", "Callback", "CallbackClass"),
              ("error", "Error", "ErrorConstClass"),
              ("status", "Status", "StatusConstClass")]


def own_members(cls):
    """The class's own namespace entries in body order, without dunders."""
    return [k for k in vars(cls) if not k.startswith("__")]


def test_vrx_holds_namespaces_then_constants_in_order():
    names = [n for lower, upper, _ in NAMESPACES for n in (lower, upper)]
    assert own_members(VRX) == names + list(VRX_CONSTANTS)
    assert len(VRX_CONSTANTS) == 148


@pytest.mark.parametrize("name, value", VRX_CONSTANTS.items())
def test_vrx_constant_value_and_type(name, value):
    got = getattr(VRX, name)
    assert got == value
    assert type(got) is type(value)


@pytest.mark.parametrize("lower, upper, cls_name", NAMESPACES)
def test_namespace_aliases_are_one_instance(lower, upper, cls_name):
    obj = getattr(VRX, lower)
    assert getattr(VRX, upper) is obj
    assert type(obj) is getattr(vivazade, cls_name)


@pytest.mark.parametrize("cls_name, expected", [
    ("StatusConstClass", STATUS),
    ("ErrorConstClass", ERRORS),
    ("CallbackClass", {**WHERE, **WHAT}),
])
def test_code_namespace_values_and_order(cls_name, expected):
    cls = getattr(vivazade, cls_name)
    # CallbackClass's per-run method `callback` is no code
    codes = [k for k in own_members(cls) if not k.startswith("_") and k != "callback"]
    assert codes == list(expected)
    for name, value in expected.items():
        assert type(getattr(cls, name)) is int
        assert getattr(cls, name) == value


def test_vrx_repeats_status_and_error_codes():
    for name in STATUS:
        assert getattr(VRX, name) == getattr(VRX.Status, name)
    for name in ERRORS:
        assert getattr(VRX, "ERROR_" + name) == getattr(VRX.Error, name)


@pytest.mark.parametrize("obj, name", [
    (VRX.Error, "SECURITY"),
    (VRX.Callback, "MIPNODE_SBRVAR"),
    (VRX.Status, "optimal"),
    (VRX, "Optimal"),
])
def test_names_outside_the_tables_do_not_exist(obj, name):
    with pytest.raises(AttributeError):
        getattr(obj, name)

