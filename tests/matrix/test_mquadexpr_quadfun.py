"""MQuadExpr._from_quadfun (x Q y + c z + d) with its compact and full
builders, and _from_mlinexpr; values against numpy's x' Q y on the
variables' values."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mlelib import mvar
from mqelib import evaluate, values_for

MQ = vz.MQuadExpr
ML = vz.MLinExpr
Q3 = np.array([[1.0, 2.0, 0.0], [0.0, 0.0, 3.0], [-1.0, 0.0, 4.0]])


@pytest.fixture
def vars_(model):
    m = model()
    made, allv = {}, []
    for name, shape in (("x", (3,)), ("y", (3,)), ("row", (1, 3)), ("col", (3, 1)),
                        ("X", (2, 3)), ("z", (2,))):
        mv, vs = mvar(m, shape)
        made[name] = mv
        allv += vs
    vals, _ = values_for(allv)
    value = {k: np.array([vals[id(v)] for v in mv._vararr.ravel()]).reshape(mv.shape)
             for k, mv in made.items()}
    return made, value, vals


@pytest.mark.parametrize("xname, yname, d, shape, compact", [
    ("x", "y", None, (), True),
    ("x", "y", 2.5, (), True),
    ("x", "y", np.ones(2), (2,), False),
    ("row", "col", None, (1, 1), True),
    ("X", "y", None, (2,), False),
])
@pytest.mark.parametrize("Qkind", ["dense", "csr int"])
def test_from_quadfun_table(vars_, xname, yname, d, shape, compact, Qkind):
    made, value, vals = vars_
    Q = Q3 if Qkind == "dense" else sp.csr_matrix(Q3.astype(np.int64))
    Qsaved = Q.copy()
    e = MQ._from_quadfun(made[xname], Q, made[yname], d=d)
    assert type(e) is MQ and e.shape == shape and e._is_compact is compact
    want = value[xname] @ Q3 @ value[yname]
    want = np.broadcast_to(want + (0.0 if d is None else d), shape)
    assert evaluate(e, vals) == pytest.approx(want)
    if compact:
        (qx, qQ, qy), = e._quadparts
        assert isinstance(qQ, sp.coo_matrix) and qQ.data.dtype == np.float64 and qQ.nnz == 5
        assert qx.shape == (3,) and qy.shape == (3,)
        assert not np.shares_memory(qQ.data, getattr(Q, "data", Q))
    else:
        cells = list(e._qearr.ravel())
        assert len({id(c) for c in cells}) == len(cells)
    if sp.issparse(Q):
        assert (Q != Qsaved).nnz == 0
    else:
        assert np.array_equal(Q, Qsaved)


def test_from_quadfun_with_a_linear_part(vars_):
    made, value, vals = vars_
    c = np.array([[1.0, 0.0], [0.0, 2.0]])
    e = MQ._from_quadfun(made["x"], Q3, made["y"], c=c, z=made["z"], d=1.0)
    assert e.shape == (2,) and e._is_compact is False
    want = value["x"] @ Q3 @ value["y"] + c @ value["z"] + 1.0
    assert evaluate(e, vals) == pytest.approx(want)


def test_from_quadfun_keep_compact_by_truth(vars_, monkeypatch):
    made, value, vals = vars_
    monkeypatch.setattr(MQ, "_keep_compact", 0)
    e = MQ._from_quadfun(made["x"], Q3, made["y"])
    assert e._is_compact is False and e.shape == ()
    assert evaluate(e, vals) == pytest.approx(value["x"] @ Q3 @ value["y"])
    monkeypatch.setattr(MQ, "_keep_compact", "yes")
    assert MQ._from_quadfun(made["x"], Q3, made["y"])._is_compact is True


@pytest.mark.parametrize("xname, Q, yname, text", [
    ("x", np.ones((4, 4)), "y", "Mismatching inner dimensions 3 vs. 4"),
    ("x", np.ones(3), "y", "Left operand has not enough dimensions (0)"),
])
def test_from_quadfun_shape_texts(vars_, xname, Q, yname, text):
    made, _, _ = vars_
    with pytest.raises(ValueError) as info:
        MQ._from_quadfun(made[xname], Q, made[yname])
    assert str(info.value) == text


def test_compact_builder_checks_vectors(vars_):
    made, _, _ = vars_
    with pytest.raises(AssertionError):
        MQ._from_quadfun_compact(made["X"], np.ones((6, 3)), made["y"], ML.zeros(()))
    e = MQ._from_quadfun_compact(made["row"], Q3, made["col"], ML.zeros((1, 1)))
    assert e._quadparts[0][0].shape == (3,)


def test_from_mlinexpr(vars_):
    made, value, vals = vars_
    for le, compact in ((2 * made["x"][0] + 1.0, True), (2 * made["X"][0] + 1.0, False)):
        e = MQ._from_mlinexpr(le)
        assert e._is_compact is compact and e.shape == le.shape
        assert e._ndle is not le
        f = MQ._from_mlinexpr(le, force_full=True)
        assert f._is_compact is False
        for r in (e, f):
            want = 2 * (value["x"][0] if le.shape == () else value["X"][0]) + 1.0
            assert evaluate(r, vals) == pytest.approx(want)

    class Sub(MQ):
        pass
    assert type(Sub._from_mlinexpr(ML.zeros(()))) is Sub


def test_mlinexpr_plus_quadexpr_goes_through_from_mlinexpr(vars_):
    made, value, vals = vars_
    v, w = made["x"]._vararr[0], made["y"]._vararr[0]
    le = 2 * made["X"] + 1.0
    r = le + v * w
    assert type(r) is MQ and r.shape == (2, 3)
    want = 2 * value["X"] + 1.0 + value["x"][0] * value["y"][0]
    assert evaluate(r, vals) == pytest.approx(want)


def test_zero_size_linear_part_gives_no_quad_part(vars_):
    made, _, _ = vars_
    e = MQ._from_quadfun(made["x"], Q3, made["y"], d=np.zeros(0))
    assert e.shape == (0,) and e._is_compact is True and e._quadparts == []
