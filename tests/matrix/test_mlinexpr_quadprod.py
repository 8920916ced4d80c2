"""Products of MLinExpr with variables and expressions giving MQuadExpr:
element-wise `*` with MVar, Var, LinExpr and MLinExpr, `@` with MVar and
MLinExpr on either side; compact results (one quad part) where the result
shape allows, full results split into quadratic and linear parts otherwise.
Every result is evaluated at a point and compared with the product of the
operands' values worked out by numpy."""
import warnings

import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mleconst import dense, two_part
from mlelib import full_elements, mvar
from mqelib import evaluate, qterms

M = vz.MLinExpr
CHAINED = "Chained matrix multiplications of MVars is inefficient"


def point(vs):
    rng = np.random.default_rng(len(vs))
    vals = rng.integers(-4, 5, size=len(vs)).astype(float) + 0.5
    return {id(v): x for v, x in zip(vs, vals)}, vals


def linear_values(e, vs, p):
    """Element values of an MLinExpr at the point p (array over vs)."""
    D, c = dense(e, vs)
    return (D @ p + c).reshape(e.shape)


def operand(m, kind, shape, seed):
    """(operand, its variables) of a kind: an MVar, a Var, a LinExpr, or an
    MLinExpr in either state."""
    if kind == "mvar":
        return mvar(m, shape)
    if kind == "var":
        v = m.addVar()
        m.update()
        return v, [v]
    if kind == "linexpr":
        a, b = m.addVar(), m.addVar()
        m.update()
        return 2 * a - b + 3, [a, b]
    if 0 in shape:
        return M.zeros(shape), []
    if not M._allows_compact(shape):
        e, vs, D, c = two_part(m, (int(np.prod(shape)),), seed=seed)
        return M(e._to_full()._learr.reshape(shape)), vs
    e, vs, D, c = two_part(m, shape, seed=seed)
    if kind == "full":
        e._convert_to_full()
    return e, vs


def operand_values(op, vs, vals, p):
    if isinstance(op, vz.MVar):
        return np.array([vals[id(v)] for v in op._vararr.ravel()]).reshape(op.shape)
    if isinstance(op, M):
        return linear_values(op, vs, p)
    if isinstance(op, vz.LinExpr):
        return np.array(op.getConstant() + sum(op.getCoeff(i) * vals[id(op.getVar(i))]
                                               for i in range(op.size())))
    return np.array(vals[id(op)])


MUL = [((3,), "mvar", (3,)), ((2, 1), "mvar", (3,)), ((), "var", None), ((3,), "var", None),
       ((1, 3), "linexpr", None), ((3,), "compact", (3,)), ((1, 3), "full", (3, 1)),
       ((), "compact", ()), ((1,), "mvar", (0,))]


@pytest.mark.parametrize("self_shape,kind,op_shape", MUL)
@pytest.mark.parametrize("state", ["compact", "full"])
def test_elementwise_products(model, self_shape, kind, op_shape, state):
    m = model()
    e, evs, D, c = two_part(m, self_shape)
    op, ovs = operand(m, kind, op_shape, seed=5)
    if state == "full":
        e._convert_to_full()
    op_state = op._is_compact if isinstance(op, M) else None
    allv = evs + [v for v in ovs if all(v is not w for w in evs)]
    vals, p = point(allv)
    for r in (e * op, op * e):
        assert isinstance(r, vz.MQuadExpr)
        assert not r._is_compact or r.shape == ()
        want = linear_values(e, allv, p) * operand_values(op, allv, vals, p)
        assert r.shape == want.shape
        np.testing.assert_allclose(evaluate(r, vals), want, rtol=1e-12)
        if not r._is_compact:
            for q in np.asarray(r._qearr, dtype=object).ravel():
                assert q.getLinExpr().size() == 0 and q.getLinExpr().getConstant() == 0.0
    assert e._is_compact == (state == "compact")
    if op_state is not None:
        assert op._is_compact == op_state


def test_zero_d_products_and_empty_linear_cells(model):
    m = model()
    x, (v,) = mvar(m, (1,))
    w = m.addVar()
    m.update()
    e = M._from_linexpr(2 * v + 1)
    r = e * w
    assert r.shape == () and isinstance(r, vz.MQuadExpr)
    z = M.zeros(()) * w
    assert z.shape == () and all(q.size() == 0 for q in np.asarray(z._qearr).ravel())
    cells = np.empty(2, dtype=object)
    cells[0] = 1.0 * v
    cells[1] = vz.LinExpr(3.0)
    r = M(cells) * w
    q0, q1 = np.asarray(r._qearr, dtype=object).ravel()
    assert q1.size() == 0
    lin1 = full_elements(r._ndle)[1]
    assert (lin1.getConstant(), lin1.size(), lin1.getCoeff(0), lin1.getVar(0)) == (0.0, 1, 3.0, w)


def test_split_lin_quad_moves_linear_parts(model):
    m = model()
    a, b = m.addVar(), m.addVar()
    m.update()
    q = (a + 1) * (b + 2)
    mix = np.empty(2, dtype=object)
    mix[0] = q
    mix[1] = 2 * a + a
    le = mix[1]
    out = M._split_lin_quad(mix)
    assert out[1] is le and terms_of(le) == (0.0, [(3.0, a)])
    assert isinstance(mix[1], vz.QuadExpr) and mix[1].size() == 0
    assert mix[0] is q and q.getLinExpr().size() == 0
    assert terms_of(out[0])[0] == 2.0 and sorted(c for c, _ in terms_of(out[0])[1]) == [1.0, 2.0]
    assert qterms(q) == [(1.0, a, b)]


def terms_of(le):
    return le.getConstant(), [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


# (self shape, operand kind, operand shape, reflected, compact result from compact operands)
MATMUL = [((3,), "mvar", (3,), False, True), ((1, 3), "mvar", (3,), False, True),
          ((1, 3), "mvar", (3, 1), False, True), ((3,), "mvar", (3, 2), False, False),
          ((3,), "mvar", (3,), True, True), ((3,), "mvar", (2, 3), True, False),
          ((3, 1), "mvar", (1, 3), True, True), ((3,), "compact", (3,), False, True),
          ((1, 3), "compact", (3, 1), False, True), ((1, 3), "full", (3, 1), False, False),
          ((3,), "full", (3, 2), False, False), ((3,), "mvar", (0, 3), True, True),
          ((3,), "mvar", (3, 0), False, True), ((3,), "compact", (3, 0), False, True)]


@pytest.mark.parametrize("self_shape,kind,op_shape,reflected,compact", MATMUL)
@pytest.mark.parametrize("state", ["compact", "full"])
def test_matrix_products(model, self_shape, kind, op_shape, reflected, compact, state):
    m = model()
    e, evs, D, c = two_part(m, self_shape)
    op, ovs = operand(m, kind, op_shape, seed=7)
    if state == "full":
        e._convert_to_full()
    allv = evs + ovs
    vals, p = point(allv)
    ev = linear_values(e, allv, p)
    ov = operand_values(op, allv, vals, p)
    r = op @ e if reflected else e @ op
    want = ov @ ev if reflected else ev @ ov
    assert isinstance(r, vz.MQuadExpr) and r.shape == np.shape(want)
    assert r._is_compact == (compact and (r.size == 0 or state == "compact" and kind != "full"))
    np.testing.assert_allclose(evaluate(r, vals), want, rtol=1e-12)
    # A compact self stays compact unless the operand is a full expression.
    assert e._is_compact == (state == "compact" and (kind != "full" or r.size == 0))
    if r._is_compact and r.size:
        assert len(r._quadparts) <= 1


def test_compact_times_compact_parts(model):
    m = model()
    e, evs, D, c = two_part(m, (1, 3))
    f, fvs, D2, c2 = two_part(m, (3, 1), seed=3)
    r = e @ f
    assert r._is_compact and r.shape == (1, 1)
    (x, Q, y), = r._quadparts
    (A, xe), = e._matmulparts
    (C, yf), = f._matmulparts
    assert x is xe and y is yf
    np.testing.assert_array_equal(sp.coo_matrix(Q).toarray(), A.toarray().T @ C.toarray())
    parts = r._ndle._matmulparts
    assert len(parts) == 2 and parts[0][1] is yf and parts[1][1] is xe
    k = M(matmulparts=[], b=np.ones((3, 1)))
    r2 = e @ k
    assert r2._quadparts == [] and len(r2._ndle._matmulparts) == 1


def test_full_and_compact_operands_convert_as_the_paths_say(model):
    m = model()
    e, evs, D, c = two_part(m, (1, 3))
    f, fvs, D2, c2 = two_part(m, (3, 1), seed=3)
    f._convert_to_full()
    r = e @ f
    assert not e._is_compact and not r._is_compact
    g, gvs, _, _ = two_part(m, (1, 3), seed=4)
    h, hvs, _, _ = two_part(m, (3, 1), seed=5)
    g._convert_to_full()
    g @ h
    assert not h._is_compact


def warned(fn):
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        fn()
    return sum(1 for x in w if CHAINED in str(x.message))


def test_chained_warning_only_for_expression_operands(model):
    m = model()
    big = M._zeros_full((2, 30))
    x, xv = mvar(m, (30, 2))
    assert warned(lambda: big @ x) == 0
    assert warned(lambda: x @ M._zeros_full((2, 2))) == 0
    assert warned(lambda: big @ M._zeros_full((30, 2))) == 1
    assert warned(lambda: big @ M._zeros_full((30, 0))) == 0
    assert warned(lambda: M._zeros_full((2, 2)) @ M._zeros_full((2, 2))) == 0


@pytest.mark.parametrize("bad", ["quad", "mquad"])
def test_quadratic_operands_are_declined(model, bad):
    m = model()
    e, evs, D, c = two_part(m, (3,))
    a = m.addVar()
    m.update()
    op = a * a if bad == "quad" else vz.MQuadExpr.zeros((3,))
    assert e.__mul__(op) is NotImplemented and e.__matmul__(op) is NotImplemented
    assert e.__rmul__(op) is NotImplemented
