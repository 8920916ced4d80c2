"""Quadratically constrained models on which HiGHS's QP solver ends a
master "optimal" at a point that is not: off the master's own linear rows,
or off its optimum.  The answer must never stand on such a point, nor the
bound on its objective."""
import math

import pytest
import vivazade as vz
from vivazade import VRX


def build():
    m = vz.Model()
    m.Params.OutputFlag = 0
    inf = VRX.INFINITY
    x0 = m.addVar(lb=-inf, ub=9, name="x0")
    x1, x2, x3, x4 = (m.addVar(name=f"x{i}") for i in range(1, 5))
    m.setObjective(-6.63 * x3 + 1.5 * x0 * x0 + 3 * x0 * x3 + 9 * x0 * x4 + 4.5 * x1 * x1 + 3 * x1 * x2
                   - 3 * x1 * x3 + 0.5 * x2 * x2 - 1 * x2 * x3 + 2 * x3 * x3 + 9 * x3 * x4 + 13.5 * x4 * x4)
    m.addQConstr(-3.5 * x1 - x1 * x1 - 2 * x1 * x2 - x2 * x2 - x3 * x3 >= -233.88)
    m.addQConstr(x0 * x0 - x1 * x3 + x2 * x2 + x4 * x4 <= 0)
    m.addQConstr(5 * x3 - 0.5 * x0 * x0 + 2 * x0 * x2 + 2 * x0 * x4 - 2 * x2 * x2 - 4 * x2 * x4
                 - 2 * x4 * x4 >= -488.46)
    r3 = m.addConstr(3.37 * x1 - x2 >= 13.4)
    return m, (x0, x1, x2, x3, x4), r3


def test_answer_keeps_the_linear_rows():
    m, xs, r3 = build()
    m.optimize()
    # the origin (objective 0), where a master ended, breaks r3 by 13.4; the
    # optimum is -49.4801914 near (-8.7480, 5.6757, 0, 13.4834, 0), which an
    # independent solver finds too
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(-49.4801914, abs=2e-5)
    x0, x1, x2, x3, x4 = (v.X for v in xs)
    assert 3.37 * x1 - x2 >= 13.4 - 1e-6
    assert x0 * x0 - x1 * x3 + x2 * x2 + x4 * x4 <= 1e-5
    assert m.ConstrVio <= 1e-5


def cone_with_a_flat_quadratic_objective():
    """x3^2 + x4^2 + x5^2 <= x0^2 under a rank-one objective
    6 (x4 - 1.5 x5)^2: HiGHS's QP solver ends a master "optimal" at a point
    off the master's optimum by 0.26, above the problem's own optimum."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    inf = VRX.INFINITY
    x0 = m.addVar(lb=0, ub=inf, name="x0")
    x1 = m.addVar(lb=3.9, ub=4.9, name="x1")
    x2 = m.addVar(lb=-7, ub=-2.9, name="x2")
    x3 = m.addVar(lb=0, ub=inf, name="x3")
    x4 = m.addVar(lb=2, ub=8, name="x4")
    x5 = m.addVar(lb=-3, ub=inf, name="x5")
    m.setObjective(2 * x0 + 9 * x1 - 4 * x3 + 3.1 * x4 + 6 * x4 * x4 - 18 * x4 * x5 + 13.5 * x5 * x5)
    m.addQConstr(-x0 * x0 + x3 * x3 + x4 * x4 + x5 * x5 <= 0)
    m.addConstr(-0.63 * x1 + 1.9 * x2 + x3 <= -1.6)
    m.addConstr(x2 + 6.5 * x3 + 2 * x5 >= 13.9)
    m.addConstr(-4 * x0 + 9 * x3 - 9 * x5 >= 32.7)
    return m, (x0, x1, x2, x3, x4, x5)


def reduced_optimum():
    """The optimum by hand: x3 gains 4 a unit and costs at most 2 through
    x0 >= ||(x3, x4, x5)||, so it rises to what r1 allows, which is most with
    x2 = -7 (free) and x1 = 3.9 (a unit of x1 costs 9 and buys 0.63 of x3):
    x3 = -1.6 + 0.63 * 3.9 + 13.3 = 14.157.  x4 = 2 (its cost 3.1 + 12 (x4 -
    1.5 x5) + 2 x4 / x0 stays positive there).  What is left is the convex
    f(x5) = 2 sqrt(x3^2 + 4 + x5^2) + 6 (2 - 1.5 x5)^2, minimised by
    bisection on f'; r2 and r3 hold there with room."""
    c = 14.157 ** 2 + 4.0

    def slope(t):
        return 2.0 * t / math.sqrt(c + t * t) - 18.0 * (2.0 - 1.5 * t)

    lo, hi = 0.0, 2.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if slope(mid) < 0.0 else (lo, mid)
    x5 = 0.5 * (lo + hi)
    x0 = math.sqrt(c + x5 * x5)
    return 2 * x0 + 9 * 3.9 - 4 * 14.157 + 3.1 * 2 + 6 * (2 - 1.5 * x5) ** 2, (x0, 3.9, -7.0, 14.157, 2.0, x5)


def test_a_qp_master_that_is_not_optimal_gives_no_bound():
    m, xs = cone_with_a_flat_quadratic_objective()
    best, point = reduced_optimum()
    assert best == pytest.approx(13.3905858, abs=1e-6)
    x0, _, _, x3, x4, x5 = point
    assert 6.5 * x3 + 2 * x5 - 7 >= 13.9 and -4 * x0 + 9 * x3 - 9 * x5 >= 32.7
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    # the wrong master ended the loop at 13.65305
    assert m.ObjVal == pytest.approx(best, rel=1e-6)
    assert m.ObjBound <= best + 1e-6 * abs(best)
    for v, want in zip(xs, point):
        assert v.X == pytest.approx(want, abs=1e-3)


def cones_meeting_on_a_ray(second_cone):
    """x0^2 + x1^2 <= x2^2 and a second row that holds x2 <= x1 leave only
    x1 = x2 >= 0 with x0 = 0; x1^2 - x2^2 + x3^2 <= 0 then leaves x3 = 0,
    so min 4 x3 is 0.  Along x1 = x2 = t with x3 = -8 the last row is broken
    by 64 whatever t, but by only 32 / t^2 relative to its terms: the cuts
    push t out and the master's bound stays at -32."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    x0 = m.addVar(lb=-VRX.INFINITY, name="x0")
    x1, x2 = m.addVar(name="x1"), m.addVar(name="x2")
    x3 = m.addVar(lb=-8, name="x3")
    m.setObjective(4 * x3)
    m.addQConstr(x0 * x0 + x1 * x1 - x2 * x2 <= 0)
    if second_cone == "square":
        # x2^2 <= x1^2: its cuts +-x2 <= x1 hold x2 <= x1 exactly
        m.addQConstr(-x1 * x1 + x2 * x2 <= 0)
    else:
        # x2^2 <= 2 x1 x5 with x5 = x1 / 2: no linear row of the master says
        # x2 <= x1, only ever closer cuts do
        x5 = m.addVar(name="x5")
        m.addConstr(x5 == 0.5 * x1)
        m.addQConstr(x2 * x2 <= 2 * x1 * x5)
    m.addQConstr(x1 * x1 - x2 * x2 + x3 * x3 <= 0)
    return m, (x0, x1, x2, x3)


def breach(xs):
    x0, x1, x2, x3 = (v.X for v in xs)
    return max(x0 * x0 + x1 * x1 - x2 * x2, x1 * x1 - x2 * x2 + x3 * x3)


@pytest.mark.parametrize("second_cone", ["square", "rotated"])
def test_cones_meeting_on_a_ray_give_no_point_far_off_a_row(second_cone):
    m, xs = cones_meeting_on_a_ray(second_cone)
    m.optimize()
    if second_cone == "square":
        # the linear part says x1 = x2: the loop holds the others at zero
        assert m.Status == VRX.OPTIMAL
    if m.Status == VRX.OPTIMAL:
        assert m.ObjVal == pytest.approx(0.0, abs=1e-6)
        assert breach(xs) <= 1e-6
    else:
        # no answer it cannot stand by
        assert m.Status in (VRX.NUMERIC, VRX.SUBOPTIMAL)
        assert m.SolCount == 0 or breach(xs) <= 1e-6


def rotated_cone_under_a_concave_objective():
    """max 9 x0 - 2.63 x1 + 6 x2 - 4 x0^2, x2^2 <= x0 x1, all >= 0.  For
    fixed x0, x2 = sqrt(x0 x1) and the best x1 gives 6 sqrt(x0 x1) - 2.63 x1
    its top 9 x0 / 2.63; then (9 + 9 / 2.63) x0 - 4 x0^2 peaks at
    x0 = (9 + 9 / 2.63) / 8 with (9 + 9 / 2.63)^2 / 16 = 9.6442129.  The
    first master is unbounded (x2 = x1 / 2 -> inf), its box of 1e7 gives
    cuts HiGHS later calls an unbounded master with."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    x0, x1, x2 = (m.addVar(name=f"x{i}") for i in range(3))
    m.setObjective(9 * x0 - 2.63 * x1 + 6 * x2 - 4 * x0 * x0, VRX.MAXIMIZE)
    m.addQConstr(x2 * x2 - x0 * x1 <= 0)
    return m, (9 + 9 / 2.63) ** 2 / 16


def cone_of_a_product_along_an_equality():
    """min 8.1 x0 - 8 x1 - 8 x3 + 8 x4 + 8.25 x5 - 4.9 x6 + 6 x0^2 - 6 x0 x3
    + 18 x0 x5 + 12 x0 x6 + 3 x3^2 - 12 x3 x6 + 27 x5^2 + 12 x6^2 with x0 = -5,
    25 + x2^2 + x6^2 <= x1 x4 and 4.37 x1 - 5 x2 - 7 x6 = -4.02: along
    x1 = t, x2 = (4.37 t + 4.02 - 7 x6) / 5, x4 = (25 + x2^2 + x6^2) / t
    (about 0.764 t) the objective falls by about 8 - 8 * 0.764 a unit:
    unbounded."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    inf = VRX.INFINITY
    x0 = m.addVar(lb=-5, ub=-5, name="x0")
    x1 = m.addVar(name="x1")
    x2 = m.addVar(lb=-inf, name="x2")
    x3 = m.addVar(lb=-8, name="x3")
    x4, x5 = m.addVar(name="x4"), m.addVar(name="x5")
    x6 = m.addVar(ub=0.37, name="x6")
    m.setObjective(8.1 * x0 - 8 * x1 - 8 * x3 + 8 * x4 + 8.25 * x5 - 4.9 * x6 + 6 * x0 * x0 - 6 * x0 * x3
                   + 18 * x0 * x5 + 12 * x0 * x6 + 3 * x3 * x3 - 12 * x3 * x6 + 27 * x5 * x5 + 12 * x6 * x6)
    m.addQConstr(x0 * x0 - x1 * x4 + x2 * x2 + x6 * x6 <= 0)
    m.addConstr(4.37 * x1 - 5 * x2 - 7 * x6 == -4.02)
    return m, None


@pytest.mark.parametrize("build", [rotated_cone_under_a_concave_objective, cone_of_a_product_along_an_equality])
def test_status_claims_what_holds(build):
    m, best = build()
    m.optimize()
    if best is None:
        assert m.Status == VRX.UNBOUNDED
    elif m.Status == VRX.OPTIMAL:
        assert m.ObjVal == pytest.approx(best, rel=1e-6)
    else:
        # bounded and feasible: no status that says otherwise
        assert m.Status in (VRX.NUMERIC, VRX.SUBOPTIMAL)


def test_a_convex_row_holds_in_its_own_units():
    """min 4 x1^2 + 0.5 (x2 + x4)^2 - 6 x0 - 1.1 x2 - 4 x3 + 4 x5 + x6 + 5 under
    -5.1 x1 + 9 x2 + x3 + 7 x5 + 3 (2 x0 + x1 + x7)^2 + (x6 + 3 x7)^2 <= 1375.57
    (as expanded below).  By hand: x4 = -x2 clears its square, x3 = 7 and
    x5 = -4, x1 = 3, and x2 takes what the row leaves, so the row's price is
    1.1 / 9.  With u = 2 x0 + x1 + x7 and v = x6 + 3 x7 the rest is
    9 + v - 3u + (1.1 / 9)(3u^2 + v^2) (x0 drops out), least at u = -v = 9 / 2.2:
    the optimum is 9 - 4 * 9 / 2.2 + 1.1 * 4 * 9 / 4.84 - 1.1 * 1411.87 / 9 - 3.
    A point 2.4e-4 better broke the row by more than the tolerance in its
    own units while within it relative to its terms (about 3e4)."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    inf = VRX.INFINITY
    x0 = m.addVar(lb=5, ub=16, name="x0")
    x1 = m.addVar(lb=3, name="x1")
    x2 = m.addVar(name="x2")
    x3 = m.addVar(lb=-4, ub=7, name="x3")
    x4 = m.addVar(lb=-inf, name="x4")
    x5 = m.addVar(lb=-4, name="x5")
    x6 = m.addVar(name="x6")
    x7 = m.addVar(lb=-inf, name="x7")
    m.setObjective(-6 * x0 - 1.1 * x2 - 4 * x3 + 4 * x5 + x6 + 4 * x1 * x1 + 0.5 * x2 * x2 + x2 * x4
                   + 0.5 * x4 * x4 + 5)
    m.addQConstr(-5.1 * x1 + 9 * x2 + x3 + 7 * x5 + 12 * x0 * x0 + 12 * x0 * x1 + 12 * x0 * x7 + 3 * x1 * x1
                 + 6 * x1 * x7 + x6 * x6 + 6 * x6 * x7 + 12 * x7 * x7 <= 1375.57)
    best = 9 - 4 * 9 / 2.2 + 1.1 * 4 * 9 / 4.84 - 1.1 * 1411.87 / 9 - 3
    assert best == pytest.approx(-174.7437071, abs=1e-6)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(best, rel=1e-6)
    v = [x.X for x in (x0, x1, x2, x3, x4, x5, x6, x7)]
    row = (-5.1 * v[1] + 9 * v[2] + v[3] + 7 * v[5] + 3 * (2 * v[0] + v[1] + v[7]) ** 2
           + (v[6] + 3 * v[7]) ** 2)
    assert row <= 1375.57 + 1e-6


def test_a_master_optimal_without_a_finite_point_is_not_an_answer():
    """minimize 2 x0 - 1.75 x3 - 6 x4 + 0.25 (x0 - x3)^2 + 1.5 (x1 - x2 - x3)^2
    under the cone x0^2 + x1^2 <= x2^2: HiGHS's QP solver ends the first
    master "optimal" with no finite point, which was reported OPTIMAL with no
    solution.

    The true optimum: x4 = 3.5 (its bound), and r1, r2 and the cone tight,
    which leaves one free parameter; along it the optimum is -22.1965793 at
    (-0.614558, 7.310744, 7.336529, 0.731059, 3.5), where the gradient is a
    non-negative combination of the four active constraints (multipliers
    0.111 on the cone, 0.092 on r1, 0.229 on r2, 4.400 on the bound): the
    KKT conditions of a convex problem, so the optimum is global."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    inf = VRX.INFINITY
    x0, x1, x3 = (m.addVar(lb=-inf, name=n) for n in ("x0", "x1", "x3"))
    x2 = m.addVar(name="x2")
    x4 = m.addVar(lb=-8, ub=3.5, name="x4")
    m.setObjective(2 * x0 - 1.75 * x3 - 6 * x4 + 0.25 * x0 * x0 - 0.5 * x0 * x3 + 1.5 * x1 * x1 - 3 * x1 * x2
                   - 3 * x1 * x3 + 1.5 * x2 * x2 + 3 * x2 * x3 + 1.75 * x3 * x3)
    m.addQConstr(x0 * x0 + x1 * x1 - x2 * x2 <= 0)
    m.addConstr(-3 * x0 + 7 * x1 + 3 * x2 - 8 * x3 <= 69.18)
    m.addConstr(4 * x0 + 4 * x2 + 2 * x3 - 7 * x4 >= 3.85)
    m.addConstr(x4 >= -6.65)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.SolCount >= 1
    assert m.ObjVal == pytest.approx(-22.1965793, abs=1e-5)
    assert [v.X for v in (x0, x1, x2, x3, x4)] == pytest.approx([-0.614558, 7.310744, 7.336529, 0.731059, 3.5],
                                                              abs=2e-3)
    assert m.ConstrVio <= 1e-5
