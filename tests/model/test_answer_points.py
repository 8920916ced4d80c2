"""An OPTIMAL answer's point is a point of the model: it holds every
quadratic row (cones of cones included) and every semi-continuous range
within FeasibilityTol, not only the objective.  Each optimum is worked out
by hand."""
import math

import pytest
from vivazade import VRX

INF = VRX.INFINITY
TOL = 1e-6      # FeasibilityTol
SLACK = 2 * TOL     # the answer check's rounding allowance


def chained_cones(t_lb, second, order):
    """min x, y^2 + x^2 <= t^2, x^2 <= y^2 (or y >= x), x in [2, 2.5],
    y, t >= 0.  y >= x >= 2, so x = 2 and the objective is 2; t is cost-free
    but must reach ||(y, x)|| >= sqrt(8).  With the cones in this order t's
    cone leaves the master first, then y's (the first no longer holds y
    back): y must be raised before t is."""
    def build(m):
        x = m.addVar(lb=2, ub=2.5, name="x")
        y = m.addVar(name="y")
        t = m.addVar(lb=t_lb, name="t")
        m.setObjective(x + 0)
        rows = [lambda: m.addQConstr(y * y + x * x <= t * t),
                lambda: m.addQConstr(x * x <= y * y) if second == "cone" else m.addConstr(y >= x)]
        for k in order:
            rows[k]()
        return x, y, t
    return build


@pytest.mark.parametrize("t_lb, second, order", [
    (0.0, "cone", (0, 1)), (2.0, "cone", (0, 1)), (0.0, "cone", (1, 0)), (0.0, "linear row", (0, 1))])
def test_a_side_completed_from_the_master_holds_every_cone_it_sits_in(solve, t_lb, second, order):
    m, (x, y, t) = solve(chained_cones(t_lb, second, order))
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(2.0, abs=1e-6)
    assert y.X >= x.X - SLACK
    assert math.hypot(y.X, x.X) - t.X <= SLACK
    assert t.X >= math.sqrt(8) - SLACK


def test_a_rotated_cones_side_completed_before_the_cone_holding_it(solve):
    """min x0 + x1 + x3, x2^2 <= x4^2, x1^2 + x0^2 <= x2 x3, x0 + x1 >= 4,
    x3 in [1, 3], x2, x4 >= 0 cost-free.  x3 = 1 at its bound and
    x0 = x1 = 2 (any split of 4 costs 4): 5.  Then x2 >= x0^2 + x1^2 >= 8
    and x4 >= x2: x4, completed first, must follow x2."""
    def build(m):
        x0, x1 = (m.addVar(lb=-10, ub=10, name=f"x{i}") for i in range(2))
        x2 = m.addVar(name="x2")
        x3 = m.addVar(lb=1, ub=3, name="x3")
        x4 = m.addVar(name="x4")
        m.setObjective(x0 + x1 + x3)
        m.addQConstr(x2 * x2 <= x4 * x4)
        m.addQConstr(x1 * x1 + x0 * x0 <= x2 * x3)
        m.addConstr(x0 + x1 >= 4)
        return x0, x1, x2, x3, x4
    m, (x0, x1, x2, x3, x4) = solve(build)
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(5.0, abs=1e-6)
    assert x2.X <= x4.X + SLACK
    assert x1.X ** 2 + x0.X ** 2 - x2.X * x3.X <= SLACK * max(1.0, x2.X * x3.X)


def semi_continuous_on_its_edge(ub):
    """min 3 x2, x0 - 3 x1 + 2.4 x2 = -5, 0.7 x2 - x0 >= -1, x0 >= 0
    integer, x2 >= 0, x1 in {0} u [3, ub].  x1 = 0 leaves x0 + 2.4 x2 = -5:
    none.  So x1 >= 3 and 2.4 x2 = 3 x1 - 5 - x0, least at x1 = 3: x0 = 0
    gives x2 = 4/2.4 (5), x0 = 1 gives x2 = 1.25 with 0.875 >= 0 (3.75),
    x0 = 2 needs x2 >= 1/0.7 (4.29), larger x0 more.  Optimum 3.75 at
    (1, 3, 1.25).  x1 a few 1e-6 under 3 bought 3.74999."""
    def build(m):
        x0 = m.addVar(vtype=VRX.INTEGER, name="x0")
        x1 = m.addVar(lb=3, ub=ub, vtype=VRX.SEMICONT, name="x1")
        x2 = m.addVar(name="x2")
        m.setObjective(3 * x2 + 0)
        m.addConstr(x0 - 3 * x1 + 2.4 * x2 == -5)
        m.addConstr(0.7 * x2 - x0 >= -1)
        return x1
    return build


@pytest.mark.parametrize("ub, presolve", [(INF, -1), (INF, 0), (100, -1)])
def test_a_semi_continuous_column_keeps_its_range(solve, ub, presolve):
    m, x1 = solve(semi_continuous_on_its_edge(ub), Presolve=presolve, MIPGap=0)
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(3.75, abs=1e-6)   # 3.74999 with x1 at 2.9999973
    assert min(abs(x1.X), max(3 - x1.X, 0.0)) <= SLACK


@pytest.mark.parametrize("by_row", [False, True])
def test_a_disc_that_holds_its_column_at_one_point(solve, by_row):
    """max y, x^2 + y^2 <= 9, x = 3 (by its bounds, or by a row), y free:
    y^2 <= 0, so y = 0 and the optimum is 0.  Within FeasibilityTol the row
    lets y reach sqrt(1e-6) = 1e-3, no further."""
    def build(m):
        x = m.addVar(lb=-10 if by_row else 3, ub=10 if by_row else 3, name="x")
        y = m.addVar(lb=-INF, name="y")
        if by_row:
            m.addConstr(x == 3)
        m.setObjective(y + 0, VRX.MAXIMIZE)
        m.addQConstr(x * x + y * y <= 9)
        return y
    m, y = solve(build)
    assert m.Status == VRX.OPTIMAL
    assert m.SolCount == 1
    assert abs(m.ObjVal) <= math.sqrt(TOL)
    assert y.X == pytest.approx(m.ObjVal, abs=1e-12)
