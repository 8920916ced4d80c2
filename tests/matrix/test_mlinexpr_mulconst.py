"""Element-wise products of MLinExpr with scalars, arrays and sparse
matrices on either side: compact results with one merged, row-scaled or
replicated part where the broadcast shape allows, full results otherwise;
values checked against the dense product."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mleconst import dense, full_of, two_part
from mlelib import full_elements, mvar, value

M = vz.MLinExpr

# (self shape, operand shape, result shape, result compact when self is)
CASES = [
    ((3,), (3,), (3,), True),
    ((3,), (), (3,), True),
    ((3,), (1,), (3,), True),
    ((), (4,), (4,), True),
    ((), (1,), (1,), True),
    ((1, 3), (3,), (1, 3), True),
    ((1, 3), (1, 1), (1, 3), True),
    ((1, 1), (4, 1), (4, 1), True),
    ((3, 1), (3,), (3, 3), False),
    ((3,), (2, 3), (2, 3), False),
    ((1,), (0,), (0,), True),
]


def expected(D, c, self_shape, d, shape):
    """Dense form of the broadcast product, by explicit index arithmetic."""
    idx = np.broadcast_to(np.arange(D.shape[0]).reshape(self_shape), shape).ravel()
    f = np.broadcast_to(d, shape).ravel()
    return D[idx] * f[:, None], c[idx] * f


@pytest.mark.parametrize("self_shape,op_shape,shape,stays", CASES)
@pytest.mark.parametrize("state", ["compact", "full"])
def test_array_product(model, self_shape, op_shape, shape, stays, state):
    e, vs, D, c = two_part(model(), self_shape)
    n = int(np.prod(op_shape, dtype=int))
    d = (np.arange(n, dtype=float) - 1.5).reshape(op_shape)
    if state == "full":
        e._convert_to_full()
    before = value(e)
    for r in (e * d, d * e, e.__rmul__(d)):
        assert r.shape == shape and r is not e
        assert r._is_compact == (stays and state == "compact")
        if r._is_compact:
            assert len(r._matmulparts) == (1 if r.size else 0)
        D2, c2 = dense(r, vs)
        De, ce = expected(D, c, self_shape, d, shape)
        np.testing.assert_array_equal(D2, De)
        np.testing.assert_array_equal(c2, ce)
    assert value(e) == before and e._is_compact == (state == "compact")


def test_sparse_operand_equals_its_dense_form(model):
    e, vs, D, c = two_part(model(), (1, 3))
    S = sp.csr_matrix(np.array([[0.0, 2.0, -1.0]]))
    for r in (e * S, full_of(e) * S):
        np.testing.assert_array_equal(dense(r, vs)[0], D * np.array([0.0, 2.0, -1.0])[:, None])


def test_compact_result_owns_its_matrix_and_vector(model):
    e, vs, D, c = two_part(model(), (3,))
    r = e * np.array([1.0, 2.0, 3.0])
    (A, x), = r._matmulparts
    (A0, x0), = e._matmulparts
    assert not np.shares_memory(A.data, A0.data) and x is not x0
    assert x._vararr is not x0._vararr
    assert all(a is b for a, b in zip(x._vararr, x0._vararr))


@pytest.mark.parametrize("k", [2, 2.0, np.float64(2), "2", True])
@pytest.mark.parametrize("state", ["compact", "full"])
def test_scalar_product_scales_a_copy(model, k, state):
    e, vs, D, c = two_part(model(), (3,))
    if state == "full":
        e._convert_to_full()
    for r in (e * k, k * e):
        assert r is not e
        np.testing.assert_array_equal(dense(r, vs)[0], float(k) * D)
        np.testing.assert_array_equal(dense(r, vs)[1], float(k) * c)
    np.testing.assert_array_equal(dense(e, vs)[0], D)
    if state == "full":
        r = e * 1.0
        assert all(a is not b for a, b in zip(full_elements(r), full_elements(e)))


def test_full_product_gives_every_broadcast_cell_its_own_expression(model):
    e, vs, D, c = two_part(model(), (1, 3))
    e._convert_to_full()
    r = e * np.ones((2, 1))
    cells = full_elements(r)
    assert len({id(a) for a in cells}) == 6
    cells[0].addConstant(100.0)
    assert value(r)[3] == value(e)[0]


@pytest.mark.parametrize("bad", ["abc", [1.0, 2.0, 3.0], None])
def test_unsupported_operands_raise_type_error(model, bad):
    e, vs, D, c = two_part(model(), (3,))
    with pytest.raises(TypeError):
        e * bad
    with pytest.raises(TypeError):
        bad * e


@pytest.mark.parametrize("state,text", [("compact", "Multiplier is infinite or NaN"),
                                        ("full", "Multiplier is Nan or Inf")])
def test_non_finite_array_entry(model, state, text):
    e, vs, D, c = two_part(model(), (3,))
    if state == "full":
        e._convert_to_full()
    before = value(e)
    with pytest.raises(vz.VelrixError, match=text):
        e * np.array([1.0, np.nan, 2.0])
    assert value(e) == before


def test_keep_compact_off_converts_self(model, monkeypatch):
    e, vs, D, c = two_part(model(), (3,))
    monkeypatch.setattr(M, "_keep_compact", 0)
    r = e * np.array([1.0, 2.0, 3.0])
    assert not e._is_compact and not r._is_compact
    np.testing.assert_array_equal(dense(r, vs)[0], D * np.array([1.0, 2.0, 3.0])[:, None])


@pytest.mark.parametrize("factor", [3.0, np.array([3.0, -1.0])])
def test_full_product_of_elements_with_earlier_blocks(model, factor):
    m = model()
    x, xv = mvar(m, (3,))
    cells = np.empty(2, dtype=object)
    cells[0] = vz.LinExpr([1.0], [xv[0]]) + vz.LinExpr([2.0], [xv[1]]) + 1.0
    cells[1] = vz.LinExpr([4.0], [xv[2]]) - vz.LinExpr([1.0], [xv[0]])
    e = M(cells)
    D, c = dense(e, xv)
    r = e * factor
    f = np.broadcast_to(factor, (2,))
    np.testing.assert_array_equal(dense(r, xv)[0], D * f[:, None])
    np.testing.assert_array_equal(dense(r, xv)[1], c * f)
    np.testing.assert_array_equal(dense(e, xv)[0], D)
