"""A small MIP with open integer columns whose optimum HiGHS finds at once
and then, with restarts off, never proves: it leaves out its root cuts
(they wait for a restart) and dives at its root for its RENS heuristic
without end.  The run must come back with the optimum as proven, whatever
the thread count, long before its runaway limit."""
import math

import pytest
import vivazade as vz
from vivazade import VRX


def enumerated_optimum():
    """The optimum, worked out apart from any solver.

    x2 and x4 lie in no row: x2 = 5 and x4 = 1 (-5 + 2).  x0 (cost -2) lies
    only in the second row, 4 x0 <= 4 + 4 x3 + 4 x5 + 2 x7, so it takes
    floor(1 + x3 + u) = 1 + x3 + floor(u) with u = x5 + x7 / 2 (x3 is
    whole), and x3 drops out of the objective; x3 (open below) then meets
    the first row whatever the others are, so x1 = 1 (+5) and x6 is free in
    [0, 4].  Left: -2 floor(u) + 5 x5 - 4 x7 over x5 in [-3, 10], x7 <= 5.
    For a whole k, the least of -2 k + 5 x5 - 4 x7 over the band
    k <= u <= k + 1 is at a corner of the band: where its edges u = k and
    u = k + 1 meet x5 = -3, x5 = 10 and x7 = 5, or a corner of the bounds
    inside it (x7 has no lower bound, but x5 <= 10 closes the band); on the band's
    closure a point with u = k + 1 is counted at k, above its own value, so
    the least over all k is the optimum.  For k <= -20 every point is worth
    more than 0 (x7 <= 2 (k + 1 - x5)), and u <= 12.5."""
    best = math.inf
    for k in range(-20, 13):
        corners = [(-3.0, 5.0), (10.0, 5.0)]
        for edge in (k, k + 1):
            corners += [(x5, 2 * (edge - x5)) for x5 in (-3.0, 10.0)] + [(edge - 2.5, 5.0)]
        for x5, x7 in corners:
            if -3 <= x5 <= 10 and x7 <= 5 and k <= x5 + x7 / 2 <= k + 1:
                best = min(best, -2 * k + 5 * x5 - 4 * x7)
    return best


@pytest.mark.parametrize("threads", [1, 4, 0])
def test_open_integer_mip_proves_its_optimum(threads):
    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.Threads = threads
    m.Params.TimeLimit = 120  # a runaway bound: the search ends at once
    inf = VRX.INFINITY
    x0 = m.addVar(lb=-inf, vtype=VRX.INTEGER)
    x1 = m.addVar(lb=1, ub=3, vtype=VRX.INTEGER)
    x2 = m.addVar(lb=-inf, ub=5, vtype=VRX.INTEGER)
    x3 = m.addVar(lb=-inf, ub=4, vtype=VRX.INTEGER)
    x4 = m.addVar(lb=1, ub=4)
    x5 = m.addVar(lb=-3, ub=10)
    x6 = m.addVar(lb=0, ub=4)
    x7 = m.addVar(lb=-inf, ub=5)
    m.addConstr(-3 * x1 + 2 * x3 - 2 * x5 + x6 <= -1)
    m.addConstr(-4 * x0 + 4 * x3 + 4 * x5 + 2 * x7 >= -4)
    m.setObjective(-2 * x0 + 5 * x1 - x2 + 2 * x3 + 2 * x4 + 5 * x5 - 4 * x7)
    m.optimize()
    best = enumerated_optimum()
    # by hand: -33 at x5 = -3, x7 = 5 (u = -0.5), the bound of the
    # relaxation -34 where u may be fractional
    assert best == -33
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    assert m.ObjBound == pytest.approx(best, abs=1e-6)
    assert [x1.X, x2.X, x4.X, x5.X, x7.X] == pytest.approx([1, 5, 1, -3, 5], abs=1e-6)
    assert x0.X == pytest.approx(x3.X, abs=1e-6)
