"""MQuadExpr getValue before and after a solve, _getConstant, clear, the
comparisons into temporary constraints and the refused !=."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from test_mquadexpr_arith import check_value, pool, selves  # noqa: F401 (the shared fixture)

MQ = vz.MQuadExpr
ML = vz.MLinExpr


def test_values_without_variables_need_no_solve():
    for e, want in ((MQ.zeros(()), 0.0), (MQ.zeros((2, 0)), np.zeros((2, 0))),
                    (MQ.zeros(3) + 2.0, np.full(3, 2.0))):
        got = e.getValue()
        assert got.dtype == np.float64 and np.array_equal(got, want)


def test_values_before_a_solve(model):
    m = model()
    x = vz.MVar.fromlist([m.addVar(), m.addVar(), m.addVar()])
    m.update()
    compact = x[0:1] * x[1:2]
    with pytest.raises(vz.VelrixError):
        compact.getValue()
    with pytest.raises(AttributeError):
        (x * x).getValue()


def test_compact_value_is_the_sparse_product(pool):
    x3 = pool.mv["x3"]
    Q = sp.coo_matrix(np.array([[1.0, 2.0, 0.0], [0.0, 0.0, 3.0], [4.0, 0.0, 0.0]]))
    e = MQ(quadparts=[(x3, Q, x3)], ndle=ML.zeros((1, 1)) + 5.0)
    xv = pool.val(x3)
    got = e.getValue()
    assert got.shape == (1, 1) and got[0, 0] == pytest.approx(5.0 + xv @ Q.toarray() @ xv)
    got[...] = 0.0
    assert e.getValue()[0, 0] == pytest.approx(5.0 + xv @ Q.toarray() @ xv)
    assert e._getConstant().tolist() == [[5.0]]


def test_clear_keeps_state_and_shape(pool):
    x1, y1 = pool.mv["x1"], pool.mv["y1"]
    e = x1 * y1 + 3.0
    old = e._quadparts
    assert e.clear() is None
    assert e._is_compact and e._quadparts == [] and e._quadparts is not old and len(old) == 1
    assert np.array_equal(e.getValue(), [0.0])
    f = pool.mv["x23"] * pool.mv["y23"] + 1.0
    cells = list(f._qearr.ravel())
    kept = f._qearr.ravel()[0] * 1.0
    f.clear()
    assert f._is_compact is False and f.shape == (2, 3)
    assert list(f._qearr.ravel()) == cells and all(q.size() == 0 for q in cells)
    assert np.array_equal(f.getValue(), np.zeros((2, 3)))
    assert kept.size() == 1
    MQ._zeros_full((2, 0)).clear()
    with pytest.raises(TypeError):
        MQ._clear_quad_array(np.array([object()], dtype=object))


@pytest.mark.parametrize("op, sense", [("__le__", "<"), ("__ge__", ">"), ("__eq__", "=")])
def test_comparisons(pool, op, sense):
    build, val = selves(pool)["full (2, 3)"]
    e = build()
    for rhs, rv in ((1.0, 1.0), (np.arange(3.0), np.arange(3.0)), (build(), val)):
        tc = getattr(e, op)(rhs)
        assert type(tc) is vz.TempConstr and tc._sense == sense and tc._rhs == 0.0
        assert type(tc._lhs) is MQ
        check_value(tc._lhs, np.asarray(val) - rv)
    check_value(e, val)


def test_reflected_comparisons_and_refusals(pool):
    build, val = selves(pool)["compact (1,)"]
    e = build()
    tc = 1.0 <= e
    assert tc._sense == ">"
    check_value(tc._lhs, np.asarray(val) - 1.0)
    tc = np.array([2.0]) >= e
    assert tc._sense == "<"
    for other in (1.0, e, None):
        with pytest.raises(vz.VelrixError) as info:
            e != other
        assert info.value.errno == 0 and str(info.value) == "Inequality constraints not supported"
    for bad in (lambda: e < 1.0, lambda: e > 1.0, lambda: hash(e)):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(vz.VelrixError):
        0.0 <= e <= 1.0


def test_help_texts_of_values():
    assert MQ.getValue.__doc__.startswith("\n        ROUTINE:\n          getValue()\n")
    assert "          expr = x @ Q @ x + p @ x\n" in MQ.getValue.__doc__
    assert "expr.clear()  # All three entries are reset to constant 0.0" in MQ.clear.__doc__
    assert MQ._getConstant.__doc__ is None
    assert isinstance(vars(MQ)["_clear_quad_array"], staticmethod)
