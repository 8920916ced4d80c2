"""Attribute access through a model: routing, getAttr, setAttr, prefetch."""
import numpy as np
import pytest
import vivazade as vz
from solvermodel import SolverModel, lib

INF = float("inf")


@pytest.fixture
def two(adopted):
    """The adopted model plus a second model."""
    s, m = adopted
    s2 = SolverModel(2)
    other = vz.Model(cmodel=s2.capsule)
    yield m, other
    other.dispose()
    lib.VRXfreeenv(s2.env)


def test_model_attributes_by_name(adopted):
    _, m = adopted
    assert m.NumVars == 3 and isinstance(m.NumVars, int)
    assert m.numvars == 3  # the solver matches names without regard to case
    assert m.getAttr("ModelName") == "m"
    m.ModelName = "renamed"
    m.update()
    assert m.ModelName == "renamed"
    with pytest.raises(AttributeError, match="^Unable|no solution|not available"):
        m.ObjVal
    with pytest.raises(AttributeError, match="^'vivazade.Model' object has no attribute 'Nope'$"):
        m.Nope
    with pytest.raises(AttributeError, match="'vivazade.Model' object has no attribute '_nope'"):
        m._nope


def test_element_attribute_on_model_reads_all_elements(adopted):
    s, m = adopted
    lib.VRXsetdblattrelement(s.ptr, b"UB", 1, 1e100)
    m.update()
    assert m.UB == [10.0, INF, 10.0] == m.getAttr("UB")
    assert m.RHS == [4.0, 5.0]
    assert m.getAttr("VarName", m.getVars()[::-1]) == ["x2", "x1", "x0"]


def test_assignment_routing(adopted):
    _, m = adopted
    with pytest.raises(AttributeError, match="^Attribute 'LB' is not a Model attribute$"):
        m.LB = 0
    m._mine = 5
    assert m.__dict__["_mine"] == 5
    with pytest.raises(AttributeError):
        m._typename = "x"  # a property without a setter
    with pytest.raises(IndexError):
        setattr(m, "", 1)
    assert (m._typename, m._typeenum) == ("Model", 0)


def as_tuplelist(xs):
    tl = getattr(vz, "tuplelist", None)
    if tl is None:
        pytest.skip("tuplelist is not built yet")
    return tl(xs)


@pytest.mark.parametrize("make", [
    list, tuple, lambda xs: np.array(xs, dtype=object), lambda xs: (x for x in xs), as_tuplelist,
])
def test_get_attr_over_collections(adopted, make):
    _, m = adopted
    x, y = m.getVars()[:2]
    assert m.getAttr("VarName", make([x, y])) == ["x0", "x1"]


def test_get_attr_over_a_set(adopted):
    _, m = adopted
    x, y = m.getVars()[:2]
    assert sorted(m.getAttr("VarName", {x, y})) == ["x0", "x1"]


def test_get_attr_over_dicts(adopted):
    _, m = adopted
    if not hasattr(vz, "tupledict"):
        pytest.skip("tupledict is not built yet")
    x, y = m.getVars()[:2]
    r = m.getAttr("VarName", {1: x, 2: y})
    assert type(r) is vz.tupledict and dict(r) == {1: "x0", 2: "x1"}
    assert dict(m.getAttr("LB", {})) == {}


@pytest.mark.parametrize("objs", [3, "__handle__", "__none__"])
def test_get_attr_refuses_non_iterables(adopted, objs):
    _, m = adopted
    objs = {"__handle__": m.getVars()[0], "__none__": object()}.get(objs, objs)
    with pytest.raises(vz.VelrixError, match="^Unrecognized argument to getAttr$") as e:
        m.getAttr("X", objs)
    assert e.value.errno == -1


def test_get_attr_kind_check_comes_before_ownership(two):
    m, other = two
    x = m.getVars()[0]
    c = m.getConstrs()[0]
    z = other.getVars()[0]
    with pytest.raises(AttributeError, match="^'vivazade.Constr' object has no attribute 'X'$"):
        m.getAttr("X", [z, x, c])
    with pytest.raises(vz.VelrixError, match="^Constr has not yet been added to the model$"):
        m.getAttr("X", [z, vz.Constr(m._cmodel, -1)])
    with pytest.raises(vz.VelrixError, match="^Var not in model$") as e:
        m.getAttr("LB", [x, z])
    assert e.value.errno == 20001
    with pytest.raises(vz.VelrixError, match="^Var not in model$"):
        m.setAttr("LB", [z], 0)


def test_get_attr_empty_and_unplaced(adopted):
    _, m = adopted
    assert m.getAttr("LB", []) == []
    with pytest.raises(vz.VelrixError) as e:  # -1 reaches the list call, which refuses it
        m.getAttr("LB", [vz.Var(m._cmodel, -1)])
    assert e.value.errno == 10006
    with pytest.raises(vz.VelrixError, match="Var has not yet been added"):
        vz.Var(m._cmodel, -1).LB


@pytest.mark.parametrize("arg1, arg2, expect", [
    ("xy", 0, [0.0, 0.0, 0.0]),
    ("xy", [1, 2], [1.0, 2.0, 0.0]),
    ("xy", np.array([3.0, 4.0]), [3.0, 4.0, 0.0]),
    ("x", 5, [5.0, 0.0, 0.0]),
    ("x", [5], [5.0, 0.0, 0.0]),
    ("dict", {0: 6, 1: 7}, [6.0, 7.0, 0.0]),
    ("dict", 8, [8.0, 8.0, 0.0]),
    ("dict", [3, 4], [3.0, 4.0, 0.0]),  # a list indexed by the dict's keys
])
def test_set_attr_forms(adopted, arg1, arg2, expect):
    _, m = adopted
    x, y = m.getVars()[:2]
    target = {"xy": [x, y], "x": x, "dict": {0: x, 1: y}}[arg1]
    m.setAttr("LB", target, arg2)
    m.update()
    assert m.getAttr("LB") == expect


def test_set_attr_sends_infinities_and_repeats_texts(adopted):
    s, m = adopted
    x, y = m.getVars()[:2]
    m.setAttr("UB", [x], [INF])
    m.setAttr("LB", (y,), -INF)
    m.update()
    assert (lib_value(s, "UB", 0), lib_value(s, "LB", 1)) == (1e100, -1e100)
    with pytest.raises(TypeError):  # "1.5" is repeated whole, then has no float conversion
        m.setAttr("LB", [x, y], "1.5")
    m.setAttr("VarName", [x, y], "ab")
    m.update()
    assert m.getAttr("VarName", [x, y]) == ["ab", "ab"]


def lib_value(s, attr, i):
    import ctypes
    v = ctypes.c_double()
    assert lib.VRXgetdblattrelement(s.ptr, attr.encode(), i, ctypes.byref(v)) == 0
    return v.value


@pytest.mark.parametrize("call, exc, text", [
    (lambda m, x: m.setAttr("LB", [x, x], [0]), AttributeError,
     "^Attribute 'LB' inconsistent lengths of both arguments$"),
    (lambda m, x: m.setAttr("LB", {1: x}, object()), AttributeError,
     "^Attribute 'LB' argument types do not match$"),
    (lambda m, x: m.setAttr("LB", {1: x}), AttributeError, "^Attribute 'LB' is not a Model attribute$"),
    (lambda m, x: m.setAttr("X", 1.0), AttributeError, "^Attribute 'X' is not a Model attribute$"),
    (lambda m, x: m.setAttr("ObjVal", 1.0), AttributeError, "^Attribute 'ObjVal' cannot be set$"),
    (lambda m, x: m.setAttr("Nope", 1.0), AttributeError, "has no attribute 'Nope'"),
    (lambda m, x: m.setAttr("LB", {(1, 2): x}, [1]), TypeError, "list indices"),
    (lambda m, x: m.setAttr("LB", {x}, 0), TypeError, "not subscriptable"),
    (lambda m, x: m.setAttr("LB", [m.getConstrs()[0]], 0), AttributeError,
     "'vivazade.Constr' object has no attribute 'LB'"),
    (lambda m, x: m.setAttr("ModelName", 3), AttributeError, "takes string value"),
])
def test_set_attr_refusals_change_nothing(adopted, call, exc, text):
    s, m = adopted
    x = m.getVars()[0]
    with pytest.raises(exc, match=text):
        call(m, x)
    m.update()
    assert m.LB == [0.0, 0.0, 0.0] and m.RHS == [4.0, 5.0] and m.ModelName == "m"


def test_set_attr_of_a_constraint_never_writes_the_variable_at_its_position(adopted):
    _, m = adopted
    c0 = m.getConstrs()[0]
    with pytest.raises(AttributeError):
        m.setAttr("UB", [c0], [1.0])
    m.update()
    assert m.UB == [10.0, 10.0, 10.0]


def test_prefetch(adopted):
    _, m = adopted
    assert m.prefetchAttr("X") is None
    with pytest.raises(AttributeError, match="has no attribute 'Nope'"):
        m.prefetchAttr("Nope")


def test_model_path_refuses_character_attributes(adopted):
    _, m = adopted
    # No model attribute is a character; an element one read through the
    # model path gets the solver's refusal as an AttributeError.
    with pytest.raises(AttributeError):
        vz._getattr(m, "VType")
    assert vz._getattr(m, "NumVars") == 3
    vz._setattr(m, "ModelName", "direct")
    m.update()
    assert m.ModelName == "direct"
    with pytest.raises(AttributeError):  # read-only: the solver refuses
        vz._setattr(m, "NumVars", 3)


def test_element_lists_and_lookup(adopted):
    s, m = adopted
    vars_ = m.getVars()
    assert [v.VarName for v in vars_] == ["x0", "x1", "x2"]
    assert m.getVarByName("x1") is vars_[1] and m.getVarByName(b"x2") is vars_[2]
    assert m.getConstrByName("c1") is m.getConstrs()[1]
    assert m.getVarByName("none") is None and m.getConstrByName("none") is None
    with pytest.raises(AttributeError):
        m.getVarByName(3)
    assert m.getSOSs() == [] and m.getQConstrs() == [] and m.getGenConstrs() == []
    s.add_qconstr(0, 4.0, "q0")
    m._Model__qconstrs.append(vz.QConstr(m._cmodel, -1))
    assert m.getQConstrs() == []  # listed only once placed
    m.update()
    assert [q.QCName for q in m.getQConstrs()] == ["q0"]


def test_element_attribute_of_a_subclass_uses_its_own_lists(adopted):
    s, _ = adopted
    s2 = SolverModel(3)

    class FirstOnly(vz.Model):
        def getVars(self):
            return super().getVars()[:1]

    m = FirstOnly(cmodel=s2.capsule)
    try:
        assert m.VarName == ["x0"]
        assert m.getAttr("VarName") == ["x0"]
    finally:
        m.dispose()
        lib.VRXfreeenv(s2.env)
