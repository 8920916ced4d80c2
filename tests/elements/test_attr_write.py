"""Writes and prefetch through the attribute primitives (element path and
list writes; the model path is covered with Model)."""
import ctypes

import numpy as np
import pytest
import vivazade as vz
from solvermodel import lib

INF = float("inf")


def raw_dbl(sm, attr, i):
    v = ctypes.c_double()
    assert lib.VRXgetdblattrelement(sm.ptr, attr.encode(), i, ctypes.byref(v)) == 0
    return v.value


@pytest.mark.parametrize("attr, value, stored", [
    ("UB", INF, 1e100),
    ("LB", -INF, -1e100),
    ("Start", 1e150, 1e150),   # only exact infinities are mapped
    ("UB", 3, 3.0),
    ("UB", True, 1.0),
    ("UB", np.float64(2.5), 2.5),
])
def test_double_rule(sm, attr, value, stored):
    v = vz.Var(sm.capsule, 1)
    setattr(v, attr, value)
    sm.update()
    assert raw_dbl(sm, attr, 1) == stored


@pytest.mark.parametrize("attr, value, exc, text", [
    ("UB", "abc", AttributeError, "Attribute 'UB' takes double value"),
    ("UB", None, AttributeError, "Attribute 'UB' takes double value"),
    ("UB", "1.5", TypeError, "must be real number, not str"),
    ("BranchPriority", 1.0, AttributeError, "Attribute 'BranchPriority' takes integer value"),
    ("BranchPriority", np.int64(1), AttributeError, "Attribute 'BranchPriority' takes integer value"),
    ("BranchPriority", 2 ** 31, OverflowError, "value too large to convert to int"),
    ("VType", b"I", AttributeError, "Attribute 'VType' takes character value"),
    ("VType", "", IndexError, "string index out of range"),
    ("VarName", b"x", AttributeError, "Attribute 'VarName' takes string value"),
    ("X", 1.0, AttributeError, "Attribute 'X' cannot be set"),
    ("RHS", 1.0, AttributeError, "'vivazade.Var' object has no attribute 'RHS'"),
    ("Nonsense", 1.0, AttributeError, "'vivazade.Var' object has no attribute 'Nonsense'"),
])
def test_refused_writes_change_nothing(sm, attr, value, exc, text):
    v = vz.Var(sm.capsule, 1)
    with pytest.raises(exc, match=text):
        setattr(v, attr, value)
    sm.update()
    assert (v.UB, v.BranchPriority, v.VType, v.VarName) == (10.0, 0, "C", "x1")


def test_nan_reaches_the_solver_which_refuses_it(sm):
    v = vz.Var(sm.capsule, 1)
    with pytest.raises(AttributeError) as e:
        v.UB = float("nan")
    assert str(e.value) == vz._geterrormsg(v)


@pytest.mark.parametrize("value, stored", [("IX", "I"), (chr(256 + ord("B")), "B"), ("N", "N")])
def test_character_writes_send_the_low_byte_of_the_first_character(sm, value, stored):
    v = vz.Var(sm.capsule, 0)
    v.VType = value
    sm.update()
    assert v.VType == stored


def test_integer_and_string_writes(sm):
    v = vz.Var(sm.capsule, 2)
    v.BranchPriority = True
    v.VarName = "größe"
    sm.update()
    assert (v.BranchPriority, v.VarName) == (1, "größe")


@pytest.mark.parametrize("state, value, text", [
    (-1, "wrong type", "Var has not yet been added to the model"),
    (-2, 1.0, "Var was removed from the model"),
])
def test_index_state_is_checked_before_kind_settable_and_type(sm, state, value, text):
    v = vz.Var(sm.capsule, state)
    for attr in ("UB", "X", "RHS"):
        with pytest.raises(vz.VelrixError, match=text) as e:
            setattr(v, attr, value)
        assert e.value.errno == 0
    with pytest.raises(AttributeError, match="has no attribute 'Nonsense'"):
        v.Nonsense = 1


def test_pending_removal_writes_its_position(sm):
    vz.Var(sm.capsule, -4).UB = 7  # position 1
    sm.update()
    assert raw_dbl(sm, "UB", 1) == 7.0


def test_list_write_in_one_call_with_infinities(sm):
    v = vz.Var(sm.capsule, 0)
    assert vz._settypedattrlist(v, "UB", 2, [0, 2], [INF, 4]) is None
    vz._settypedattrlist(v, "LB", 2, (1,), [-INF])
    sm.update()
    assert [raw_dbl(sm, "UB", i) for i in range(3)] == [1e100, 10.0, 4.0]
    assert raw_dbl(sm, "LB", 1) == -1e100


@pytest.mark.parametrize("attr, vtype, values, expect", [
    ("BranchPriority", 1, [2.7, -2.7, 5], [2, -2, 5]),
    ("VType", 0, ["B", b"I", bytearray(b"N")], ["B", "I", "N"]),
    ("VarName", 3, ["a", "b", "c"], ["a", "b", "c"]),
    ("UB", 2, np.array([1.0, 2.0, 3.0, 99.0]), [1.0, 2.0, 3.0]),  # surplus ignored
])
def test_list_write_value_types(sm, attr, vtype, values, expect):
    v = vz.Var(sm.capsule, 0)
    vz._settypedattrlist(v, attr, vtype, [0, 1, 2], values)
    sm.update()
    assert vz._gettypedattrlist(v, attr, vtype, [0, 1, 2]) == expect


@pytest.mark.parametrize("attr, vtype, values, exc, text", [
    ("UB", 2, [1.0], IndexError, "index out of range"),
    ("VarName", 3, ["a"], IndexError, "index out of range"),
    ("VarName", 3, ["a", "b", object()], AttributeError, "encode"),
    ("BranchPriority", 1, ["1", 2], TypeError, "an integer is required"),
    ("VType", 0, ["BI", "C"], ValueError,
     "only single character unicode strings can be converted to Py_UCS4, got length 2"),
    ("VType", 0, [b"BI", "C"], TypeError, "ord\\(\\) expected a character, but string of length 2 found"),
    ("VType", 0, [5, "C"], TypeError, "ord\\(\\) expected string of length 1, but int found"),
    ("UB", 2, ["x", 1.0], TypeError, "must be real number"),
    ("UB", 9, [1.0, 2.0], AttributeError, "Attribute 'UB' has a value type this call cannot handle"),
])
def test_list_write_refusals_send_nothing(sm, attr, vtype, values, exc, text):
    v = vz.Var(sm.capsule, 0)
    with pytest.raises(exc, match=text):
        vz._settypedattrlist(v, attr, vtype, [0, 1], values)
    sm.update()
    assert [x.UB for x in (v, vz.Var(sm.capsule, 1))] == [10.0, 10.0]
    assert vz._gettypedattrlist(v, "VarName", 3, [0, 1]) == ["x0", "x1"]


def test_list_write_of_length_zero_and_solver_refusal(sm):
    v = vz.Var(sm.capsule, 0)
    assert vz._settypedattrlist(v, "UB", 2, [], []) is None
    with pytest.raises(AttributeError) as e:
        vz._settypedattrlist(v, "UB", 2, [0, 7], [1.0, 1.0])
    assert str(e.value) == vz._geterrormsg(v)
    sm.update()
    assert v.UB == 10.0


def test_prefetch(sm):
    assert vz.Var(sm.capsule, -1).prefetchAttr("X") is None  # no index consulted
    assert vz.Constr(sm.capsule, -2).prefetchAttr("Pi") is None
    with pytest.raises(AttributeError, match="'vivazade.Var' object has no attribute 'RHS'"):
        vz.Var(sm.capsule, 0).prefetchAttr("RHS")
    with pytest.raises(AttributeError, match="'vivazade.Var' object has no attribute 'Nope'"):
        vz._prefetchattr(vz.Var(sm.capsule, 0), "Nope")
