"""Small models that the outer approximation once ended NUMERIC on although
each has an answer: cuts taken far out whose coefficients grew with the
point until HiGHS could not solve the master; a cone cut at its edge too
shallow for the master's tolerance to hold; a convex row whose expanded
terms cancel, so that a point off it by many units looked within it; an
LP master both infeasible and unbounded, which HiGHS ended with a solve
error; two cones that hold each other's side equal, which leaves a third
column nothing.  Each answer is worked out by hand."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


def rotated_cone_under_concave_objective(m):
    """max 9 x0 - 2.63 x1 + 6 x2 - 4 x0^2, x2^2 <= x0 x1, x >= 0.  The first
    master is unbounded and cut from the box at 1e7.  By hand: x2 =
    sqrt(x0 x1); over x1, -2.63 x1 + 6 sqrt(x0 x1) is largest at x1 = 9 x0 /
    2.63^2, worth 9 x0 / 2.63; then 9 x0 (1 + 1/2.63) - 4 x0^2 is largest
    at x0 = k / 8 with k = 9 (1 + 1/2.63), worth k^2 / 16."""
    x0, x1, x2 = (m.addVar(name=f"x{i}") for i in range(3))
    m.setObjective(9 * x0 - 2.63 * x1 + 6 * x2 - 4 * x0 * x0, VRX.MAXIMIZE)
    m.addQConstr(x2 * x2 - x0 * x1 <= 0)
    return (9 * (1 + 1 / 2.63)) ** 2 / 16


def apex_held_by_two_cones(m):
    """min 9 x0 - 7 x1 - 4 with r0: 8 x1 + (6 x0 - w)^2 + 3 w^2 <= 477.96
    (w = x2 - x3), r1: x0^2 + x2^2 <= x1 x3, r2: x3^2 <= x0^2.  At x0 = 0,
    r2 holds x3 at 0, r1 then x0 and x2 at 0, and r0 gives x1 = 59.745:
    -422.215.  A unit of x0 gains 9 and loses at least 7 (27 x0^2 / 8)
    of x1 (w = 1.5 x0 is best), so x0 stays 0.  The masters' points sit on
    r1's edge x3 = 0 with x2 small."""
    x0 = m.addVar(ub=5, name="x0")
    x1 = m.addVar(name="x1")
    x2 = m.addVar(lb=-5.63, ub=5.27, name="x2")
    x3 = m.addVar(ub=5, name="x3")
    m.setObjective(9 * x0 - 7 * x1 - 4)
    m.addQConstr(-8 * x1 - 36 * x0 * x0 + 12 * x0 * x2 - 12 * x0 * x3 - 4 * x2 * x2 + 8 * x2 * x3
                 - 4 * x3 * x3 >= -477.96)
    m.addQConstr(x0 * x0 - x1 * x3 + x2 * x2 <= 0)
    m.addQConstr(-x0 * x0 + x3 * x3 <= 0)
    return -422.215


def qp_with_a_column_open_above(m):
    """max x0 - 5 x1 + 3 x3 - 8 (x3 - x4)^2 (with x2 fixed at 0 and its
    terms), which HiGHS's QP solver calls unbounded; by the outer
    approximation.  By hand: x0 = 6.37, x1 = 1; for fixed x4, x3 = x4 +
    3/16 is best, worth 3 x4 + 9/32, so x4 = -1: 6.37 - 5 - 3 + 9/32."""
    x0 = m.addVar(lb=3, ub=6.37, name="x0")
    x1 = m.addVar(lb=1, ub=4.1, name="x1")
    x2 = m.addVar(lb=0, ub=0, name="x2")
    x3 = m.addVar(lb=-8, ub=INF, name="x3")
    x4 = m.addVar(lb=-4, ub=-1, name="x4")
    m.setObjective(x0 - 5 * x1 - 4 * x2 + 3 * x3 - 6 * x2 * x2 + 8 * x2 * x3 - 8 * x2 * x4 - 8 * x3 * x3
                   + 16 * x3 * x4 - 8 * x4 * x4, VRX.MAXIMIZE)
    return 6.37 - 5 - 3 + 9 / 32


def convex_row_whose_terms_cancel(m):
    """max 3 x0 - 8 x1 + 5.1 x2 + 4 x3, r0: 9 x1 + 7 x3 - 2 (x1 + x2 - 2 x3)^2
    >= -364.28, r1: -5 x1 - 9 x3 + 0.5 (x0 + x1 + x3)^2 <= 71.77 (both
    written expanded), x0 binary, x1 integer <= 6.5, x2 integer >= -1.1.
    At the optimum the expanded terms of r0 are near 1e7 while the square is
    near 15, so a point off r0 by 14.6 was within 1e-6 of those terms.  By
    enumeration of x0, x1 in [-1500, 6] and x2 in [-1, 4000] (the integer
    points that admit any x3 lie within x1 >= -424, x2 <= 1410), with x3 at
    the top of the interval both rows allow: x = (0, -424, 1410, x3) with
    x3 the larger root of r1, where r0 holds with room."""
    x0 = m.addVar(vtype=VRX.BINARY, name="x0")
    x1 = m.addVar(lb=-INF, ub=6.5, vtype=VRX.INTEGER, name="x1")
    x2 = m.addVar(lb=-1.1, ub=INF, vtype=VRX.INTEGER, name="x2")
    x3 = m.addVar(lb=-INF, ub=INF, name="x3")
    m.setObjective(3 * x0 - 8 * x1 + 5.1 * x2 + 4 * x3, VRX.MAXIMIZE)
    m.addQConstr(9 * x1 + 7 * x3 - 2 * x1 * x1 - 4 * x1 * x2 + 8 * x1 * x3 - 2 * x2 * x2 + 8 * x2 * x3
                 - 8 * x3 * x3 >= -364.28)
    m.addQConstr(-5 * x1 - 9 * x3 + 0.5 * x0 * x0 + x0 * x1 + x0 * x3 + 0.5 * x1 * x1 + x1 * x3
                 + 0.5 * x3 * x3 <= 71.77)
    # r1 at x0 = 0, x1 = -424: 0.5 t^2 + (x1 - 9) t + 0.5 x1^2 - 5 x1 - 71.77 <= 0
    b, c = -424 - 9, 0.5 * 424 ** 2 + 5 * 424 - 71.77
    t = -b + math.sqrt(b * b - 2 * c)
    assert 9 * -424 + 7 * t - 2 * (-424 + 1410 - 2 * t) ** 2 >= -364.28 + 0.05  # r0 slack there
    return 8 * 424 + 5.1 * 1410 + 4 * t


@pytest.mark.parametrize("build", [rotated_cone_under_concave_objective, apex_held_by_two_cones,
                                   qp_with_a_column_open_above, convex_row_whose_terms_cancel])
def test_optimum_reached(build):
    m = vz.Model()
    m.Params.OutputFlag = 0
    expected = build(m)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(expected, rel=1e-6, abs=1e-6)
    assert m.ConstrVio <= 1e-5


def lp_master_infeasible_and_unbounded(m):
    """x5 free, only in the objective: unbounded if feasible.  It is not:
    r1 (x3^2 + x6^2 + x7^2 <= x4^2) and x4 <= 1.5 hold x7 <= 1.5, while r5
    gives x6 >= (6.02 - 0.75) / 5.5 > 0.958 and r2 then 6 x7 >= 23.24 - 7.5
    + 6.9 * 0.958, x7 >= 3.7.  The first master (r1 by +-x_k <= x4) is
    infeasible and unbounded at once; HiGHS ends it with a solve error."""
    x0 = m.addVar(lb=2, ub=14, name="x0")
    x1, x2, x3 = (m.addVar(lb=-INF, ub=INF, name=f"x{i}") for i in (1, 2, 3))
    x4 = m.addVar(ub=4.5, name="x4")
    x5 = m.addVar(lb=-INF, ub=INF, name="x5")
    x6 = m.addVar(name="x6")
    x7 = m.addVar(lb=-2.75, ub=INF, name="x7")
    m.setObjective(5 * x0 + 9 * x1 - x4 - 3 * x5 - 6 * x6 + 3 * x7 + 3.5, VRX.MAXIMIZE)
    m.addQConstr(-2 * x0 - 2 * x3 - 4 * x6 - 3 * x7 + 0.5 * x6 * x6 <= -45.71)
    m.addQConstr(x3 * x3 - x4 * x4 + x6 * x6 + x7 * x7 <= 0)
    m.addConstr(5 * x4 - 6.9 * x6 + 6 * x7 == 23.24)
    m.addConstr(-2 * x4 >= -3)
    m.addConstr(-2.9 * x0 + 5 * x1 + 5 * x2 + 5 * x3 + 7.37 * x4 <= -19.66)
    m.addConstr(-0.5 * x4 - 5.5 * x6 <= -6.02)


def cones_holding_their_sides_equal(m):
    """r0: ||(x2, x4)|| <= x3 and r1: ||(x1, x3)|| <= x4 give x3 >= x4 >= x3,
    so x3 = x4 and r0 leaves x2 = 0, outside [-3.63, -1.63]: infeasible.
    Far out along x3 = x4 both rows hold within any tolerance relative to
    their terms, and the masters' points ran out along that edge."""
    x0 = m.addVar(lb=-INF, ub=0.1, name="x0")
    x1 = m.addVar(name="x1")
    x2 = m.addVar(lb=-3.63, ub=-1.63, name="x2")
    x3 = m.addVar(name="x3")
    x4 = m.addVar(name="x4")
    m.setObjective(-5.75 * x2 + 2 * x3 - 5 * x4 - 3, VRX.MAXIMIZE)
    m.addQConstr(x2 * x2 - x3 * x3 + x4 * x4 <= 0)
    m.addQConstr(x1 * x1 + x3 * x3 - x4 * x4 <= 0)
    m.addConstr(-7 * x4 <= -7.83)
    m.addConstr(9 * x0 >= -6.22)
    m.addConstr(5 * x0 + 6 * x1 - 4 * x2 <= 5.65)
    m.addConstr(7 * x1 - 9 * x2 - 6 * x4 <= 9.69)


def rotated_edge_far_out(m):
    """max 9 x1 - 0.5 (2 x2 - x4 + x6)^2 + ... under x0^2 + x5^2 <= x1 x6 and
    x0^2 + x3^2 + x4^2 <= x5 x6, with x0 integer >= 1: feasible, e.g. at
    x0 = 12, x5 = 1, x2 = x3 = 0, x4 = 26.99 / 7 (r3), x6 = 159, x1 = 145,
    and x1 alone may grow (+9 a unit, both rows and r2 only looser):
    unbounded.  The masters seeking a point ran out along r1's edge x5 = 0
    with x6 doubling, where a cut scaled to the row's size at the point gave
    x5 a coefficient of millions and the search ended INFEASIBLE."""
    x0 = m.addVar(lb=0.37, ub=12.37, vtype=VRX.INTEGER, name="x0")
    x1 = m.addVar(vtype=VRX.INTEGER, name="x1")
    x2 = m.addVar(vtype=VRX.BINARY, name="x2")
    x3 = m.addVar(vtype=VRX.BINARY, name="x3")
    x4 = m.addVar(lb=-3, ub=INF, name="x4")
    x5 = m.addVar(vtype=VRX.BINARY, name="x5")
    x6 = m.addVar(vtype=VRX.INTEGER, name="x6")
    m.setObjective(9 * x1 + 2 * x2 - 3 * x3 - 4 * x4 + 5 * x5 - 2 * x2 * x2 + 2 * x2 * x4 - 2 * x2 * x6
                   - 0.5 * x4 * x4 + x4 * x6 - 0.5 * x6 * x6, VRX.MAXIMIZE)
    m.addQConstr(x0 * x0 - x1 * x6 + x5 * x5 <= 0)
    m.addQConstr(x0 * x0 + x3 * x3 + x4 * x4 - x5 * x6 <= 0)
    m.addConstr(5.37 * x1 - 3.9 * x5 - 5 * x6 >= -22)
    m.addConstr(-4.63 * x0 + 2.9 * x2 + 8 * x3 - 7 * x4 + 8 * x5 == -74.55)


@pytest.mark.parametrize("build, status", [(lp_master_infeasible_and_unbounded, VRX.INFEASIBLE),
                                           (cones_holding_their_sides_equal, VRX.INFEASIBLE),
                                           (rotated_edge_far_out, VRX.UNBOUNDED)])
def test_status_shown(build, status):
    m = vz.Model()
    m.Params.OutputFlag = 0
    build(m)
    m.optimize()
    assert m.Status == status
    assert m.SolCount == 0


@pytest.mark.parametrize("z, a", [(3.0, 2.0), (0.2, 1.0)])
def test_rotated_cone_multiplier(z, a):
    """min x + y with z fixed and z^2 <= a x y: x = y = z / sqrt(a), and
    1 = lambda a y gives the multiplier 1 / (sqrt(a) z) (negative for a '<'
    row of a minimisation).  Away from the apex (T = a x + y above 2) the
    tangent cut's multiplier was read in the wrong units."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    x, y = m.addVar(name="x"), m.addVar(name="y")
    zv = m.addVar(lb=z, ub=z, name="z")
    m.setObjective(x + y)
    row = m.addQConstr(zv * zv <= a * x * y)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(2 * z / math.sqrt(a), rel=1e-6)
    assert row.QCPi == pytest.approx(-1 / (math.sqrt(a) * z), rel=1e-3)
