"""POLLING during plain solves, the removal of the callback after the solve,
and proposed solutions handed to the MIP search in progress.

Models are built with the construction methods; optima worked out by hand."""
import ctypes
import random
import subprocess
import sys
import textwrap
import threading

import pytest
import vivazade as vz
from vivazade import VRX

from storelib import lib
from vrxlib import NO_HOOKS, TEST_HOOKS

CB = VRX.Callback

if TEST_HOOKS:
    lib.vrx_fail_callback_removal_test.argtypes = [ctypes.c_int]
    lib.vrx_fail_callback_removal_test.restype = ctypes.c_int


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


def lp_model(env):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6: optimum 2.8 at (1.6, 1.2)."""
    m = vz.Model(env=env)
    x, y = m.addVar(), m.addVar()
    m.addConstr(x + 2 * y <= 4)
    m.addConstr(3 * x + y <= 6)
    m.setObjective(x + y, VRX.MAXIMIZE)
    m.Params.Presolve = 0
    return m, 2.8


def barrier_model(env):
    """The LP above by the interior-point method."""
    m, optimum = lp_model(env)
    m.Params.Method = 2
    return m, optimum


def mip_model(env):
    """max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, integers: 20 at (4, 0)."""
    m = vz.Model(env=env)
    x, y = m.addVar(vtype="I", ub=10), m.addVar(vtype="I", ub=10)
    m.addConstr(6 * x + 4 * y <= 24)
    m.addConstr(x + 2 * y <= 6)
    m.setObjective(5 * x + 4 * y, VRX.MAXIMIZE)
    return m, 20.0


def qp_model(env):
    """min (x - 1)^2 + (y - 2)^2 s.t. x + y <= 1: 2 at (0, 1)."""
    m = vz.Model(env=env)
    x, y = m.addVar(lb=-5), m.addVar(lb=-5)
    m.addConstr(x + y <= 1)
    m.setObjective(x * x - 2 * x + 1 + y * y - 4 * y + 4)
    return m, 2.0


def market_split(env, n, rows, seed, sos=False):
    """Binaries x with `rows` equations sum a_i x_i = b whose right-hand
    sides are those of a random point `star`, objective 0: star is optimal,
    and a search without it needs many nodes to find any feasible point.
    With sos, an SOS1 over the first two columns (star meets it) adds the
    lowering's own columns."""
    m = vz.Model(env=env)
    rnd = random.Random(seed)
    x = [m.addVar(vtype="B") for _ in range(n)]
    star = [rnd.randint(0, 1) for _ in range(n)]
    if sos:
        star[0] = 0
        m.addSOS(VRX.SOS_TYPE1, x[:2], [1, 2])
    for _ in range(rows):
        a = [rnd.randint(0, 99) for _ in range(n)]
        m.addConstr(vz.quicksum(a[i] * x[i] for i in range(n)) == sum(a[i] * star[i] for i in range(n)))
    return m, x, star


@pytest.mark.parametrize("build", [lp_model, barrier_model, mip_model, qp_model],
                         ids=["lp", "barrier", "mip", "qp"])
def test_polling_during_plain_solves(env, build):
    m, optimum = build(env)
    polls = []

    def cb(model, where):
        if where == CB.POLLING:
            polls.append((threading.get_ident(), model.cbGet(CB.RUNTIME)))

    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL and m.ObjVal == pytest.approx(optimum, abs=1e-6)
    assert polls and {t for t, _ in polls} == {threading.get_ident()}
    assert all(r >= 0.0 for _, r in polls)


def test_terminate_from_polling_stops_a_long_search(env):
    """HiGHS needs a minute to find a point of this split on its own; a
    POLLING from inside its search (the third at least, and after a MIP
    report, however slowly the run gets there) stops it, and none comes
    after."""
    m, _, _ = market_split(env, 30, 3, 1)
    m.Params.TimeLimit = 60  # a bound for a failing run only
    seen = {"polls": 0, "mip": 0, "stopped at": None}

    def cb(model, where):
        if where == CB.MIP:
            seen["mip"] += 1
        elif where == CB.POLLING:
            seen["polls"] += 1
            if seen["polls"] >= 3 and seen["mip"] and seen["stopped at"] is None:
                seen["stopped at"] = seen["polls"]
                model.terminate()

    m.optimize(cb)
    assert m.Status == VRX.INTERRUPTED and m.SolCount == 0
    assert seen["stopped at"] is not None and seen["polls"] == seen["stopped at"]


def test_terminate_at_the_first_polling_of_a_qp_skips_the_run(env):
    m, _ = qp_model(env)
    m.optimize(lambda model, where: model.terminate() if where == CB.POLLING else None)
    assert m.Status == VRX.INTERRUPTED and m.SolCount == 0
    m.optimize()
    assert m.ObjVal == pytest.approx(2.0)


@pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
@pytest.mark.parametrize("solve_fails", [False, True])
def test_failed_removal_after_the_solve(env, solve_fails):
    """The removal is checked on every exit: VelrixError(code, model), with
    the solve's own error as its context when it failed."""
    m, _ = mip_model(env)
    assert lib.vrx_fail_callback_removal_test(VRX.ERROR_INTERNAL) == 0
    with pytest.raises(vz.VelrixError) as e:
        if solve_fails:
            m.computeIIS(lambda model, where: None)  # the model is feasible
        else:
            m.optimize(lambda model, where: None)
    assert e.value.errno == VRX.ERROR_INTERNAL and e.value.args[1] is m
    if solve_fails:
        ctx = e.value.__context__
        assert isinstance(ctx, vz.VelrixError) and ctx.errno == VRX.ERROR_IIS_NOT_INFEASIBLE
    else:
        assert e.value.__context__ is None and m.ObjVal == pytest.approx(20.0)
    calls = []
    m.optimize(lambda model, where: calls.append(where))  # set and removed again
    assert calls and m.ObjVal == pytest.approx(20.0)


@pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
def test_failed_removal_is_checked_under_python_O():
    script = textwrap.dedent("""
        import ctypes, os
        import vivazade as vz
        from vivazade import VRX
        assert not __debug__
        lib = ctypes.CDLL(os.path.join(os.path.dirname(vz.__file__), ".libs", "libvelrix110.so"))
        env = vz.Env(params={"OutputFlag": 0})
        m = vz.Model(env=env)
        x = m.addVar(ub=1)
        m.setObjective(x, VRX.MAXIMIZE)
        lib.vrx_fail_callback_removal_test(VRX.ERROR_INTERNAL)
        try:
            m.computeIIS(lambda model, where: None)
        except vz.VelrixError as e:
            ctx = e.__context__
            print(e.errno, e.args[1] is m, type(ctx).__name__, ctx.errno)
    """)
    out = subprocess.run([sys.executable, "-O", "-c", script], capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == [str(VRX.ERROR_INTERNAL), "True", "VelrixError",
                                  str(VRX.ERROR_IIS_NOT_INFEASIBLE)]


@pytest.mark.parametrize("sos", [False, True], ids=["own columns", "lowered columns"])
def test_solution_handed_to_the_running_search(env, sos):
    """The split's point handed in at the first MIP callback is HiGHS's
    incumbent at once: with objective 0 nothing is left to search, where
    HiGHS alone searches thousands of nodes."""
    m, x, star = market_split(env, 24, 2, 4, sos)
    m.optimize()
    alone = m.NodeCount
    out = {}

    def cb(model, where):
        if where == CB.MIP and "obj" not in out:
            model.cbSetSolution(x, star)
            out["obj"] = model.cbUseSolution()

    m.optimize(cb)
    assert out["obj"] == 0.0
    assert m.Status == VRX.OPTIMAL and m.ObjVal == 0.0
    assert [round(v.X) for v in x] == star
    assert m.NodeCount <= 1 < alone
