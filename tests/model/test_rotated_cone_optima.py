"""Rotated cones x0^2 + x1^2 <= a x2 x3 (x2, x3 >= 0) solved to optima
worked out by hand: at the apex, with a side held at zero, with bounds on
the sides, and far out along an edge where the first masters' points lie
on the box put on unbounded columns."""
import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


def cone_model(a=1.0, x2_ub=INF, x3_ub=INF, x0_lb=-INF):
    m = vz.Model()
    m.Params.OutputFlag = 0
    x0 = m.addVar(lb=x0_lb, name="x0")
    x1 = m.addVar(name="x1")
    x2 = m.addVar(ub=x2_ub, name="x2")
    x3 = m.addVar(ub=x3_ub, name="x3")
    m.addQConstr(x0 * x0 + x1 * x1 - a * x2 * x3 <= 0)
    return m, (x0, x1, x2, x3)


def far_edge_optimum(u):
    # maximize 4 x0 - 1.9 x2 with x3 <= u: x3 = u, x2 = x0^2 / u, so
    # 4 x0 - 1.9 x0^2 / u peaks at x0 = 4u / 3.8 with value 40u / 19
    return 40.0 * u / 19.0


@pytest.mark.parametrize("u", [5.0, 0.5, 50.0])
def test_far_out_along_an_edge(u):
    # the box puts x2 at 1e7 in the first masters: cuts there have
    # coefficients from 5 to 1e7, and HiGHS once ended the master after them
    # "optimal" at the origin (objective 0) with prices off by its tolerance
    m, (x0, x1, x2, x3) = cone_model(x3_ub=u)
    x4 = m.addVar(name="x4")
    m.setObjective(4 * x0 - 1.9 * x2 - 7 * x4, VRX.MAXIMIZE)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(far_edge_optimum(u), rel=1e-6)
    assert x3.X == pytest.approx(u, rel=1e-6)
    # the objective is flat at its peak: x0 within the square root of its tolerance
    assert x0.X == pytest.approx(4 * u / 3.8, rel=3e-3)
    assert x0.X ** 2 + x1.X ** 2 - x2.X * x3.X <= 1e-6 * max(1.0, x2.X * x3.X)


# (case, objective (c0, c1, c2, c3), sense, model options, optimum by hand)
CASES = [
    # x0 <= ||(x0, x1)|| <= sqrt(x2 x3) <= (x2 + x3) / 2: at most 0, at the apex
    ("apex", (1, 0, -0.5, -0.5), VRX.MAXIMIZE, {}, 0.0),
    # x0 - x2 - x3 <= x0 - 2 sqrt(x2 x3) <= -x0 <= 0 likewise
    ("apex, steeper sides", (1, 0, -1, -1), VRX.MAXIMIZE, {}, 0.0),
    # x3 held at 0: x0 = x1 = 0, and x2 costs
    ("one side at zero", (1, 1, -1, 0), VRX.MAXIMIZE, {"x3_ub": 0.0}, 0.0),
    # x0 = 0 forced by x3 = 0 though x0 is paid for: the edge x2 > 0 holds nothing
    ("one side at zero, the other free of cost", (3, 2, 0, 0), VRX.MAXIMIZE, {"x3_ub": 0.0}, 0.0),
    # the same in mixed units: directions with x2 huge hold the cone in the
    # limit, but no point of the rows has x0 or x1 off zero
    ("one side at zero, the other free of cost, mixed units", (3e6, 2e-6, 0, 0), VRX.MAXIMIZE,
     {"x3_ub": 0.0}, 0.0),
    # both sides bounded: x0 <= sqrt(4 * 9) = 6
    ("bounded sides", (1, 0, 0, 0), VRX.MAXIMIZE, {"x2_ub": 4.0, "x3_ub": 9.0}, 6.0),
    # x0^2 + x1^2 <= 2 x2 x3, sides <= 4 and 9: ||(x0, x1)|| <= sqrt(72), at 45 degrees
    ("bounded sides, scaled product", (1, 1, 0, 0), VRX.MAXIMIZE,
     {"a": 2.0, "x2_ub": 4.0, "x3_ub": 9.0}, 12.0),
    # x0 >= 3 and x3 <= 2: x2 >= 9 / 2
    ("least side", (0, 0, 1, 0), VRX.MINIMIZE, {"x0_lb": 3.0, "x3_ub": 2.0}, 4.5),
    # minimize x2 + x3 with x0 >= 3: x2 = x3 = 3 (AM-GM)
    ("least sum of the sides", (0, 0, 1, 1), VRX.MINIMIZE, {"x0_lb": 3.0}, 6.0),
]


@pytest.mark.parametrize("case, cost, sense, opts, optimum", CASES, ids=[c[0] for c in CASES])
def test_rotated_cone_variants(case, cost, sense, opts, optimum):
    m, xs = cone_model(**opts)
    m.setObjective(sum(c * x for c, x in zip(cost, xs)), sense)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum, rel=1e-6, abs=1e-6)
    x0, x1, x2, x3 = (x.X for x in xs)
    a = opts.get("a", 1.0)
    assert x0 * x0 + x1 * x1 - a * x2 * x3 <= 1e-6 * max(1.0, a * x2 * x3)
