"""Array attribute access of MConstr, MQConstr and MGenConstr: reads and
their dtypes, the value forms of writes, the refusals with their texts, one
list call per operation, and handles whose model went away or that mix
models."""
import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX

from mconstrlib import add_elements, wrap
from solving import market_split, solving

INF = float("inf")  # what the library's infinity reads back as


@pytest.fixture
def rows(model):
    """(model, MConstr of shape (2, 3), its Constrs in C order): row i is
    x + y <= i, named c<i>, all placed by an update."""
    m = model()
    cs = add_elements(m, vz.MConstr, 6)
    for i, c in enumerate(cs):
        c.ConstrName = f"c{i}"
    m.update()
    return m, wrap(vz.MConstr, cs, (2, 3)), cs


def rhs(m, cs):
    m.update()
    return [c.RHS for c in cs]


def test_reads_have_the_table_dtypes(rows):
    m, h, cs = rows
    cs[4].Sense = ">"
    cs[1].Lazy = 2
    m.update()
    cases = [  # attribute, dtype, values in C order
        ("RHS", np.float64, [0.0, 1, 2, 3, 4, 5]),
        ("Sense", np.dtype("U1"), ["<", "<", "<", "<", ">", "<"]),
        ("ConstrName", np.dtype(object), [f"c{i}" for i in range(6)]),
        ("Lazy", np.int32, [0, 2, 0, 0, 0, 0]),
    ]
    for name, dtype, want in cases:
        got = h.getAttr(name)
        assert got.dtype == dtype and got.shape == (2, 3), name
        assert got.ravel().tolist() == want, name
    assert getattr(h, "RHS").tolist() == [[0, 1, 2], [3, 4, 5]]
    zero = h[1, 1]
    got = zero.getAttr(attrname="RHS")
    assert got.shape == () and got.item() == 4.0


@pytest.mark.parametrize("value, want", [
    (5, [5.0] * 6),
    (np.array([5]), [5.0] * 6),
    (np.array(5.0), [5.0] * 6),
    ([5], [5.0] * 6),
    ((5,), [5.0] * 6),
    (np.arange(6.0).reshape(2, 3) * 2, [0.0, 2, 4, 6, 8, 10]),
    (np.arange(6).reshape(2, 3) - 1, [-1.0, 0, 1, 2, 3, 4]),
    (np.array([[float("inf"), 1, 2], [3, 4, -float("inf")]]), [INF, 1, 2, 3, 4, -INF]),
    (float("inf"), [INF] * 6),
], ids=["int", "one-array", "0d-array", "one-list", "one-tuple", "float-array", "int-array",
        "infinities", "inf"])
def test_value_forms_of_a_double_attribute(rows, value, want):
    m, h, cs = rows
    h.setAttr("RHS", value)
    assert rhs(m, cs) == want


@pytest.mark.parametrize("value, error, text", [
    ([1.0, 2.0], AttributeError, "Shape mismatch"),
    ([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], AttributeError, "Shape mismatch"),
    (np.zeros(6), AttributeError, "Shape mismatch"),
    (np.zeros((3, 2)), AttributeError, "Shape mismatch"),
    (None, AttributeError, "Use scalar or ndarray to set attribute"),
    (object(), AttributeError, "Use scalar or ndarray to set attribute"),
    ("5", TypeError, None),
    (np.array([["a", "b", "c"], ["d", "e", "f"]]), TypeError, None),
])
def test_refused_values_write_nothing(rows, value, error, text):
    m, h, cs = rows
    with pytest.raises(error) as err:
        h.RHS = value
    if text:
        assert str(err.value) == text
    assert rhs(m, cs) == [0.0, 1, 2, 3, 4, 5]


def test_one_dimensional_lists_and_other_types(rows):
    m, h, cs = rows
    row = h[0]
    row.RHS = [7, 8.5, np.float32(9)]
    assert rhs(m, cs)[:3] == [7.0, 8.5, 9.0]
    h[1].Sense = ["=", ">", "<"]
    h[0].Sense = np.array(["=", "=", ">"])
    h[1, 2].ConstrName = "last"
    m.update()
    assert [c.Sense for c in cs] == ["=", "=", ">", "=", ">", "<"]
    assert cs[5].ConstrName == "last"
    h.ConstrName = "same"
    m.update()
    assert {c.ConstrName for c in cs} == {"same"}
    h.Lazy = 2.7  # the scalar form passes a float, the list write truncates
    m.update()
    assert [c.Lazy for c in cs] == [2] * 6
    for bad in (1, np.array(["<"]), np.array([1.0])):
        with pytest.raises((TypeError, ValueError)):
            h.Sense = bad
    assert [c.Sense for c in cs] == ["=", "=", ">", "=", ">", "<"]


@pytest.mark.parametrize("cls, call, name, error, text", [
    (vz.MConstr, "get", "QCRHS", AttributeError, "'vivazade.Constr' object has no attribute 'QCRHS'"),
    (vz.MConstr, "set", "QCRHS", AttributeError, "'vivazade.Constr' object has no attribute 'QCRHS'"),
    (vz.MQConstr, "get", "RHS", AttributeError, "'vivazade.MQConstr' object has no attribute 'RHS'"),
    (vz.MQConstr, "set", "RHS", AttributeError, "'vivazade.MQConstr' object has no attribute 'RHS'"),
    (vz.MGenConstr, "get", "RHS", AttributeError, "'vivazade.GenConstr' object has no attribute 'RHS'"),
    (vz.MGenConstr, "set", "RHS", AttributeError, "'vivazade.MGenConstr' object has no attribute 'RHS'"),
    (vz.MConstr, "get", "NoSuch", AttributeError, "'vivazade.MConstr' object has no attribute 'NoSuch'"),
    (vz.MQConstr, "set", "NoSuch", AttributeError, "'vivazade.MQConstr' object has no attribute 'NoSuch'"),
    (vz.MGenConstr, "get", "NoSuch", AttributeError, "'vivazade.MGenConstr' object has no attribute 'NoSuch'"),
    (vz.MConstr, "set", "Slack", AttributeError, "Attribute 'Slack' cannot be set"),
    (vz.MQConstr, "set", "QCPi", AttributeError, "Attribute 'QCPi' cannot be set"),
    (vz.MGenConstr, "set", "GenConstrType", AttributeError, "Attribute 'GenConstrType' cannot be set"),
    (vz.MConstr, "prefetch", "QCRHS", AttributeError, "'vivazade.MConstr' object has no attribute 'QCRHS'"),
    (vz.MQConstr, "prefetch", "NoSuch", AttributeError, "'vivazade.MQConstr' object has no attribute 'NoSuch'"),
])
def test_refused_names(model, cls, call, name, error, text):
    m = model()
    els = add_elements(m, cls, 2)
    m.update()
    h = wrap(cls, els)
    op = {"get": lambda: h.getAttr(name), "set": lambda: h.setAttr(name, object()),
          "prefetch": lambda: h.prefetchAttr(name)}[call]
    with pytest.raises(error) as err:
        op()
    assert str(err.value) == text


def test_quadratic_and_general_constraint_attributes(model):
    m = model()
    qs = add_elements(m, vz.MQConstr, 3)
    gs = add_elements(m, vz.MGenConstr, 2)
    m.update()
    q = wrap(vz.MQConstr, qs)
    assert q.QCRHS.tolist() == [0.0, 1.0, 2.0] and q.QCRHS.dtype == np.float64
    q.QCRHS = np.array([4.0, 5.0, 6.0])
    q.QCName = ["a", "b", "c"]
    g = wrap(vz.MGenConstr, gs, (2, 1))
    g.GenConstrName = np.array([["g0"], ["g1"]], dtype=object)
    m.update()
    assert [c.QCRHS for c in qs] == [4.0, 5.0, 6.0] and [c.QCName for c in qs] == ["a", "b", "c"]
    got = g.GenConstrName
    assert got.dtype == object and got.tolist() == [["g0"], ["g1"]]
    assert g.GenConstrType.dtype == np.int32 and g.GenConstrType.shape == (2, 1)
    assert q.prefetchAttr("QCRHS") is None


def test_general_constraint_state_checks(model):
    m = model()
    m.setParam("UpdateMode", 0)
    gs = add_elements(m, vz.MGenConstr, 2)
    g = wrap(vz.MGenConstr, gs)
    for op in (lambda: g.GenConstrName, lambda: g.setAttr("GenConstrName", "n")):
        with pytest.raises(vz.VelrixError) as err:
            op()
        assert (err.value.errno, str(err.value)) == (
            VRX.ERROR_NOT_IN_MODEL, "GenConstr has not yet been added to the model")
    # the value forms come first in setAttr
    with pytest.raises(AttributeError, match="Use scalar or ndarray"):
        g.setAttr("GenConstrName", None)
    m.update()
    g.GenConstrName = "n"
    assert g.GenConstrName.tolist() == ["", ""]  # applied by the next update
    m.remove(gs[1])
    for op in (lambda: g.GenConstrName, lambda: g.setAttr("GenConstrName", "n")):
        with pytest.raises(vz.VelrixError) as err:
            op()
        assert (err.value.errno, str(err.value)) == (
            VRX.ERROR_NOT_IN_MODEL, "GenConstr was removed from the model")
    late = add_elements(m, vz.MGenConstr, 1)
    both = vz.MGenConstr.fromlist([gs[1], late[0]])
    with pytest.raises(vz.VelrixError, match="not yet been added"):
        both.GenConstrName  # the -1 test wins
    m.update()
    assert g[0].GenConstrName.item() == "n"
    # no prefetchAttr: the name goes to getAttr as an attribute name
    with pytest.raises(AttributeError) as err:
        g.prefetchAttr
    assert str(err.value) == "'vivazade.MGenConstr' object has no attribute 'prefetchAttr'"


@pytest.mark.parametrize("shape", [(0,), (0, 3)])
def test_empty_handles_make_no_library_call(model, monkeypatch, shape):
    calls = []
    for fn in ("_getattrinfo", "_gettypedattrlist", "_settypedattrlist", "_prefetchattr"):
        monkeypatch.setattr(vz, fn, lambda *a, fn=fn: calls.append(fn))
    for cls in (vz.MConstr, vz.MQConstr, vz.MGenConstr):
        e = cls(np.empty(shape, dtype=object))
        for name in ("RHS", "NoSuchAttr"):
            got = e.getAttr(name)
            assert got.dtype == np.float64 and got.shape == shape
        assert e.setAttr("NoSuchAttr", object()) is None
        if cls is not vz.MGenConstr:
            assert e.prefetchAttr("X") is None
    assert calls == []


def test_one_list_call_per_operation(rows, monkeypatch):
    m, h, cs = rows
    calls = []
    get, put = vz._gettypedattrlist, vz._settypedattrlist

    def spy(fn, tag):
        def call(*args):
            calls.append((tag, list(args[3])))
            return fn(*args)
        return call
    monkeypatch.setattr(vz, "_gettypedattrlist", spy(get, "get"))
    monkeypatch.setattr(vz, "_settypedattrlist", spy(put, "set"))
    h[:, ::-1].RHS = np.array([[1, 2, 3], [4, 5, 6]])
    m.update()
    assert h.RHS.tolist() == [[3, 2, 1], [6, 5, 4]]
    assert calls == [("set", [2, 1, 0, 5, 4, 3]), ("get", [0, 1, 2, 3, 4, 5])]


def test_positions_follow_updates(rows):
    m, h, cs = rows
    m.remove(cs[1])
    m.update()
    assert h[0, [0, 2]].RHS.tolist() == [0.0, 2.0]
    h[1].RHS = [30, 40, 50]
    assert rhs(m, [cs[0], cs[2], cs[3], cs[4], cs[5]]) == [0.0, 2.0, 30, 40, 50]


def test_handles_after_dispose_and_detached_elements(rows):
    m, h, cs = rows
    m.dispose()
    late = h[0]  # made after the disposal: its elements are detached
    assert late._cmodel is None and h._cmodel is not None
    assert repr(h) == "<MConstr (2, 3)>" and h._numrows() == 0
    assert "RHS" not in dir(h) and "getAttr" in dir(h)
    for y in (h, late):
        for op in (lambda: y.RHS, lambda: setattr(y, "RHS", 1.0), lambda: y.prefetchAttr("RHS")):
            with pytest.raises(vz.VelrixError) as err:
                op()
            assert (err.value.errno, str(err.value)) == (0, "Model has already been freed")


def test_mixed_models_are_refused_and_nothing_written(rows, model):
    m, h, cs = rows
    other = model()
    w = add_elements(other, vz.MConstr, 1)[0]
    other.update()
    mixed = vz.MConstr.fromlist([cs[0], w, cs[1]])
    for op in (lambda: mixed.RHS, lambda: mixed.setAttr("RHS", 9.0)):
        with pytest.raises(vz.VelrixError) as err:
            op()
        assert err.value.errno == VRX.ERROR_NOT_IN_MODEL
        assert "MConstr" in str(err.value)
    assert rhs(m, cs) == [0.0, 1, 2, 3, 4, 5] and w.RHS == 0.0


def test_writes_from_another_thread_are_refused_while_the_model_solves(model):
    m = model()
    cs = market_split(m, [m.addVar(vtype="B") for _ in range(36)])
    h = vz.MConstr.fromlist(cs)
    before = h.RHS.tolist()
    with solving(m):
        # The list write's refusal (10017) comes as the model's error text.
        with pytest.raises(AttributeError, match="The model is being optimized"):
            h.RHS = 0.0
        assert h.RHS.tolist() == before  # reads are served
    m.update()
    assert h.RHS.tolist() == before and 0.0 not in before
