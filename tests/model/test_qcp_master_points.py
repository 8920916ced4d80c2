"""A quadratically constrained model on which HiGHS's QP solver ends a
master "optimal" at a point off the master's own linear rows: the answer
must never stand on that point."""
import pytest
import vivazade as vz
from vivazade import VRX


def build():
    m = vz.Model()
    m.Params.OutputFlag = 0
    inf = VRX.INFINITY
    x0 = m.addVar(lb=-inf, ub=9, name="x0")
    x1, x2, x3, x4 = (m.addVar(name=f"x{i}") for i in range(1, 5))
    m.setObjective(-6.63 * x3 + 1.5 * x0 * x0 + 3 * x0 * x3 + 9 * x0 * x4 + 4.5 * x1 * x1 + 3 * x1 * x2
                   - 3 * x1 * x3 + 0.5 * x2 * x2 - 1 * x2 * x3 + 2 * x3 * x3 + 9 * x3 * x4 + 13.5 * x4 * x4)
    m.addQConstr(-3.5 * x1 - x1 * x1 - 2 * x1 * x2 - x2 * x2 - x3 * x3 >= -233.88)
    m.addQConstr(x0 * x0 - x1 * x3 + x2 * x2 + x4 * x4 <= 0)
    m.addQConstr(5 * x3 - 0.5 * x0 * x0 + 2 * x0 * x2 + 2 * x0 * x4 - 2 * x2 * x2 - 4 * x2 * x4
                 - 2 * x4 * x4 >= -488.46)
    r3 = m.addConstr(3.37 * x1 - x2 >= 13.4)
    return m, (x0, x1, x2, x3, x4), r3


def test_answer_keeps_the_linear_rows():
    m, xs, r3 = build()
    m.optimize()
    # the origin (objective 0), where a master ended, breaks r3 by 13.4; the
    # optimum is -49.4801914 near (-8.7480, 5.6757, 0, 13.4834, 0), which an
    # independent solver finds too
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(-49.4801914, abs=2e-5)
    x0, x1, x2, x3, x4 = (v.X for v in xs)
    assert 3.37 * x1 - x2 >= 13.4 - 1e-6
    assert x0 * x0 - x1 * x3 + x2 * x2 + x4 * x4 <= 1e-5
    assert m.ConstrVio <= 1e-5
