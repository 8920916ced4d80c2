"""A QCP whose supremum lies at infinity, where a cut taken far out cost
the master its bound: the point found passes the last master's bound, so
that bound proves nothing and OPTIMAL must not be claimed short of the
supremum."""
import vivazade as vz
from vivazade import VRX

SUPREMUM = 94.0


def test_point_past_the_bound_is_not_called_optimal():
    # max 8 x0 - 8 x2 - 8.63 x4 - 6 x6 + 8 x7 - 2 x5^2 - (x6 + 2 x7)^2
    # s.t. x0^2 + x1^2 <= x2^2, x5^2 + x7^2 <= x0 x4, -2 x0 + 4 x5 <= -4.62,
    # x1 = -5, 3.37 x1 - 9 x6 - 9 x7 >= -3.9.  8 (x0 - x2) < 0 tends to 0
    # and x4 >= x7^2 / x0 to 0 as x0 grows; x5 = 0; then x6 = -9 (the
    # objective falls with x6 there) and 8 - 4 (x6 + 2 x7) = 0 at x7 = 5.5,
    # inside x6 + x7 <= -1.4389: 54 + 44 - 4 = 94, never attained.
    m = vz.Model()
    m.Params.OutputFlag = 0
    inf = VRX.INFINITY
    x0, x2, x3, x7 = (m.addVar() for _ in range(4))
    x1 = m.addVar(lb=-5, ub=-5)
    x4 = m.addVar(ub=5)
    x5 = m.addVar(lb=-3, ub=6)
    x6 = m.addVar(lb=-9, ub=inf)
    m.addQConstr(x0 * x0 + x1 * x1 - x2 * x2 <= 0)
    m.addQConstr(-x0 * x4 + x5 * x5 + x7 * x7 <= 0)
    m.addConstr(-2 * x0 + 4 * x5 <= -4.62)
    m.addConstr(9 * x1 == -45)
    m.addConstr(3.37 * x1 - 9 * x6 - 9 * x7 >= -3.9)
    m.setObjective(8 * x0 - 8 * x2 - 8.63 * x4 - 6 * x6 + 8 * x7 - 2 * x5 * x5 - x6 * x6 - 4 * x6 * x7
                   - 4 * x7 * x7, VRX.MAXIMIZE)
    m.optimize()
    assert m.Status in (VRX.OPTIMAL, VRX.SUBOPTIMAL)
    assert m.ObjVal <= SUPREMUM + 1e-6 * SUPREMUM
    if m.Status == VRX.OPTIMAL:
        assert m.ObjVal >= SUPREMUM - 1e-6 * SUPREMUM
        assert m.ObjBound >= SUPREMUM - 1e-6 * SUPREMUM
