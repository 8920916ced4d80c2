"""A small MIP on which HiGHS, once it restarted its search on the
shrunken model, looped in its root heuristics past any time limit.  The
solve must come back, within its TimeLimit, with the true optimum."""
import itertools

import pytest
import vivazade as vz
from vivazade import VRX


def enumerated_optimum():
    """Minimum of -7 x1 - 8.63 x2 + 2 x4 + 4 x7 over the whole x1, x4, x5,
    x6, x7.  x0 (free) is in one row only and can always meet it; x2 >= 0
    takes the most its two rows allow (its cost is negative); x3 needs a
    point of its interval.  x6 <= 14 by its row with x4; x2 >= 0 needs
    6 x7 >= 28.66 + 7.37 x5 + ... >= -45.04 and 4 x7 <= -24.74 + 7 x5 + 6 x6
    <= 66.26, so x7 in [-8, 17] covers every feasible point."""
    best = None
    for x1, x4, x5, x6, x7 in itertools.product((0, 1), (0, 1), range(-10, 2), range(5, 15), range(-8, 18)):
        if -3.1 * x4 + 6.5 * x6 > 93.27:
            continue
        x2 = min((-28.66 - 0.1 * x1 - 2.9 * x4 - 7.37 * x5 + 6 * x7) / 2, (-24.74 + 7 * x5 + 6 * x6 - 4 * x7) / 8)
        x3_lo = max(-4.0, (-11.81 + 2 * x5) / 8.37)
        x3_hi = min(7.9, (60.25 - 2 * x4 + 3.5 * x5 - 3 * x6) / 6)
        if x2 < 0 or x3_lo > x3_hi:
            continue
        obj = -7 * x1 - 8.63 * x2 + 2 * x4 + 4 * x7
        if best is None or obj < best:
            best = obj
    return best


def test_mip_returns_its_optimum_within_the_time_limit():
    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.TimeLimit = 5
    inf = VRX.INFINITY
    x0 = m.addVar(lb=-inf, vtype=VRX.INTEGER)
    x1 = m.addVar(vtype=VRX.BINARY)
    x2 = m.addVar()
    x3 = m.addVar(lb=-4, ub=7.9)
    x4 = m.addVar(vtype=VRX.BINARY)
    x5 = m.addVar(lb=-10, ub=1, vtype=VRX.INTEGER)
    x6 = m.addVar(lb=5, vtype=VRX.INTEGER)
    x7 = m.addVar(lb=-inf, vtype=VRX.INTEGER)
    m.addConstr(0.1 * x1 + 2 * x2 + 2.9 * x4 + 7.37 * x5 - 6 * x7 <= -28.66)
    m.addConstr(-6.63 * x0 + 6 * x1 - x4 + 7.1 * x5 >= -74.29)
    m.addConstr(8 * x2 - 7 * x5 - 6 * x6 + 4 * x7 <= -24.74)
    m.addConstr(-3.1 * x4 + 6.5 * x6 <= 93.27)
    m.addConstr(-6 * x3 - 2 * x4 + 3.5 * x5 - 3 * x6 >= -60.25)
    m.addConstr(8.37 * x3 - 2 * x5 >= -11.81)
    m.setObjective(-7 * x1 - 8.63 * x2 + 2 * x4 + 4 * x7)
    m.optimize()
    best = enumerated_optimum()
    # by hand: -47.6861 at x1 = 1, x2 = 1.47, x4 = 0, x5 = -10, x6 = 14, x7 = -7
    assert best == pytest.approx(-47.6861)
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    assert x2.X == pytest.approx(1.47, abs=1e-6)
