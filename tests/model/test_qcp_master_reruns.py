"""Continuous models with quadratic rows on whose boxed LP masters HiGHS
ended without an answer (a solve error while the bound was refined, or
"optimal" without a finite point): the master solved again on a fresh
instance goes on, where the solve used to end NUMERIC."""
import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


def ellipsoid_with_free_columns():
    m = vz.Model()
    x0 = m.addVar(lb=-INF, ub=15)
    x1 = m.addVar(lb=-1.9, ub=8.1)
    x2 = m.addVar(lb=-INF)
    x3 = m.addVar()
    x4 = m.addVar(lb=2.1, ub=4.1)
    m.addQConstr(2.5 * x0 * x0 + 10 * x0 * x1 + 8 * x0 * x2 + x0 * x4 + 10 * x1 * x1 + 16 * x1 * x2
                 + 2 * x1 * x4 + 8 * x2 * x2 + 0.5 * x4 * x4 <= 314.65)
    m.setObjective(5 * x0 + 9 * x2 - 2 * x3, VRX.MAXIMIZE)
    # an independent solver finds 75.77003339 at
    # (7.14188551, -1.9, 4.45117842, 0, 2.1)
    return m, 75.77003339


def concave_row_among_free_columns():
    m = vz.Model()
    x0 = m.addVar()
    x1 = m.addVar(lb=-INF)
    x2 = m.addVar()
    x3 = m.addVar(lb=-INF)
    x4 = m.addVar(lb=-0.9, ub=4.1)
    x5 = m.addVar()
    x6 = m.addVar(lb=1)
    x7 = m.addVar(lb=-5, ub=-0.5)
    m.addQConstr(9 * x0 + 2.37 * x3 + 5 * x5 - 9 * x6 - 9 * x7 - 12 * x4 * x4 - 24 * x4 * x5 - 12.5 * x5 * x5
                 - 3 * x5 * x6 - 4.5 * x6 * x6 >= -627.84)
    m.addConstr(x4 - 8 * x5 == -35.36)
    m.addConstr(-9 * x1 - x2 - x4 + 5 * x5 - 2 * x7 >= 5.67)
    m.addConstr(-9 * x0 + 4 * x3 - 1.5 * x4 - 1.63 * x5 <= -102.14)
    m.addConstr(2 * x2 + 7 * x4 + 7 * x6 >= 42.54)
    m.addConstr(3.5 * x0 + 2 * x1 + 6 * x3 - x5 + 5 * x6 >= 25.58)
    m.setObjective(2.37 * x0 + 3 * x2 + 4 * x3 - 3.63 * x4 - x5 + 8.37 * x7)
    # an independent solver finds -162.5184072 at (3529.89, 2.76583,
    # 0, -2116.67, 4.1, 4.9325, 74.0808, -5)
    return m, -162.5184072


@pytest.mark.parametrize("build", [ellipsoid_with_free_columns, concave_row_among_free_columns])
def test_failed_master_solved_again(build):
    m, optimum = build()
    m.Params.OutputFlag = 0
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum, rel=1e-6)
    assert m.ConstrVio <= 1e-5 and m.BoundVio <= 1e-6
