"""MQuadExpr.sum: axis forms against numpy's sum of the cell values, term
order and unmerged pairs, error texts, states, and quicksum."""
import numpy as np
import pytest
import vivazade as vz

from mlelib import mvar
from mqelib import evaluate, grid_pair, qterms, values_for

MQ = vz.MQuadExpr


@pytest.fixture
def grid(model):
    x, y, vals, xv, yv = grid_pair(model())
    e = 2 * (x * y) + 1.0   # cells 2 x y with constant 1
    e += x
    return e, x, y, vals, 2 * xv * yv + 1.0 + xv


@pytest.mark.parametrize("axis, shape", [
    (None, ()), (0, (3,)), (1, (2,)), (-1, (2,)), ((0, 1), ()), ((1, 1), (2,)),
    ((), (2, 3)), ((1, -2), ())])
def test_sum_axis_forms(grid, axis, shape):
    e, _, _, vals, ev = grid
    r = e.sum() if axis is None else e.sum(axis=axis)
    assert type(r) is MQ and r._is_compact is False and r.shape == shape
    unique = tuple(sorted({a % 2 for a in axis})) if isinstance(axis, tuple) else axis
    want = ev.sum(axis=unique) if axis != () else ev
    assert evaluate(r, vals) == pytest.approx(want)
    assert evaluate(e, vals) == pytest.approx(ev)
    for q in np.asarray(r._qearr, dtype=object).ravel():
        assert q.getLinExpr().size() == 0
    shared = {id(q) for q in e._qearr.ravel()}
    assert not shared & {id(q) for q in np.asarray(r._qearr, dtype=object).ravel()}


def test_sum_keeps_term_order_and_pairs(grid):
    e, x, y, _, _ = grid
    r = e.sum(axis=0)
    for j in range(3):
        assert qterms(r._qearr[j]) == [(2.0, x._vararr[0, j], y._vararr[0, j]),
                                       (2.0, x._vararr[1, j], y._vararr[1, j])]
    a, b = x._vararr[0, 0], y._vararr[0, 0]
    both = MQ(np.array([a * b, 2.0 * a * b], dtype=object), ndle=vz.MLinExpr.zeros(2))
    assert qterms(both.sum()._qearr.item()) == [(1.0, a, b), (2.0, a, b)]


@pytest.mark.parametrize("axis, text", [(2, "2"), (-3, "-3"), ((0, 5), "(0, 5)")])
def test_sum_invalid_axis_converts_first(model, axis, text):
    m = model()
    x, _ = mvar(m, (1, 1))
    e = x * x
    assert e._is_compact
    with pytest.raises(vz.VelrixError) as info:
        e.sum(axis)
    assert info.value.errno == -1 and str(info.value) == "Invalid axis specifications: " + text
    assert isinstance(info.value.__context__, IndexError)
    assert e._is_compact is False


@pytest.mark.parametrize("axis", [1.0, [0]])
def test_sum_non_integer_axis(grid, axis):
    with pytest.raises(TypeError):
        grid[0].sum(axis)


def test_sum_of_compact_zero_dimensional_and_empty(model):
    m = model()
    x, xs = mvar(m, ())
    vals, _ = values_for(xs)
    e = x * x + 3.0
    r = e.sum()
    assert r._is_compact is False and r.shape == ()
    assert evaluate(r, vals) == pytest.approx(vals[id(xs[0])] ** 2 + 3.0)
    with pytest.raises(vz.VelrixError):
        e.sum(0)
    z = MQ.zeros((0, 3))
    assert z.sum(0).shape == (3,) and z.sum(1).shape == (0,)
    assert all(q.size() == 0 for q in z.sum(0)._qearr)


def test_quicksum_of_an_mquadexpr(grid):
    e, _, _, vals, ev = grid
    r = vz.quicksum(e)
    assert r.shape == (3,)
    assert evaluate(r, vals) == pytest.approx(ev.sum(axis=0))


def test_sum_help_text():
    doc = MQ.sum.__doc__
    assert "Sum the elements of this matrix quadratic expression." in doc
    assert "          sum_all = expr.sum()  # Sum all elements; result is 0-D\n" in doc
