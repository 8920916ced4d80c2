"""Element-wise products of matrix variables (x * y, x ** 2) and the
zero-dimensional expression of one QuadExpr; their use as an objective."""
import itertools

import numpy as np
import pytest
import vivazade as vz

from mlelib import mvar
from mqelib import evaluate, qterms, quad_eval, values_for

MQ = vz.MQuadExpr
ML = vz.MLinExpr

SHAPES = [(), (1,), (3,), (1, 3), (3, 1), (2, 3), (2, 1, 3), (0,), (0, 3), (2, 0)]


def numpy_shape(a, b):
    try:
        return np.broadcast_shapes(a, b)
    except ValueError:
        return None


@pytest.fixture(scope="module")
def pool():
    """A model with two MVars of every listed shape over distinct variables,
    and the value of each variable (1.5, 2.5, ...)."""
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    made = {}
    allvars = []
    for side in "xy":
        for shape in SHAPES:
            mv, vs = mvar(m, shape)
            made[side, shape] = mv
            allvars += vs
    vals, _ = values_for(allvars)
    yield made, vals
    m.dispose()
    env.dispose()


def var_values(mv, vals):
    return np.array([vals[id(v)] for v in mv._vararr.ravel()]).reshape(mv.shape)


@pytest.mark.parametrize("left, right", list(itertools.product(SHAPES, SHAPES)),
                         ids=lambda s: "x".join(map(str, s)) or "0d")
def test_product_table(pool, left, right):
    made, vals = pool
    x, y = made["x", left], made["y", right]
    want_shape = numpy_shape(left, right)
    if want_shape is None:
        with pytest.raises(ValueError):
            x * y
        return
    e = x * y
    assert type(e) is MQ and e.shape == want_shape
    compact = len(want_shape) < 3 and all(d <= 1 for d in want_shape)
    assert e._is_compact is compact
    xv, yv = var_values(x, vals), var_values(y, vals)
    assert evaluate(e, vals) == pytest.approx(xv * yv)
    assert np.all(e._ndle.getConstant() == 0.0) if e.size else True
    if compact:
        assert len(e._quadparts) == (1 if e.size else 0)
        if e.size:
            px, Q, py = e._quadparts[0]
            assert px.shape == (1,) and py.shape == (1,) and Q.shape == (1, 1)
            assert Q.data.tolist() == [1.0] and px._vararr[0] is x._vararr.item()
    else:
        cells = list(e._qearr.ravel())
        bx = np.broadcast_to(x._vararr, want_shape).ravel()
        by = np.broadcast_to(y._vararr, want_shape).ravel()
        for q, a, b in zip(cells, bx, by):
            assert qterms(q) == [(1.0, a, b)]
            assert q.getLinExpr().size() == 0


def test_square_and_its_spellings(pool):
    made, vals = pool
    x = made["x", (2, 3)]
    xv = var_values(x, vals)
    for spelled in (x ** 2, x ** 2.0, x ** np.float64(2), x ** np.array([2]), pow(x, 2),
                    x ** "2"):
        assert type(spelled) is MQ and spelled.shape == (2, 3)
        assert evaluate(spelled, vals) == pytest.approx(xv ** 2)
        for q, v in zip(spelled._qearr.ravel(), x._vararr.ravel()):
            assert qterms(q) == [(1.0, v, v)]


@pytest.mark.parametrize("exponent, error, text", [
    (3, vz.VelrixError, "MVar can only be raised to a power of two"),
    (1.5, vz.VelrixError, "MVar can only be raised to a power of two"),
    (np.array([2, 2]), ValueError, None),
    (None, TypeError, None), ("two", TypeError, None), (object(), TypeError, None)])
def test_power_refusals(pool, exponent, error, text):
    x = pool[0]["x", (3,)]
    with pytest.raises(error) as info:
        x ** exponent
    if text is not None:
        assert info.value.errno == 0 and str(info.value) == text
    with pytest.raises(TypeError):
        pow(x, 2, 5)


def test_power_by_a_variable_is_refused(pool):
    x = pool[0]["x", (3,)]
    v = pool[0]["y", ()].item()
    with pytest.raises(TypeError):
        x ** v


def test_left_factor_gives_the_first_variable(pool):
    made, _ = pool
    x, y = made["x", (3,)], made["y", (3,)]
    for (q1, q2), a, b in zip(zip((x * y)._qearr, (y * x)._qearr), x._vararr, y._vararr):
        assert qterms(q1) == [(1.0, a, b)] and qterms(q2) == [(1.0, b, a)]
    assert MQ._from_mvar_times_mvar(y, x)._qearr[0].getVar1(0) is y._vararr[0]


def test_product_state_choices(pool, monkeypatch):
    made, _ = pool
    one, zero = made["x", (1,)], made["y", ()]
    assert MQ._from_mvar_times_mvar(zero, made["x", ()], force_full=True)._is_compact is False
    assert MQ._from_mvar_times_mvar(zero, made["x", ()], 0)._is_compact is True
    e = MQ._from_mvar_times_mvar(one, made["y", (1,)])
    assert e._ndle._is_compact is True and e._ndle.shape == (1,)

    class Sub(MQ):
        pass
    assert type(Sub._from_mvar_times_mvar(one, zero)) is MQ
    monkeypatch.setattr(MQ, "_keep_compact", 0)
    f = one * made["y", (1,)]
    assert f._is_compact is False and f.shape == (1,)
    assert qterms(f._qearr[0]) == [(1.0, one._vararr[0], made["y", (1,)]._vararr[0])]
    monkeypatch.setattr(ML, "_keep_compact", 0)
    assert (made["x", (3,)] * made["y", (3,)])._ndle._is_compact is False


def test_operands_keep_their_arrays(pool):
    made, _ = pool
    x, y = made["x", (2, 3)], made["y", (3,)]
    xa, ya = x._vararr.copy(), y._vararr.copy()
    x * y
    x ** 2
    assert all(a is b for a, b in zip(x._vararr.ravel(), xa.ravel()))
    assert all(a is b for a, b in zip(y._vararr, ya))
    assert x._vararr.shape == (2, 3) and y._vararr.shape == (3,)


def test_products_with_other_objects_fail_in_shape_step():
    with pytest.raises(AttributeError):
        MQ._from_mvar_times_mvar(object(), object())


@pytest.fixture
def xyz(model):
    m = model()
    x, y, z = (m.addVar(name=n) for n in "xyz")
    m.update()
    return m, x, y, z


def test_from_quad_expr_splits_quadratic_and_linear_parts(xyz):
    _, x, y, z = xyz
    qe = 2 * x * y + 3 * z + 4
    e = MQ._from_quad_expr(qe)
    assert type(e) is MQ and e.shape == () and e._is_compact is False
    cell = e._qearr.item()
    assert qterms(cell) == [(2.0, x, y)]
    assert cell.getLinExpr().size() == 0 and cell.getLinExpr().getConstant() == 0.0
    le = e._ndle._learr.item()
    assert le.getConstant() == 4.0 and [(le.getCoeff(i), le.getVar(i))
                                        for i in range(le.size())] == [(3.0, z)]
    vals = {id(x): 2.0, id(y): 5.0, id(z): 7.0}
    assert quad_eval(qe, vals) == 2 * 2 * 5 + 3 * 7 + 4
    e._qearr.item().addTerms(1.0, x, x)
    e._ndle._learr.item().addConstant(1.0)
    assert quad_eval(qe, vals) == 2 * 2 * 5 + 3 * 7 + 4
    qe.addTerms(5.0, z, z)
    qe.addConstant(1.0)
    assert quad_eval(e.item(), vals) == 2 * 2 * 5 + 3 * 7 + 4 + 4 + 1


def test_from_quad_expr_flattens_a_chained_sum(xyz):
    _, x, y, z = xyz
    qe = vz.QuadExpr()
    for _ in range(450):
        qe = qe + x * y + z
    vals = {id(x): 2.0, id(y): 3.0, id(z): 0.5}
    e = MQ._from_quad_expr(qe)
    assert e._qearr.item().size() == 450 and e._ndle._learr.item().size() == 450
    assert quad_eval(e.item(), vals) == pytest.approx(450 * 6.5)
    assert quad_eval(qe, vals) == pytest.approx(450 * 6.5)

    class Sub(MQ):
        pass
    assert type(Sub._from_quad_expr(x * y)) is Sub
    with pytest.raises(AttributeError):
        MQ._from_quad_expr(vz.LinExpr(x))


def test_full_product_as_objective_against_fixed_values(model):
    m = model()
    x = vz.MVar.fromvar(m.addVar(lb=2.0, ub=2.0))
    w = vz.MVar.fromlist([m.addVar(lb=1.5, ub=1.5)]).reshape(1, 1, 1)
    m.update()
    quad = 2 * x.item() * x.item() + w.item() + 1.0
    for e, want in ((w ** 2, 2.25), (w * w, 2.25), (MQ._from_quad_expr(quad), 10.5)):
        assert e._is_compact is False
        m.setObjective(e)
        m.optimize()
        assert m.ObjVal == pytest.approx(want)
