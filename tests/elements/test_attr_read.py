"""Reads of solver attributes through the attribute primitives (element
path; the model path is covered with Model)."""
import ctypes
import tracemalloc

import numpy as np
import pytest
import vivazade as vz
from solvermodel import SolverModel, lib

INF = float("inf")


@pytest.fixture
def starts():
    """Start values written raw through the library, one per variable."""
    raw = [1e101, -1e101, 1e100, -1e100, 9.99e99, 1e150, -2.5]
    s = SolverModel(len(raw))
    for i, x in enumerate(raw):
        assert lib.VRXsetdblattrelement(s.ptr, b"Start", i, x) == 0
    s.update()
    yield s
    s.free()


MAPPED = [1e101, -INF, INF, -INF, 9.99e99, INF, -2.5]


def test_infinity_mapping_of_single_reads(starts):
    got = [vz.Var(starts.capsule, i).Start for i in range(len(MAPPED))]
    assert got == MAPPED


def test_infinity_mapping_of_list_reads(starts):
    v = vz.Var(starts.capsule, 0)
    assert vz._gettypedattrlist(v, "Start", 2, list(range(7))) == MAPPED


def test_infinity_mapping_reads_vrx_at_call_time(sm, monkeypatch):
    v = vz.Var(sm.capsule, 0)
    monkeypatch.setattr(vz.VRX, "INFINITY", 5.0)
    assert (v.LB, v.UB) == (0.0, INF)
    monkeypatch.setattr(vz.VRX, "UNDEFINED", 10.0)
    assert v.UB == 10.0
    assert vz._gettypedattrlist(v, "UB", 2, [0, 1]) == [10.0, 10.0]


def test_value_types_singly_and_in_lists(sm):
    v = vz.Var(sm.capsule, 1)
    assert (v.VarName, v.VType, v.BranchPriority, v.UB) == ("x1", "C", 0, 10.0)
    assert vz._gettypedattrlist(v, "VarName", 3, (2, 0)) == ["x2", "x0"]
    assert vz._gettypedattrlist(v, "VType", 0, [0]) == ["C"]
    assert vz._gettypedattrlist(v, "BranchPriority", 1, np.array([0, 2])) == [0, 0]
    assert vz._getattrinfo(v, "LB") == (2, 1, 1)
    assert vz._getattrinfo(v, "NumVars") == (1, 0, 0)


@pytest.mark.parametrize("cls, state, name, exc, text", [
    (vz.Var, -1, "NoSuchAttr", AttributeError, "'vivazade.Var' object has no attribute 'NoSuchAttr'"),
    (vz.Var, -1, "X", vz.VelrixError, "Var has not yet been added to the model"),
    (vz.Var, -2, "LB", vz.VelrixError, "Var was removed from the model"),
    (vz.Constr, 0, "X", AttributeError, "'vivazade.Constr' object has no attribute 'X'"),
    (vz.Constr, -2, "X", vz.VelrixError, "Constr was removed from the model"),
    (vz.SOS, -1, "LB", vz.VelrixError, "SOS has not yet been added to the model"),
    (vz.QConstr, 0, "RHS", AttributeError, "'vivazade.QConstr' object has no attribute 'RHS'"),
])
def test_element_path_check_order(sm, cls, state, name, exc, text):
    h = cls(sm.capsule, state)
    with pytest.raises(exc) as e:
        getattr(h, name)
    assert str(e.value) == text
    if exc is vz.VelrixError:
        assert e.value.errno == 0


def test_pending_removal_reads_its_position(sm):
    assert vz.Var(sm.capsule, -4).VarName == "x1"
    assert vz.Constr(sm.capsule, -3).ConstrName == "c0"


def test_failed_single_read_is_attribute_error_with_solver_text(sm):
    v = vz.Var(sm.capsule, 0)
    with pytest.raises(AttributeError) as e:
        v.X
    assert "no solution" in str(e.value)
    assert str(e.value) == vz._geterrormsg(v)


@pytest.mark.parametrize("attr, indices, code", [
    ("X", [0], 10005),        # no solution yet
    ("LB", [0, 3], 10006),    # index beyond the variables
    ("LB", [-1], 10006),      # index states go to the solver unchanged
    ("VarName", [5], 10006),
])
def test_failed_list_read_is_velrix_error_with_code(sm, attr, indices, code):
    v = vz.Var(sm.capsule, 0)
    with pytest.raises(vz.VelrixError) as e:
        vz._gettypedattrlist(v, attr, vz._getattrinfo(v, attr)[0], indices)
    assert e.value.errno == code


def test_list_read_of_length_zero_calls_the_solver(sm):
    v = vz.Var(sm.capsule, 0)
    assert vz._gettypedattrlist(v, "LB", 2, []) == []
    with pytest.raises(vz.VelrixError):  # the call is made: a wrong type is refused
        vz._gettypedattrlist(v, "LB", 1, [])


@pytest.mark.parametrize("indices, exc, text", [
    (["a"], TypeError, "an integer is required"),
    ([2 ** 31], OverflowError, "value too large to convert to int"),
    ([None], TypeError, "an integer is required"),
])
def test_list_read_index_conversion(sm, indices, exc, text):
    with pytest.raises(exc, match=text):
        vz._gettypedattrlist(vz.Var(sm.capsule, 0), "LB", 2, indices)


def test_list_read_truncates_float_indices(sm):
    v = vz.Var(sm.capsule, 0)
    assert vz._gettypedattrlist(v, "VarName", 3, [1.9, 2.2]) == ["x1", "x2"]


@pytest.mark.parametrize("code", [7, -1, "2", None])
def test_list_read_refuses_value_type_it_cannot_serve(sm, code):
    with pytest.raises(AttributeError, match="Attribute 'LB' has a value type this call cannot handle"):
        vz._gettypedattrlist(vz.Var(sm.capsule, 0), "LB", code, [0])


def test_attrlist_by_object_type(sm):
    n = lib.VRXgetnumattributes(None)
    solver_order = []
    for i in range(n):
        p = ctypes.c_char_p()
        assert lib.VRXgetattrname(None, i, ctypes.byref(p)) == 0
        solver_order.append(p.value.decode())
    model_attrs = vz._attrlist(sm.capsule, 0)
    var_attrs = vz._attrlist(None, 1)
    assert "NumVars" in model_attrs and "X" not in model_attrs
    assert "X" in var_attrs and "RHS" not in var_attrs
    assert var_attrs == [a for a in solver_order if a in set(var_attrs)]
    assert vz._attrlist(sm.capsule, 99) == []


def test_geterrormsg_of_objects_without_handles():
    class Raising:
        @property
        def _cmodel(self):
            raise RuntimeError("no")

    assert vz._geterrormsg(object()) == ""
    assert vz._geterrormsg(Raising()) == ""
    assert vz._geterrormsg(vz.Var(None, 0)) != ""  # the library's text for no model


def test_no_memory_left_by_failing_list_calls(sm):
    v = vz.Var(sm.capsule, 0)
    indices = list(range(50))

    def fail_many(k):
        for _ in range(k):
            try:
                vz._settypedattrlist(v, "LB", 2, indices, [0.0])
            except IndexError:
                pass
            try:
                vz._gettypedattrlist(v, "X", 2, indices)
            except vz.VelrixError:
                pass

    fail_many(1000)
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    fail_many(50000)
    grown = tracemalloc.get_traced_memory()[0] - before
    tracemalloc.stop()
    assert grown < 64 * 1024
