"""Mixed-integer models with quadratic rows whose answer comes from the
continuous part solved at an integer assignment: a point found beyond the
box put on unbounded columns, a run HiGHS ended "optimal" off one of the
model's linear rows, or rounds that stopped at a point breaking a row in
its own units (never an incumbent) made the solve end NUMERIC although the
model has an optimum."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


def free_integer_loosens_a_row():
    """The integer x4, free both ways and without cost, only loosens r1;
    the open assignment's solve put it at -1e7, beyond the box of 1e5 the
    MIP masters held integer columns within."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    x0 = m.addVar(lb=-1.9, ub=-1.9)
    x1 = m.addVar(vtype=VRX.INTEGER)
    x2 = m.addVar(lb=-INF, ub=16)
    x3 = m.addVar(lb=-2)
    x4 = m.addVar(lb=-INF, vtype=VRX.INTEGER)
    x5 = m.addVar(lb=-INF)
    m.addVar(vtype=VRX.BINARY)
    m.addQConstr(-5 * x3 - x1 * x1 + 2 * x1 * x2 + 4 * x1 * x5 - x2 * x2 - 4 * x2 * x5 - 4 * x5 * x5 >= -206.07)
    m.addQConstr(-9 * x0 - 7 * x1 + 6.37 * x4 + 3 * x5 * x5 <= 29.2)
    m.setObjective(x0 - 7.63 * x3 - 8 * x5, VRX.MAXIMIZE)
    # r0 is 5 x3 + (x1 - x2 - 2 x5)^2 <= 206.07 and r1 holds for x4 low
    # enough: x3 = -2, x1 = 0, x2 = 16, and -2 x5 = 16 + sqrt(216.07)
    return m, -1.9 + 7.63 * 2 + 4 * (16 + math.sqrt(216.07))


def binary_side_of_two_cones():
    """r1 (x1^2 <= x3 x4) with x3 integer and x4 free to grow: the open
    assignment's point has x3 = 6.5e-7 and x4 = 1.5e6; polishing the
    incumbent, HiGHS ended a run "optimal" with r2 broken by 4e-3."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    x0 = m.addVar(lb=2, ub=6)
    x1 = m.addVar(vtype=VRX.BINARY)
    x2 = m.addVar(lb=-10)
    x3 = m.addVar(vtype=VRX.INTEGER)
    x4 = m.addVar()
    x5 = m.addVar(lb=4, ub=15.9)
    x6 = m.addVar(vtype=VRX.BINARY)
    m.addQConstr(x0 * x0 - x1 * x5 + x3 * x3 + x6 * x6 <= 0)
    m.addQConstr(x1 * x1 - x3 * x4 <= 0)
    m.addConstr(-5.63 * x0 - 0.63 * x1 + 3 * x2 + 4 * x4 + 2.25 * x5 - 5 * x6 >= 2.3)
    m.addConstr(-7 * x2 + 4 * x3 + 8 * x5 >= 151.46)
    m.setObjective(-5 * x0 - 9 * x2 - 7 * x3 + 6 * x6 + 4.9, VRX.MAXIMIZE)
    # x0 = 2, x2 = -10, x6 = 1 at their best; r0 needs x1 = 1 and
    # 5 + x3^2 <= x5 <= 15.9, r1 then x3 >= 1: x3 = 1, x4 and x5 large
    # enough for r2 and r3
    return m, -10 + 90 - 7 + 6 + 4.9


def tight_rows_at_the_assignment():
    """At the assignment of the optimum r2 holds within FeasibilityTol
    relative to its terms but is broken by 6e-6 as written: the rounds with
    the integers fixed stopped there, and every MIP master after came back
    to it without an incumbent until the loop stalled."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    x0 = m.addVar(vtype=VRX.BINARY)
    x1 = m.addVar()
    x2 = m.addVar(lb=-1, ub=9.9, vtype=VRX.INTEGER)
    x3 = m.addVar(ub=6.37)
    x4 = m.addVar(lb=-INF)
    x5 = m.addVar(lb=-4, ub=8)
    x6 = m.addVar(lb=-5, vtype=VRX.INTEGER)
    m.addQConstr(x0 * x0 - x3 * x3 + x6 * x6 <= 0)
    m.addQConstr(x2 - 8.63 * x4 - 1.5 * x6 + 8 * x0 * x0 - 8 * x0 * x5 + 2 * x1 * x1 + 2 * x1 * x5
                 + 2.5 * x5 * x5 <= -24.76)
    m.addQConstr(-8 * x1 + 4 * x5 + 8 * x1 * x1 + 4 * x4 * x4 <= 42.77)
    m.addConstr(3.37 * x0 - 9 * x1 - 5.9 * x3 - 3 * x6 <= -22.06)
    m.addConstr(7 * x0 + 7 * x2 - 4 * x3 - 0.1 * x4 <= 4.4)
    m.setObjective(9 * x1 - 4 * x2 - 5 * x3 - 5 * x6 + 0.5 * x0 * x0 + x0 * x3 + 0.5 * x3 * x3)
    # an independent solver finds -58.00000008 at
    # (0, 0, 4, 6, 3.38077162, -1.74457038, 6)
    return m, -58.0


@pytest.mark.parametrize("build", [free_integer_loosens_a_row, binary_side_of_two_cones,
                                   tight_rows_at_the_assignment])
def test_optimum_reached_with_a_point_of_the_model(build):
    m, optimum = build()
    m.Params.MIPGap = 0
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum, rel=1e-6)
    assert m.ConstrVio <= 1e-5 and m.BoundVio <= 1e-6 and m.IntVio <= 1e-5
    for v in m.getVars():
        assert v.LB - 1e-6 <= v.X <= v.UB + 1e-6
