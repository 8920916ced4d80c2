"""Every LP method gives the answer the problem has, and with InfUnbdInfo 1
its certificate: small LPs whose answers are worked out by hand, solved by
each method with presolve on and off.  The test checks each certificate
itself against the model's own rows and bounds: a Farkas dual y with y'Ax
bounded apart from y'rhs over the bounds, a ray d that the bounds and rows
admit and along which the objective improves."""
import ctypes
import math

import pytest
import vivazade as vz
from shared_instances import instance, klein1_cut, needs_instances
from vivazade import VRX
from vrxlib import NO_HOOKS, TEST_HOOKS, lib

OPTIMAL, INFEASIBLE, UNBOUNDED = 2, 3, 5
INF = VRX.INFINITY
METHODS = [-1, 0, 1, 2, 3]


def presolve_empty(m):
    """x0 = 1, x1 in [-5, 50], x2 in [-6, -2]; 4 x2 <= -4.5 and
    5.5 <= 4 x0 - 2 x1 <= 7.5; max -x0 + 2 x1 - 6 x2.  The range gives
    -1.75 <= x1 <= -0.75, so x1 = -0.75, x2 = -6: -1 - 1.5 + 36 = 33.5.
    Presolve reduces it to nothing."""
    x0 = m.addVar(lb=1, ub=1)
    x1 = m.addVar(lb=-5, ub=50)
    x2 = m.addVar(lb=-6, ub=-2)
    m.addConstr(4 * x2 <= -4.5)
    m.addRange(4 * x0 - 2 * x1, 5.5, 7.5)
    m.setObjective(-x0 + 2 * x1 - 6 * x2, VRX.MAXIMIZE)


def two_rows(m):
    """max 3x + 2y, x + y <= 4, x + 3y <= 7, 0 <= x <= 3, y >= 0: 11 at (3, 1)."""
    x = m.addVar(ub=3)
    y = m.addVar()
    m.addConstr(x + y <= 4)
    m.addConstr(x + 3 * y <= 7)
    m.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)


def free_column(m):
    """x in [0, 3], y in [0, 2], w free, x + y <= 4, max w: w is in no row."""
    x = m.addVar(ub=3)
    y = m.addVar(ub=2)
    w = m.addVar(lb=-INF)
    m.addConstr(x + y <= 4)
    m.setObjective(w, VRX.MAXIMIZE)


def two_column_ray(m):
    """min -a + 3c, a + 2b - 2c <= 7, a, b free, c in [-4, 6]: the row stops
    a alone, but a up with b down by half keeps it (d = (1, -1/2, 0))."""
    a = m.addVar(lb=-INF)
    b = m.addVar(lb=-INF)
    c = m.addVar(lb=-4, ub=6)
    m.addConstr(a + 2 * b - 2 * c <= 7)
    m.setObjective(-a + 3 * c)


def no_nonzeros_open(m):
    """max 3x - 3y, x >= -4, y in [-4, 4], 0 x <= 8: no row has a nonzero."""
    x = m.addVar(lb=-4)
    y = m.addVar(lb=-4, ub=4)
    m.addConstr(0 * x <= 8)
    m.setObjective(3 * x - 3 * y, VRX.MAXIMIZE)


def two_rows_apart(m):
    """x, y in [0, 5], x + y <= 1, x + 2y >= 3: x + 2y <= 2(x + y) <= 2."""
    x = m.addVar(ub=5)
    y = m.addVar(ub=5)
    m.addConstr(x + y <= 1)
    m.addConstr(x + 2 * y >= 3)
    m.setObjective(x + y)


def no_nonzeros_apart(m):
    """0 x = 8 over x <= 5, max 2y, y >= -3: the row's activity is 0."""
    x = m.addVar(lb=-INF, ub=5)
    y = m.addVar(lb=-3)
    m.addConstr(0 * x == 8)
    m.setObjective(2 * y, VRX.MAXIMIZE)


def infeasible_and_open(m):
    """x + y >= 4 over x, y in [0, 1], and z free with cost -1 in no row:
    the open column makes no point."""
    x = m.addVar(ub=1)
    y = m.addVar(ub=1)
    z = m.addVar(lb=-INF)
    m.addConstr(x + y >= 4)
    m.setObjective(-z)


CASES = [
    (presolve_empty, OPTIMAL, 33.5),
    (two_rows, OPTIMAL, 11.0),
    (free_column, UNBOUNDED, None),
    (two_column_ray, UNBOUNDED, None),
    (no_nonzeros_open, UNBOUNDED, None),
    (two_rows_apart, INFEASIBLE, None),
    (no_nonzeros_apart, INFEASIBLE, None),
    (infeasible_and_open, INFEASIBLE, None),
]


def rows(m):
    """Each row as ({variable index: coefficient}, sense, rhs)."""
    index = {v.index: v.index for v in m.getVars()}
    out = []
    for c in m.getConstrs():
        e = m.getRow(c)
        coef = {}
        for k in range(e.size()):
            j = index[e.getVar(k).index]
            coef[j] = coef.get(j, 0.0) + e.getCoeff(k)
        out.append((coef, c.Sense, c.RHS))
    return out


def assert_farkas(m):
    """FarkasDual y (y <= 0 on <= rows, >= 0 on >= rows) proves that no x
    within the bounds meets the rows: every x the rows admit has
    y'Ax >= y'rhs, while over the bounds y'Ax is at most less than that."""
    y = [c.FarkasDual for c in m.getConstrs()]
    rs = rows(m)
    assert max(abs(v) for v in y) == pytest.approx(1.0)
    beta = 0.0
    coef = [0.0] * m.NumVars
    for yi, (row, sense, rhs) in zip(y, rs):
        assert (sense != "<" or yi <= 1e-12) and (sense != ">" or yi >= -1e-12), (sense, yi)
        beta += yi * rhs
        for j, a in row.items():
            coef[j] += yi * a
    assert m.FarkasProof == pytest.approx(beta, abs=1e-9 * max(1.0, abs(beta)))
    most = 0.0
    for v, r in zip(m.getVars(), coef):
        if abs(r) <= 1e-12:
            continue
        bound = v.UB if r > 0 else v.LB
        assert abs(bound) < INF, "the certificate needs an open bound"
        most += r * bound
    assert most < beta - 1e-9 * max(1.0, abs(beta))


def assert_ray(m):
    """UnbdRay d: within the bounds' and the rows' recession cones, and the
    objective improves along it."""
    xs = m.getVars()
    d = [v.UnbdRay for v in xs]
    assert max(abs(v) for v in d) == pytest.approx(1.0)
    for v, dj in zip(xs, d):
        assert (v.LB <= -INF or dj >= -1e-9) and (v.UB >= INF or dj <= 1e-9), (v.LB, v.UB, dj)
    for row, sense, _ in rows(m):
        ad = sum(a * d[j] for j, a in row.items())
        assert (sense == ">" or ad <= 1e-9) and (sense == "<" or ad >= -1e-9), (sense, ad)
    slope = sum(v.Obj * dj for v, dj in zip(xs, d))
    assert slope * m.ModelSense < -1e-9


@pytest.mark.parametrize("info", [0, 1], ids=["plain", "certificates"])
@pytest.mark.parametrize("presolve", [-1, 0], ids=["presolve", "no-presolve"])
@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("build,status,optimum", CASES, ids=[c[0].__name__ for c in CASES])
def test_every_method_gives_the_answer_and_its_certificate(env, build, status, optimum, method, presolve, info):
    m = vz.Model(env=env)
    m.Params.Method = method
    m.Params.Presolve = presolve
    m.Params.InfUnbdInfo = info
    build(m)
    m.optimize()
    assert m.Status == status
    if status == OPTIMAL:
        assert m.ObjVal == pytest.approx(optimum, abs=1e-6)
    if info and status == INFEASIBLE:
        assert_farkas(m)
    if info and status == UNBOUNDED:
        assert_ray(m)


def test_an_open_column_spares_the_barrier_its_iteration_limit(env):
    """The barrier on free_column runs away along w up to its iteration
    limit; the column shows the ray before it starts."""
    m = vz.Model(env=env)
    m.Params.Method = 2
    m.Params.Presolve = 0
    free_column(m)
    m.optimize()
    assert m.Status == UNBOUNDED
    assert m.BarIterCount < m.Params.BarIterLimit / 10


@needs_instances
@pytest.mark.parametrize("method", [2, 0])
def test_an_infeasible_instance_by_the_barrier_and_the_primal_simplex(env, method):
    """box1 has no point; without presolve the barrier ends on its own
    verdict, and the primal simplex leaves no Farkas ray of its own."""
    m = vz.read(instance("box1.mps.gz"), env=env)
    m.Params.Method = method
    m.Params.Presolve = 0
    m.Params.InfUnbdInfo = 1
    m.optimize()
    assert m.Status == INFEASIBLE
    assert_farkas(m)


def build_in(env, build):
    m = vz.Model(env=env)
    build(m)
    return m


def read_klein1(env):
    return vz.read(instance("klein1.mps.gz"), env=env)


# LPs without a point whose certificates are hard to find
HARD_INFEASIBLE = [pytest.param(read_klein1, marks=needs_instances, id="klein1"),
                   pytest.param(lambda env: build_in(env, klein1_cut), id="klein1-cut")]


@pytest.mark.parametrize("threads", [0, 4])
@pytest.mark.parametrize("method", METHODS + [4])
@pytest.mark.parametrize("make", HARD_INFEASIBLE)
def test_a_hard_infeasible_lp_has_its_certificate_on_every_method(env, make, method, threads):
    """klein1 and 16 of its rows are infeasible (HiGHS alone says so): every
    method, under Threads 0 and 4, proves it and gives the Farkas dual,
    checked here against the rows."""
    m = make(env)
    m.Params.Method = method
    m.Params.Threads = threads
    m.Params.InfUnbdInfo = 1
    m.optimize()
    assert m.Status == INFEASIBLE
    assert_farkas(m)


@pytest.fixture
def no_highs_ray():
    """While the test runs, HiGHS finds no Farkas ray (test hook)."""
    if not TEST_HOOKS:
        pytest.skip(NO_HOOKS)
    lib.vrx_highs_no_dual_ray_test.argtypes = [ctypes.c_int]
    lib.vrx_highs_no_dual_ray_test(1 << 30)
    yield
    lib.vrx_highs_no_dual_ray_test(0)


def read_vol1(env):
    return vz.read(instance("vol1.mps.gz"), env=env)


@pytest.mark.parametrize("info", [0, 1], ids=["plain", "certificates"])
@pytest.mark.parametrize("method", METHODS + [4])
@pytest.mark.parametrize("make", HARD_INFEASIBLE + [
    pytest.param(read_vol1, marks=needs_instances, id="vol1"),
    pytest.param(lambda env: build_in(env, two_rows_apart), id="two_rows_apart"),
    pytest.param(lambda env: build_in(env, no_nonzeros_apart), id="no_nonzeros_apart"),
    pytest.param(lambda env: build_in(env, infeasible_and_open), id="infeasible_and_open")])
def test_the_library_finds_the_certificate_highs_does_not_give(env, no_highs_ray, make, method, info, tmp_path):
    """Where HiGHS has no Farkas ray for an LP it proved infeasible, the
    library's own certificate stands in: as the answer check's evidence of
    INFEASIBLE (on vol1 a second run with presolve off ends without an
    answer under Methods -1 and 1), and with InfUnbdInfo as the Farkas
    dual, checked here against the rows.  vol1 is infeasible by HiGHS alone
    (with its ray)."""
    m = make(env)
    m.Params.Method = method
    m.Params.InfUnbdInfo = info
    m.Params.OutputFlag = 1
    m.Params.LogToConsole = 0
    m.Params.LogFile = str(tmp_path / "log")
    m.optimize()
    assert m.Status == INFEASIBLE
    if info:
        assert_farkas(m)
    if method not in (3, 4):  # a concurrent solve logs the runs that lose the race
        assert "but the Farkas certificate of the LP's elastic program holds" in (tmp_path / "log").read_text()
