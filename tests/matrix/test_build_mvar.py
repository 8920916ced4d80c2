"""Model.addMVar, _createX and _nd_indexed_names: shapes, per-variable data
in C order, names, the registry's index states, and refusals that leave the
model unchanged."""
import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX


def placed(m):
    m.update()
    return m.getVars()


@pytest.mark.parametrize("shape, want", [
    (3, (3,)),
    (np.int64(2), (2,)),
    ((), ()),
    ((2, 3), (2, 3)),
    ((1, 2, 2), (1, 2, 2)),
])
def test_shapes_and_c_order(model, shape, want):
    m = model()
    x = m.addMVar(shape, lb=np.arange(int(np.prod(want))).reshape(want))
    assert isinstance(x, vz.MVar) and x.shape == want
    vs = placed(m)
    # the k-th new column is the element at C-order position k
    assert [v.LB for v in vs] == list(range(len(vs)))
    assert [v.sameAs(e) for v, e in zip(vs, x._vararr.ravel())] == [True] * len(vs)
    assert x._idxarr().ravel().tolist() == list(range(len(vs)))


def test_zero_extent_touches_nothing(model):
    m = model()
    x = m.addMVar((2, 0), lb="not a number", name=[1, 2, 3])
    assert x.shape == (2, 0) and x._cmodel is None
    assert placed(m) == []


@pytest.mark.parametrize("shape, exc", [
    ([2, 3], TypeError),                     # a list is one extent, refused by int()
    ((100000, 100000, 0), OverflowError),    # the running product overflows first
    ((2, -1), ValueError),                   # numpy refuses the extent
])
def test_refused_shapes(model, shape, exc):
    m = model()
    with pytest.raises(exc):
        m.addMVar(shape)
    assert placed(m) == []


def test_bounds_objective_and_types_broadcast(model):
    m = model()
    x = m.addMVar((2, 3), lb=[1.0, 2.0, 3.0], ub=np.array([[5.0], [6.0]]), obj=-1,
                  vtype=["C", "INTEGER", "B"])
    vs = placed(m)
    assert [v.LB for v in vs] == [1, 2, 3, 1, 2, 3]
    assert [v.UB for v in vs] == [5, 5, 5, 6, 6, 6]
    assert [v.Obj for v in vs] == [-1.0] * 6
    assert [v.VType for v in vs] == ["C", "I", "B"] * 2
    with pytest.raises(ValueError):
        m.addMVar((2, 3), lb=[1.0, 2.0])  # does not broadcast
    assert len(placed(m)) == 6


def test_library_defaults_without_arrays(model):
    m = model()
    m.addMVar(2)
    v = placed(m)[0]
    assert (v.LB, v.UB, v.Obj, v.VType, v.VarName) == (0.0, float("inf"), 0.0, "C", "")


@pytest.mark.parametrize("shape, name, want", [
    ((2, 3), "x", ["x[0,0]", "x[0,1]", "x[0,2]", "x[1,0]", "x[1,1]", "x[1,2]"]),
    ((4,), "x", ["x[0]", "x[1]", "x[2]", "x[3]"]),
    ((), "x", ["x"]),
    ((2,), "", ["[0]", "[1]"]),
    ((2, 1), [["a"], ["b"]], ["a", "b"]),
    ((3,), [1, 2.5, "z"], ["1", "2.5", "z"]),
    ((2,), "é", ["é[0]", "é[1]"]),
])
def test_names(model, shape, name, want):
    m = model()
    m.addMVar(shape, name=name)
    assert [v.VarName for v in placed(m)] == want


@pytest.mark.parametrize("name, exc", [
    (["a", "b", "c", "d", "e", "f"], ValueError),  # shape (6,) for (2, 3)
    ("a\0b", ValueError),
    ("\udc80", UnicodeEncodeError),
])
def test_refused_names_leave_the_model_unchanged(model, name, exc):
    m = model()
    m.addMVar(1)
    with pytest.raises(exc):
        m.addMVar((2, 3), name=name)
    assert len(placed(m)) == 1


@pytest.mark.parametrize("mode, first, second", [
    (1, [4, 5, 6], [7, 8]),
    (0, [-1, -1, -1], [-1, -1]),
])
def test_index_states_follow_the_update_mode(model, mode, first, second):
    m = model()
    m.setParam("UpdateMode", mode)
    m.addMVar(4)
    m.update()
    a, b = m.addMVar(3), m.addMVar(2)
    assert a._idxarr().tolist() == first and b._idxarr().tolist() == second
    m.update()
    assert a._idxarr().tolist() == [4, 5, 6] and b._idxarr().tolist() == [7, 8]


def test_failing_library_call_adds_no_handle(model):
    m = model()
    m.addMVar(2)
    with pytest.raises(vz.VelrixError):
        m.addMVar(3, vtype="X")
    assert len(m._Model__vars) == 2 and len(placed(m)) == 2


def test_disposed_model(model):
    m = model()
    m.dispose()
    with pytest.raises(vz.VelrixError, match="Model has already been freed"):
        m.addMVar(2)


@pytest.mark.parametrize("shape, want", [
    ((), ["x"]),
    ((3,), ["x[0]", "x[1]", "x[2]"]),
    ((1, 3), ["x[0,0]", "x[0,1]", "x[0,2]"]),
    ((3, 1), ["x[0,0]", "x[1,0]", "x[2,0]"]),
    ((1, 1), ["x[0,0]"]),
    ((2, 1, 3), ["x[0,0,0]", "x[0,0,1]", "x[0,0,2]", "x[1,0,0]", "x[1,0,1]", "x[1,0,2]"]),
    ((2, 2), ["x[0,0]", "x[0,1]", "x[1,0]", "x[1,1]"]),
    ((0,), []), ((0, 5), []), ((3, 0), []),
])
def test_nd_indexed_names(shape, want):
    assert vz.Model._nd_indexed_names("x", shape) == want


def test_nd_indexed_names_long_indexes_and_empty_prefix():
    names = vz.Model._nd_indexed_names("", (12,))
    assert names[0] == "[0]" and names[10] == "[10]" and len(names) == 12


def test_create_x(model):
    m = model()
    x = m.addMVar(5)
    m.update()
    assert m._createX(x) is x
    vs = x.tolist()
    for given in ([vs[3], vs[1]], (vs[3], vs[1])):
        y = m._createX(given)
        assert y.shape == (2,) and y._idxarr().tolist() == [3, 1]
    m.addMVar(2)  # pending
    assert m._createX(None)._idxarr().tolist() == list(range(7))
    with pytest.raises(ValueError, match="MVar.fromlist expects a list of Vars"):
        m._createX([vs[0], 3])
    assert model()._createX(None).shape == (0,)
