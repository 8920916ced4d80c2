"""Work is counted in whole steps (a simplex iteration one, a barrier
iteration or a node ten; a work unit 10,000): WorkLimit names the least
whole number of steps that reaches it, a limit given in decimal included
(0.0048 * 10,000 is 47.999... in binary), and a deterministic concurrent
solve is decided by those steps, the earlier run on a tie."""

import pytest
import vivazade as vz
from shared_instances import instance, needs_instances
from vivazade import VRX

PRIMAL, DUAL = 0, 1


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


def steps(m):
    return round(m.IterCount) + 10 * m.BarIterCount + 10 * round(m.NodeCount)


# (WorkLimit, the steps it names).  25fv47's dual simplex needs more than a
# thousand iterations, so each limit stops it.  Products that fall short of
# the whole number in binary (0.0048, 0.0093, 0.0163, 0.043, 0.0003) and
# ones that do not (0.0429, 0.0235); a limit between two steps reaches the
# next (0.00485: 49).
LIMITS = [(0.0001, 1), (0.0003, 3), (0.0048, 48), (0.00485, 49), (0.0093, 93), (0.0163, 163),
          (0.0235, 235), (0.0429, 429), (0.043, 430)]


@needs_instances
@pytest.mark.parametrize("limit, want", LIMITS)
def test_a_decimal_work_limit_stops_after_exactly_its_steps(env, limit, want):
    m = vz.read(instance("25fv47.mps.gz"), env)
    m.Params.Method = 1
    m.Params.WorkLimit = limit
    m.optimize()
    assert m.Status == VRX.WORK_LIMIT
    assert steps(m) == want
    assert m.Work == pytest.approx(want / 1e4, rel=1e-12)
    m.dispose()


@needs_instances
def test_a_work_limit_with_an_iteration_limit_above_it_is_the_work_limit(env):
    """IterationLimit one above the steps WorkLimit names: WorkLimit stops
    the solve; at the steps themselves the iteration limit is met too and
    ITERATION_LIMIT is the answer."""
    for iterations, status in ((49, VRX.WORK_LIMIT), (48, VRX.ITERATION_LIMIT)):
        m = vz.read(instance("25fv47.mps.gz"), env)
        m.Params.Method = 1
        m.Params.WorkLimit = 0.0048
        m.Params.IterationLimit = iterations
        m.optimize()
        assert (m.Status, steps(m)) == (status, 48)
        m.dispose()


@needs_instances
def test_deterministic_concurrent_gives_the_same_winner_on_a_tie(env):
    """afiro takes as many steps by primal as by dual simplex: Method 4's
    race between the two is a tie, decided by the order of the runs (primal
    first under ConcurrentMethod 3) on every solve, never by which thread
    ends first."""
    path = instance("afiro.mps.gz")
    alone = {}
    for method in (PRIMAL, DUAL):
        m = vz.read(path, env)
        m.Params.Method = method
        m.Params.Threads = 1
        m.optimize()
        alone[method] = steps(m)
        m.dispose()
    assert alone[PRIMAL] == alone[DUAL]  # the fixture's tie
    won = set()
    for _ in range(40):
        m = vz.read(path, env)
        m.Params.Method = 4
        m.Params.ConcurrentMethod = 3
        m.Params.Threads = 2
        m.optimize()
        assert m.Status == VRX.OPTIMAL
        assert m.ObjVal == pytest.approx(-464.753142857, rel=1e-9)
        assert steps(m) == alone[PRIMAL]
        won.add(m.ConcurrentWinMethod)
        m.dispose()
    assert won == {PRIMAL}


def two_levels(env, **params):
    """Level 1 max the sum of 30 x's, level 2 max the sum of 30 y's, each
    at most 1 by a row (so each takes simplex iterations)."""
    m = vz.Model(env=env)
    for k, v in params.items():
        m.setParam(k, v)
    x = m.addVars(30)
    y = m.addVars(30)
    for i in range(30):
        m.addConstr(x[i] + 0.5 * y[i] <= 1)
        m.addConstr(y[i] <= 1)
    m.ModelSense = VRX.MAXIMIZE
    m.setObjectiveN(vz.quicksum(x.values()), 0, priority=2)
    m.setObjectiveN(vz.quicksum(y.values()), 1, priority=1)
    m.optimize()
    return m


def test_a_decimal_work_limit_holds_over_the_levels_of_a_solve(env):
    """The levels of a multi-objective solve share one WorkLimit: what is
    left after the first level is counted in whole steps, so the solve stops
    after exactly the steps the limit names, whichever level it is in."""
    whole = two_levels(env, Presolve=0, Method=1)
    assert whole.Status == VRX.OPTIMAL
    total = steps(whole)
    assert total > 4
    for want in sorted({1, total // 2, total - 3, total - 1}):
        limit = float(f"{want}e-4")  # as a user writes it
        m = two_levels(env, Presolve=0, Method=1, WorkLimit=limit)
        assert (m.Status, steps(m)) == (VRX.WORK_LIMIT, want), limit
        m.dispose()
    whole.dispose()
