"""Continuous models with a cone S(x) <= a y z whose side y has no cost, no
upper bound and only loosens the rows it is in, answered by the
interior-point method: optima that are attained, infima approached only as
y grows without end (an optimal point within the gap of the infimum that
holds every row as written), unbounded models and infeasible ones.  Each
model also in mixed units (column j measured in units k_j), where its
answer must be the same.  True answers worked out by hand."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY

# A case: columns (lb, ub, cost), the sense, quadratic rows
# ({(i, j): v}, {i: v}, sense, rhs), linear rows ({i: v}, sense, rhs).
CASES = {
    # min x0 over x2^2 <= x0 x1, x0 >= 0.5, x2 = 2: x1 = 8 reaches 0.5
    "attained at the bound": dict(
        cols=[(0.5, INF, 1), (0, INF, 0), (2, 2, 0)],
        qrows=[({(2, 2): 1, (0, 1): -1}, {}, "<", 0)], optimum=0.5),
    # min -a - b over a^2 + b^2 <= t^2, a, b <= 3: t = 3 sqrt 2
    "attained on a second-order cone": dict(
        cols=[(-INF, 3, -1), (-INF, 3, -1), (0, INF, 0)],
        qrows=[({(0, 0): 1, (1, 1): 1, (2, 2): -1}, {}, "<", 0)], optimum=-6.0),
    # min 3 z - x over x^2 <= 2 y z, z >= 1, x <= 4: z = 1, x = 4, y = 8
    "attained with the other side at its bound": dict(
        cols=[(-INF, 4, -1), (0, INF, 0), (1, INF, 3)],
        qrows=[({(0, 0): 1, (1, 2): -2}, {}, "<", 0)], optimum=-1.0),
    # max a over b^2 + c^2 <= t^2 and a^2 <= b^2, c = 1, a <= 2: t grows
    # freely, then b does in the second cone: a = b = 2, t = sqrt 5
    "attained along a chain of cones": dict(
        sense=-1, cols=[(-INF, 2, 1), (0, INF, 0), (1, 1, 0), (0, INF, 0)],
        qrows=[({(1, 1): 1, (2, 2): 1, (3, 3): -1}, {}, "<", 0), ({(0, 0): 1, (1, 1): -1}, {}, "<", 0)],
        optimum=2.0),
    # min y over x^2 <= 2 y z, x = 1: y -> 0 as z grows; infimum 0
    "at infinity, infimum zero": dict(
        cols=[(1, 1, 0), (0, INF, 1), (0, INF, 0)],
        qrows=[({(0, 0): 1, (1, 2): -2}, {}, "<", 0)], optimum=0.0),
    # min 4 y + w over w^2 <= x y, 8 x + 2 y >= 2.41, w in [-10, 0]: y -> 0
    # as x = w^2 / y grows; infimum -10
    "at infinity beside a row the side loosens": dict(
        cols=[(0, INF, 0), (0, INF, 4), (-10, 0, 1)],
        qrows=[({(2, 2): 1, (0, 1): -1}, {}, "<", 0)], rows=[({0: 8, 1: 2}, ">", 2.41)], optimum=-10.0),
    # max 7 w - 5 x over x^2 + w^2 <= v y (v in [1, 3]) and w^2 <= x y: y
    # grows, x -> 0, w = 3; supremum 21
    "at infinity along two cones": dict(
        sense=-1, cols=[(0, 8, -5), (0, INF, 0), (1, 3, 0), (1, 3, 7)],
        qrows=[({(0, 0): 1, (3, 3): 1, (2, 1): -1}, {}, "<", 0), ({(3, 3): 1, (0, 1): -1}, {}, "<", 0)],
        optimum=21.0),
    # min -x over x^2 <= y z, z >= 1: x grows with y
    "unbounded along a ray of the cone": dict(
        cols=[(-INF, INF, -1), (0, INF, 0), (1, INF, 0)],
        qrows=[({(0, 0): 1, (1, 2): -1}, {}, "<", 0)], unbounded=[1.0, 1.0, 1.0]),
    # min -x over x^2 <= y z, z in [0, 1]: x grows while y grows as x^2;
    # no ray of the cone lowers the objective, the model is unbounded all
    # the same
    "unbounded along the cone's edge": dict(
        cols=[(-INF, INF, -1), (0, INF, 0), (0, 1, 0)],
        qrows=[({(0, 0): 1, (1, 2): -1}, {}, "<", 0)], unbounded=[1.0, 1.0, 1.0]),
    # x^2 <= y z with x >= 2 and x + z <= 1, z >= 0: the linear rows alone
    # leave no point
    "infeasible": dict(
        cols=[(2, INF, 1), (0, INF, 0), (0, INF, 0)],
        qrows=[({(0, 0): 1, (1, 2): -1}, {}, "<", 0)], rows=[({0: 1, 2: 1}, "<", 1)], infeasible=True),
}

UNITS = {"as written": None, "mixed units": [1e3, 1e-3, 1e2, 1e-2]}


def build(env, case, units):
    """The case with column j measured in units k_j (x_j = k_j x'_j): bounds
    over k_j, costs and coefficients times theirs.  Returns the model, its
    columns and the scale."""
    n = len(case["cols"])
    k = [1.0] * n if units is None else [units[j % len(units)] for j in range(n)]
    m = vz.Model(env=env)
    xs = [m.addVar(lb=lb / k[j] if lb != -INF else -INF, ub=ub / k[j] if ub != INF else INF, obj=c * k[j])
          for j, (lb, ub, c) in enumerate(case["cols"])]
    m.ModelSense = case.get("sense", 1)
    for quad, lin, sense, rhs in case["qrows"]:
        e = vz.QuadExpr()
        for (i, j), v in quad.items():
            e += v * k[i] * k[j] * xs[i] * xs[j]
        for i, v in lin.items():
            e += v * k[i] * xs[i]
        m.addQConstr(e <= rhs if sense == "<" else e >= rhs)
    for lin, sense, rhs in case.get("rows", []):
        e = vz.quicksum(v * k[i] * xs[i] for i, v in lin.items())
        m.addConstr(e <= rhs if sense == "<" else e >= rhs)
    return m, xs, k


def holds(case, x, tol=1e-6):
    """Every bound and row of the case as written at x (its own units),
    within tol relative to the terms' size."""
    for (lb, ub, _), v in zip(case["cols"], x):
        assert lb - tol * max(1.0, abs(lb)) <= v <= ub + tol * max(1.0, abs(ub))
    for quad, lin, sense, rhs in case["qrows"]:
        terms = [v * x[i] * x[j] for (i, j), v in quad.items()] + [v * x[i] for i, v in lin.items()]
        excess = (sum(terms) - rhs) * (1 if sense == "<" else -1)
        assert excess <= tol * max(1.0, abs(rhs), *map(abs, terms))
    for lin, sense, rhs in case.get("rows", []):
        terms = [v * x[i] for i, v in lin.items()]
        excess = (sum(terms) - rhs) * (1 if sense == "<" else -1)
        assert excess <= tol * max(1.0, abs(rhs), *map(abs, terms))


def complete(case, x):
    """x with every cost-free side raised until its cone holds (the cones'
    last column of a product, or of a square with a negative coefficient,
    taken last first): what the model allows of x's other columns."""
    x = list(x)
    for quad, _, _, _ in reversed(case["qrows"]):
        side = [(i, j, -v) for (i, j), v in quad.items() if v < 0]
        (i, j, a), = side
        s = sum(v * x[p] * x[q] for (p, q), v in quad.items() if v > 0)
        free = j if case["cols"][j][2] == 0 and case["cols"][j][1] == INF else i
        other = i if free == j else j
        x[free] = max(x[free], s / (a * x[other]) if other != free else math.sqrt(s / a))
    return x


@pytest.mark.parametrize("units", UNITS.values(), ids=UNITS.keys())
@pytest.mark.parametrize("name", CASES)
def test_a_cone_with_a_cost_free_side(env, capsys, name, units):
    case = CASES[name]
    m, xs, k = build(env, case, units)
    capsys.readouterr()
    m.Params.OutputFlag = 1
    m.optimize()
    lines = capsys.readouterr().out.splitlines()
    # the interior-point method answers, with nothing behind it
    assert any(line.startswith("Interior point: ") and "cones whose side grows" in line for line in lines)
    assert not any("Outer approximation" in line for line in lines)
    if case.get("infeasible"):
        assert m.Status == VRX.INFEASIBLE and m.SolCount == 0
        return
    cost = [c for _, _, c in case["cols"]]
    sense = case.get("sense", 1)
    if "unbounded" in case:
        assert m.Status == VRX.UNBOUNDED
        d = [v.UnbdRay * kj for v, kj in zip(xs, k)]
        # the objective falls along d and the bounds admit it; from a point
        # of the model (the case's) the model's points follow d without end,
        # each side completed by hand
        assert sense * sum(c * v for c, v in zip(cost, d)) < 0
        for (lb, ub, _), v in zip(case["cols"], d):
            assert (lb == -INF or v >= -1e-9) and (ub == INF or v <= 1e-9)
        start = case["unbounded"]
        for t in (1e2, 1e4):
            holds(case, complete(case, [p + t * v for p, v in zip(start, d)]))
        return
    assert m.Status == VRX.OPTIMAL
    opt = case["optimum"]
    assert m.ObjVal == pytest.approx(opt, rel=1e-6, abs=1e-6)
    x = [v.X * kj for v, kj in zip(xs, k)]
    holds(case, x)
    assert sense * sum(c * v for c, v in zip(cost, x)) == pytest.approx(sense * opt, rel=1e-6, abs=1e-6)
