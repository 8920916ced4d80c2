"""Unbounded convex QPs and QCPs are answered UNBOUNDED with a ray the
library verified (exposed as UnbdRay), bounded ones never are, and HiGHS's
own trouble with them (a QP solver that cycles, a presolve that calls a
feasible master infeasible) does not reach the answer.  Each fixture is a
small model from the comparison with an independent solver; its true
answer is worked out by hand in its comment, and every ray the library
gives is checked here on its own: from a feasible point worked out by hand,
the points along the ray must keep every bound and row while the objective
improves without limit."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


class Spec:
    """Columns (lb, ub), objective (linear dict, quadratic dict over (i, j)),
    rows (linear dict, quadratic dict, sense, rhs)."""

    def __init__(self, cols, obj, objq=None, rows=(), maximize=False, integers=()):
        self.cols, self.obj, self.objq, self.rows, self.maximize = cols, obj, objq or {}, rows, maximize
        self.integers = set(integers)

    def build(self, env):
        m = vz.Model(env=env)
        xs = [m.addVar(lb=lb, ub=ub, vtype=VRX.INTEGER if i in self.integers else VRX.CONTINUOUS, name=f"x{i}")
              for i, (lb, ub) in enumerate(self.cols)]
        for lin, quad, sense, rhs in self.rows:
            expr = _expr(lin, quad, xs)
            tc = {"<": expr <= rhs, ">": expr >= rhs}[sense]
            (m.addQConstr if quad else m.addConstr)(tc)
        m.setObjective(_expr(self.obj, self.objq, xs), VRX.MAXIMIZE if self.maximize else VRX.MINIMIZE)
        return m, xs

    def objective(self, x):
        return _value(self.obj, self.objq, x)

    def holds(self, x, tol=1e-9):
        for j, (lb, ub) in enumerate(self.cols):
            if x[j] < lb - tol * max(1, abs(lb)) or x[j] > ub + tol * max(1, abs(ub)):
                return False
        if any(abs(x[j] - round(x[j])) > tol for j in self.integers):
            return False
        for lin, quad, sense, rhs in self.rows:
            act = _value(lin, quad, x)
            size = sum(abs(c * x[i]) for i, c in lin.items()) + sum(
                abs(c * x[i] * x[j]) for (i, j), c in quad.items()) + abs(rhs) + 1
            if (act - rhs if sense == "<" else rhs - act) > tol * size:
                return False
        return True


def _expr(lin, quad, xs):
    e = vz.QuadExpr() if quad else vz.LinExpr()
    for i, c in lin.items():
        e += c * xs[i]
    for (i, j), c in quad.items():
        e += c * xs[i] * xs[j]
    return e


def _value(lin, quad, x):
    return sum(c * x[i] for i, c in lin.items()) + sum(c * x[i] * x[j] for (i, j), c in quad.items())


def assert_ray(spec, point, ray):
    """From the feasible point, every point along the ray keeps the bounds and
    rows, and the objective improves by a growing amount (linearly at least)."""
    assert spec.holds(point), "the fixture's point is not feasible"
    assert max(abs(v) for v in ray) == pytest.approx(1.0)
    sign = -1 if spec.maximize else 1
    last = sign * spec.objective(point)
    for t in (1.0, 1e2, 1e4, 1e6):
        x = [p + t * d for p, d in zip(point, ray)]
        assert spec.holds(x), f"the ray leaves the feasible set at t = {t}"
        now = sign * spec.objective(x)
        assert now < last - 1e-9 * t
        last = now


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0, "Threads": 1, "TimeLimit": 20})
    yield e
    e.dispose()


UNBOUNDED = {
    # max 3x - 12y^2, y + z >= 8, x free, 0 <= y <= 10, z >= -3: x grows
    # without limit at y = 0, z = 8 (HiGHS's QP solver says optimal at 9e7)
    "QP along a free column": (
        Spec([(-INF, INF), (0, 10), (-3, INF)], {0: 3}, {(1, 1): -12}, [({1: 1, 2: 1}, {}, ">", 8)],
             maximize=True),
        [0, 0, 8]),
    # min 3.5x + 6y + 0.5 (x + y)^2, x >= 6.49, y free: along y = -x the
    # square stays and the objective falls by 2.5 per unit
    "QP along a flat direction of the Hessian": (
        Spec([(6.49, INF), (-INF, INF)], {0: 3.5, 1: 6}, {(0, 0): 0.5, (0, 1): 1, (1, 1): 0.5}),
        [6.49, 0]),
    # min 7x0 - 7x1 - x2 + 4.37x3 + 4.5x1^2, x1^2 <= x0 x2, x0, x2 >= 0,
    # x3 = -1: x2 grows along the cone's edge (x0 = x1 = 0) by -1 per unit
    # (the library said OPTIMAL at the 1e7 box)
    "QCP along a cone's edge": (
        Spec([(0, INF), (-INF, INF), (0, INF), (-1, -1)], {0: 7, 1: -7, 2: -1, 3: 4.37}, {(1, 1): 4.5},
             [({}, {(1, 1): 1, (0, 2): -1}, "<", 0)]),
        [0, 0, 0, -1]),
    # max -4x0 + 2x1 - (x1 - 2x2)^2, x0^2 + x2^2 <= x1^2 (x1 >= 0),
    # 7x0 - x2 >= 12.21: along d = (1, 14, 7) / 14 the square stays zero,
    # the cone holds (1 + 49 <= 196), the row grows by 0 and the objective
    # by 24 / 14 per unit (the library said OPTIMAL at 2.3e7)
    "QCP inside a cone": (
        Spec([(-INF, INF), (0, INF), (0, INF)], {0: -4, 1: 2}, {(1, 1): -1, (1, 2): 4, (2, 2): -4},
             [({}, {(0, 0): 1, (1, 1): -1, (2, 2): 1}, "<", 0), ({0: 7, 2: -1}, {}, ">", 12.21)],
             maximize=True),
        [1.7443, 1.7443, 0]),
    # max 9x1 - 3x2 + 7.25x3 - 9x5 - 4x0^2, -7x3 + 3.37x4 - 2x3^2 + 2x3x5
    # - 0.5x5^2 >= 1.05: x1 is in no row and earns 9 per unit (the library
    # ran into its time limit)
    "QCP with a costly free column": (
        Spec([(-6, -5), (-INF, INF), (-INF, INF), (-INF, INF), (0, INF), (-6.63, 2.47)],
             {1: 9, 2: -3, 3: 7.25, 5: -9}, {(0, 0): -4},
             [({3: -7, 4: 3.37}, {(3, 3): -2, (3, 5): 2, (5, 5): -0.5}, ">", 1.05)], maximize=True),
        [-5, 0, 0, 0, 1, 0]),
    # max 3x0 - 4.1x1 + x2 + 7x3 - 8.5x4 over a cone x3^2 + x4^2 <= x2^2 and
    # five rows: (0, 4, 20, 0, 20) is feasible, and d = (0, 0, 1, 0, 0.1)
    # keeps every row and the cone while the objective grows by 0.15 per
    # unit.  HiGHS's presolve called the first master infeasible.
    "QCP whose master presolve calls infeasible": (
        Spec([(-INF, 1.25), (4, 16), (0, INF), (0, INF), (0, INF)], {0: 3, 1: -4.1, 2: 1, 3: 7, 4: -8.5},
             rows=[({}, {(2, 2): -1, (3, 3): 1, (4, 4): 1}, "<", 0), ({4: -1}, {}, "<", -6.57),
                   ({2: 0.37, 3: -7, 4: -5}, {}, "<", -86.94), ({0: 2, 4: 9}, {}, ">", 77.48),
                   ({0: 6.25, 1: -8, 2: -8, 3: -5.63}, {}, "<", -184.15),
                   ({1: 5.37, 3: 1, 4: 5}, {}, ">", 104.43)], maximize=True),
        [0, 4, 20, 0, 20]),
    # min 7x2 + 0.25x3 + 5x4 - 4x5 + 3x6 - 4.5x7 + 6 (x3 - x4)^2 - 2 with
    # x0, x2 integer, x3, x4, x6 binary: along d = (x1 -1, x7 +1) both rows
    # keep (r0 moves by 1 - 7.75, r1 by 5.75 - 5.75), the square does not
    # move and the objective falls by 4.5 per unit (the library said OPTIMAL)
    "MIQP along a continuous pair": (
        Spec([(-7, -3), (-INF, INF), (4, 10), (0, 1), (0, 1), (1.5, 9), (0, 1), (0, INF)],
             {2: 7, 3: 0.25, 4: 5, 5: -4, 6: 3, 7: -4.5}, {(3, 3): 6, (3, 4): -12, (4, 4): 6},
             [({1: -1, 4: 8, 6: -3.63, 7: -7.75}, {}, "<", -5.25),
              ({1: -5.75, 2: -6, 3: 5.37, 4: -5, 7: -5.75}, {}, ">", -28.26)], integers=(0, 2, 3, 4, 6)),
        [-3, -1, 4, 0, 0, 1.5, 0, 1]),
    # min -5.63x1 - 9x2 - 6x4 - 5x5 over x3 >= |(x0, x4, x5)|, x1^2 <= x4 x6
    # and four more rows, all but x2 integer: along x3 = x4 = t, x2 = 0.5 +
    # 11t/9 the cone holds, r3 (9x2 <= ... + 2x3 + 9x4) stays tight, r2 moves
    # by 3.5 - 4.63 per unit and the objective falls by 17 per unit (the
    # library said OPTIMAL at -1888.05)
    "MIQCP along a cone with integer steps": (
        Spec([(0, 1), (0, 1), (0.5, INF), (0, INF), (0, INF), (-3, 8.25), (0, 4.25)],
             {1: -5.63, 2: -9, 4: -6, 5: -5}, {},
             [({}, {(0, 0): 1, (3, 3): -1, (4, 4): 1, (5, 5): 1}, "<", 0),
              ({}, {(1, 1): 1, (4, 6): -1}, "<", 0),
              ({0: -1, 1: 4, 3: 3.5, 4: -4.63, 5: -7, 6: -5}, {(1, 1): 4, (1, 5): -4, (5, 5): 1}, "<", 30.64),
              ({0: -1, 2: -9, 3: 2, 4: 9, 5: 4}, {}, ">", -8.05),
              ({0: 4, 3: 0.1, 5: -7, 6: 5}, {}, ">", 23.8),
              ({3: 4, 4: 2, 5: -8.75}, {}, ">", 16.5)], integers=(0, 1, 3, 4, 5, 6)),
        [1, 0, 0.5, 5, 0, 0, 4]),
}


@pytest.mark.parametrize("name", UNBOUNDED)
def test_unbounded_answer_comes_with_a_ray_that_holds(env, name):
    spec, point = UNBOUNDED[name]
    m, xs = spec.build(env)
    m.optimize()
    assert m.Status == VRX.UNBOUNDED
    assert m.SolCount == 0
    assert_ray(spec, point, [v.UnbdRay for v in xs])
    m.dispose()


def test_unbdray_is_not_there_without_an_unbounded_answer(env):
    # min x^2 - 2x: optimum -1 at x = 1, no ray to give
    m = vz.Model(env=env)
    x = m.addVar(lb=-INF)
    m.setObjective(x * x - 2 * x)
    m.optimize()
    assert m.Status == VRX.OPTIMAL and m.ObjVal == pytest.approx(-1.0, abs=1e-6)
    with pytest.raises(AttributeError, match="UnbdRay"):
        x.UnbdRay
    m.dispose()


BOUNDED = {
    # min 0.5 (x + y)^2 - 4.99x - 3.52y, x, y >= 0: with s = x + y the
    # objective is 0.5 s^2 - 4.99 s + 1.47 y, least at y = 0, s = 4.99:
    # -12.45005.  The flat direction (1, -1) of the Hessian leaves the
    # bounds (HiGHS's QP solver says unbounded).
    "flat direction leaving the bounds": (
        Spec([(0, INF), (0, INF)], {0: -4.99, 1: -3.52}, {(0, 0): 0.5, (0, 1): 1, (1, 1): 0.5}),
        -12.45005),
    # min 2 x4^2 over two rows with free room for x3: x4 = 0 and, e.g.,
    # x1 = 2, x2 = 8, x3 = -17.8 meet both rows, so the optimum is 0.
    # HiGHS's QP solver cycles at its first point without end.
    "QP solver cycling": (
        Spec([(0, INF), (2, INF), (-2, 8), (-INF, INF), (0, INF)], {}, {(4, 4): 2},
             [({1: -6, 2: -7, 3: -3, 4: 0.5}, {}, "<", -14.86),
              ({0: 6.37, 1: 2.37, 2: -4.9, 3: -6, 4: 9}, {}, "<", 103.34)]),
        0.0),
    # max 3x - 2(x - y)^2, x^2 <= 17, y free: the square's flat direction
    # x = y is cut off by the row, so y = x = sqrt(17) gives 3 sqrt(17)
    "flat direction cut off by a quadratic row": (
        Spec([(-INF, INF), (-INF, INF)], {0: 3}, {(0, 0): -2, (0, 1): 4, (1, 1): -2},
             [({}, {(0, 0): 1}, "<", 17)], maximize=True),
        3 * math.sqrt(17)),
}


def test_unbounded_along_a_curve_without_a_ray_is_never_optimal(env):
    """min 3x0 + 0.37x1 - x3 - 5x4 + 7.37x5, 9x2 - 7x3 + 3 (2x1 + x3 - x5)^2
    <= 311.03, 6x0 + 9x2 + 0.25x5 <= 2.28, x3 >= 5/8 (x3, x5 binary, x0, x1
    integer): x1 = -k with x2 = (318.03 - 3 (1 + 2k)^2) / 9 is feasible for
    every k >= 5 (x0 = -3, x3 = 1, x4 = 2.87, x5 = 0), so the objective falls
    without limit, but along a parabola: a ray must keep 2 d1 + d3 - d5 = 0,
    so d1 = 0, and no direction left improves.  No status may claim an
    optimum (the library said OPTIMAL on the 1e7 box), and UNBOUNDED would
    need a ray there is not."""
    spec = Spec([(-3.5, INF), (-INF, 9), (-INF, INF), (0, 1), (-INF, 2.87), (0, 1), (-8, -7.63)],
                {0: 3, 1: 0.37, 3: -1, 4: -5, 5: 7.37}, {},
                [({2: 9, 3: -7}, {(1, 1): 12, (1, 3): 12, (1, 5): -12, (3, 3): 3, (3, 5): -6, (5, 5): 3}, "<",
                  311.03),
                 ({0: 6, 2: 9, 5: 0.25}, {}, "<", 2.28), ({3: -8}, {}, "<", -5)], integers=(0, 1, 3, 5, 6))
    for k in (5, 50, 5000):
        assert spec.holds([-3, -k, (318.03 - 3 * (1 + 2 * k) ** 2) / 9, 1, 2.87, 0, -8])
    m, xs = spec.build(env)
    m.optimize()
    assert m.Status == VRX.INF_OR_UNBD
    assert m.SolCount == 0
    m.dispose()


@pytest.mark.parametrize("name", BOUNDED)
def test_bounded_model_is_never_called_unbounded(env, name):
    spec, optimum = BOUNDED[name]
    m, xs = spec.build(env)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    x = [v.X for v in xs]
    assert spec.holds(x, tol=1e-6)
    assert m.ObjVal == pytest.approx(spec.objective(x), rel=1e-6, abs=1e-6)
    assert m.ObjVal == pytest.approx(optimum, rel=1e-6, abs=1e-6)
    m.dispose()


def balanced_chain(links, integers):
    """min y + 0.5 x1 with y + 4e14 x_k >= 0, x_k <= x_(k-1) <= ... <= x_0 <=
    x1, x1 in [0, 1], y + x1 <= 296, y and the x_i free: every x_i is at most
    1, so y >= -4e14 and the optimum is -4e14 + 0.5 (x = 1, y = -4e14).  The
    direction y - 1, x_i + 2.5e-15 keeps the first row and leaves the others
    by only 2.5e-15 per unit, inside a unit ray's tolerance: HiGHS without
    presolve calls the problem unbounded along it."""
    cols = [(-INF, INF)] + [(-INF, INF)] * links + [(0, 1)]
    last, x1 = links, links + 1
    rows = [({0: 1, last: 4e14}, {}, ">", 0)]
    rows += [({k: 1, k - 1: -1}, {}, "<", 0) for k in range(links, 1, -1)]
    rows += [({1: 1, x1: -1}, {}, "<", 0), ({0: 1, x1: 1}, {}, "<", 296)]
    spec = Spec(cols, {0: 1, x1: 0.5}, rows=rows, integers=(0, x1) if integers else ())
    return spec, -4e14 + 0.5


@pytest.mark.parametrize("presolve", [-1, 0], ids=["presolve", "no presolve"])
@pytest.mark.parametrize("integers", [False, True], ids=["LP", "MIP"])
@pytest.mark.parametrize("links", [1, 4])
def test_a_ray_that_holds_only_by_tiny_entries_is_no_evidence(env, links, integers, presolve):
    spec, optimum = balanced_chain(links, integers)
    assert spec.holds([-4e14] + [1] * links + [1])
    m, xs = spec.build(env)
    m.Params.Presolve = presolve
    m.optimize()
    # no answer of a bounded problem may say it is unbounded; one that
    # claims an optimum must have it
    assert m.Status in (VRX.OPTIMAL, VRX.SUBOPTIMAL, VRX.NUMERIC)
    if m.Status == VRX.OPTIMAL:
        x = [v.X for v in xs]
        assert spec.holds(x, tol=1e-6)
        assert m.ObjVal == pytest.approx(optimum, rel=1e-4)
    m.dispose()


@pytest.mark.parametrize("integers", [False, True], ids=["LP", "MIP"])
@pytest.mark.parametrize("presolve", [-1, 0], ids=["presolve", "no presolve"])
def test_the_chain_open_above_is_unbounded_with_a_ray_that_holds(env, integers, presolve):
    """The same chain with x1 open above is unbounded: d = (y -1, every x +1)
    keeps every row (-1 + 4e14 >= 0, 1 - 1 <= 0, -1 + 1 <= 0) and improves
    by 0.5.  HiGHS without presolve, and the program for a MIP's direction,
    offer the direction of tiny entries above instead, which leaves x_1 <=
    x1 (x1 does not move); refused, the program looks further and finds one
    that holds."""
    spec, _ = balanced_chain(4, integers)
    spec.cols[-1] = (0, INF)
    m, xs = spec.build(env)
    m.Params.Presolve = presolve
    m.Params.InfUnbdInfo = 1
    m.optimize()
    assert m.Status == VRX.UNBOUNDED
    if not integers:
        assert_ray(spec, [-4e14, 1, 1, 1, 1, 1], [v.UnbdRay for v in xs])
    m.dispose()
