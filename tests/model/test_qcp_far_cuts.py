"""A convex row cut far out, where its terms cancel: with x1 and x3 on the
box of 1e7, (x1 - x3)^2 summed term by term was off by 1e-2, and the cut
made there cut off the optimum; the answer ended OPTIMAL 1.1e-4 relative
above it."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


def test_cut_far_out_keeps_the_optimum():
    m = vz.Model()
    m.Params.OutputFlag = 0
    x0 = m.addVar(lb=-INF)
    x1 = m.addVar(lb=5)
    x2 = m.addVar(lb=-INF, ub=0)
    x3 = m.addVar()
    x4 = m.addVar()
    m.addVar(lb=-2.5)
    m.addQConstr(x0 * x0 - x1 * x1 <= 0)
    m.addQConstr(7 * x2 - 12 * x1 * x1 + 24 * x1 * x3 - 12 * x3 * x3 >= -116.79)
    m.addQConstr(4 * x0 - 3.75 * x1 - x2 + 4 * x0 * x0 + 8 * x0 * x1 + 2 * x0 * x2 - 4 * x0 * x4 + 8 * x1 * x1
                 + 0.5 * x2 * x2 - 2 * x2 * x4 + 2 * x4 * x4 <= 853.76)
    m.setObjective(x1 - 8.75 * x3 + x4)
    m.optimize()
    # x3 = x1 + sqrt(116.79 / 12) at x2 = 0, so the objective is
    # -7.75 x1 - 8.75 sqrt(116.79 / 12) (+ x4 = 0); x1 is largest with
    # x0 = -x1 (r0's edge, where r2's terms in x0 are least), where r2 reads
    # 4 x1^2 - 7.75 x1 <= 853.76; an independent solver agrees
    x1_best = (7.75 + math.sqrt(7.75 ** 2 + 16 * 853.76)) / 8
    optimum = -7.75 * x1_best - 8.75 * math.sqrt(116.79 / 12)
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum, rel=1e-7)
    assert x3.X - x1.X == pytest.approx(math.sqrt(116.79 / 12), rel=1e-6)
