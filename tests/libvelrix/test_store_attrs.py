"""The attribute table and typed attribute access in every form."""
import pathlib
import re
from ctypes import byref, c_char, c_char_p, c_double, c_int

import pytest

from storelib import (DATA_NOT_AVAILABLE, INDEX_OUT_OF_RANGE, INF, INVALID_ARGUMENT,
                      UNDEF, UNKNOWN_ATTRIBUTE, VALUE_OUT_OF_RANGE, add_row, add_vars,
                      dbl_list, dbls, errmsg, getd, geti, ints, lib, new_model,
                      str_elem)

DEF = pathlib.Path(__file__).parents[2] / "src/libvelrix/solverapi/attrnames.def"
NAMES = re.findall(r"^VRX_ATTR\((\w+)\)", DEF.read_text(), re.M)


@pytest.fixture
def model(env):
    """Three variables, two rows, one SOS, one quadratic row, one general
    constraint, all committed."""
    m = new_model(env)
    add_vars(m, 3, names=["x", "y", "z"])
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 1.0, b"c0") == 0
    assert add_row(m, [(2, 1.0)], b">", 0.5, b"c1") == 0
    assert lib.VRXaddsos(m, 1, 2, ints(1), ints(0), ints(0, 1), dbls(1, 2)) == 0
    assert lib.VRXaddqconstr(m, 0, None, None, 1, ints(0), ints(0), dbls(1.0), b"<",
                             4.0, b"q0") == 0
    assert lib.VRXaddgenconstrAbs(m, b"g0", 0, 1) == 0
    assert lib.VRXupdatemodel(m) == 0
    yield m
    lib.VRXfreemodel(m)


def info(m, name):
    vt, ot, st = c_int(-1), c_int(-1), c_int(-1)
    rc = lib.VRXgetattrinfo(m, name.encode(), byref(vt), byref(ot), byref(st))
    return rc, (vt.value, ot.value, st.value)


def test_table_lists_every_name_of_the_shared_list_in_order(model):
    assert lib.VRXgetnumattributes(model) == len(NAMES) == 180
    got = []
    for i in range(len(NAMES)):
        p = c_char_p()
        assert lib.VRXgetattrname(model, i, byref(p)) == 0
        got.append(p.value.decode())
    assert got == NAMES
    p = c_char_p()
    assert lib.VRXgetattrname(model, len(NAMES), byref(p)) == INDEX_OUT_OF_RANGE
    assert lib.VRXgetnumattributes(None) == 180  # the table needs no model


@pytest.mark.parametrize("name,expected", [
    ("NumVars", (1, 0, 0)), ("numvars", (1, 0, 0)), ("MODELSENSE", (1, 0, 1)),
    ("ObjCon", (2, 0, 1)), ("ModelName", (3, 0, 1)), ("LB", (2, 1, 1)),
    ("VType", (0, 1, 1)), ("VarName", (3, 1, 1)), ("X", (2, 1, 0)),
    ("Sense", (0, 2, 1)), ("Pi", (2, 2, 0)), ("IISSOSForce", (1, 3, 1)),
    ("QCSense", (0, 4, 1)), ("GenConstrType", (1, 5, 0)), ("FuncPieces", (1, 5, 1)),
    ("ObjN", (2, 1, 1)), ("ObjNPriority", (1, 0, 1)), ("ScenNRHS", (2, 2, 1)),
    ("BatchID", (3, 6, 0)), ("ConstrVioIndex", (1, 0, 0)),
])
def test_attribute_information(model, name, expected):
    assert info(model, name) == (0, expected)


def test_every_name_has_information_and_unknown_names_fail(model):
    for name in NAMES:
        rc, (vt, ot, st) = info(model, name)
        assert rc == 0 and vt in (0, 1, 2, 3) and ot in range(7) and st in (0, 1)
    assert info(model, "NoSuchAttr")[0] == UNKNOWN_ATTRIBUTE
    # only the object type asked for
    ot = c_int(-1)
    assert lib.VRXgetattrinfo(model, b"RHS", None, byref(ot), None) == 0 and ot.value == 2


def test_every_model_attribute_reads_or_reports_no_data(model):
    for name in NAMES:
        _, (vt, ot, _) = info(model, name)
        if ot != 0:
            continue
        out = {1: c_int(), 2: c_double(), 3: c_char_p()}[vt]
        fn = {1: lib.VRXgetintattr, 2: lib.VRXgetdblattr, 3: lib.VRXgetstrattr}[vt]
        rc = fn(model, name.encode(), byref(out))
        allowed = (0, DATA_NOT_AVAILABLE, VALUE_OUT_OF_RANGE if name.startswith("ScenN") else 0)
        assert rc in allowed, (name, errmsg(model))  # no scenarios in this model
        assert lib.VRXisattravailable(model, name.encode()) == (1 if rc == 0 else 0)


def test_model_counts_and_statistics(model):
    assert [geti(model, n) for n in ("NumVars", "NumConstrs", "NumSOS", "NumQConstrs",
                                     "NumGenConstrs", "NumNZs", "NumQCNZs", "IsQCP",
                                     "IsMIP")] == [3, 2, 1, 1, 1, 3, 1, 1, 1]
    assert getd(model, "MaxRHS") == 1.0 and getd(model, "MinRHS") == 0.5
    assert geti(model, "Status") == 1 and geti(model, "SolCount") == 0


@pytest.mark.parametrize("name", ["X", "ObjVal", "Pi", "RC", "IISConstr", "VBasis"])
def test_solution_attributes_report_no_data_before_a_solve(model, name):
    _, (vt, ot, _) = info(model, name)
    out = c_double() if vt == 2 else c_int()
    fn = lib.VRXgetdblattr if ot == 0 else lib.VRXgetdblattrelement
    if vt == 1:
        fn = lib.VRXgetintattr if ot == 0 else lib.VRXgetintattrelement
    rc = fn(model, name.encode(), byref(out)) if ot == 0 else fn(model, name.encode(), 0, byref(out))
    assert rc == DATA_NOT_AVAILABLE
    assert name in errmsg(model) and "solution" in errmsg(model)


def test_element_round_trip_in_every_value_type(model):
    m = model
    assert lib.VRXsetcharattrelement(m, b"VType", 1, b"I") == 0
    assert lib.VRXsetintattrelement(m, b"BranchPriority", 2, 7) == 0
    assert lib.VRXsetdblattrelement(m, b"Start", 0, 1.5) == 0
    assert lib.VRXsetstrattrelement(m, b"constrname", 1, b"renamed") == 0
    assert lib.VRXupdatemodel(m) == 0
    c, i, d, s = c_char(), c_int(), c_double(), c_char_p()
    assert lib.VRXgetcharattrelement(m, b"VType", 1, byref(c)) == 0 and c.value == b"I"
    assert lib.VRXgetintattrelement(m, b"BranchPriority", 2, byref(i)) == 0 and i.value == 7
    assert lib.VRXgetdblattrelement(m, b"Start", 0, byref(d)) == 0 and d.value == 1.5
    assert lib.VRXgetdblattrelement(m, b"Start", 1, byref(d)) == 0 and d.value == UNDEF
    assert lib.VRXgetstrattrelement(m, b"ConstrName", 1, byref(s)) == 0 and s.value == b"renamed"


def test_list_round_trip_in_every_value_type(model):
    m = model
    idx = ints(2, 0)
    assert lib.VRXsetcharattrlist(m, b"VType", 2, idx, (c_char * 2)(b"B", b"S")) == 0
    assert lib.VRXsetintattrlist(m, b"VarHintPri", 2, idx, ints(5, 6)) == 0
    assert lib.VRXsetdblattrlist(m, b"UB", 2, idx, dbls(float("inf"), 3.0)) == 0
    assert lib.VRXsetstrattrlist(m, b"VarName", 2, idx, (c_char_p * 2)(b"zz", None)) == 0
    assert lib.VRXupdatemodel(m) == 0
    c, i, d, s = (c_char * 2)(), ints(0, 0), dbls(0, 0), (c_char_p * 2)()
    assert lib.VRXgetcharattrlist(m, b"VType", 2, idx, c) == 0 and c.raw == b"BS"
    assert lib.VRXgetintattrlist(m, b"VarHintPri", 2, idx, i) == 0 and i[:] == [5, 6]
    assert lib.VRXgetdblattrlist(m, b"UB", 2, idx, d) == 0 and d[:] == [INF, 3.0]
    assert lib.VRXgetstrattrlist(m, b"VarName", 2, idx, s) == 0 and s[:] == [b"zz", b""]


def test_lists_of_length_zero(model):
    assert lib.VRXgetdblattrlist(model, b"LB", 0, None, None) == 0
    assert lib.VRXsetdblattrlist(model, b"LB", 0, None, None) == 0
    assert lib.VRXgetstrattrlist(model, b"VarName", 0, None, None) == 0


# index -1, -2, just past the kind's count, and a position valid only for
# another kind (there are three variables but two rows)
@pytest.mark.parametrize("bad", [-1, -2, 3, 2])
@pytest.mark.parametrize("form", ["element", "list", "setelement", "setlist"])
def test_every_index_is_range_checked(model, bad, form):
    name = b"LB" if bad != 2 else b"RHS"  # 2 is a variable position, not a row
    before = dbl_list(model, "RHS", [0, 1])
    d = c_double()
    if form == "element":
        rc = lib.VRXgetdblattrelement(model, name, bad, byref(d))
    elif form == "list":
        rc = lib.VRXgetdblattrlist(model, name, 2, ints(0, bad), dbls(0, 0))
    elif form == "setelement":
        rc = lib.VRXsetdblattrelement(model, name, bad, 1.0)
    else:
        rc = lib.VRXsetdblattrlist(model, name, 2, ints(0, bad), dbls(1.0, 1.0))
    assert rc == INDEX_OUT_OF_RANGE
    assert lib.VRXupdatemodel(model) == 0
    assert dbl_list(model, "RHS", [0, 1]) == before and dbl_list(model, "LB", [0]) == [0.0]


@pytest.mark.parametrize("call,code", [
    (lambda m: lib.VRXsetdblattrelement(m, b"LB", 0, float("nan")), INVALID_ARGUMENT),
    (lambda m: lib.VRXsetdblattrlist(m, b"Obj", 2, ints(0, 1), dbls(1.0, float("nan"))), INVALID_ARGUMENT),
    (lambda m: lib.VRXsetdblattr(m, b"ObjCon", float("nan")), INVALID_ARGUMENT),
    (lambda m: lib.VRXsetcharattrelement(m, b"VType", 0, b"X"), INVALID_ARGUMENT),
    (lambda m: lib.VRXsetcharattrelement(m, b"Sense", 0, b"!"), INVALID_ARGUMENT),
    (lambda m: lib.VRXsetintattr(m, b"ModelSense", 0), INVALID_ARGUMENT),
    (lambda m: lib.VRXsetintattr(m, b"NumVars", 4), INVALID_ARGUMENT),        # read-only
    (lambda m: lib.VRXsetdblattrelement(m, b"X", 0, 1.0), INVALID_ARGUMENT),  # read-only
    (lambda m: lib.VRXsetintattrelement(m, b"LB", 0, 1), INVALID_ARGUMENT),   # wrong type
    (lambda m: lib.VRXsetdblattr(m, b"LB", 1.0), INVALID_ARGUMENT),           # element attr
    (lambda m: lib.VRXsetdblattrelement(m, b"ObjCon", 0, 1.0), INVALID_ARGUMENT),
    (lambda m: lib.VRXsetintattr(m, b"Bogus", 1), UNKNOWN_ATTRIBUTE),
    (lambda m: lib.VRXgetintattr(m, b"BatchStatus", byref(c_int())), INVALID_ARGUMENT),
])
def test_bad_writes_are_refused_and_change_nothing(model, call, code):
    assert call(model) == code
    assert errmsg(model)
    assert lib.VRXupdatemodel(model) == 0
    assert dbl_list(model, "LB", [0, 1]) == [0.0, 0.0]
    assert dbl_list(model, "Obj", [0, 1]) == [0.0, 0.0]
    assert getd(model, "ObjCon") == 0.0 and geti(model, "ModelSense") == 1


@pytest.mark.parametrize("given,stored", [
    (float("inf"), INF), (1e100, INF), (1e300, INF), (-float("inf"), -INF), (5.0, 5.0),
])
def test_infinite_bounds_are_stored_as_1e100(model, given, stored):
    assert lib.VRXsetdblattrelement(model, b"UB", 0, given) == 0
    assert lib.VRXupdatemodel(model) == 0
    assert dbl_list(model, "UB", [0]) == [stored]


def test_null_name_reads_back_empty_and_strings_stay_valid(model):
    assert lib.VRXsetstrattrelement(model, b"VarName", 0, None) == 0
    assert lib.VRXupdatemodel(model) == 0
    assert str_elem(model, "VarName", 0) == ""
    s = (c_char_p * 3)()
    assert lib.VRXgetstrattrlist(model, b"VarName", 3, ints(0, 1, 2), s) == 0
    d = c_double()
    lib.VRXgetdblattrelement(model, b"LB", 0, byref(d))  # a non-string call
    assert s[:] == [b"", b"y", b"z"]


def test_objective_attributes_follow_objnumber(model):
    m = model
    env = lib.VRXgetenv(m)
    assert lib.VRXsetobjectiven(m, 1, 3, b"second", 1, ints(2), dbls(4.0), 1.0, 1e-6,
                                0.0, 2.5) == 0
    assert lib.VRXsetdblattrelement(m, b"Obj", 0, 9.0) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert geti(m, "NumObj") == 2 and geti(m, "IsMultiObj") == 1
    assert dbl_list(m, "ObjN", [0, 2]) == [9.0, 0.0]          # ObjNumber 0: Obj
    assert lib.VRXsetintparam(env, b"ObjNumber", 1) == 0
    assert dbl_list(m, "ObjN", [0, 2]) == [0.0, 4.0]
    assert getd(m, "ObjNCon") == 2.5 and geti(m, "ObjNPriority") == 3
    p = c_char_p()
    assert lib.VRXgetstrattr(m, b"ObjNName", byref(p)) == 0 and p.value == b"second"
    assert lib.VRXsetintparam(env, b"ObjNumber", 2) == 0
    assert lib.VRXgetdblattr(m, b"ObjNCon", byref(c_double())) == VALUE_OUT_OF_RANGE


def test_scenario_attributes(model):
    m = model
    assert lib.VRXsetintattr(m, b"NumScenarios", 2) == 0
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"ScenarioNumber", 1) == 0
    assert lib.VRXsetdblattrelement(m, b"ScenNUB", 1, 4.0) == 0
    assert lib.VRXsetdblattrelement(m, b"ScenNRHS", 0, 2.0) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert dbl_list(m, "ScenNUB", [0, 1]) == [UNDEF, 4.0]
    assert dbl_list(m, "ScenNRHS", [0, 1]) == [2.0, UNDEF]
    assert dbl_list(m, "UB", [1]) == [INF]  # the base model is unchanged
