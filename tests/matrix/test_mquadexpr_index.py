"""MQuadExpr indexing (views share element objects, advanced indexes copy)
and item assignment (element objects rewritten in place, refusals leave the
value unchanged), the write-back of e[i] += v."""
import numpy as np
import pytest
import vivazade as vz

from mqelib import evaluate, grid_pair, qterms

MQ = vz.MQuadExpr


@pytest.fixture
def setup(model):
    return grid_pair(model())


def expr_of(setup, shape):
    """x * y + x + 1 reshaped to `shape`, and its value."""
    x, y, vals, xv, yv = setup
    n = int(np.prod(shape))
    xs, ys = x.reshape(6)[:n].reshape(shape), y.reshape(6)[:n].reshape(shape)
    e = xs * ys + xs + 1.0
    v = (xv.ravel()[:n] * yv.ravel()[:n] + xv.ravel()[:n] + 1.0).reshape(shape)
    return e, v


INDEXES = [
    ((3,), 1, False), ((3,), -1, False), ((3,), slice(0, 3, 2), False),
    ((3,), Ellipsis, False), ((3,), None, False), ((3,), [0, 2], True),
    ((3,), np.array([True, False, True]), True),
    ((2, 3), (1, 2), False), ((2, 3), (slice(None), 1), False), ((2, 3), 0, False),
    ((2, 3), (slice(None), [0, 1]), True), ((2, 3), ([0, 1], slice(None)), True),
    ((2, 3), ([0, 1], [2, 0]), True), ((2, 3), (None, Ellipsis, 1), False),
    ((2, 1, 3), (0, 0), False), ((2, 1, 3), (slice(None), 0, [1, 2]), True),
    ((), (), False), ((), Ellipsis, False),
]


@pytest.mark.parametrize("shape, idx, advanced", INDEXES)
def test_index_table(setup, shape, idx, advanced):
    e, v = expr_of(setup, shape)
    vals = setup[2]
    r = e[idx]
    want = np.asarray(v)[idx]
    assert type(r) is MQ and r._is_compact is False and r.shape == np.shape(want)
    assert evaluate(r, vals) == pytest.approx(want)
    cells = {id(q) for q in e._qearr.ravel()}
    mine = {id(q) for q in np.asarray(r._qearr, dtype=object).ravel()}
    assert (not (cells & mine)) if advanced else mine <= cells
    r += 1.0
    changed = np.array(v, dtype=float)
    if not advanced:
        changed[idx] = changed[idx] + 1.0
    assert evaluate(e, vals) == pytest.approx(changed)


def test_indexing_converts_compact(setup):
    x, y, vals, xv, yv = setup
    e = x[0, 0] * y[0, 0]
    assert e._is_compact
    r = e[()]
    assert e._is_compact is False and r._qearr.item() is e._qearr.item()


def test_in_place_on_an_element_writes_through(setup):
    e, v = expr_of(setup, (3,))
    vals = setup[2]
    objs = list(e._qearr)
    e[1] += 2.0
    assert list(e._qearr) == objs and all(a is b for a, b in zip(e._qearr, objs))
    assert evaluate(e, vals) == pytest.approx(v + np.array([0.0, 2.0, 0.0]))
    q = setup[0]._vararr[0, 0] * setup[1]._vararr[0, 0]
    e[1] += q
    assert e._qearr[1] is objs[1] and qterms(e._qearr[1])[-1][0] == 1.0
    e[[0, 2]] += 1.0
    assert all(a is b for a, b in zip(e._qearr, objs))
    want = v + np.array([1.0, 2.0 + vals[id(setup[0]._vararr[0, 0])]
                         * vals[id(setup[1]._vararr[0, 0])], 1.0])
    assert evaluate(e, vals) == pytest.approx(want)


def test_mixed_index_result_is_independent(setup):
    e, v = expr_of(setup, (2, 3))
    vals = setup[2]
    r = e[:, [0, 1]]
    r += 1.0
    assert evaluate(e, vals) == pytest.approx(v)
    e[:, [0, 1]] += 1.0
    want = v.copy()
    want[:, [0, 1]] += 1.0
    assert evaluate(e, vals) == pytest.approx(want)


@pytest.mark.parametrize("value_of, expect", [
    (lambda s: 3, lambda v, s: 3.0),
    (lambda s: [1.0, 2.0, 3.0], lambda v, s: np.array([1.0, 2.0, 3.0])),
    (lambda s: np.array([4.0]), lambda v, s: 4.0),
    (lambda s: s[0][0, 0], lambda v, s: s[3][0, 0]),
    (lambda s: 2 * s[0][0, 0] + 1, lambda v, s: 2 * s[3][0, 0] + 1),
    (lambda s: s[0][0], lambda v, s: s[3][0]),
    (lambda s: s[0][0] * s[1][0], lambda v, s: s[3][0] * s[4][0]),
    (lambda s: s[0][0, 0] * s[1][0, 0] + 2.0, lambda v, s: s[3][0, 0] * s[4][0, 0] + 2.0),
])
def test_assignment_table(setup, value_of, expect):
    x, y, vals, xv, yv = setup
    e, v = expr_of(setup, (3,))
    objs = list(e._qearr)
    value = value_of((x, y, None, xv, yv))
    e[:] = value
    assert all(a is b for a, b in zip(e._qearr, objs))
    want = np.broadcast_to(expect(v, (x, y, None, xv, yv)), (3,))
    assert evaluate(e, vals) == pytest.approx(want)
    sizes = [q.size() for q in e._qearr]
    e._qearr[0].addTerms(1.0, x._vararr[0, 0], x._vararr[0, 0])
    assert [q.size() for q in e._qearr][1:] == sizes[1:]


def test_assignment_copies_and_overlaps(setup):
    e, v = expr_of(setup, (3,))
    vals = setup[2]
    e[1] = e[0]
    e[0] += 5.0
    assert evaluate(e, vals) == pytest.approx([v[0] + 5.0, v[0], v[2]])
    f, fv = expr_of(setup, (3,))
    f[1:] = f[:-1]
    assert evaluate(f, vals) == pytest.approx([fv[0], fv[0], fv[1]])
    g, gv = expr_of(setup, (3,))
    objs = list(g._qearr)
    g[...] = g
    assert evaluate(g, vals) == pytest.approx(gv) and all(a is b for a, b in zip(g._qearr, objs))


def test_assign_compact_value_keeps_it(setup):
    x, y, vals, xv, yv = setup
    e, v = expr_of(setup, (3,))
    p = x[0, 0] * y[0, 0] + 1.0
    assert p._is_compact
    e[0] = p
    assert p._is_compact
    assert evaluate(e, vals)[0] == pytest.approx(xv[0, 0] * yv[0, 0] + 1.0)


def test_assign_quadexpr_broadcasts_with_own_lists(setup):
    x, y, vals, xv, yv = setup
    e, _ = expr_of(setup, (3,))
    q = x._vararr[0, 0] * y._vararr[0, 0] + 3.0
    e[:] = q
    assert evaluate(e, vals) == pytest.approx(np.full(3, xv[0, 0] * yv[0, 0] + 3.0))
    e._qearr[0].addTerms(1.0, x._vararr[0, 0], x._vararr[0, 0])
    assert e._qearr[1].size() == 1 and q.size() == 1


def test_assignment_drops_a_stale_chain(setup):
    x, y, vals, xv, yv = setup
    e, _ = expr_of(setup, (3,))
    long = e._qearr[0]
    for _ in range(250):
        long = long + x._vararr[0, 0] * y._vararr[0, 0]
    e._qearr[0] = long
    q = x._vararr[0, 1] * y._vararr[0, 1]
    e[0] = q
    assert qterms(e._qearr[0]) == [(1.0, x._vararr[0, 1], y._vararr[0, 1])]


@pytest.mark.parametrize("value", [np.ones(2), np.ones((2, 3))])
def test_refused_shapes_change_nothing(setup, value):
    e, v = expr_of(setup, (3,))
    vals = setup[2]
    with pytest.raises(ValueError):
        e[:] = value
    assert evaluate(e, vals) == pytest.approx(v)
    with pytest.raises(ValueError):
        e[:] = MQ.zeros(2) + 1.0
    assert evaluate(e, vals) == pytest.approx(v)


def test_refused_values(setup):
    e, v = expr_of(setup, (3,))
    vals = setup[2]
    c = setup[0][0, :1] * setup[1][0, :1]
    with pytest.raises(ValueError) as info:
        c[0] = "abc"
    assert str(info.value) == "Cannot assign <class 'str'> to MQuadExpr"
    assert info.value.__context__ is not None and c._is_compact is False
    with pytest.raises(ValueError):
        e[0:0] = MQ.zeros(0)
    with pytest.raises(IndexError):
        e[5]
    assert evaluate(e, vals) == pytest.approx(v)
