"""Cones x^2 + ... <= y z whose side y grows without end at no cost, in
models whose first master is unbounded (columns boxed at 1e7): y, completed
outside the master as far as its cone needs, was held to the box by the
answer check, and a model unbounded along such a cone ended NUMERIC."""
import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


def test_completed_side_beyond_the_box():
    m = vz.Model()
    m.Params.OutputFlag = 0
    x0 = m.addVar(lb=-INF, ub=8.62)
    x1 = m.addVar()
    x2 = m.addVar()
    x3 = m.addVar(ub=5)
    x4 = m.addVar()
    m.addQConstr(x0 * x0 - x1 * x3 + x4 * x4 <= 0)
    m.addQConstr(-3 * x2 + 2.5 * x0 * x0 + x0 * x2 - 2 * x0 * x4 + 0.5 * x2 * x2 - 2 * x2 * x4 + 2 * x4 * x4
                 <= -0.63)
    m.addQConstr(3 * x0 + 3 * x3 + 6 * x4 - 4.5 * x0 * x0 - 9 * x0 * x3 - 31.5 * x3 * x3 - 18 * x3 * x4
                 - 3 * x4 * x4 >= -820.53)
    m.addConstr(-8 * x2 + 8.9 * x4 <= 2.83)
    m.addConstr(-x4 <= 2.6)
    m.addConstr(3 * x0 + 4 * x1 + 8 * x3 >= 8.55)
    m.setObjective(7 * x2 - 4 * x3, VRX.MAXIMIZE)
    m.optimize()
    # the supremum, approached as x3 -> 0 and x1 = (x0^2 + x4^2) / x3 grows:
    # an independent solver finds 379.5175001 with x1 = 5.7e9
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(379.5175001, rel=1e-6)
    assert x1.X > 1e7
    assert x0.X ** 2 - x1.X * x3.X + x4.X ** 2 <= 1e-6
    assert m.ConstrVio <= 1e-5 and m.BoundVio <= 1e-6


def test_unbounded_along_a_loose_cone():
    m = vz.Model()
    m.Params.OutputFlag = 0
    m.addVar(lb=-INF)
    x1 = m.addVar()
    x2 = m.addVar(lb=-8)
    x3 = m.addVar()
    x4 = m.addVar(lb=-INF)
    x5 = m.addVar(lb=-INF, ub=11.37)
    x6 = m.addVar(lb=-8, ub=-3)
    m.addQConstr(-x1 * x3 + x5 * x5 <= 0)
    m.addQConstr(7 * x1 + 2.37 * x2 - 5 * x3 + 3.5 * x5 + 8 * x2 * x2 + 16 * x2 * x5 - 24 * x2 * x6
                 + 8 * x5 * x5 - 24 * x5 * x6 + 18 * x6 * x6 <= 1115.32)
    m.addConstr(2 * x1 - x2 + 8 * x4 + 8 * x5 == 12.69)
    m.setObjective(-4 * x1 - 8 * x4 - 9 * x5 - 7.75 * x6, VRX.MAXIMIZE)
    m.optimize()
    assert m.Status in (VRX.INF_OR_UNBD, VRX.UNBOUNDED)
    # by hand: x1 = 1, x2 = 0, x6 = -3, x5 = -t, x3 = 8 t^2 + 100 t + 1000
    # and x4 from r2 hold every row, with an objective that grows as t does
    objective = []
    for t in (1e2, 1e4, 1e6):
        x = {"x1": 1.0, "x2": 0.0, "x3": 8 * t * t + 100 * t + 1000, "x5": -t, "x6": -3.0}
        x["x4"] = (12.69 - 2 * x["x1"] + x["x2"] - 8 * x["x5"]) / 8
        assert -x["x1"] * x["x3"] + x["x5"] ** 2 <= 0
        assert (7 * x["x1"] + 2.37 * x["x2"] - 5 * x["x3"] + 3.5 * x["x5"] + 8 * (x["x2"] + x["x5"]) ** 2
                - 24 * (x["x2"] + x["x5"]) * x["x6"] + 18 * x["x6"] ** 2) <= 1115.32
        objective.append(-4 * x["x1"] - 8 * x["x4"] - 9 * x["x5"] - 7.75 * x["x6"])
    assert objective[0] < objective[1] < objective[2]
