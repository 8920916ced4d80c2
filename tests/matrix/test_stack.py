"""vstack, hstack and concatenate over matrix objects: result classes by the
kinds joined, shapes as numpy joins float arrays of those shapes, cells in
numpy's order, handles kept by identity, expression results independent of
their inputs, and the refusals."""
import numpy as np
import pytest
import vivazade as vz

JOINS = {
    "vstack": (vz.vstack, np.vstack),
    "hstack": (vz.hstack, np.hstack),
    "concatenate0": (vz.concatenate, np.concatenate),
    "concatenate1": (lambda t: vz.concatenate(t, axis=1), lambda t: np.concatenate(t, axis=1)),
    "concatenateNone": (lambda t: vz.concatenate(t, axis=None),
                        lambda t: np.concatenate(t, axis=None)),
}
# pairs of shapes each joining function takes
SHAPES = {
    "vstack": [((2, 3), (1, 3)), ((3,), (3,))],
    "hstack": [((2, 3), (2, 1)), ((2,), (3,))],
    "concatenate0": [((2, 3), (1, 3)), ((2,), (0,))],
    "concatenate1": [((2, 3), (2, 2))],
    "concatenateNone": [((2, 3), (1, 2))],
}
CASES = [(j, s) for j in JOINS for s in SHAPES[j]]


@pytest.fixture
def maker(model):
    m = model()

    def make(kind, shape):
        n = int(np.prod(shape))
        if kind == "MVar":
            return m.addMVar(shape, name="v")
        if kind == "ndarray":
            return np.arange(n, dtype=float).reshape(shape) + 0.5
        if kind == "compact":
            return 2.0 * m.addMVar(shape) + 1.0
        if kind == "full":
            return vz.MLinExpr._from_mvar(m.addMVar(shape), True) * 3.0
        if kind == "MQuadExpr":
            x = m.addMVar(shape)
            return x * x
        x = m.addMVar(1)
        m.update()
        cells = [m.addLConstr(x.tolist()[0], "<", float(i)) if kind == "MConstr"
                 else m.addQConstr(x.tolist()[0] * x.tolist()[0] <= float(i)) for i in range(n)]
        arr = np.empty(n, dtype=object)
        arr[:] = cells
        return getattr(vz, kind)(arr.reshape(shape))
    make.model = m
    return make


def cell_texts(obj, handles=False):
    """The value of every cell as text, or with `handles` the handles."""
    if isinstance(obj, vz.MVar):
        if handles:
            return obj._vararr
        return np.vectorize(lambda v: str(vz.LinExpr([1.0], [v])), otypes=[object])(obj._vararr)
    if isinstance(obj, (vz.MConstr, vz.MQConstr)):
        return obj._constrarr if isinstance(obj, vz.MConstr) else obj._qconstrarr
    if isinstance(obj, np.ndarray):
        return np.vectorize(lambda v: str(vz.LinExpr(float(v))), otypes=[object])(obj)
    if isinstance(obj, vz.MLinExpr):
        full = obj._to_full() if obj._is_compact else obj
        return np.vectorize(str, otypes=[object])(full._learr)
    full = obj._to_full() if obj._is_compact else obj
    lin = full._ndle._to_full() if full._ndle._is_compact else full._ndle
    return np.vectorize(lambda q, le: str(q + le), otypes=[object])(full._qearr, lin._learr)


RESULT = {
    ("MVar", "MVar"): vz.MVar, ("MConstr", "MConstr"): vz.MConstr,
    ("MQConstr", "MQConstr"): vz.MQConstr, ("MVar", "ndarray"): vz.MLinExpr,
    ("ndarray", "ndarray"): vz.MLinExpr, ("compact", "full"): vz.MLinExpr,
    ("full", "MVar"): vz.MLinExpr, ("MQuadExpr", "MQuadExpr"): vz.MQuadExpr,
}


@pytest.mark.parametrize("kinds", list(RESULT))
@pytest.mark.parametrize("join, shapes", CASES)
def test_class_shape_and_cells(maker, kinds, join, shapes):
    if "MQuadExpr" in kinds and (join, shapes) != ("vstack", ((2, 3), (1, 3))):
        pytest.skip("one joining case suffices for the quadratic kind")
    ours, numpys = JOINS[join]
    parts = [maker(k, s) for k, s in zip(kinds, shapes)]
    got = ours(parts)
    want_shape = numpys([np.zeros(s) for s in shapes]).shape
    assert type(got) is RESULT[kinds] and got.shape == want_shape
    handles = RESULT[kinds] in (vz.MVar, vz.MConstr, vz.MQConstr)
    want = numpys([cell_texts(p, handles) for p in parts])
    have = cell_texts(got, handles)
    if handles:
        assert all(a is b for a, b in zip(have.ravel(), want.ravel()))
    else:
        assert have.tolist() == want.tolist()
        assert not got._is_compact


def test_quadratic_among_linear_kinds(maker):
    x = maker("MVar", (1, 2))
    parts = [maker("MQuadExpr", (1, 2)), x]
    got = vz.vstack(parts)
    assert type(got) is vz.MQuadExpr and got.shape == (2, 2)
    texts = cell_texts(got)
    assert texts[1].tolist() == cell_texts(x)[0].tolist()


def test_expression_results_are_independent(maker):
    full = maker("full", (2,))
    compact = maker("compact", (2,))
    before = (cell_texts(full).tolist(), cell_texts(compact).tolist())
    got = vz.hstack((full, compact))
    cells = got._learr.ravel()
    assert len({id(c) for c in cells}) == 4
    assert not any(c is d for c in cells for d in full._learr.ravel())
    cells[0] += 100.0
    got += np.ones(4)
    assert (cell_texts(full).tolist(), cell_texts(compact).tolist()) == before


@pytest.mark.parametrize("tup", [
    lambda mk: [mk("MConstr", (2,)), mk("MQConstr", (2,))],
    lambda mk: [mk("MVar", (2,)), mk("MConstr", (2,))],
    lambda mk: [mk("MVar", (2,)), mk("MVar", (2,)).tolist()[0]],
    lambda mk: [mk("MVar", (2,)), 1.0],
    lambda mk: [np.ones(2), [1.0, 2.0]],
    lambda mk: [mk("compact", (2,)), np.float64(1.0)],
])
def test_invalid_types(maker, tup):
    with pytest.raises(ValueError, match="Invalid types for array manipulation routine"):
        vz.vstack(tup(maker))


def test_numpy_errors_pass_through(maker):
    with pytest.raises(ValueError, match="need at least one array"):
        vz.vstack([])
    with pytest.raises(ValueError):
        vz.vstack([maker("MVar", (2, 3)), maker("MVar", (2, 2))])
    with pytest.raises(ValueError):  # 0-d arrays cannot be concatenated
        vz.concatenate([np.array(1.0), np.array(2.0)])
    x = maker("MVar", (2,))
    with pytest.raises(Exception):
        vz.vstack(e for e in [x, x])  # used up by the first test


def test_zero_dim_array_is_accepted_and_models_are_not_checked(maker, model):
    got = vz.hstack([maker("MVar", (2,)), np.array(5.0).reshape(1)])
    assert type(got) is vz.MLinExpr and got.shape == (3,)
    other = model().addMVar(1)
    mine = maker("MVar", (1,))
    joined = vz.hstack([mine, other])
    assert joined._cmodel is mine._cmodel and joined.shape == (2,)
    assert type(vz._apply_array_manipulation_routine(np.vstack, [np.array(1.0)])) is vz.MLinExpr


def test_copy_helpers(maker):
    x = maker("MVar", (2,))
    le = vz._copy_learr(x)
    assert le.shape == (2,) and [str(c) for c in le] == cell_texts(x).tolist()
    q, l2 = vz._copy_learr_qearr(np.array([1.0, 2.0]))
    assert q.shape == l2.shape == (2,) and [c.getConstant() for c in l2] == [1.0, 2.0]
    assert all(isinstance(c, vz.QuadExpr) and c.size() == 0 for c in q)


def test_general_constraint_handles(model):
    m = model()
    x, y = m.addVar(), m.addVar()
    gs = [m.addGenConstrMax(y, [x], float(i)) for i in range(3)]
    a = vz.MGenConstr(np.array(gs[:2], dtype=object))
    b = vz.MGenConstr(np.array(gs[2:], dtype=object))
    got = vz.concatenate((a, b))
    assert type(got) is vz.MGenConstr and got.shape == (3,)
    assert all(h is g for h, g in zip(got._constrarr, gs))
    with pytest.raises(ValueError, match="Invalid types"):
        vz.hstack((a, vz.MConstr(np.array([m.addLConstr(x, "<", 1.0)], dtype=object))))
