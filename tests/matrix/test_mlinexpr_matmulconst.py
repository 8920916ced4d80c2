"""Matrix products of MLinExpr with ndarrays and sparse matrices on either
side: the shape rule and its messages, compact results as one sparse product
with the merged part, full results normalised, the chained-product warning
at its place and threshold; values checked against dense algebra."""
import warnings

import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mleconst import dense, full_of, two_part
from mlelib import full_elements

M = vz.MLinExpr
CHAINED = "Chained matrix multiplications of MVars is inefficient"


def dense_matmul(D, c, self_shape, Mx, reflected):
    """The dense form of self @ M (or M @ self): numpy's own product applied
    to the coefficients of each variable and to the constants."""
    Mx = np.asarray(Mx.toarray() if sp.issparse(Mx) else Mx, dtype=float)
    T = D.reshape(self_shape + (D.shape[1],))

    def prod(a):
        return np.asarray(Mx @ a if reflected else a @ Mx, dtype=float).ravel()
    cols = [prod(T[..., v]) for v in range(D.shape[1])]
    return np.stack(cols, axis=1), prod(c.reshape(self_shape))


# (self shape, operand shape, result shape, compact result from compact self)
RIGHT = [((3,), (3, 2), (2,), True), ((3,), (3,), (), True), ((1, 3), (3, 4), (1, 4), True),
         ((1, 3), (3,), (1,), True), ((3, 1), (1, 1), (3, 1), True),
         ((3, 1), (1,), (3,), True), ((3, 1), (1, 4), (3, 4), False),
         ((1, 1), (1, 4), (1, 4), True), ((3,), (3, 0), (0,), True)]
LEFT = [((3,), (2, 3), (2,), True), ((3,), (3,), (), True), ((3, 1), (2, 3), (2, 1), True),
        ((1, 1), (4, 1), (4, 1), True), ((1, 3), (1, 1), (1, 3), True),
        ((1, 3), (4, 1), (4, 3), False), ((3,), (0, 3), (0,), True)]


def operands(shape):
    n = int(np.prod(shape, dtype=int))
    Mx = ((np.arange(n) % 4) - 1.0).reshape(shape)
    out = [Mx]
    if len(shape) == 2:
        out.append(sp.csr_matrix(Mx))
    return out


@pytest.mark.parametrize("reflected,case", [(False, c) for c in RIGHT] + [(True, c) for c in LEFT])
@pytest.mark.parametrize("state", ["compact", "full"])
def test_product_values_and_states(model, reflected, case, state):
    self_shape, op_shape, shape, compact = case
    for Mx in operands(op_shape):
        e, vs, D, c = two_part(model(), self_shape)
        if state == "full":
            e._convert_to_full()
        r = Mx @ e if reflected else e @ Mx
        assert r.shape == shape
        assert r._is_compact == (compact and (state == "compact" or r.size == 0))
        if state == "compact" and r.size:
            assert e._is_compact and len(e._matmulparts) == 1
            if r._is_compact:
                assert len(r._matmulparts) == (1 if r.size else 0)
        D2, c2 = dense(r, vs)
        De, ce = dense_matmul(D, c, self_shape, Mx, reflected)
        np.testing.assert_allclose(D2, De, atol=0)
        np.testing.assert_allclose(c2, ce, atol=0)
        if not r._is_compact:
            for le in full_elements(r):
                ids = [id(le.getVar(i)) for i in range(le.size())]
                assert len(ids) == len(set(ids))
                assert all(le.getCoeff(i) != 0.0 for i in range(le.size()))


def test_constants_only_self_gives_no_part():
    e = M(matmulparts=[], b=np.array([1.0, 2.0, 3.0]))
    r = e @ np.ones((3, 2))
    assert r._is_compact and r._matmulparts == [] and r._const.tolist() == [6.0, 6.0]


SHAPE_ERRORS = [
    ((), np.ones(3), False, "Left operand has not enough dimensions (0)"),
    ((3,), np.ones((3, 3, 3)), False, "Right operand has too many dimensions (3)"),
    ((3,), np.ones((4, 2)), False, "Mismatching inner dimensions 3 vs. 4"),
    ((3,), np.ones((2, 4)), True, "Mismatching inner dimensions 4 vs. 3"),
    ((), np.ones(3), True, "Right operand has not enough dimensions (0)"),
    ((3,), np.array(2.0), True, "Left operand has not enough dimensions (0)"),
]


@pytest.mark.parametrize("self_shape,Mx,reflected,text", SHAPE_ERRORS)
@pytest.mark.parametrize("state", ["compact", "full"])
def test_shape_rule_messages(model, self_shape, Mx, reflected, text, state):
    e, vs, D, c = two_part(model(), self_shape)
    if state == "full":
        e._convert_to_full()
    with pytest.raises(ValueError) as ei:
        if reflected:
            e.__rmatmul__(Mx)
        else:
            e @ Mx
    assert str(ei.value) == text


def chained(fn):
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        try:
            fn()
        except ValueError:
            pass
    return [x for x in w if issubclass(x.category, RuntimeWarning) and CHAINED in str(x.message)]


def full_zero(shape):
    return M._zeros_full(shape)


WARN = [
    (lambda: full_zero((30, 2)) @ np.ones((2, 2)), True),
    (lambda: full_zero((25, 2)) @ np.ones((2, 2)), False),
    (lambda: full_zero((30, 0)) @ np.ones((0, 3)), True),
    (lambda: full_zero((2, 30)) @ np.ones((31, 2)), True),
    (lambda: np.ones((30, 2)) @ full_zero((2, 2)), True),
    (lambda: np.ones((25, 2)) @ full_zero((2, 2)), False),
    (lambda: np.ones((2, 0)) @ full_zero((0, 30)), False),
    (lambda: np.ones((2, 31)) @ full_zero((30, 2)), False),
    (lambda: M.zeros(30) @ np.ones((30, 2)), False),
]


@pytest.mark.parametrize("fn,warns", WARN)
def test_chained_product_warning(fn, warns):
    assert len(chained(fn)) == (1 if warns else 0)


def test_empty_products_are_zero_expressions():
    with pytest.warns(RuntimeWarning, match=CHAINED):
        r = full_zero((30, 0)) @ np.ones((0, 3))
    assert r.shape == (30, 3) and all(le.size() == 0 and le.getConstant() == 0.0
                                      for le in full_elements(full_of(r)))
    r = np.ones((2, 0)) @ full_zero((0, 30))
    assert r.shape == (2, 30)


@pytest.mark.parametrize("bad", [2.0, "x", [1.0, 2.0, 3.0]])
def test_other_operands_are_declined(model, bad):
    e, vs, D, c = two_part(model(), (3,))
    assert e.__matmul__(bad) is NotImplemented and e.__rmatmul__(bad) is NotImplemented
    with pytest.raises(TypeError):
        e @ bad


def test_keep_compact_off_converts_before_declining(model, monkeypatch):
    e, vs, D, c = two_part(model(), (3,))
    monkeypatch.setattr(M, "_keep_compact", 0)
    assert e.__matmul__(2.0) is NotImplemented and not e._is_compact
