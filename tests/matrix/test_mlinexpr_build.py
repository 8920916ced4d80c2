"""MLinExpr built from matrix variables, single variables and expressions,
and from products of a constant matrix and a matrix variable (compact road
and the choice of road)."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mlelib import full_elements, mvar, terms, value

M = vz.MLinExpr


def identity_of(e, xv):
    """Element i is 1.0 times variable i, nothing else."""
    return value(e) == [(0.0, {id(v): 1.0}) for v in xv]


@pytest.mark.parametrize("shape", [(3,), (1, 4), (4, 1), (1, 1), ()])
def test_from_mvar_compact(model, shape):
    x, xv = mvar(model(), shape)
    e = M._from_mvar(x)
    assert e._is_compact and e.shape == shape and len(e._matmulparts) == 1
    A, y = e._matmulparts[0]
    assert isinstance(A, sp.csr_matrix) and A.dtype == np.float64
    assert np.array_equal(A.toarray(), np.eye(len(xv)))
    assert y is not x and y.shape == (len(xv),) and list(y._vararr) == xv
    assert identity_of(e, xv) and x.shape == shape
    assert [terms(le) for le in full_elements(e._to_full())] == [(0.0, [(1.0, v)]) for v in xv]


@pytest.mark.parametrize("shape, kw, keep", [
    ((2, 2), {}, 1), ((3,), {"force_full": True}, 1), ((3,), {}, 0), ((1, 1, 2), {}, 1),
    ((), {"force_full": 1}, 1),
])
def test_from_mvar_full(model, monkeypatch, shape, kw, keep):
    monkeypatch.setattr(M, "_keep_compact", keep)
    x, xv = mvar(model(), shape)
    e = M._from_mvar(x, **kw)
    assert not e._is_compact and e.shape == shape
    assert [terms(le) for le in full_elements(e)] == [(0.0, [(1.0, v)]) for v in xv]


def test_from_mvar_views_and_empty(model):
    x, xv = mvar(model(), (3, 2))
    t = x.T                       # strided view of the handles
    e = M._from_mvar(t)
    assert [terms(le)[1][0][1] for le in full_elements(e)] == [xv[0], xv[2], xv[4],
                                                                 xv[1], xv[3], xv[5]]
    for shape in [(0,), (0, 4)]:
        z, _ = mvar(model(), shape)
        e = M._from_mvar(z)
        assert e._is_compact and e.shape == shape and e._matmulparts == []


def test_from_mvar_compact_refuses_other_shapes(model):
    x, _ = mvar(model(), (2, 2))
    with pytest.raises(AssertionError):
        M._from_mvar_compact(x)


def test_from_var_and_linexpr(model):
    m = model()
    v = m.addVar()
    e = M._from_var(v)
    assert e.shape == () and terms(e.item()) == (0.0, [(1.0, v)])
    le = 2.0 * v + 3.0
    f = M._from_linexpr(le)
    le.addConstant(10.0)
    le.addTerms(5.0, v)
    assert f.shape == () and not f._is_compact and terms(f.item()) == (3.0, [(2.0, v)])
    for bad, fn in [(2.0, M._from_var), (v, M._from_linexpr), (le, M._from_var)]:
        with pytest.raises(Exception, match="^Wrong type$"):
            fn(bad)


def test_from_linexprs(model):
    m = model()
    v = m.addVar()
    size1 = M._from_var(v)
    e = M._from_linexprs([v, 2 * v + 1, 4.5, size1])
    assert e.shape == (4,) and not e._is_compact
    assert [terms(le) for le in full_elements(e)] == [
        (0.0, [(1.0, v)]), (1.0, [(2.0, v)]), (4.5, []), (0.0, [(1.0, v)])]
    assert full_elements(e)[3] is not size1._learr[()]
    assert M._from_linexprs([[v, 1.0], [2.0, v]]).shape == (2, 2)
    with pytest.raises(ValueError):
        M._from_linexprs([])
    with pytest.raises(ValueError):
        M._from_linexprs([M.zeros(2)])


def test_compact_affine_constant_only():
    e = M._from_compact_affine_expr()
    assert e._is_compact and e.shape == () and e._matmulparts == [] and e._const == 0.0
    assert M._from_compact_affine_expr(b=5)._const == 5.0
    b = np.arange(12.0).reshape(3, 4)
    f = M._from_compact_affine_expr(b=b)
    b[0, 0] = 99.0
    assert f.shape == (3, 4) and f._const[0, 0] == 0.0 and f._const.dtype == np.float64


@pytest.mark.parametrize("xshape, want", [((4,), (3,)), ((4, 1), (3, 1))])
def test_compact_affine_right(model, xshape, want):
    x, xv = mvar(model(), xshape)
    A = np.arange(12.0).reshape(3, 4)
    e = M._from_compact_affine_expr(A=A, x_right=x)
    assert e.shape == want and len(e._matmulparts) == 1
    P, y = e._matmulparts[0]
    assert isinstance(P, sp.csr_matrix) and np.array_equal(P.toarray(), A)
    assert list(y._vararr) == xv and e._const.shape == want and not e._const.any()
    A[0, 1] = 100.0        # the caller's matrix is not stored
    assert P.toarray()[0, 1] == 1.0


def test_compact_affine_left_sorted_transpose(model):
    x, xv = mvar(model(), (3,))
    A = sp.csc_matrix((np.array([1.0, 2.0]), np.array([2, 0]), np.array([0, 2, 2])), shape=(3, 2))
    e = M._from_compact_affine_expr(x_left=x, A=A)
    P, _ = e._matmulparts[0]
    assert e.shape == (2,) and P.has_sorted_indices
    assert np.array_equal(P.toarray(), A.T.toarray())
    assert terms(e.item() if e.size == 1 else full_elements(e._to_full())[0]) == (
        0.0, [(2.0, xv[0]), (1.0, xv[2])])


@pytest.mark.parametrize("kw, shape", [("x_right", (1, 5)), ("x_left", (5, 1))])
def test_compact_affine_scalar_times_row_or_column(model, kw, shape):
    x, xv = mvar(model(), shape)
    e = M._from_compact_affine_expr(A=np.array([[2.0]]), **{kw: x})
    assert e.shape == shape
    assert np.array_equal(e._matmulparts[0][0].toarray(), 2.0 * np.eye(5))
    assert value(e) == [(0.0, {id(v): 2.0}) for v in xv]


def test_compact_affine_refusals(model):
    m = model()
    x, _ = mvar(m, (3,))
    row, _ = mvar(m, (1, 5))
    sq, _ = mvar(m, (2, 2))
    z, _ = mvar(m, ())
    cases = [
        (dict(A=np.ones(3)), ValueError, "^Matmul expression has no variables$"),
        (dict(A=np.ones(3), x_left=x, x_right=x), ValueError,
         "^Matmul expression has too many variables$"),
        (dict(A=np.ones((2, 2)), x_right=sq), ValueError,
         r"^Right variable's shape \(2, 2\) is not compact$"),
        (dict(A=np.ones((2, 2)), x_left=sq), ValueError,
         r"^Left variable's shape \(2, 2\) is not compact$"),
        (dict(A=np.ones((3, 1)), x_right=row), AssertionError, None),
        (dict(A=np.ones((2, 3)), x_right=x, b=np.ones((2, 2))), ValueError,
         r"^Compact state cannot have shape \(2, 2\)$"),
        (dict(A=np.ones(3), x_right=x, b=np.ones(4)), ValueError,
         r"^Constant of shape \(4,\) does not fit the product shape \(\)$"),
        (dict(A=np.ones((1, 3)), x_right=x, b=np.ones(4)), ValueError,
         r"^Constant of shape \(4,\) does not fit the product shape \(1,\)$"),
        (dict(A=np.ones((2, 3)), x_right=x, b=np.ones(3)), ValueError, None),
        (dict(A=np.ones(1), x_right=z), ValueError,
         r"^Right operand has not enough dimensions \(0\)$"),
    ]
    for kw, err, text in cases:
        with pytest.raises(err, match=text):
            M._from_compact_affine_expr(**kw)


def test_compact_affine_with_b(model):
    x, xv = mvar(model(), (2,))
    e = M._from_compact_affine_expr(A=np.array([[1.0, 2.0], [3.0, 4.0]]), x_right=x, b=7)
    assert e._const.tolist() == [7.0, 7.0]
    assert value(e) == [(7.0, {id(xv[0]): 1.0, id(xv[1]): 2.0}),
                        (7.0, {id(xv[0]): 3.0, id(xv[1]): 4.0})]


def test_add_matmul_part(model):
    m = model()
    x, xv = mvar(m, (2,))
    e = M.zeros(2)
    A = sp.csr_matrix(np.array([[1.0, 0.0], [0.0, 5.0]]))
    e._add_matmul_part(A, x)
    P, y = e._matmulparts[0]
    assert y is x and all(np.shares_memory(getattr(P, k), getattr(A, k))
                          for k in ("data", "indices", "indptr"))
    e._add_matmul_part(np.array([[2.0, 0.0], [0.0, 0.0]]), x)
    assert isinstance(e._matmulparts[1][0], sp.csr_matrix)
    assert value(e) == [(0.0, {id(xv[0]): 3.0}), (0.0, {id(xv[1]): 5.0})]
    for bad in [np.ones((3, 2)), np.ones((2, 3)), np.ones(2)]:
        with pytest.raises(AssertionError):
            e._add_matmul_part(bad, x)
    with pytest.raises(AssertionError):
        M.zeros(0)._add_matmul_part(np.ones((0, 2)), x)
    assert len(e._matmulparts) == 2


@pytest.mark.parametrize("A, xshape, shape", [
    (np.arange(6.0).reshape(2, 3), (3,), (2,)),
    (sp.random(4, 3, density=0.5, format="coo", random_state=1), (3,), (4,)),
    (np.arange(3.0), (3,), ()),
    (np.arange(3.0).reshape(3, 1), (1, 1), (3, 1)),
])
def test_from_matmul_right_compact_value(model, A, xshape, shape):
    x, xv = mvar(model(), xshape)
    e = M._from_matmul_right(A, x)
    assert e._is_compact and e.shape == shape
    dense = A.toarray() if sp.issparse(A) else np.atleast_2d(A)
    want = [(0.0, {id(xv[j]): float(dense[i, j]) for j in range(len(xv)) if dense[i, j]})
            for i in range(dense.shape[0])]
    if A.ndim == 2 and xshape == (1, 1):
        want = [(0.0, {id(xv[0]): float(dense[i, 0])} if dense[i, 0] else {})
                for i in range(dense.shape[0])]
    assert value(e) == want


def test_from_matmul_left_compact_value(model):
    x, xv = mvar(model(), (3,))
    A = np.array([[1.0, 0.0], [0.0, 2.0], [3.0, 4.0]])
    e = M._from_matmul_left(x, A)
    assert e._is_compact and e.shape == (2,)
    assert value(e) == [(0.0, {id(xv[0]): 1.0, id(xv[2]): 3.0}),
                        (0.0, {id(xv[1]): 2.0, id(xv[2]): 4.0})]


def test_matmul_builders_empty_and_errors(model):
    m = model()
    x4, _ = mvar(m, (4,))
    x0, _ = mvar(m, (0,))
    z, _ = mvar(m, ())
    e = M._from_matmul_right(np.ones((0, 4)), x4)
    assert e.shape == (0,) and e._matmulparts == []
    inner = M._from_matmul_right(np.ones((3, 0)), x0)
    assert inner.shape == (3,) and len(inner._matmulparts) == 1 and value(inner) == [(0.0, {})] * 3
    left = M._from_matmul_left(x0, np.ones((0, 3)))
    assert left.shape == (3,) and left._matmulparts == []
    with pytest.raises(ValueError, match=r"^Right operand has not enough dimensions \(0\)$"):
        M._from_matmul_right(np.ones(1), z)
    with pytest.raises(ValueError, match=r"^Left operand has not enough dimensions \(0\)$"):
        M._from_matmul_left(z, np.ones(1))
    with pytest.raises(ValueError, match=r"^Cannot construct MLinExpr from \[1, 2, 3, 4\]$"):
        M._from_matmul_right([1, 2, 3, 4], x4)
    with pytest.raises(ValueError, match=r"^Cannot construct MLinExpr from \[1, 2, 3, 4\]$"):
        M._from_matmul_left(x4, [1, 2, 3, 4])
    with pytest.raises(ValueError, match=r"^Cannot construct MLinExpr from 5$"):
        M._from_matmul_right(np.ones(4), 5)
