"""Array attribute access of MVar: reads, the value forms of writes, the
refusals, one list call per operation, index states and _indexed_data."""
import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX

from solving import market_split, solving

INF = float("inf")


def lb_ub(m, vs):
    m.update()
    return [v.LB for v in vs], [v.UB for v in vs]


def test_reads_have_the_table_dtypes(grid):
    m, x, vs = grid
    for i, v in enumerate(vs):
        v.BranchPriority = 2 * i
    vs[4].VType = "I"
    vs[5].UB = INF
    m.update()
    cases = [  # attribute, dtype, values in C order
        ("LB", np.float64, [0.0, 1, 2, 3, 4, 5]),
        ("UB", np.float64, [10.0, 11, 12, 13, 14, INF]),
        ("BranchPriority", np.int32, [0, 2, 4, 6, 8, 10]),
        ("VType", np.dtype("U1"), ["C", "C", "C", "C", "I", "C"]),
        ("VarName", np.dtype(object), [f"v{i}" for i in range(6)]),
    ]
    for name, dtype, want in cases:
        for got in (x.getAttr(name), getattr(x, name), x.T.getAttr(name).T):
            assert got.dtype == dtype and got.shape == (2, 3)
            assert got.ravel().tolist() == want
    assert x[1, 2].getAttr("UB").shape == () and x[1, 2].UB == INF


# Each case: the value written to UB of the (2, 3) matrix variable, and the
# six bounds it gives (or the error, with nothing written).
FORMS = [
    ("array of one element", np.array([[2.5]]), [2.5] * 6),
    ("0-d array", np.array(3), [3.0] * 6),
    ("shaped array", np.arange(6).reshape(2, 3), [0.0, 1, 2, 3, 4, 5]),
    ("infinite array", np.array([[INF, 1, 2], [3, 4, -INF]]), [INF, 1, 2, 3, 4, -INF]),
    ("object array", np.array([[7, 8.5, 9], [1, 2, 3]], dtype=object), [7, 8.5, 9, 1, 2, 3]),
    ("float32 array", np.full((2, 3), 0.5, dtype=np.float32), [0.5] * 6),
    ("scalar", 4, [4.0] * 6),
    ("numpy scalar", np.float64(6.0), [6.0] * 6),
    ("infinity", INF, [INF] * 6),
    ("one-item list", [9.0], [9.0] * 6),
    ("one-item tuple", (8,), [8.0] * 6),
    ("flat array", np.arange(6.0), AttributeError("Shape mismatch")),
    ("list of six", [1, 2, 3, 4, 5, 6], AttributeError("Shape mismatch")),
    ("one-item set", {1.0}, TypeError),
    ("generator", (v for v in [1.0]), TypeError),
    ("matrix variable", "self", AttributeError("Use scalar or ndarray to set attribute")),
    ("object", object(), AttributeError("Use scalar or ndarray to set attribute")),
    ("text", "x", TypeError),
]


@pytest.mark.parametrize("value, want", [f[1:] for f in FORMS], ids=[f[0] for f in FORMS])
def test_value_forms(grid, value, want):
    m, x, vs = grid
    value = x if isinstance(value, str) and value == "self" else value
    before = lb_ub(m, vs)
    if isinstance(want, list):
        x.UB = value
        assert lb_ub(m, vs) == (before[0], want)
        return
    kind = want if isinstance(want, type) else type(want)
    with pytest.raises(kind) as e:
        x.setAttr("UB", value)
    if not isinstance(want, type):
        assert str(e.value) == str(want)
    assert lb_ub(m, vs) == before


def test_one_dimensional_and_zero_dimensional_targets(grid):
    m, x, vs = grid
    row = x[1]
    row.UB = [20, 21, 22]
    row.setAttr("UB", range(30, 33))
    x[0, 1].UB = [40]
    x[0, 2].LB = np.array([[-1.0]])
    x[0, 0].VarName = "first"
    assert lb_ub(m, vs) == ([0, 1, -1, 3, 4, 5], [10, 40, 12, 30, 31, 32])
    with pytest.raises(AttributeError, match="Shape mismatch"):
        row.UB = [1, 2]
    assert x[0, 0].VarName == "first"


def test_character_string_and_integer_writes(grid):
    m, x, vs = grid
    x.VType = "I"
    x[1].VarName = np.array(["a", "b", "c"])
    x.BranchPriority = np.array([[1, 2, 3], [4, 5, 6]], dtype=np.uint8)
    m.update()
    assert [v.VType for v in vs] == ["I"] * 6
    assert [v.VarName for v in vs] == ["v0", "v1", "v2", "a", "b", "c"]
    assert [v.BranchPriority for v in vs] == [1, 2, 3, 4, 5, 6]
    with pytest.raises(ValueError):  # float() of a one-element text array
        x.VType = np.array(["B"])
    with pytest.raises(OverflowError, match="value too large to convert to int"):
        x.BranchPriority = np.array([[2 ** 40, 1, 2], [3, 4, 5]])
    x.BranchPriority = 2.9  # the float truncates
    m.update()
    assert [v.VType for v in vs] == ["I"] * 6
    assert [v.BranchPriority for v in vs] == [2] * 6


@pytest.mark.parametrize("call", ["get", "set", "prefetch"])
@pytest.mark.parametrize("name, kind, text", [
    ("NoSuchAttr", AttributeError, "'vivazade.MVar' object has no attribute 'NoSuchAttr'"),
    ("RHS", AttributeError, "'vivazade.Var' object has no attribute 'RHS'"),
    ("ObjVal", AttributeError, "'vivazade.Var' object has no attribute 'ObjVal'"),
])
def test_names_that_are_no_variable_attributes(grid, call, name, kind, text):
    _, x, _ = grid
    run = {"get": lambda: x.getAttr(name), "set": lambda: x.setAttr(name, 1.0),
           "prefetch": lambda: x.prefetchAttr(name)}[call]
    with pytest.raises(kind) as e:
        run()
    if call == "prefetch":
        text = text.replace("vivazade.Var'", "vivazade.MVar'")
    assert str(e.value) == text


def test_read_only_attribute_is_refused_before_the_value(grid):
    _, x, _ = grid
    with pytest.raises(AttributeError, match="Attribute 'X' cannot be set"):
        x.X = object()


def test_empty_and_detached_matrix_variables(grid):
    m, x, vs = grid
    e = x[0:0]
    for name in ("LB", "NoSuchAttr"):
        got = e.getAttr(name)
        assert got.dtype == np.float64 and got.shape == (0, 3)
    assert e.setAttr("NoSuchAttr", object()) is None and e.prefetchAttr("X") is None
    m.dispose()
    late = x[0]  # made after the disposal: its elements are detached
    assert late._cmodel is None
    for y in (x, late):
        for op in (lambda: y.LB, lambda: setattr(y, "UB", 1.0), lambda: y.prefetchAttr("X")):
            with pytest.raises(vz.VelrixError) as err:
                op()
            assert (err.value.errno, str(err.value)) == (0, "Model has already been freed")
    assert "LB" not in dir(x) and "getAttr" in dir(x)


def test_mixed_models_are_refused_and_nothing_written(grid, model):
    m, x, vs = grid
    other = model()
    w = other.addVar(ub=3.0)
    other.update()
    mixed = vz.MVar.fromlist([vs[0], w, vs[1]])
    for op in (lambda: mixed.UB, lambda: mixed.setAttr("UB", 0.0),
               lambda: mixed.prefetchAttr("UB")):
        with pytest.raises(vz.VelrixError) as err:
            op()
        assert (err.value.errno, str(err.value)) == (VRX.ERROR_NOT_IN_MODEL, "Variable not in model")
    assert lb_ub(m, vs)[1] == [10, 11, 12, 13, 14, 15] and w.UB == 3.0
    assert "UB" not in dir(mixed) and "UB" in dir(mixed[[0, 2]])


def test_one_list_call_per_operation(grid, monkeypatch):
    m, x, vs = grid
    calls = []
    get, put = vz._gettypedattrlist, vz._settypedattrlist

    def spy(fn, tag):
        def call(*args):
            calls.append((tag, list(args[3])))
            return fn(*args)
        return call
    monkeypatch.setattr(vz, "_gettypedattrlist", spy(get, "get"))
    monkeypatch.setattr(vz, "_settypedattrlist", spy(put, "set"))
    x.T.UB = np.array([[1, 2], [3, 4], [5, 6]])
    m.update()
    assert x.UB.tolist() == [[1, 3, 5], [2, 4, 6]]
    assert calls == [("set", [0, 3, 1, 4, 2, 5]), ("get", [0, 1, 2, 3, 4, 5])]


def test_index_states_through_the_model_life(model):
    m = model()
    m.setParam("UpdateMode", 0)
    vs = [m.addVar() for _ in range(3)]
    x = vz.MVar.fromlist(vs)
    assert x._idxarr().tolist() == [-1, -1, -1] and x._idxarr().dtype == np.int32
    with pytest.raises(vz.VelrixError, match="Variable not in model"):
        x._indexed_data([5.0, 6.0, 7.0], "d")  # not the end of the data
    m.update()
    assert x._idxarr().tolist() == [0, 1, 2]
    m.remove(vs[1])
    assert x._idxarr().tolist() == [0, -4, 2]
    assert x._indexed_data([5.0, 6.0, 7.0], "d").tolist() == [5.0, 6.0, 7.0]
    m.update()
    assert x._idxarr().tolist() == [0, -2, 1]
    with pytest.raises(vz.VelrixError) as err:
        x._indexed_data([5.0, 6.0], "d")
    assert (err.value.errno, str(err.value)) == (VRX.ERROR_NOT_IN_MODEL, "Variable not in model")
    m.dispose()
    assert x._idxarr().tolist() == [-1, -2, -1]  # the removed one left the registry


def test_indexed_data_lays_out_the_model_columns(model):
    m = model()
    vs = [m.addVar() for _ in range(4)]
    m.update()
    x = vz.MVar.fromlist([vs[3], vs[0], vs[1], vs[2]]).reshape(2, 2)
    data = [10, 11, 12, 13]
    got = x._indexed_data(data, None)
    assert got.dtype == object and got.tolist() == [[13, 10], [11, 12]]
    got = x._indexed_data(data, "d")
    assert got.dtype == np.float64 and got.tolist() == [[13.0, 10.0], [11.0, 12.0]]
    with pytest.raises(IndexError):
        x._indexed_data([1, 2], "d")


def test_writes_from_another_thread_are_refused_while_the_model_solves(model):
    """A market split system over 36 binaries: far longer to prove than the test waits."""
    m = model()
    x = m.addMVar(36, vtype="B") if hasattr(m, "addMVar") else vz.MVar.fromlist(
        [m.addVar(vtype="B") for _ in range(36)])
    market_split(m, x.tolist())
    before = x.UB.tolist()
    with solving(m):
        # The list write's refusal (10017) comes as the model's error text.
        with pytest.raises(AttributeError, match="The model is being optimized"):
            x.UB = 0.0
        assert x.LB.tolist() == [0.0] * 36  # reads are served
    m.update()
    assert x.UB.tolist() == before and 0.0 not in before
