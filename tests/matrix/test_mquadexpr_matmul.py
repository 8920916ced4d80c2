"""MQuadExpr matrix products with constant matrices, E @ A and A @ E:
shapes and texts, states, values against numpy's product of the cell
values, zero-size shapes, zero columns, non-finite entries."""
import itertools

import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mlelib import mvar
from mqelib import evaluate, qterms, values_for

MQ = vz.MQuadExpr


@pytest.fixture(scope="module")
def pool():
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    made, allv = {}, []
    for shape in ((), (1,), (1, 1), (3,), (2, 3), (2,), (2, 0), (0,)):
        x, xs = mvar(m, shape)
        y, ys = mvar(m, shape)
        made[shape] = (x, y)
        allv += xs + ys
    vals, _ = values_for(allv)
    yield made, vals
    m.dispose()
    env.dispose()


def expr_of(pool, shape):
    """x * y + 2 x + 1 of the given shape, and its value."""
    made, vals = pool
    x, y = made[shape]
    e = x * y + 2 * x + 1.0
    xv = np.array([vals[id(v)] for v in x._vararr.ravel()]).reshape(shape)
    yv = np.array([vals[id(v)] for v in y._vararr.ravel()]).reshape(shape)
    return e, xv * yv + 2 * xv + 1.0


E_SHAPES = [(), (1,), (1, 1), (3,), (2, 3), (2,)]
A_SHAPES = [(), (1,), (3,), (1, 1), (1, 3), (3, 2), (2, 3), (3, 0), (2, 2, 2)]


def numpy_matmul(a, b):
    try:
        return np.matmul(a, b), None
    except ValueError as err:
        return None, err


@pytest.mark.parametrize("kind", ["ndarray", "sparse"])
@pytest.mark.parametrize("reflected", [False, True])
@pytest.mark.parametrize("es, As", list(itertools.product(E_SHAPES, A_SHAPES)))
def test_matmul_table(pool, es, As, reflected, kind):
    if kind == "sparse" and len(As) != 2:
        return
    e, ev = expr_of(pool, es)
    A = np.asarray(np.arange(1.0, 1.0 + int(np.prod(As))).reshape(As) * 0.5)
    other = sp.csr_matrix(A) if kind == "sparse" else A
    compact = e._is_compact
    run = (lambda: other @ e) if reflected else (lambda: e @ other)
    if np.ndim(ev) == 0 or A.ndim == 0 or A.ndim > 2:
        with pytest.raises(ValueError, match="dimensions"):
            run()
        return
    want, err = numpy_matmul(A, ev) if reflected else numpy_matmul(ev, A)
    if want is None:
        with pytest.raises(ValueError, match="Mismatching inner dimensions"):
            run()
        return
    r = run()
    assert type(r) is MQ and r.shape == np.shape(want)
    small = len(r.shape) < 3 and all(d <= 1 for d in r.shape)
    if compact and small:
        assert r._is_compact is True
    elif r.size:
        assert r._is_compact is False
    made, vals = pool
    assert evaluate(r, vals) == pytest.approx(want)
    assert evaluate(e, vals) == pytest.approx(ev)


@pytest.mark.parametrize("run, text", [
    (lambda e: e @ np.ones((2, 2, 2)), "Right operand has too many dimensions (3)"),
    (lambda e: np.ones((2, 2, 3)) @ e, "Left operand has too many dimensions (3)"),
    (lambda e: e @ np.ones(4), "Mismatching inner dimensions 3 vs. 4"),
    (lambda e: np.ones((2, 4)) @ e, "Mismatching inner dimensions 4 vs. 2"),
])
def test_matmul_texts(pool, run, text):
    e, _ = expr_of(pool, (2, 3))
    with pytest.raises(ValueError) as info:
        run(e)
    assert str(info.value) == text


def test_zero_dimensional_compact_texts(pool):
    e, _ = expr_of(pool, ())
    with pytest.raises(ValueError, match=r"^Left operand has not enough dimensions \(0\)$"):
        e @ np.ones(2)
    with pytest.raises(ValueError, match=r"^Right operand has not enough dimensions \(0\)$"):
        np.ones(2) @ e


def test_zero_sizes_give_zeros(pool):
    e, _ = expr_of(pool, (2, 3))
    r = e @ np.ones((3, 0))
    assert r.shape == (2, 0)
    made, _ = pool
    x, y = made[(2, 0)]
    f = x * y + 5.0
    z = f @ np.ones((0, 4))
    assert z.shape == (2, 4) and np.array_equal(z._ndle.getConstant(), np.zeros((2, 4)))
    c, _ = expr_of(pool, (1, 1))
    assert (c @ np.ones((1, 0))).shape == (1, 0)


def test_compact_scaling_and_zero_columns(pool):
    c, cv = expr_of(pool, (1, 1))
    r = c @ np.array([[3.0]])
    assert r._is_compact and c._is_compact
    assert r._quadparts[0][1].data.tolist() == [3.0]
    assert r._ndle.getConstant().tolist() == [[3.0]]
    z = c @ np.array([[0.0]])
    assert z._quadparts[0][1].data.tolist() == [0.0]
    wide = c @ np.array([[1.0, 0.0, 2.0]])
    assert wide._is_compact is False and c._is_compact is False
    assert wide._qearr[0, 1].size() == 0 and wide._qearr[0, 0].size() == 1
    assert qterms(wide._qearr[0, 2])[0][0] == 2.0


def test_non_finite_entries_are_refused(pool):
    c, cv = expr_of(pool, (1,))
    f, fv = expr_of(pool, (2, 3))
    made, vals = pool
    for e, A, val in ((c, np.array([np.nan]), cv), (f, np.array([1.0, np.inf, 1.0]), fv)):
        with pytest.raises(vz.VelrixError) as info:
            e @ A
        assert info.value.errno == vz.VRX.ERROR_INVALID_ARGUMENT
        assert evaluate(e, vals) == pytest.approx(val)


@pytest.mark.parametrize("other", [2.0, [1.0, 2.0, 3.0], None])
def test_other_operands_are_refused(pool, other, monkeypatch):
    e, _ = expr_of(pool, (3,))
    assert e.__matmul__(other) is NotImplemented and e.__rmatmul__(other) is NotImplemented
    with pytest.raises(TypeError):
        e @ other
    c, _ = expr_of(pool, (1,))
    assert c.__matmul__(other) is NotImplemented and c._is_compact
    monkeypatch.setattr(MQ, "_keep_compact", 0)
    assert c.__matmul__(other) is NotImplemented and c._is_compact is False


def test_left_product_cell_order(pool):
    made, vals = pool
    x, y = made[(2,)]
    e = x * y
    r = np.array([[2.0, 3.0]]) @ e
    assert r.shape == (1,)
    assert qterms(r._qearr[0]) == [(2.0, x._vararr[0], y._vararr[0]),
                                   (3.0, x._vararr[1], y._vararr[1])]
