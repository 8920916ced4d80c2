"""Convex MIQCPs and MIQPs solved by branch-and-bound over their continuous
relaxation, each against its true optimum: worked out by hand, or by
enumerating every integer point of the model's box (numpy), or by SCIP
(pyscipopt, the test extra's) on random balls and rotated cones.  Every
answer's point is checked against the rows as written and its integers
against whole values; statuses of infeasible models and of the limits
(NodeLimit, SolutionLimit, Cutoff, BestObjStop, BestBdStop) come with the
evidence they claim."""
import itertools
import math

import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX

TOL = 1e-6  # FeasibilityTol


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


def ball_data(n, seed):
    rng = np.random.default_rng(seed)
    return rng.normal(size=n), rng.uniform(-5, 5, n), rng.uniform(1.5, 2.5)


def ball_model(env, n, seed, sense=VRX.MINIMIZE, scale=1.0):
    """min (or max) c'x over integer x in [-20, 20] with ||x - a|| <= r, the
    row written expanded and times `scale`."""
    c, a, r = ball_data(n, seed)
    m = vz.Model(env=env)
    x = m.addMVar(n, lb=-20, ub=20, vtype=VRX.INTEGER)
    m.addConstr(scale * (x @ x - 2 * a @ x) <= scale * (r * r - a @ a))
    m.setObjective(c @ x, sense)
    return m, x


def ball_optimum(n, seed, sense=1):
    """Every integer point of the ball's box, the best by enumeration."""
    c, a, r = ball_data(n, seed)
    axes = [np.arange(math.ceil(a[i] - r), math.floor(a[i] + r) + 1) for i in range(n)]
    pts = np.array(np.meshgrid(*axes, indexing="ij")).reshape(n, -1).T
    inside = pts[((pts - a) ** 2).sum(axis=1) <= r * r + 1e-9]
    vals = sense * (inside @ c)
    return sense * vals.min()


def check_point(m, x, rows):
    assert m.SolCount >= 1
    v = x.X
    assert np.all(np.abs(v - np.round(v)) <= 1e-5)
    for g in rows:
        assert g(v) <= TOL


@pytest.mark.parametrize("seed, sense, scale", [(0, 1, 1.0), (1, 1, 1.0), (2, -1, 1.0), (3, 1, 1e-3), (4, 1, 250.0)])
def test_ball_of_eight_integers(env, seed, sense, scale):
    m, x = ball_model(env, 8, seed, VRX.MINIMIZE if sense == 1 else VRX.MAXIMIZE, scale)
    m.Params.MIPGap = 0
    m.optimize()
    best = ball_optimum(8, seed, sense)
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    # the bound holds for the optimum
    assert sense * (best - m.ObjBound) >= -1e-6
    c, a, r = ball_data(8, seed)
    check_point(m, x, [lambda v: scale * (((v - a) ** 2).sum() - r * r)])
    assert m.NodeCount >= 1


def test_ball_without_an_integer_point(env):
    # every integer point lies 0.75 from (0.5, 0.5, 0.5) in squares
    m = vz.Model(env=env)
    x = m.addMVar(3, lb=-4, ub=4, vtype=VRX.INTEGER)
    y = m.addVar(lb=-1, ub=1)
    m.addConstr((x - 0.5) @ (x - 0.5) + y * y <= 0.7)
    m.setObjective(x.sum() + y)
    m.optimize()
    assert m.Status == VRX.INFEASIBLE
    assert m.SolCount == 0


def test_miqp_nearest_integer_point(env):
    # min ||x - a||^2 + 0.3 y^2 - y over integer x with sum x = 7 and x <= 4,
    # y continuous in [0, 5]: y = 1/0.6, and x by enumeration
    a = np.array([0.4, 2.6, 1.45, 3.3, -0.8])
    m = vz.Model(env=env)
    x = m.addMVar(5, lb=-3, ub=4, vtype=VRX.INTEGER)
    y = m.addVar(ub=5)
    m.addConstr(x.sum() == 7)
    m.setObjective((x - a) @ (x - a) + 0.3 * y * y - y)
    m.Params.MIPGap = 0
    m.optimize()
    pts = np.array(list(itertools.product(range(-3, 5), repeat=5)))
    pts = pts[pts.sum(axis=1) == 7]
    best = ((pts - a) ** 2).sum(axis=1).min() - 1 / 1.2
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    assert y.X == pytest.approx(1 / 0.6, abs=1e-4)
    check_point(m, x, [lambda v: abs(v.sum() - 7)])


@pytest.mark.parametrize("n", [3, 6])
def test_rotated_cone_over_integers(env, n):
    # min y + z over x'x <= 2 y z, sum x >= 3, x integer in [0, 3]: three
    # ones make x'x = 3, least, and y + z >= 2 sqrt(yz) = sqrt(2 * 3)
    m = vz.Model(env=env)
    x = m.addMVar(n, ub=3, vtype=VRX.INTEGER)
    y = m.addVar()
    z = m.addVar()
    m.addConstr(x @ x <= 2 * y * z)
    m.addConstr(x.sum() >= 3)
    m.setObjective(y + z)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(math.sqrt(6), rel=1e-5)
    check_point(m, x, [lambda v: v @ v - 2 * y.X * z.X, lambda v: 3 - v.sum()])


def test_relaxation_unbounded_with_bounded_integers(env):
    # min -w with w <= 4 x + v, v free and w - v <= 3: w - v is what counts,
    # but v alone runs off: the relaxation and the problem are unbounded
    # once an integer point of the ball exists
    m = vz.Model(env=env)
    x = m.addMVar(2, lb=-5, ub=5, vtype=VRX.INTEGER)
    w = m.addVar(lb=-VRX.INFINITY)
    v = m.addVar(lb=-VRX.INFINITY)
    m.addConstr((x - 0.4) @ (x - 0.4) <= 1.0)
    m.addConstr(w - v <= 3)
    m.setObjective(-w)
    m.optimize()
    assert m.Status in (VRX.UNBOUNDED, VRX.INF_OR_UNBD)


# Root relaxations unbounded along w (min -w, w <= v + 3 with v free): the
# model is unbounded exactly when the integer columns have a point, which
# the search looks for; integers x in [0, 40] with ||x - a||^2 <= r and,
# where b is given, 2 x0 - 2 x1 = b.
@pytest.mark.parametrize("a, r, b, status", [
    ((37.3, 12.6), 0.3, None, VRX.UNBOUNDED),   # (37, 13) lies 0.25 from a
    ((37.3, 12.6), 0.2, None, VRX.INFEASIBLE),  # no whole point that near a
    ((20.3, 20.4), 0.5, 0, VRX.UNBOUNDED),      # (20, 20)
    ((20.3, 20.4), 0.5, 1, VRX.INFEASIBLE),     # 2 (x0 - x1) = 1 has no whole answer
])
def test_an_unbounded_root_relaxation_is_settled_by_the_search(env, capsys, a, r, b, status):
    m = vz.Model(env=env)
    x = m.addMVar(2, lb=0, ub=40, vtype=VRX.INTEGER)
    w = m.addVar(lb=-VRX.INFINITY)
    v = m.addVar(lb=-VRX.INFINITY)
    m.addConstr((x[0] - a[0]) * (x[0] - a[0]) + (x[1] - a[1]) * (x[1] - a[1]) <= r)
    if b is not None:
        m.addConstr(2 * x[0] - 2 * x[1] == b)
    m.addConstr(w - v <= 3)
    m.setObjective(-w)
    capsys.readouterr()
    m.Params.OutputFlag = 1
    m.optimize()
    lines = capsys.readouterr().out.splitlines()
    assert not any("Outer approximation" in line for line in lines)
    assert m.Status == status and m.SolCount == 0
    if status == VRX.UNBOUNDED:
        # the direction: the objective falls, the integers stay, the rows hold
        dx, dw, dv = [u.UnbdRay for u in x.tolist()], w.UnbdRay, v.UnbdRay
        assert dw > 0 and dx == [0.0, 0.0]
        assert dw - dv <= 1e-9


@pytest.mark.parametrize("seed", [0, 2, 3])
def test_random_cones_against_scip(env, seed):
    pyscipopt = pytest.importorskip("pyscipopt")
    rng = np.random.default_rng(100 + seed)
    n, k = 10, 3
    c = rng.normal(size=n)
    F = rng.normal(size=(k, n))
    a = rng.uniform(-2, 2, n)
    t = float(rng.uniform(3, 6))
    # min c'x + s over integer x in [-6, 6], ||F (x - a)|| <= t, sum x^2 <= s
    m = vz.Model(env=env)
    x = m.addMVar(n, lb=-6, ub=6, vtype=VRX.INTEGER)
    g = m.addMVar(k, lb=-VRX.INFINITY)
    s = m.addVar()
    m.addConstr(g == F @ x - F @ a)
    m.addConstr(g @ g <= t * t)
    m.addConstr(x @ x <= s)
    m.setObjective(c @ x + 0.1 * s)
    m.Params.MIPGap = 0
    m.optimize()
    sc = pyscipopt.Model()
    sc.hideOutput()
    sc.setParam("limits/gap", 0)
    xs = [sc.addVar(lb=-6, ub=6, vtype="I") for _ in range(n)]
    Fa = F @ a
    gs = [pyscipopt.quicksum(F[i, j] * xs[j] for j in range(n)) - Fa[i] for i in range(k)]
    sc.addCons(pyscipopt.quicksum(e * e for e in gs) <= t * t)
    ss = sc.addVar(lb=0)
    sc.addCons(pyscipopt.quicksum(v * v for v in xs) <= ss)
    sc.setObjective(pyscipopt.quicksum(c[j] * xs[j] for j in range(n)) + 0.1 * ss)
    sc.optimize()
    assert sc.getStatus() == "optimal"
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(sc.getObjVal(), abs=1e-5)
    v = x.X
    check_point(m, x, [lambda v: ((F @ v - Fa) ** 2).sum() - t * t])


@pytest.mark.parametrize("param, value, statuses", [
    ("NodeLimit", 2, (VRX.NODE_LIMIT, VRX.OPTIMAL)),
    ("SolutionLimit", 1, (VRX.SOLUTION_LIMIT, VRX.OPTIMAL)),
    ("BestObjStop", 1e9, (VRX.USER_OBJ_LIMIT,)),
    ("BestBdStop", -1e9, (VRX.USER_OBJ_LIMIT,)),
])
def test_limits(env, param, value, statuses):
    m, x = ball_model(env, 8, 0)
    m.setParam(param, value)
    m.optimize()
    assert m.Status in statuses
    if m.SolCount:
        c, a, r = ball_data(8, 0)
        check_point(m, x, [lambda v: ((v - a) ** 2).sum() - r * r])
        assert m.ObjBound <= ball_optimum(8, 0) + 1e-6


def test_cutoff_past_the_optimum(env):
    m, x = ball_model(env, 8, 1)
    m.Params.Cutoff = ball_optimum(8, 1) - 0.5
    m.optimize()
    assert m.Status == VRX.CUTOFF
    assert m.SolCount == 0


@pytest.mark.parametrize("ub", [5, 40, 1000])
def test_integer_points_on_the_circle(env, ub):
    # max x + y over integer x^2 + y^2 <= 25: (3, 4) and (4, 3) lie on the
    # circle itself, 7; the box beyond the circle is the rows' to narrow
    m = vz.Model(env=env)
    x = m.addVar(lb=-ub, ub=ub, vtype=VRX.INTEGER)
    y = m.addVar(lb=-ub, ub=ub, vtype=VRX.INTEGER)
    m.addConstr(x * x + y * y <= 25)
    m.setObjective(x + y, VRX.MAXIMIZE)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(7.0, abs=1e-9)
    assert sorted([round(x.X), round(y.X)]) == [3, 4]
    assert x.X ** 2 + y.X ** 2 <= 25 + TOL


@pytest.mark.parametrize("ub", [60, 200])
def test_miqp_squares_of_wide_and_narrow_integers(env, ub):
    # min (x - 37.4)^2 + (y + 51.6)^2 over integer x + y <= -15.3: the
    # nearest whole point (37, -52) breaks the row; the optimum by
    # enumeration (with a domain of 120 the squares' integer hull is
    # written out, with 400 it is not)
    m = vz.Model(env=env)
    x = m.addVar(lb=-ub, ub=ub, vtype=VRX.INTEGER)
    y = m.addVar(lb=-ub, ub=ub, vtype=VRX.INTEGER)
    m.addConstr(x + y <= -15.3)
    m.setObjective((x - 37.4) * (x - 37.4) + (y + 51.6) * (y + 51.6))
    m.Params.MIPGap = 0
    m.optimize()
    best = min((i - 37.4) ** 2 + (j + 51.6) ** 2 for i in range(20, 60) for j in range(-70, -30) if i + j <= -15.3)
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    assert x.X + y.X <= -15.3 + TOL
