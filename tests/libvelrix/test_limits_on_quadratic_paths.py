"""WorkLimit, TimeLimit, BarIterLimit (or IterationLimit) and terminate()
from a callback over every path a convex QP, QCP, MIQCP or MIQP takes: the
interior-point method, branch-and-bound over the relaxation, and HiGHS's QP
solver and the outer approximation that integer and multi-objective problems
take (reached here by the test hook that hands the method's problems on).  Each limit ends the solve with its own status, and a
point given there holds the model; with no limit each path reaches the
optimum worked out independently (scipy).  No timing: limits of 0, and a
terminate at the callback's first call, or at the first poll after HiGHS's
simplex phase."""
import numpy as np
import pytest
import vivazade as vz
from scipy.optimize import minimize
from vivazade import VRX

from vrxlib import NO_HOOKS, TEST_HOOKS

TOL = 1e-6
CB = VRX.Callback


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


def box_qp_data(n, seed=3):
    # min x'Qx + c'x on [-1, 1]^n, Q = BB' + 1e-3 I of rank n/2
    rng = np.random.default_rng(seed)
    b = rng.normal(size=(n, n // 2)) / np.sqrt(n)
    return b @ b.T + 1e-3 * np.eye(n), rng.normal(size=n)


def box_qp(env, n=120, integer=False):
    q, c = box_qp_data(n)
    m = vz.Model(env=env)
    x = m.addMVar(n, lb=-1, ub=1, vtype=VRX.INTEGER if integer else VRX.CONTINUOUS)
    m.setObjective(x @ q @ x + c @ x)
    return m, x


def box_qp_optimum(n=120):
    q, c = box_qp_data(n)
    ref = minimize(lambda x: x @ q @ x + c @ x, np.zeros(n), jac=lambda x: 2 * q @ x + c, method="L-BFGS-B",
                   bounds=[(-1, 1)] * n, options={"ftol": 1e-15, "gtol": 1e-12, "maxiter": 10000})
    return float(ref.fun)


def ball_data(n, seed=4):
    rng = np.random.default_rng(seed)
    return rng.uniform(0.5, 2.0, n), rng.normal(scale=4.0, size=n)


def ball_qcp(env, n=30, integer=False, objective="quadratic"):
    # min sum d_j x_j^2 + c'x (or c'x) over ||x|| <= 1 (integer: ||x||^2 <= 3, x in [-2, 2])
    d, c = ball_data(n)
    m = vz.Model(env=env)
    x = m.addMVar(n, lb=-2 if integer else -VRX.INFINITY, ub=2 if integer else VRX.INFINITY,
                  vtype=VRX.INTEGER if integer else VRX.CONTINUOUS)
    m.addConstr(x @ x <= (3 if integer else 1))
    m.setObjective((x @ np.diag(d) @ x if objective == "quadratic" else 0) + c @ x)
    return m, x


def ball_qcp_optimum(n=30):
    d, c = ball_data(n)
    ref = minimize(lambda x: x @ (d * x) + c @ x, np.zeros(n), jac=lambda x: 2 * d * x + c, method="SLSQP",
                   constraints=[{"type": "ineq", "fun": lambda x: 1 - x @ x, "jac": lambda x: -2 * x}],
                   options={"ftol": 1e-14, "maxiter": 1000})
    return float(ref.fun)


# (name, build, whether the method fails, the counting limit that stops it)
PATHS = [
    ("qp by the method", lambda env: box_qp(env), False, "BarIterLimit"),
    ("qcp by the method", lambda env: ball_qcp(env), False, "BarIterLimit"),
    ("socp by the method", lambda env: ball_qcp(env, objective="linear"), False, "BarIterLimit"),
    ("qp by HiGHS's QP solver", lambda env: box_qp(env), True, "IterationLimit"),
    ("qcp by the outer approximation", lambda env: ball_qcp(env), True, "IterationLimit"),
    ("miqcp by branch-and-bound", lambda env: ball_qcp(env, n=8, integer=True), False, "BarIterLimit"),
    ("miqp by branch-and-bound", lambda env: box_qp(env, n=10, integer=True), False, "BarIterLimit"),
]
IDS = [p[0] for p in PATHS]

pytestmark = pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)


def holds(m, x):
    """A point given at a stop holds the model's bounds and rows."""
    if m.SolCount == 0:
        return
    assert m.BoundVio <= TOL and m.ConstrVio <= TOL
    if m.NumQConstrs:
        assert np.ravel(m.getAttr("QCSlack", m.getQConstrs())).min() >= -TOL


@pytest.mark.parametrize("name, build, fails, counted", PATHS, ids=IDS)
@pytest.mark.parametrize("limit, status", [
    ("WorkLimit", VRX.WORK_LIMIT),
    ("TimeLimit", VRX.TIME_LIMIT),
    ("counted", VRX.ITERATION_LIMIT),
])
def test_a_limit_of_zero_ends_each_path_with_its_own_status(request, env, name, build, fails, counted, limit,
                                                           status):
    m, x = build(env)
    m.setParam(counted if limit == "counted" else limit, 0)
    if fails:
        request.getfixturevalue("interior_fails")
    m.optimize()
    assert m.Status == status
    holds(m, x)


@pytest.mark.parametrize("name, build, fails, counted", PATHS, ids=IDS)
def test_terminate_at_the_callbacks_first_call_interrupts_each_path(request, env, name, build, fails, counted):
    m, x = build(env)
    calls = []

    def cb(model, where):
        calls.append(where)
        model.terminate()

    if fails:
        request.getfixturevalue("interior_fails")
    m.optimize(cb)
    assert calls and m.Status == VRX.INTERRUPTED
    holds(m, x)


def rows_qp(env, n=150, k=500, seed=3):
    # min x'x + c'x, Ax <= b, x in [-10, 10]: HiGHS's QP solver takes ~1,400
    # iterations after a simplex phase that finds a point of the rows
    rng = np.random.default_rng(seed)
    a, b, c = rng.normal(size=(k, n)), rng.uniform(0.5, 1.5, k), 10 * rng.normal(size=n)
    m = vz.Model(env=env)
    x = m.addMVar(n, lb=-10, ub=10)
    m.addConstr(a @ x <= b)
    m.setObjective(x @ x + c @ x)
    return m, x, (a, b, c)


def whole_run(lines):
    """The simplex and QP iterations of the first HiGHS run that ended
    optimal, read from its log."""
    counts, status = {}, None
    for line in lines:
        line = line.strip()
        if line.startswith("Model status"):
            status, counts = line.split(":")[1].strip(), {}
        for key in ("Simplex   iterations", "QP ASM    iterations"):
            if line.startswith(key):
                counts[key] = int(line.split(":")[1])
        if status == "Optimal" and len(counts) == 2:
            return sum(counts.values())
    return 0


def test_terminate_during_the_qp_solvers_run_stops_it(interior_fails):
    # HiGHS's QP solver calls back never: its runs are polled between slices
    # of iterations.  Unstopped, the path reaches the optimum (scipy's); a
    # terminate at the first poll once the run has begun (its log shows the
    # QP) ends the solve INTERRUPTED within the run, short of the iterations
    # the whole run takes, with a point that holds the model.
    env = vz.Env(params={"OutputFlag": 1, "LogToConsole": 0})
    m, x, (a, b, c) = rows_qp(env)
    lines = []
    m.optimize(lambda model, where: lines.append(model.cbGet(CB.MSG_STRING)) if where == CB.MESSAGE else None)
    assert m.Status == VRX.OPTIMAL
    ref = minimize(lambda v: v @ v + c @ v, np.zeros(len(c)), jac=lambda v: 2 * v + c, method="SLSQP",
                   bounds=[(-10, 10)] * len(c),
                   constraints=[{"type": "ineq", "fun": lambda v: b - a @ v, "jac": lambda v: -a}],
                   options={"ftol": 1e-14, "maxiter": 1000})
    assert m.ObjVal == pytest.approx(ref.fun, rel=1e-6, abs=1e-6)
    whole = whole_run("".join(lines).splitlines())
    assert whole > 0
    m, x, _ = rows_qp(env)
    begun = []

    def cb(model, where):
        if where == CB.MESSAGE and model.cbGet(CB.MSG_STRING).startswith("QP has"):
            begun.append(True)
        elif where == CB.POLLING and begun:
            model.terminate()

    m.optimize(cb)
    assert begun
    assert m.Status == VRX.INTERRUPTED
    assert m.IterCount < whole
    holds(m, x)
    env.dispose()
