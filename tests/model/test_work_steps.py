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


def two_levels(env, callback=None, **params):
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
    m.optimize(callback)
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


CB = VRX.Callback


def two_qcp_levels(env, callback=None, **params):
    """max x0 + x1 + x2 (within 0.5), then max x3 + x4 + x5 - x0, over
    sum (i+1) xi^2 <= 10 and x0 + x1 + x2 >= 1: the library's interior-point
    method solves the first level in 8 iterations and the second in 9."""
    m = vz.Model(env=env)
    for k, v in params.items():
        m.setParam(k, v)
    x = m.addVars(6, lb=-10, ub=10)
    m.addQConstr(vz.quicksum((i + 1) * x[i] * x[i] for i in range(6)) <= 10)
    m.addConstr(x[0] + x[1] + x[2] >= 1)
    m.ModelSense = VRX.MAXIMIZE
    m.setObjectiveN(x[0] + x[1] + x[2], 0, priority=2, abstol=0.5)
    m.setObjectiveN(x[3] + x[4] + x[5] - x[0], 1, priority=1)
    m.optimize(callback)
    return m


def knapsack(env, callback=None):
    """40 binaries, weights 10..60 (seeded), half their sum as capacity."""
    import random
    rng = random.Random(3)
    w = [rng.randint(10, 60) for _ in range(40)]
    v = [wi + rng.randint(-5, 5) for wi in w]
    m = vz.Model(env=env)
    m.Params.Presolve = 0
    x = m.addVars(40, vtype=VRX.BINARY)
    m.addConstr(vz.quicksum(w[i] * x[i] for i in range(40)) <= sum(w) // 2)
    m.setObjective(vz.quicksum(v[i] * x[i] for i in range(40)), VRX.MAXIMIZE)
    m.optimize(callback)
    return m


# Each solve's events with their own counts: (where, steps the event's own
# counts make, WORK in steps).  WORK is the solve's work so far in steps, the
# runs before the event's included, as the Work attribute counts it.
OWN_STEPS = {
    CB.SIMPLEX: lambda m: round(m.cbGet(CB.SPX_ITRCNT)),
    CB.BARRIER: lambda m: 10 * m.cbGet(CB.BARRIER_ITRCNT),
    CB.MIP: lambda m: round(m.cbGet(CB.MIP_ITRCNT)) + 10 * round(m.cbGet(CB.MIP_NODCNT)),
}


def work_seen(build, env, **params):
    seen = []

    def cb(model, where):
        work = model.cbGet(CB.WORK)
        own = OWN_STEPS[where](model) if where in OWN_STEPS else None
        seen.append((where, own, round(work * 1e4)))
        assert work * 1e4 == pytest.approx(round(work * 1e4), abs=1e-6)  # whole steps

    m = build(env, cb, **params)
    return m, seen


@pytest.mark.parametrize("build, params, where", [
    (two_levels, {"Presolve": 0, "Method": 1}, CB.SIMPLEX),
    (two_qcp_levels, {}, CB.BARRIER),
    (knapsack, {}, CB.MIP),
], ids=["simplex levels", "interior-point levels", "branch and bound"])
def test_callback_work_counts_the_solves_steps_so_far(env, build, params, where):
    m, seen = work_seen(build, env, **params)
    assert m.Status == VRX.OPTIMAL
    total = steps(m)
    assert m.Work == pytest.approx(total / 1e4, rel=1e-12)
    works = [w for _, _, w in seen]
    # the last event comes at most one barrier iteration before the end
    assert works == sorted(works) and total - 10 <= works[-1] <= total
    own = [(o, w) for wh, o, w in seen if wh == where]
    assert own and own[0][0] == own[0][1]  # the first run's events: its own counts alone
    if build is knapsack:  # one run: every event's work is its own
        assert all(o == w for o, w in own)
    else:  # the second level's events add the first level's steps
        before = {w - o for o, w in own}
        assert len(before) == 2 and min(before) == 0 and 0 < max(before) < total


@pytest.mark.parametrize("limit", ["IterationLimit", "BarIterLimit"])
@pytest.mark.parametrize("value", [10, 12])
def test_iteration_limits_hold_over_the_interior_point_levels(env, limit, value):
    """The levels take 8 and 9 barrier iterations: a limit of 10 or 12
    stops the second level where the solve reaches it."""
    whole = two_qcp_levels(env)
    assert (whole.Status, whole.BarIterCount) == (VRX.OPTIMAL, 17)
    m = two_qcp_levels(env, **{limit: value})
    assert (m.Status, m.BarIterCount, m.SolCount) == (VRX.ITERATION_LIMIT, value, 1)


@pytest.mark.parametrize("value", [3, 10])
def test_bar_iteration_limit_holds_over_barrier_levels(env, value):
    """HiGHS's barrier solves the two LP levels in 17 iterations in all."""
    assert two_levels(env, Presolve=0, Method=2).BarIterCount == 17
    m = two_levels(env, Presolve=0, Method=2, BarIterLimit=value)
    assert (m.Status, m.BarIterCount) == (VRX.ITERATION_LIMIT, value)
