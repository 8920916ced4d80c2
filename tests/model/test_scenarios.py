"""Multi-scenario models: optimize solves the base model and then every
scenario (the base model with its changes); ScenNX, ScenNObjVal and
ScenNObjBound give each scenario's answer by ScenarioNumber.  Each answer is
checked against the optimum worked out by hand or by enumeration, against a
model built by hand with the scenario's changes, and against the scenario's
single-scenario model."""
import itertools
import math

import pytest
import vivazade as vz
from vivazade import VRX

CB = VRX.Callback
INF = VRX.INFINITY


def set_changes(m, changes):
    """changes: per scenario, (attribute, element name, value) triples."""
    m.NumScenarios = len(changes)
    m.update()
    for k, triples in enumerate(changes):
        m.Params.ScenarioNumber = k
        m.ScenNName = f"s{k}"
        for attr, name, value in triples:
            elem = m.getVarByName(name) or m.getConstrByName(name)
            setattr(elem, attr, value)
    m.update()


def applied(build, triples, env):
    """The base model with one scenario's changes made to LB, UB, Obj, RHS."""
    m = build(env)
    for attr, name, value in triples:
        elem = m.getVarByName(name) or m.getConstrByName(name)
        setattr(elem, attr[len("ScenN"):], value)
    m.update()
    return m


def answer(m, k):
    """Scenario k's (ScenNObjVal, ScenNObjBound, ScenNX)."""
    m.Params.ScenarioNumber = k
    return m.ScenNObjVal, m.ScenNObjBound, m.getAttr("ScenNX", m.getVars())


# max 3x + 2y, c1: x + y <= 4, c2: x + 3y <= 6, x <= 3: base optimum 11 at
# (3, 1).  Each scenario's optimum by hand (all unique):
#   x <= 1: y = 5/3 from c2: 3 + 10/3 = 19/3
#   c1 side 2: (2, 0), 6
#   obj y = 10: vertex (0, 2), 20 (against 19 at (3, 1))
def lp(env):
    m = vz.Model(env=env)
    x = m.addVar(ub=3, obj=3, name="x")
    y = m.addVar(obj=2, name="y")
    m.addConstr(x + y <= 4, name="c1")
    m.addConstr(x + 3 * y <= 6, name="c2")
    m.ModelSense = VRX.MAXIMIZE
    m.update()
    return m


LP_SCENARIOS = [
    ([("ScenNUB", "x", 1.0)], 19.0 / 3.0, [1.0, 5.0 / 3.0]),
    ([("ScenNRHS", "c1", 2.0)], 6.0, [2.0, 0.0]),
    ([("ScenNObj", "y", 10.0)], 20.0, [0.0, 2.0]),
]


# max 5x + 4y, c0: 6x + 4y <= 24, c1: x + 2y <= 6, x, y integer in [0, 9]
def mip(env):
    m = vz.Model(env=env)
    x = m.addVar(ub=9, obj=5, vtype=VRX.INTEGER, name="x")
    y = m.addVar(ub=9, obj=4, vtype=VRX.INTEGER, name="y")
    m.addConstr(6 * x + 4 * y <= 24, name="c0")
    m.addConstr(x + 2 * y <= 6, name="c1")
    m.ModelSense = VRX.MAXIMIZE
    m.update()
    return m


def mip_optimum(lb=(0, 0), ub=(9, 9), obj=(5, 4), rhs=(24, 6)):
    """Best (value, point) by enumeration; None when infeasible."""
    best = None
    for x, y in itertools.product(range(lb[0], ub[0] + 1), range(lb[1], ub[1] + 1)):
        if 6 * x + 4 * y <= rhs[0] and x + 2 * y <= rhs[1]:
            v = obj[0] * x + obj[1] * y
            if best is None or v > best[0]:
                best = (v, [float(x), float(y)])
    return best


MIP_SCENARIOS = [
    ([("ScenNRHS", "c0", 30.0)], mip_optimum(rhs=(30, 6))),
    ([("ScenNObj", "x", 1.0)], mip_optimum(obj=(1, 4))),
    ([("ScenNLB", "y", 2.0), ("ScenNUB", "x", 2.0)], mip_optimum(lb=(0, 2), ub=(2, 9))),
]


@pytest.mark.parametrize("kind", ["lp", "mip"])
@pytest.mark.parametrize("via_file", [False, True], ids=["built", "read"])
def test_each_scenario_solves_to_its_own_optimum(env, tmp_path, kind, via_file):
    build, base_opt = (lp, 11.0) if kind == "lp" else (mip, mip_optimum()[0])
    cases = LP_SCENARIOS if kind == "lp" else [(t, v, x) for t, (v, x) in MIP_SCENARIOS]
    m = build(env)
    set_changes(m, [c[0] for c in cases])
    if via_file:   # the scenarios go through a model file and back
        path = tmp_path / "scen.lp"
        m.write(str(path))
        m.dispose()
        m = vz.read(str(path), env)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(base_opt)   # the base model's own answer
    for k, (triples, best, point) in enumerate(cases):
        val, bound, x = answer(m, k)
        assert val == pytest.approx(best, abs=1e-6), k
        assert x == pytest.approx(point, abs=1e-6), k
        assert bound == pytest.approx(best, rel=1e-4, abs=1e-6) and bound >= best - 1e-6
        by_hand = applied(build, triples, env)
        by_hand.optimize()
        assert by_hand.ObjVal == pytest.approx(val, abs=1e-6)
        assert by_hand.getAttr("X", by_hand.getVars()) == pytest.approx(x, abs=1e-6)
        single = m.singleScenarioModel()
        single.optimize()
        assert single.ObjVal == pytest.approx(val, abs=1e-6)
        for other in (by_hand, single):
            other.dispose()
    m.dispose()


def infeasible(m):
    """x + 3y <= 6 (c2 of the LP, c1 of the MIP) with y >= 5."""
    return [("ScenNLB", "y", 5.0)], 1


def unbounded(m):
    """x and y free, every row's side infinite: no bound either way."""
    free = [(a, v, s * INF) for a, s in (("ScenNLB", -1), ("ScenNUB", 1)) for v in ("x", "y")]
    return free + [("ScenNRHS", c.ConstrName, INF) for c in m.getConstrs()], -1


@pytest.mark.parametrize("sense", [VRX.MINIMIZE, VRX.MAXIMIZE])
@pytest.mark.parametrize("build", [lp, mip])
@pytest.mark.parametrize("change", [infeasible, unbounded])
def test_a_scenario_without_an_optimum_has_no_point_and_the_others_are_kept(env, build, sense, change):
    """Scenario 0 has no optimum: its objective value and bound are the
    worst value (infeasible) or the best (unbounded) in the model's sense.
    Scenario 1 changes nothing: the base answer (minimising, 0 at the
    origin)."""
    m = build(env)
    m.ModelSense = sense
    triples, side = change(m)
    set_changes(m, [triples, []])
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    m.Params.ScenarioNumber = 0
    assert m.ScenNObjVal == side * sense * float("inf")
    assert m.ScenNObjBound == m.ScenNObjVal
    with pytest.raises(vz.VelrixError) as e:
        m.getAttr("ScenNX", m.getVars())
    assert e.value.errno == VRX.ERROR_DATA_NOT_AVAILABLE
    val, _, x = answer(m, 1)
    assert val == pytest.approx(m.ObjVal, abs=1e-6)
    assert x == pytest.approx(m.getAttr("X", m.getVars()), abs=1e-6)
    m.Params.ScenarioNumber = 0
    single = m.singleScenarioModel()   # the scenario alone answers alike
    single.optimize()
    assert single.Status == (VRX.INFEASIBLE if side == 1 else VRX.UNBOUNDED)
    single.dispose()
    m.dispose()


def test_scenario_answers_need_a_solve_and_a_scenario_in_range(env):
    m = lp(env)
    set_changes(m, [x[0] for x in LP_SCENARIOS])
    with pytest.raises(AttributeError, match="'ScenNObjVal': no solution"):
        m.ScenNObjVal
    m.optimize()
    m.Params.ScenarioNumber = 3
    with pytest.raises(AttributeError, match="ScenarioNumber 3 is out of range"):
        m.ScenNObjVal
    with pytest.raises(vz.VelrixError) as e:
        m.getAttr("ScenNX", m.getVars())
    assert e.value.errno == VRX.ERROR_VALUE_OUT_OF_RANGE
    m.getVarByName("x").UB = 2.0   # a change drops the answers with the solution
    m.update()
    m.Params.ScenarioNumber = 0
    with pytest.raises(AttributeError, match="'ScenNObjVal': no solution"):
        m.ScenNObjVal
    m.dispose()


def test_scenarios_with_several_objectives_change_objective_zero(env):
    """Objective 0 (max 3x + 2y, priority 2) first, then max y within it.
    Scenario 0 makes objective 0 3x + 6y: (3, 1) gives 15, (0, 2) gives 12,
    so (3, 1) stays and y = 1; the single-scenario model agrees."""
    m = lp(env)
    x, y = m.getVars()
    m.setObjectiveN(3 * x + 2 * y, 0, priority=2)
    m.setObjectiveN(y + 0, 1, priority=1)
    set_changes(m, [[("ScenNObj", "y", 6.0)], [("ScenNObj", "y", 10.0)]])
    m.optimize()
    assert m.ObjVal == pytest.approx(11.0)
    for k, (best, point) in enumerate([(15.0, [3.0, 1.0]), (20.0, [0.0, 2.0])]):
        m.Params.ScenarioNumber = k
        assert m.ScenNObjVal == pytest.approx(best, abs=1e-6)
        assert m.getAttr("ScenNX", m.getVars()) == pytest.approx(point, abs=1e-6)
        single = m.singleScenarioModel()
        single.optimize()
        assert single.ObjVal == pytest.approx(best, abs=1e-6)
        single.dispose()
    m.dispose()


# The MIP callbacks count the scenarios still open.  y is fixed per run: 0
# in the base model, k + 1 in scenario k, so every solution shows which run
# found it; x, integer with x <= 2.5, gives every run something to search.
def tagged(env, count):
    m = vz.Model(env=env)
    x = m.addVar(ub=10, obj=1, vtype=VRX.INTEGER, name="x")
    y = m.addVar(ub=0, obj=1, vtype=VRX.INTEGER, name="y")
    m.addConstr(2 * x <= 5, name="c")
    m.ModelSense = VRX.MAXIMIZE
    m.update()
    set_changes(m, [[("ScenNLB", "y", k + 1.0), ("ScenNUB", "y", k + 1.0)] for k in range(count)])
    return m, y


@pytest.mark.parametrize("count", [0, 1, 3])
def test_mip_callbacks_count_the_scenarios_still_open(env, count):
    m, y = tagged(env, count)
    seen = []    # (open scenarios, run by y)

    def cb(model, where):
        if where == CB.MIPSOL:
            run = round(model.cbGetSolution(y))
            seen.append((model.cbGet(CB.MIPSOL_OPENSCENARIOS), run))
        elif where == CB.MIP:
            seen.append((model.cbGet(CB.MIP_OPENSCENARIOS), None))

    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL
    found = {run for _, run in seen if run is not None}
    assert found == set(range(count + 1))       # a solution in every run
    for open_now, run in seen:
        if run is not None:   # the base model (run 0) leaves all open
            assert open_now == (count if run == 0 else count - (run - 1)), seen
    opens = [o for o, _ in seen]
    assert opens == sorted(opens, reverse=True)   # never reopened
    for k in range(count):
        val, _, x = answer(m, k)
        assert val == pytest.approx(2.0 + k + 1.0) and x == pytest.approx([2.0, k + 1.0])
    m.dispose()


def read_or_none(m, attr):
    """A scenario answer (ScenNX: the list), None where not available."""
    try:
        return m.getAttr(attr, m.getVars()) if attr == "ScenNX" else getattr(m, attr)
    except (AttributeError, vz.VelrixError):
        return None


# The LP's scenarios (max 3x + 2y; c1: x + y <= 4, c2: x + 3y <= 6, x <=
# 3) with their optima by hand: unchanged 11 at (3, 1); y's cost 10: 20 at
# (0, 2); x <= 1: 19/3 at (1, 5/3); x <= 5: 12 at (4, 0) (c1 binds); c1
# side 3: 9 at (3, 0).  As (changes, optimum, (x's UB, c1's side, y's cost)).
LIMITED = [
    ([], 11.0, (3, 4, 2)),
    ([("ScenNObj", "y", 10.0)], 20.0, (3, 4, 10)),
    ([("ScenNUB", "x", 1.0)], 19.0 / 3.0, (1, 4, 2)),
    ([("ScenNUB", "x", 5.0)], 12.0, (5, 4, 2)),
    ([("ScenNRHS", "c1", 3.0)], 9.0, (3, 3, 2)),
]


def test_optimal_only_when_every_scenario_is_settled(env):
    """IterationLimit bounds the base solve and the scenarios together:
    from some limit up every run settles and Status is OPTIMAL with every
    scenario at its optimum; below it Status is ITERATION_LIMIT, and each
    answer still holds: its point fits the scenario and has its value, no
    better than the optimum, and its bound is no worse."""
    statuses = set()
    for limit in (1, 2, 3, 4, 6, 1000):
        m = lp(env)
        set_changes(m, [c[0] for c in LIMITED])
        m.Params.IterationLimit = limit
        m.optimize()
        statuses.add(m.Status)
        assert m.Status in (VRX.OPTIMAL, VRX.ITERATION_LIMIT), limit
        for k, (_, best, (ub, side, cost)) in enumerate(LIMITED):
            m.Params.ScenarioNumber = k
            val, bound, x = (read_or_none(m, a) for a in ("ScenNObjVal", "ScenNObjBound", "ScenNX"))
            if m.Status == VRX.OPTIMAL:
                assert val == pytest.approx(best) and bound == pytest.approx(best), (limit, k)
            if x is not None:
                a, b = x
                assert -1e-9 <= a <= ub + 1e-9 and b >= -1e-9, (limit, k)
                assert a + b <= side + 1e-9 and a + 3 * b <= 6 + 1e-9, (limit, k)
                assert val == pytest.approx(3 * a + cost * b), (limit, k)
            assert val is not None and val <= best + 1e-9, (limit, k)
            assert bound is None or bound >= best - 1e-9, (limit, k)
        m.dispose()
    assert statuses == {VRX.OPTIMAL, VRX.ITERATION_LIMIT}


# The MIP's scenarios for a solve stopped on the way (max 5x + 4y, base
# optimum 20 at (4, 0)), with what the base answer alone tells of each
# (value, bound, point; None: not available): a scenario that only narrows
# the base model (x <= 3, y >= 1) keeps the base's bound, but (4, 0) does
# not fit it; a changed objective or a widened row loses the bound (the
# bound known of any maximisation, +inf, is left), but (4, 0) fits, valued
# by the scenario's objective.  Scenarios 0 and 1 are solved; the solve may
# be stopped in scenario 1.
BASE_TELLS = [None, None,
              (20.0, 20.0, [4.0, 0.0]),
              (20.0, math.inf, [4.0, 0.0]),
              (-math.inf, 20.0, None),
              (-math.inf, 20.0, None),
              (20.0, math.inf, [4.0, 0.0])]
STOPPED = [
    [("ScenNRHS", "c0", 30.0)],
    [("ScenNObj", "x", 1.0)],
    [],
    [("ScenNObj", "y", 10.0)],
    [("ScenNUB", "x", 3.0)],
    [("ScenNLB", "y", 1.0)],
    [("ScenNRHS", "c1", 8.0)],
]


def scenario_data(triples):
    """The scenario's (lb, ub, obj, rhs) for mip_optimum."""
    lb, ub, obj, rhs = [0, 0], [9, 9], [5, 4], [24, 6]
    where = {"x": 0, "y": 1, "c0": 0, "c1": 1}
    for attr, name, value in triples:
        {"ScenNLB": lb, "ScenNUB": ub, "ScenNObj": obj, "ScenNRHS": rhs}[attr][where[name]] = int(value)
    return lb, ub, obj, rhs


def fits(point, lb, ub, rhs):
    x, y = point
    return (all(lo - 1e-6 <= v <= up + 1e-6 and abs(v - round(v)) <= 1e-6
                for v, lo, up in zip(point, lb, ub))
            and 6 * x + 4 * y <= rhs[0] + 1e-6 and x + 2 * y <= rhs[1] + 1e-6)


@pytest.mark.parametrize("stop_in", ["base", "scenario 1", "no time"])
def test_a_stopped_solve_says_so_and_gives_each_scenario_what_was_found(env, stop_in):
    """The callback interrupts the base run or scenario 1's at their first
    solution, or TimeLimit 0 leaves no time for any run (the whole solve's
    limit bounds the scenarios too).  Not every scenario was settled, so
    Status is INTERRUPTED or TIME_LIMIT, not OPTIMAL.  Each scenario's answer
    holds (the optimum by enumeration): its
    point fits it and has its value, the value is no better and the bound
    no worse than the optimum; a scenario not solved gets at least the base
    answer where that fits it, and the unchanged scenario the base answer
    itself."""
    m = mip(env)
    set_changes(m, STOPPED)
    m.Params.PoolSolutions = 1    # the base's points: its answer alone
    m.Params.MIPGap = 0.0
    count = len(STOPPED)

    def cb(model, where):
        if where == CB.MIPSOL:
            left = model.cbGet(CB.MIPSOL_OPENSCENARIOS)
            if stop_in == "base" or left == count - 1:
                model.terminate()

    if stop_in == "no time":
        m.Params.TimeLimit = 0.0
        m.optimize()
        assert m.Status == VRX.TIME_LIMIT
    else:
        m.optimize(cb)
        assert m.Status == VRX.INTERRUPTED
    base_x = m.getAttr("X", m.getVars()) if m.SolCount else None
    for k, triples in enumerate(STOPPED):
        m.Params.ScenarioNumber = k
        lb, ub, obj, rhs = scenario_data(triples)
        best = mip_optimum(lb, ub, obj, rhs)[0]
        val, bound, x = (read_or_none(m, a) for a in ("ScenNObjVal", "ScenNObjBound", "ScenNX"))
        assert val is not None, k      # a value, or the worst one without a point
        assert bound is not None, k    # a bound, or the best value without one
        if x is None:
            assert val == -math.inf, k
        else:
            assert fits(x, lb, ub, rhs), (k, x)
            assert val == pytest.approx(obj[0] * x[0] + obj[1] * x[1], abs=1e-6), k
            assert val <= best + 1e-6, k
        assert bound >= best - 1e-6, k
        solved = k == 0 and stop_in == "scenario 1"
        if not solved and base_x is not None and fits(base_x, lb, ub, rhs):
            assert x is not None and val >= obj[0] * base_x[0] + obj[1] * base_x[1] - 1e-6, k
        if not triples:   # the unchanged scenario: the base answer itself
            base_bound = read_or_none(m, "ObjBound")
            assert x == base_x and bound == (math.inf if base_bound is None else base_bound)
            assert val == (m.ObjVal if base_x is not None else -math.inf)
        if stop_in == "scenario 1" and BASE_TELLS[k]:   # the base settled: 20 at (4, 0)
            want_val, want_bound, want_x = BASE_TELLS[k]
            assert val == pytest.approx(want_val) and x == pytest.approx(want_x), k
            assert bound == pytest.approx(want_bound), k
    m.dispose()


@pytest.mark.parametrize("sense", [VRX.MINIMIZE, VRX.MAXIMIZE])
@pytest.mark.parametrize("param, value, status", [
    ("TimeLimit", 0.0, VRX.TIME_LIMIT), ("IterationLimit", 0, VRX.ITERATION_LIMIT),
    ("NodeLimit", 0, VRX.NODE_LIMIT), ("WorkLimit", 0.0, VRX.WORK_LIMIT)])
def test_a_scenario_never_solved_has_a_value_and_a_bound(env, sense, param, value, status):
    """A limit used up in the base solve leaves every scenario unsolved.
    Scenario 1 widens row c0, so the base's bound says nothing of it: its
    bound is the one any model of its sense has (-inf minimising, +inf
    maximising), as its value without a point is the worst one.  Scenario 0
    is the base model.  Minimising 5x + 4y the optimum is 0 at (0, 0),
    maximising it is found by enumeration."""
    m = mip(env)
    m.ModelSense = sense
    set_changes(m, [[], [("ScenNRHS", "c0", 30.0)]])
    m.setParam(param, value)
    m.optimize()
    assert m.Status == status
    base_bound = read_or_none(m, "ObjBound")
    for k, rhs in enumerate([(24, 6), (30, 6)]):
        best = mip_optimum(rhs=rhs)[0] if sense == VRX.MAXIMIZE else 0.0
        m.Params.ScenarioNumber = k
        val, bound, x = (read_or_none(m, a) for a in ("ScenNObjVal", "ScenNObjBound", "ScenNX"))
        assert val is not None and bound is not None, k
        if x is None:
            assert val == sense * math.inf, k
        else:
            assert fits(x, [0, 0], [9, 9], rhs), (k, x)
            assert val == pytest.approx(5 * x[0] + 4 * x[1], abs=1e-6), k
            assert sense * (val - best) >= -1e-6, k
        assert sense * (best - bound) >= -1e-6, k
        if k == 1 or base_bound is None:
            assert bound == -sense * math.inf, k
        else:
            assert bound == base_bound, k
    m.dispose()
