"""Sides and bounds written with decimal arithmetic on rows and columns of
whole numbers: 0.57 * 100 is 56.99999999999999 and 0.07 * 100 is
7.000000000000001, and a whole point a few units in the last place (or
FeasibilityTol) off a side holds it.  The library moves a whole row's side
in to a multiple of its coefficients' gcd; it keeps every whole point
within the tolerance of the row, and still moves a side that no whole point
comes near (1.8e9 x1 - 9e8 x0 >= 6 is 2 x1 - x0 >= 1).  Each optimum is the
one of the decimal numbers the model was meant to hold, worked out in its
row of the table."""
import pytest
import vivazade as vz
from vivazade import VRX

MIN, MAX = VRX.MINIMIZE, VRX.MAXIMIZE


def le(e, v):
    return e <= v


def ge(e, v):
    return e >= v


def eq(e, v):
    return e == v


# name: (sense, objective over (x, y), rows over (x, y) as (form, side),
# x's bounds, y's bounds, optimum); x and y are integer.
CASES = {
    # x <= 56.99999999999999: 57 holds it within the tolerance
    "0.57*100": (MAX, lambda x, y: x, [(le, lambda x, y: x, 0.57 * 100)], (0, 100), (0, 0), 57),
    # x <= 0.9999999999999999
    "0.3+0.6+0.1": (MAX, lambda x, y: x, [(le, lambda x, y: x, 0.3 + 0.6 + 0.1)], (0, 100), (0, 0), 1),
    # x >= 7.000000000000001
    "0.07*100": (MIN, lambda x, y: x, [(ge, lambda x, y: x, 0.07 * 100)], (0, 100), (0, 0), 7),
    # x >= 3.0000000000000004
    "1.1*3-0.3": (MIN, lambda x, y: x, [(ge, lambda x, y: x, 1.1 * 3 - 0.3)], (0, 100), (0, 0), 3),
    # 5x <= 434.99999999999994 (gcd 5): x = 87
    "4.35*100 by 5": (MAX, lambda x, y: x, [(le, lambda x, y: 5 * x, 4.35 * 100)], (0, 1000), (0, 0), 87),
    # x + 2y <= 434.99999999999994: x = 435
    "4.35*100": (MAX, lambda x, y: x + y, [(le, lambda x, y: x + 2 * y, 4.35 * 100)], (0, 1000), (0, 1000), 435),
    # 3e8 x <= 17099999999.999998 (2e-6 below 1.71e10, a side's last bit)
    "3e8 scaled": (MAX, lambda x, y: x, [(le, lambda x, y: 3e8 * x, 0.57 * 100 * 3e8)], (0, 100), (0, 0), 57),
    # 3e9 x >= 21000000000.000004 (4e-6 above 2.1e10)
    "3e9 scaled": (MIN, lambda x, y: x, [(ge, lambda x, y: 3e9 * x, 0.07 * 100 * 3e9)], (0, 100), (0, 0), 7),
    # 7e8 x - 7e8 y >= 2100000000.0000002: x - y >= 3
    "7e8 pair": (MIN, lambda x, y: x, [(ge, lambda x, y: 7e8 * x - 7e8 * y, (1.1 * 3 - 0.3) * 7e8)],
                 (0, 100), (0, 100), 3),
    # x >= 7.000000000000001 and x <= 6.999999999999993 meet at 7
    "meet at 7, min": (MIN, lambda x, y: x, [(ge, lambda x, y: x, 0.07 * 100), (le, lambda x, y: x, 0.57 * 100 - 50)],
                       (0, 100), (0, 0), 7),
    "meet at 7, max": (MAX, lambda x, y: x, [(ge, lambda x, y: x, 0.07 * 100), (le, lambda x, y: x, 0.57 * 100 - 50)],
                       (0, 100), (0, 0), 7),
    # x + y == 7.000000000000001, y <= 3: x = 7 at y = 0
    "equality": (MAX, lambda x, y: x, [(eq, lambda x, y: x + y, 0.07 * 100)], (0, 100), (0, 3), 7),
    # 5x + 10y == 434.99999999999994: 435 = 5 * 87
    "equality by 5": (MAX, lambda x, y: x, [(eq, lambda x, y: 5 * x + 10 * y, 4.35 * 100)], (0, 100), (0, 100), 87),
    # whole points the side comes nowhere near: 2 x1 - x0 >= 1
    "1.8e9 x1 - 9e8 x0 >= 6": (MIN, lambda x, y: 2 * y - x, [(ge, lambda x, y: 1.8e9 * y - 9e8 * x, 6)],
                               (0, 10), (0, 10), 1),
    # 3e8 x <= 17099999999.999998 - 2: 3e8 x <= 1.71e10 - 2, x = 56
    "3e8 scaled, 2 below": (MAX, lambda x, y: x, [(le, lambda x, y: 3e8 * x, 0.57 * 100 * 3e8 - 2)],
                            (0, 100), (0, 0), 56),
    # integer bounds written the same way, 3e-5 off 2.1e11 and 1.71e11
    # (beyond IntFeasTol), in a row
    "bound 0.07*100*3e10": (MIN, lambda x, y: x + y, [(ge, lambda x, y: x - y, 3)], (0.07 * 100 * 3e10, 3e12),
                            (0, 5), 210000000000),
    "bound 0.57*100*3e9": (MAX, lambda x, y: x + y, [(ge, lambda x, y: x - y, 3)], (0, 0.57 * 100 * 3e9),
                           (0, 5), 171000000005),
}


def solve(case, presolve):
    sense, objective, rows, xb, yb, _ = case
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    try:
        x = m.addVar(lb=xb[0], ub=xb[1], vtype=VRX.INTEGER, name="x")
        y = m.addVar(lb=yb[0], ub=yb[1], vtype=VRX.INTEGER, name="y")
        for form, lhs, side in rows:
            m.addConstr(form(lhs(x, y), side))
        m.setObjective(objective(x, y), sense)
        m.setParam("Presolve", presolve)
        m.setParam("MIPGap", 0)
        m.optimize()
        return m.Status, (m.ObjVal if m.SolCount else None)
    finally:
        m.dispose()
        env.dispose()


@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("name", list(CASES))
def test_decimal_sides_keep_their_whole_points(name, presolve):
    status, obj = solve(CASES[name], presolve)
    assert status == VRX.OPTIMAL
    assert obj == pytest.approx(CASES[name][-1], rel=1e-12, abs=1e-9)


def test_a_range_of_decimal_sides():
    """7.000000000000001 <= x + y <= 56.99999999999999: 7 to 57."""
    for sense, optimum in ((MIN, 7), (MAX, 57)):
        env = vz.Env(params={"OutputFlag": 0})
        m = vz.Model(env=env)
        try:
            x = m.addVar(ub=40, vtype=VRX.INTEGER)
            y = m.addVar(ub=40, vtype=VRX.INTEGER)
            m.addRange(x + y, 0.07 * 100, 0.57 * 100)
            m.setObjective(x + y, sense)
            m.optimize()
            assert m.Status == VRX.OPTIMAL
            assert m.ObjVal == pytest.approx(optimum, abs=1e-9)
        finally:
            m.dispose()
            env.dispose()
