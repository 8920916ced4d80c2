"""Concurrent LP solves asked for by Method 3 to 5: which methods run, the
method that decides (ConcurrentWinMethod), the answer against the optimum
worked out by hand or by a reference solver, termination, callbacks on the
calling thread and no thread left behind."""
import os
import threading
import time

import numpy as np
import pytest
import scipy.optimize
import scipy.sparse as sp
import vivazade as vz
from vivazade import VRX

CB = VRX.Callback
PRIMAL, DUAL, BARRIER = 0, 1, 2


def small_lp(m):
    """max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3: optimum (3, 1), 11."""
    x = m.addVar(ub=3, name="x")
    y = m.addVar(name="y")
    m.addConstr(x + y <= 4)
    m.addConstr(x + 3 * y <= 6)
    m.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)
    return x, y


def random_lp(m, rows=1200, cols=2400, seed=7):
    """min c'x, A x >= b, 0 <= x <= 10, feasible by construction; gives the
    data for a reference solve."""
    rng = np.random.default_rng(seed)
    A = sp.random(rows, cols, density=0.01, random_state=rng, format="csr")
    A.data = rng.uniform(1.0, 5.0, A.nnz)
    b = A @ rng.uniform(0.0, 5.0, cols) + rng.uniform(0.0, 1.0, rows)
    c = rng.uniform(1.0, 3.0, cols)
    x = m.addMVar(cols, lb=0.0, ub=10.0, obj=c)
    m.addMConstr(A, x, ">", b)
    return c, A, b


def reference_optimum(c, A, b):
    r = scipy.optimize.linprog(c, A_ub=-A, b_ub=-b, bounds=(0, 10), method="highs")
    assert r.status == 0
    return r.fun


def solved(env, build, **params):
    m = vz.Model(env=env)
    for k, v in params.items():
        m.setParam(k, v)
    build(m)
    m.optimize()
    return m


# (Method, ConcurrentMethod, Threads) -> the methods whose runs may decide
@pytest.mark.parametrize("method, cmethod, threads, may_win", [
    (3, -1, 0, {PRIMAL, DUAL, BARRIER}),
    (3, 0, 0, {PRIMAL, DUAL, BARRIER}),
    (3, 1, 0, {DUAL, BARRIER}),
    (3, 2, 0, {PRIMAL, BARRIER}),
    (3, 3, 0, {PRIMAL, DUAL}),
    (4, -1, 0, {PRIMAL, DUAL, BARRIER}),
    (5, 2, 0, {PRIMAL, DUAL}),  # 5 runs the two simplex methods whatever ConcurrentMethod says
    # one thread: only the first run of each list, so each method can be made to win
    (3, -1, 1, {DUAL}),
    (3, 2, 1, {BARRIER}),
    (3, 3, 1, {PRIMAL}),
    (4, 1, 2, {DUAL, BARRIER}),
    (3, 0, 2, {PRIMAL, BARRIER}),
])
def test_the_deciding_method_ran_and_the_answer_is_the_optimum(env, method, cmethod, threads, may_win):
    m = vz.Model(env=env)
    m.Params.Method = method
    m.Params.ConcurrentMethod = cmethod
    m.Params.Threads = threads
    x, y = small_lp(m)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ConcurrentWinMethod in may_win
    assert m.ObjVal == pytest.approx(11.0)
    assert (x.X, y.X) == pytest.approx((3.0, 1.0))


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
def test_a_single_method_solve_has_no_deciding_method(env, method):
    m = solved(env, small_lp, Method=method)
    assert m.ObjVal == pytest.approx(11.0)
    with pytest.raises(AttributeError):
        m.ConcurrentWinMethod


def test_a_mip_with_the_concurrent_method_is_solved_as_usual(env):
    def build(m):
        x, y = small_lp(m)
        y.VType = VRX.INTEGER
        x.VType = VRX.INTEGER
    # the integer optimum of the small LP: (3, 1) is integral already
    m = solved(env, build, Method=3)
    assert m.ObjVal == pytest.approx(11.0)
    with pytest.raises(AttributeError):
        m.ConcurrentWinMethod


def test_concurrent_environments_report_the_method_that_won(env):
    m = vz.Model(env=env)
    small_lp(m)
    for k, method in enumerate((PRIMAL, BARRIER)):
        m.getConcurrentEnv(k).setParam("Method", method)
    m.optimize()
    assert m.ConcurrentWinMethod in {PRIMAL, BARRIER} and m.ObjVal == pytest.approx(11.0)


def test_the_answer_of_a_larger_lp_is_the_reference_optimum(env):
    m = vz.Model(env=env)
    m.Params.Method = 3
    data = random_lp(m)
    m.optimize()
    assert m.Status == VRX.OPTIMAL and m.ConcurrentWinMethod in {PRIMAL, DUAL, BARRIER}
    assert m.ObjVal == pytest.approx(reference_optimum(*data), rel=1e-7)


@pytest.mark.parametrize("method, runs", [(4, (DUAL, BARRIER, PRIMAL)), (5, (DUAL, PRIMAL))])
def test_deterministic_concurrent_takes_the_method_of_least_work(env, method, runs):
    """Each method alone does the same work as its run in the race; the
    deterministic race is decided by that work, not by timing."""
    def build(m):
        return random_lp(m, rows=300, cols=600)
    work = {w: solved(env, build, Method=w).Work for w in runs}
    least = min(work.values())
    decided = []
    for _ in range(3):
        m = solved(env, build, Method=method)
        decided.append(m.ConcurrentWinMethod)
        assert m.Work == pytest.approx(least)
    assert len(set(decided)) == 1 and work[decided[0]] == least


def test_terminate_stops_every_run(env):
    m = vz.Model(env=env)
    m.Params.Method = 3
    m.Params.OutputFlag = 1
    m.Params.LogToConsole = 0
    random_lp(m, rows=3000, cols=6000)
    progress = []

    def cb(model, where):
        # the runs' progress events come from their threads, handed over
        if where in (CB.SIMPLEX, CB.BARRIER):
            progress.append(where)
            model.terminate()

    m.optimize(cb)
    # had a run gone on, its answer would have decided
    assert m.Status == VRX.INTERRUPTED and progress
    assert m.SolCount == 0


def test_callbacks_run_on_the_calling_thread_only(env):
    m = vz.Model(env=env)
    m.Params.Method = 3
    m.Params.OutputFlag = 1
    m.Params.LogToConsole = 0
    random_lp(m, rows=300, cols=600)
    threads, wheres = set(), set()

    def cb(model, where):
        threads.add(threading.get_ident())
        wheres.add(where)

    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL
    assert threads == {threading.get_ident()}
    assert CB.MESSAGE in wheres


def task_count():
    return len(os.listdir("/proc/self/task"))


def settled_task_count(expected, wait=60.0):
    """The thread count once it is down to `expected`, or after `wait` s."""
    deadline = time.monotonic() + wait
    while task_count() > expected and time.monotonic() < deadline:
        time.sleep(0.01)
    return task_count()


def test_no_thread_outlives_the_solve(env):
    m = vz.Model(env=env)
    m.Params.Method = 3
    random_lp(m, rows=300, cols=600)
    m.optimize()  # HiGHS's own worker pool is started by the first run
    before = task_count()
    for _ in range(3):
        m.reset()
        m.optimize()
        assert m.Status == VRX.OPTIMAL
    # Another test's thread may end meanwhile; none of the solves' may stay.
    # A run's worker threads are told to end when its instance goes and may
    # take a moment to do so on a loaded machine.
    assert settled_task_count(before) <= before, (before, task_count())
