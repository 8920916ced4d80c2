"""PreDual (an LP solved through its dual by HiGHS), and the parameters the
library carries out over the priority levels of a multi-objective model:
MultiObjMethod (the method of each level after the first) and MultiObjPre
(the presolve of every level).  Optima are worked out by hand, by
enumeration, or are the published optimum of the NETLIB LP 25fv47."""
import ctypes
import itertools
import re

import pytest
import vivazade as vz
from shared_instances import instance, needs_instances
from vivazade import VRX

OPTIMAL = 2
LEVEL = "Multi-objectives: optimizing priority level"


def highs_options():
    """The options HiGHS held in the last run, as name -> text."""
    from storelib import lib
    lib.vrx_highs_options_test.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    buf = ctypes.create_string_buffer(1 << 14)
    lib.vrx_highs_options_test(1, buf, len(buf))
    return dict(line.split("=", 1) for line in buf.value.decode().splitlines())


def lp(m):
    """max 3x + 2y s.t. x + y <= 4, x + 3y <= 7, 0 <= x <= 3, y >= 0: 11 at (3, 1)."""
    x = m.addVar(ub=3)
    y = m.addVar()
    m.addConstr(x + y <= 4)
    m.addConstr(x + 3 * y <= 7)
    m.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)
    return 11.0


def knapsack(m):
    """max 5a + 4b + 3c s.t. 2a + 3b + c <= 4, binary: 8 (a and c)."""
    a, b, c = m.addVars(3, vtype=VRX.BINARY).values()
    m.addConstr(2 * a + 3 * b + c <= 4)
    m.setObjective(5 * a + 4 * b + 3 * c, VRX.MAXIMIZE)
    return 8.0


# PreDual -> HiGHS's (simplex_dualize_strategy, ipx_dualize_strategy).
# HiGHS's dualization before simplex stays off (its off -1).  IPX's: off -1, on 1, its own rule
# 2; -1 and any model that is no LP keep HiGHS's defaults.
@pytest.mark.parametrize("build, pre_dual, want", [
    (lp, -1, (-1, 2)),
    (lp, 0, (-1, -1)),
    (lp, 1, (-1, 1)),
    (lp, 2, (-1, 2)),
    (knapsack, 1, (-1, 2)),
])
def test_pre_dual_reaches_highs(env, solve, recording, build, pre_dual, want):
    m, optimum = solve(build, PreDual=pre_dual)
    options = highs_options()
    assert (int(options["simplex_dualize_strategy"]), int(options["ipx_dualize_strategy"])) == want
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(optimum, abs=1e-9)


def test_pre_dual_goes_back_to_the_defaults_on_a_kept_instance(env, recording):
    m = vz.Model(env=env)
    optimum = lp(m)
    m.Params.PreDual = 1
    m.optimize()
    m.Params.PreDual = -1
    m.optimize()
    options = highs_options()
    assert (options["simplex_dualize_strategy"], options["ipx_dualize_strategy"]) == ("-1", "2")
    assert m.ObjVal == pytest.approx(optimum, abs=1e-9)


FV47_OPTIMUM = 5.5018458883e3  # NETLIB's published optimum


@needs_instances
# simplex runs are never dualized (HiGHS's dualization before simplex
# writes past its arrays on infeasible LPs): the interior point run only
@pytest.mark.parametrize("method", [2])
def test_pre_dual_changes_the_run_not_the_optimum_of_25fv47(env, method):
    runs = {}
    for pre_dual in (0, 1):
        m = vz.read(instance("25fv47.mps.gz"), env)
        m.Params.Method = method
        m.Params.PreDual = pre_dual
        m.optimize()
        assert m.Status == OPTIMAL
        assert m.ObjVal == pytest.approx(FV47_OPTIMUM, rel=1e-9)
        runs[pre_dual] = (m.IterCount, m.BarIterCount)
        m.dispose()
    # the dual takes another path (simplex iterations; barrier and crossover)
    assert runs[0] != runs[1]


def levels(m):
    """Two priority levels over x, y >= 0 with x_i + y_i <= 1 + i,
    x_i - y_i <= 1 (i < 6) and sum x + 2 sum y <= 20: max sum x is 6 + 14/3
    (each unit of x past 1 needs one of y, three of the budget's 14), then
    max sum y keeps sum x there and takes the rest, 14/3."""
    x = m.addVars(6)
    y = m.addVars(6)
    for i in range(6):
        m.addConstr(x[i] + y[i] <= 1 + i)
        m.addConstr(x[i] - y[i] <= 1)
    m.addConstr(x.sum() + 2 * y.sum() <= 20)
    m.ModelSense = VRX.MAXIMIZE
    m.setObjectiveN(x.sum(), 0, priority=2)
    m.setObjectiveN(y.sum(), 1, priority=1)
    return [32 / 3, 14 / 3]


WEIGHTS, PROFITS, COSTS = [3, 4, 5, 6, 2], [4, 5, 6, 8, 3], [2, 1, 4, 3, 1]


def mip_levels(m):
    """max profit within the weight 10, then the least cost among the best
    packings (by enumeration)."""
    x = m.addVars(5, vtype=VRX.BINARY)
    m.addConstr(vz.quicksum(w * x[i] for i, w in enumerate(WEIGHTS)) <= 10)
    m.ModelSense = VRX.MAXIMIZE
    m.setObjectiveN(vz.quicksum(p * x[i] for i, p in enumerate(PROFITS)), 0, priority=2)
    m.setObjectiveN(vz.quicksum(-c * x[i] for i, c in enumerate(COSTS)), 1, priority=1)
    picks = [p for p in itertools.product((0, 1), repeat=5)
             if sum(w * q for w, q in zip(WEIGHTS, p)) <= 10]
    best = max(sum(v * q for v, q in zip(PROFITS, p)) for p in picks)
    cost = min(sum(c * q for c, q in zip(COSTS, p)) for p in picks
               if sum(v * q for v, q in zip(PROFITS, p)) == best)
    return [best, -cost]


def solve_logged(tmp_path, build, **params):
    """The model solved with its log written to a file; the answers of its
    objectives, their optima and the log of each level in order."""
    log = tmp_path / "levels.log"
    env = vz.Env(params={"OutputFlag": 1, "LogToConsole": 0, "LogFile": str(log)})
    m = vz.Model(env=env)
    optima = build(m)
    for name, value in params.items():
        m.setParam(name, value)
    m.optimize()
    assert m.Status == OPTIMAL
    values = []
    for k in range(m.NumObj):
        m.setParam("ObjNumber", k)
        values.append(m.ObjNVal)
    m.dispose()
    env.dispose()
    return values, optima, log.read_text().split(LEVEL)[1:]


def simplex_of(level_log):
    return re.findall(r"Using (primal|dual) simplex solver", level_log)


# The first level runs by Method (dual simplex); the second by MultiObjMethod,
# from the first level's basis, or (2) afresh: presolved and no basis to use.
@pytest.mark.parametrize("method, second", [
    (-1, ["dual"]),
    (0, ["primal"]),
    (1, ["dual"]),
    (2, ["dual"]),
])
def test_multiobj_method_runs_the_later_levels(tmp_path, method, second):
    values, optima, logs = solve_logged(tmp_path, levels, Method=1, MultiObjMethod=method)
    assert values == pytest.approx(optima, abs=1e-5)
    assert len(logs) == 2
    assert simplex_of(logs[0]) == ["dual"]
    assert simplex_of(logs[1]) == second
    warm = "useful basis so presolve not used" in logs[1]
    assert warm == (method != 2)
    assert ("Presolving model" in logs[1]) == (method == 2)


def test_multiobj_method_changes_the_iterations_of_the_later_level(tmp_path):
    """The new objective leaves the first level's basis primal feasible:
    primal simplex goes on from it, where the dual simplex needs a phase 1."""
    counts = {}
    for method in (0, 1):
        env = vz.Env(params={"OutputFlag": 0})
        m = vz.Model(env=env)
        optima = levels(m)
        m.Params.Method = 1
        m.Params.MultiObjMethod = method
        m.optimize()
        m.Params.ObjNumber = 1
        assert m.Status == OPTIMAL and m.ObjNVal == pytest.approx(optima[1], abs=1e-5)
        counts[method] = m.IterCount
        m.dispose()
        env.dispose()
    assert counts[0] != counts[1]


@pytest.mark.parametrize("build", [levels, mip_levels])
@pytest.mark.parametrize("params, presolved", [
    ({}, True),
    ({"MultiObjPre": 0}, False),
    ({"MultiObjPre": 1, "Presolve": 0}, True),  # in place of each level's Presolve
    ({"MultiObjPre": -1, "Presolve": 0}, False),
])
def test_multiobj_pre_presolves_the_levels(tmp_path, build, params, presolved):
    values, optima, logs = solve_logged(tmp_path, build, **params)
    assert values == pytest.approx(optima, abs=1e-5)
    assert len(logs) == 2
    # HiGHS presolves the first level (a MIP's every level) when asked
    assert ("Presolving model" in logs[0]) == presolved
    if build is mip_levels:
        assert ("Presolving model" in logs[1]) == presolved
    if not presolved:
        assert all("Presolving model" not in text for text in logs)
