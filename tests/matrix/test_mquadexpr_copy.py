"""MQuadExpr copies in both states and the element passes _normalize and
_flatten."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mlelib import mvar
from mqelib import evaluate, qterms, values_for

MQ = vz.MQuadExpr
ML = vz.MLinExpr


@pytest.fixture
def six(model):
    m = model()
    x, vs = mvar(m, (6,))
    vals, _ = values_for(vs)
    return x, vs, vals


def square(x, dense):
    return (x, sp.coo_matrix(np.asarray(dense, dtype=float)), x)


def linear(vs, const):
    le = vz.LinExpr([1.0], [vs[5]])
    le.addConstant(const)
    return le


def full_expr(vs):
    cells = np.array([vs[0] * vs[1], 2 * vs[2] * vs[3]], dtype=object)
    return MQ(cells, ndle=ML(np.array([linear(vs, 1.0), linear(vs, 2.0)], dtype=object)))


def compact_expr(x, vs, nparts):
    parts = [square(x[i:i + 2], [[1.0 + i, 2.0], [0.0, 3.0]]) for i in range(nparts)]
    return MQ(quadparts=parts, ndle=ML(np.array([linear(vs, 4.0)], dtype=object)))


def test_copy_of_compact_merges_and_owns_its_part(six):
    x, vs, vals = six
    e = compact_expr(x, vs, 3)
    before = evaluate(e, vals)
    c = e.copy()
    assert type(c) is MQ and c._is_compact is True and len(c._quadparts) == 1
    assert len(e._quadparts) == 1  # the source merged in place
    assert evaluate(c, vals) == pytest.approx(before)
    assert evaluate(e, vals) == pytest.approx(before)
    (cx, cQ, cy), (ex, eQ, ey) = c._quadparts[0], e._quadparts[0]
    assert cx is not ex and cy is not ey and cQ is not eQ
    assert not np.shares_memory(cQ.data, eQ.data) and not np.shares_memory(cQ.row, eQ.row)
    assert list(cx._vararr) == list(ex._vararr) and cx._vararr is not ex._vararr
    assert c._ndle is not e._ndle


def test_copy_of_compact_without_parts():
    c = MQ.zeros(1).copy()
    assert c._is_compact is True and c._quadparts == [] and c.shape == (1,)


@pytest.mark.parametrize("state", ["compact", "full"])
def test_changing_a_copy_leaves_the_source(six, state):
    x, vs, vals = six
    e = compact_expr(x, vs, 2) if state == "compact" else full_expr(vs)
    before = evaluate(e, vals)
    c = e.copy()
    assert c._is_compact is (state == "compact")
    if state == "compact":
        c._quadparts[0][1].data *= 3.0
        c._quadparts[0][0]._vararr[0] = vs[5]
    else:
        for q in c._qearr:
            q.addTerms(2.0, vs[4], vs[4])
            q._mul(3.0)
    for le in c._ndle._learr.ravel() if not c._ndle._is_compact else []:
        le.addConstant(2.0)
    assert evaluate(e, vals) == pytest.approx(before)
    assert not np.allclose(evaluate(c, vals), before)


def test_full_copy_shares_only_variables(six):
    _, vs, vals = six
    e = full_expr(vs)
    c = e.copy()
    for a, b in zip(c._qearr, e._qearr):
        assert a is not b and qterms(a) == qterms(b)
    assert c._qearr is not e._qearr and c._ndle._learr[0] is not e._ndle._learr[0]
    assert evaluate(c, vals) == pytest.approx(evaluate(e, vals))


def test_copy_of_empty_full_expression():
    e = MQ.zeros((2, 0))
    for c in (e.copy(), e._copy_full()):
        assert c._is_compact is False and c.shape == (2, 0)
    assert e._flatten() is None and e._normalize() is None


def test_copy_ignores_keep_compact_but_follows_mlinexpr(six, monkeypatch):
    x, vs, _ = six
    e = MQ(quadparts=[square(x[:2], np.eye(2))], ndle=ML.zeros(1))
    monkeypatch.setattr(MQ, "_keep_compact", 0)
    assert e.copy()._is_compact is True
    monkeypatch.setattr(ML, "_keep_compact", 0)
    c = e.copy()
    assert c._is_compact is True and c._ndle._is_compact is False
    assert e._ndle._is_compact is False


def test_copy_type_checks_cells():
    e = MQ(np.array([object()], dtype=object), ndle=ML.zeros(1))
    with pytest.raises(TypeError):
        e.copy()
    with pytest.raises(TypeError):
        e._normalize()


def test_normalize_full_cells(six):
    _, vs, _ = six
    x, y = vs[0], vs[1]
    q = vz.QuadExpr()
    q.addTerms([1.0, 2.0, 0.0], [x, y, x], [y, x, x])
    e = MQ(np.array([q], dtype=object), ndle=ML(np.array([vz.LinExpr([1.0, -1.0], [x, x])],
                                                         dtype=object)))
    assert e._normalize() is None
    assert qterms(e._qearr[0]) == [(3.0, x, y)]
    assert e._ndle._learr[0].size() == 0


def test_normalize_compact_leaves_parts(six):
    x, vs, vals = six
    Q = sp.coo_matrix(([1.0, 2.0], ([0, 0], [1, 1])), shape=(2, 2))
    e = MQ(quadparts=[(x[:2], Q, x[:2])], ndle=ML(np.array([vz.LinExpr([1.0, 1.0],
                                                                       [vs[2], vs[2]])],
                                                          dtype=object)))
    e._normalize()
    assert e._quadparts[0][1] is Q and Q.nnz == 2
    le = e._ndle._learr[0]
    assert [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())] == [(2.0, vs[2])]


def test_flatten_merges_cell_chains(six):
    _, vs, vals = six
    q = vz.QuadExpr()
    for _ in range(300):
        q = q + vs[0] * vs[1]
    e = MQ(np.array([q], dtype=object), ndle=ML.zeros(1))
    assert e._flatten() is None
    assert e._qearr[0] is q and q.size() == 300
    assert evaluate(e, vals) == pytest.approx([300 * vals[id(vs[0])] * vals[id(vs[1])]])
    c = MQ.zeros(1)
    assert c._flatten() is None and c._quadparts == []
