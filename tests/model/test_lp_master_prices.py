"""A convex quadratic row whose first masters lie on the box put on free
columns: cuts taken there have coefficients near 1e7, and HiGHS has ended a
later LP master "optimal" at a vertex whose prices were off by less than
its tolerance yet proved no bound (the loop then called the model
INF_OR_UNBD).  Such a master is solved again before its point counts."""
import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


def optimum_by_hand():
    # x0 free with cost 2.1 > 0 takes the row at equality:
    # x0 = (-6.44 + 5x1 + 4x2 + x5 + x6 - 2x1^2 - 0.5x5^2) / 6, so the
    # objective is 0.35 (...) - 0.1x1 + 8x2 - 4x4 - 1, separable:
    # x2 = 14.37, x6 = 5.1, x4 = -1, x5 = 1 (0.35 (x5 - x5^2 / 2) = 0.175),
    # x1 = 1.65 / 1.4 (1.65x1 - 0.7x1^2 = 1.65^2 / 2.8)
    return (0.35 * (-6.44 + 4 * 14.37 + 5.1) + 0.175 + 1.65 ** 2 / 2.8
            + 8 * 14.37 + 4 - 1)


# x1's cost as the random draw gave it (the fault showed with it, not with
# -0.1 itself, whose rounds take another path); the optimum moves by 1e-16
@pytest.mark.parametrize("c1", [-0.09999999999999998, -0.1])
def test_master_far_out_on_the_box(c1):
    m = vz.Model()
    m.Params.OutputFlag = 0
    x0 = m.addVar(lb=-INF, name="x0")
    x1 = m.addVar(lb=-4.1, name="x1")
    x2 = m.addVar(lb=3, ub=14.37, name="x2")
    m.addVar(ub=10, name="x3")
    x4 = m.addVar(lb=-1, name="x4")
    x5 = m.addVar(lb=-INF, name="x5")
    x6 = m.addVar(lb=-4, ub=5.1, name="x6")
    m.addVar(lb=-INF, name="x7")  # in nothing
    m.setObjective(2.1 * x0 + c1 * x1 + 8 * x2 - 4 * x4 - 1, VRX.MAXIMIZE)
    m.addQConstr(6 * x0 - 5 * x1 - 4 * x2 - x5 - x6 + 2 * x1 * x1 + 0.5 * x5 * x5 <= -6.44)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum_by_hand(), rel=1e-6)
    assert optimum_by_hand() == pytest.approx(138.7563214, abs=1e-7)
    assert x2.X == pytest.approx(14.37, abs=1e-6)
    assert x6.X == pytest.approx(5.1, abs=1e-6)
    assert x4.X == pytest.approx(-1, abs=1e-6)
