"""Expressions over the module's own Var handles on a solver model."""
import pytest

import vivazade as vz
from solvermodel import SolverModel, lib


@pytest.fixture
def lp():
    """min x0 + x1 + x2 over [0, 10]^3 with x0 + x1 >= 4 and x1 + x2 >= 6."""
    s = SolverModel(3, 0)
    s.add_row([(0, 1.0), (1, 1.0)], sense=b">", rhs=4.0, name="r0")
    s.add_row([(1, 1.0), (2, 1.0)], sense=b">", rhs=6.0, name="r1")
    s.update()
    yield s
    s.free()


def handles(s):
    return [vz.Var(s.capsule, j) for j in range(3)]


def test_operators_and_text_on_real_handles(lp):
    x0, x1, x2 = handles(lp)
    e = 2 * x0 + x1 - x2 / 4 + 3
    assert type(e) is vz.LinExpr
    assert str(e) == "3.0 + 2.0 x0 + x1 + -0.25 x2"
    tc = x0 + x1 <= 4
    assert repr(tc) == "<velrix.TempConstr: x0 + x1 <= 4>"
    assert (x0 == x1)._rhs is x1
    assert hash(x0) == hash(vz.Var(lp.capsule, 0))
    assert vz.quicksum([x0, x1, x0]).size() == 3
    pending = vz.Var(lp.capsule, -1)
    assert str(pending + x0) == repr(pending) + " + x0"


def test_normalize_merges_handles_of_one_variable_only_within_a_model(lp):
    other = SolverModel(3, 0, name=b"other")
    try:
        x0, x1, _ = handles(lp)
        twin = vz.Var(lp.capsule, 0)
        foreign = vz.Var(other.capsule, 0)
        e = vz.LinExpr([1, 2, 4, 8], [x0, x1, twin, foreign])
        e._normalize()
        assert [(e.getCoeff(i), e.getVar(i)) for i in range(e.size())] == [
            (5.0, x0), (2.0, x1), (8.0, foreign)]
        e.remove(twin)
        assert [e.getVar(i) for i in range(e.size())] == [x1, foreign]
    finally:
        other.free()


def test_get_value_after_a_solve(lp):
    x0, x1, x2 = handles(lp)
    e = 3 * x0 + 2 * x1 + 2 * x2 - 1
    with pytest.raises(AttributeError):
        e.getValue()  # no solution yet
    assert lib.VRXoptimize(lp.ptr) == 0
    # at the optimum x0 = 0 and x1 + x2 = 6 (objective 6), so e = 0 + 12 - 1
    assert e.getValue() == pytest.approx(11.0)
    assert vz.LinExpr(2.5).getValue() == 2.5


def test_quadratic_value_after_a_qp_solve():
    """min x0^2 - 6 x0 + x1^2 - 8 x1 over [0, 10]^2 has its optimum at (3, 4)."""
    from solvermodel import dbls, ints

    s = SolverModel(2, 0)
    try:
        x0, x1 = vz.Var(s.capsule, 0), vz.Var(s.capsule, 1)
        obj = x0 * x0 - 6 * x0 + x1 ** 2 - 8 * x1
        obj._normalize()
        lin = obj.getLinExpr()
        cols = {id(x0): 0, id(x1): 1}
        lind = [cols[id(lin.getVar(i))] for i in range(lin.size())]
        lval = [lin.getCoeff(i) for i in range(lin.size())]
        qrow = [cols[id(obj.getVar1(i))] for i in range(obj.size())]
        qcol = [cols[id(obj.getVar2(i))] for i in range(obj.size())]
        qval = [obj.getCoeff(i) for i in range(obj.size())]
        assert lval == [-6.0, -8.0] and qval == [1.0, 1.0]
        assert lib.VRXsetobjective(s.ptr, 1, len(lind), ints(*lind), dbls(*lval), len(qrow),
                                   ints(*qrow), ints(*qcol), dbls(*qval), 0.0) == 0
        assert lib.VRXoptimize(s.ptr) == 0
        q = vz.QuadExpr(1.0)
        q.addTerms([2.0, 1.0], [x0, x0], [x1, x0])
        # 1 + 2 * 3 * 4 + 3 * 3
        assert q.getValue() == pytest.approx(34.0, abs=1e-5)
        assert obj.getValue() == pytest.approx(-25.0, abs=1e-5)
    finally:
        s.free()
