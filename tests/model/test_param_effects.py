"""Parameters that act: each mapped parameter reaches HiGHS as the option
docs/PARAMETERS.md names (read back from the HiGHS instance after the run),
and the parameters the library carries out itself change the answer as
they should.  Optima are worked out by hand or by enumeration."""
import ctypes
import glob
import itertools
import os

import pytest
import vivazade as vz
from storelib import lib
from vivazade import VRX
from vrxlib import TEST_HOOKS

OPTIMAL, INF_OR_UNBD, UNBOUNDED, INFEASIBLE = 2, 4, 5, 3
ITERATION_LIMIT, SOLUTION_LIMIT, WORK_LIMIT = 7, 10, 16

if TEST_HOOKS:
    lib.vrx_highs_options_test.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]


def highs_options():
    """The options HiGHS held in the last run, as name -> text."""
    buf = ctypes.create_string_buffer(1 << 14)
    lib.vrx_highs_options_test(1, buf, len(buf))
    return dict(line.split("=", 1) for line in buf.value.decode().splitlines())


def lp(m):
    """max 3x + 2y s.t. x + y <= 4, x + 3y <= 7, 0 <= x <= 3, y >= 0: 11 at (3, 1)."""
    x = m.addVar(ub=3, name="x")
    y = m.addVar(name="y")
    m.addConstr(x + y <= 4, name="c1")
    m.addConstr(x + 3 * y <= 7, name="c2")
    m.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)
    return [x, y]


WEIGHTS = [23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 41, 37]
PROFITS = [92, 57, 49, 68, 60, 43, 67, 84, 87, 72, 45, 39]
CAPACITY = 165


def knapsack(m):
    x = m.addVars(len(WEIGHTS), vtype=VRX.BINARY, name="x")
    m.addConstr(vz.quicksum(WEIGHTS[i] * x[i] for i in x) <= CAPACITY, name="cap")
    m.setObjective(vz.quicksum(PROFITS[i] * x[i] for i in x), VRX.MAXIMIZE)
    return [x[i] for i in x]


# A harder packing (the same 12 items and 8 more, room 300) that HiGHS does
# not settle at the root: for the limits that stop a search.
BIG_WEIGHTS = WEIGHTS + [55, 61, 71, 27, 33, 47, 51, 39]
BIG_PROFITS = PROFITS + [58, 66, 75, 30, 36, 50, 55, 41]


def big_knapsack(m):
    x = m.addVars(len(BIG_WEIGHTS), vtype=VRX.BINARY, name="x")
    m.addConstr(vz.quicksum(BIG_WEIGHTS[i] * x[i] for i in x) <= 300, name="cap")
    m.setObjective(vz.quicksum(BIG_PROFITS[i] * x[i] for i in x), VRX.MAXIMIZE)
    return [x[i] for i in x]


def knapsack_values():
    """Every feasible packing's profit, best first, by enumeration."""
    out = []
    for pick in itertools.product((0, 1), repeat=len(WEIGHTS)):
        if sum(w * p for w, p in zip(WEIGHTS, pick)) <= CAPACITY:
            out.append(sum(v * p for v, p in zip(PROFITS, pick)))
    return sorted(out, reverse=True)


KNAPSACK_ALL = knapsack_values()
KNAPSACK_VALUES = set(KNAPSACK_ALL)
KNAPSACK_BEST = KNAPSACK_ALL[0]
def free_integers(m):
    """min x - y s.t. 3x + 5y = 1, x + y <= 7, x - y >= -20, x, y free
    integers: 3x + 5y = 1 leaves x = 2 + 5t, y = -1 - 3t, so x - y = 3 + 8t
    >= -20 gives t >= -2: -13 at (-8, 5)."""
    x = m.addVar(vtype=VRX.INTEGER, lb=-VRX.INFINITY)
    y = m.addVar(vtype=VRX.INTEGER, lb=-VRX.INFINITY)
    m.addConstr(3 * x + 5 * y == 1)
    m.addConstr(x + y <= 7)
    m.addConstr(x - y >= -20)
    m.setObjective(x - y)
    return [x, y]


OPTIMUM = {lp: 11.0, knapsack: KNAPSACK_BEST, free_integers: -13.0}




# (parameter, value, model, options HiGHS must hold, the answer stays the
# optimum).  Expected values follow the mappings docs/PARAMETERS.md states.
OPTION_CASES = [
    ("Threads", 1, knapsack, {"threads": 1}, True),
    ("Seed", 7, knapsack, {"random_seed": 7}, True),
    ("Crossover", 0, lp, {"run_crossover": "off"}, True),
    ("Method", 2, lp, {"solver": "ipm"}, True),
    ("Method", 0, lp, {"solver": "simplex", "simplex_strategy": 4}, True),
    ("Presolve", 0, lp, {"presolve": "off"}, True),
    # HiGHS's rule bits: free column substitution 8, doubleton equation 9,
    # dependent equations 10, aggregator 12, sparsify 14
    ("Aggregate", 0, lp, {"presolve_rule_off": 256 + 512 + 4096}, True),
    ("PreDepRow", 0, lp, {"presolve_rule_off": 1024}, True),
    ("PreSparsify", 0, knapsack, {"presolve_rule_off": 16384}, True),
    ("AggFill", 3, lp, {"presolve_substitution_maxfillin": 3}, True),
    ("TimeLimit", 100.0, lp, {"time_limit": 100.0}, True),
    ("ObjScale", 8, lp, {"user_objective_scale": -3}, True),
    ("ObjScale", -1, lp, {"user_objective_scale": -2}, True),  # largest cost 3 ~ 2^2
    ("SimplexPricing", 0, lp, {"simplex_dual_edge_weight_strategy": 0,
                               "simplex_primal_edge_weight_strategy": 0}, True),
    ("SimplexPricing", 1, lp, {"simplex_dual_edge_weight_strategy": 2}, True),
    ("SimplexPricing", 2, lp, {"simplex_dual_edge_weight_strategy": 1}, True),
    ("ScaleFlag", 0, lp, {"simplex_scale_strategy": 0}, True),
    ("ScaleFlag", 3, lp, {"simplex_scale_strategy": 4}, True),
    ("PerturbValue", 0.0, lp, {"dual_simplex_cost_perturbation_multiplier": 0.0,
                               "primal_simplex_bound_perturbation_multiplier": 0.0}, True),
    ("PerturbValue", 4e-4, lp, {"dual_simplex_cost_perturbation_multiplier": 2.0}, True),
    ("BarConvTol", 1e-6, lp, {"ipm_optimality_tolerance": 1e-6}, True),
    ("BarIterLimit", 50, lp, {"ipm_iteration_limit": 50}, True),
    ("IterationLimit", 100, lp, {"simplex_iteration_limit": 100}, True),
    ("WorkLimit", 0.01, lp, {"simplex_iteration_limit": 100, "ipm_iteration_limit": 10}, True),
    ("FeasibilityTol", 1e-7, lp, {"primal_feasibility_tolerance": 1e-7}, True),
    ("OptimalityTol", 1e-7, lp, {"dual_feasibility_tolerance": 1e-7}, True),
    ("MarkowitzTol", 0.25, lp, {"factor_pivot_threshold": 0.25}, True),
    ("MarkowitzTol", 0.9, lp, {"factor_pivot_threshold": 0.5}, True),  # HiGHS's most
    ("Heuristics", 0.2, knapsack, {"mip_heuristic_effort": 0.2}, True),
    ("MIPFocus", 1, knapsack, {"mip_heuristic_effort": 0.2}, True),
    ("MIPFocus", 3, knapsack, {"mip_heuristic_effort": 0.025}, True),
    ("RINS", 0, knapsack, {"mip_heuristic_run_rins": 0}, True),
    ("Symmetry", 0, knapsack, {"mip_detect_symmetry": 0}, True),
    ("Cuts", 0, knapsack, {"mip_allow_cut_separation_at_nodes": 0}, True),
    ("IntFeasTol", 1e-7, knapsack, {"mip_feasibility_tolerance": 1e-7}, True),
    ("IntFeasTol", 1e-3, knapsack, {"mip_feasibility_tolerance": 1e-3}, True),  # above FeasibilityTol
    # the search held to the smaller of IntFeasTol (1e-5) and FeasibilityTol
    ("IntegralityFocus", 1, knapsack, {"mip_feasibility_tolerance": 1e-6}, True),
    # the library's callback counts the solutions that hold the rows; HiGHS,
    # which counts those that miss them too, keeps its own (no limit)
    ("SolutionLimit", 3, knapsack, {"mip_max_improving_sols": 2147483647}, False),
    ("NodeLimit", 5, knapsack, {"mip_max_nodes": 5}, False),
    ("MIPGap", 0.5, knapsack, {"mip_rel_gap": 0.5}, False),
    ("MIPGapAbs", 2.0, knapsack, {"mip_abs_gap": 2.0}, False),
    ("DisplayInterval", 2, knapsack, {"mip_min_logging_interval": 2.0}, True),
    ("StartNodeLimit", 100, knapsack, {"mip_max_start_nodes": 100}, True),
    ("NodeMethod", 2, knapsack, {"mip_lp_solver": "ipm"}, True),
    ("NodeMethod", 1, knapsack, {"mip_lp_solver": "simplex"}, True),
]

# With every parameter at its default, HiGHS runs with its own defaults.
DEFAULTS = {
    "run_crossover": "on", "user_objective_scale": 0, "simplex_dual_edge_weight_strategy": -1,
    "simplex_scale_strategy": 2, "dual_simplex_cost_perturbation_multiplier": 1.0,
    "ipm_optimality_tolerance": 1e-8, "mip_heuristic_effort": 0.05, "mip_heuristic_run_rins": 1,
    "mip_heuristic_run_rens": 1, "mip_heuristic_run_root_reduced_cost": 1,
    "mip_detect_symmetry": 1, "mip_allow_cut_separation_at_nodes": 1, "factor_pivot_threshold": 0.1,
    "mip_lp_solver": "choose", "mip_max_start_nodes": 500, "mip_min_logging_interval": 5.0,
    "presolve_rule_off": 0, "presolve_substitution_maxfillin": 10,
}


def held(options, name, want):
    got = options[name]
    if isinstance(want, str):
        return got == want
    if name == "time_limit":  # what is left of TimeLimit when HiGHS starts
        return want - 5.0 < float(got) <= want
    return float(got) == pytest.approx(float(want), rel=1e-12)


@pytest.mark.parametrize("param,value,build,want,optimal", OPTION_CASES,
                         ids=[f"{c[0]}={c[1]}" for c in OPTION_CASES])
def test_parameter_reaches_highs(env, solve, recording, param, value, build, want, optimal):
    m, _ = solve(build, **{param: value})
    options = highs_options()
    for name, v in want.items():
        assert held(options, name, v), (name, options[name])
    if optimal:
        assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(OPTIMUM[build], abs=1e-6)


@pytest.mark.parametrize("build", [lp, knapsack, free_integers])
def test_defaults_leave_highs_at_its_own(env, solve, recording, build):
    m, _ = solve(build)
    options = highs_options()
    for name, v in DEFAULTS.items():
        assert held(options, name, v), (name, options[name])
    assert m.ObjVal == pytest.approx(OPTIMUM[build])


def unbounded_mip(m):
    """min x s.t. x - 2y <= 0.5, x integer free, y integer in [0, 3]: x runs to
    -inf with y = 0 feasible: unbounded."""
    x = m.addVar(vtype=VRX.INTEGER, lb=-VRX.INFINITY)
    y = m.addVar(vtype=VRX.INTEGER, ub=3)
    m.addConstr(x - 2 * y <= 0.5)
    m.setObjective(x)


def infeasible_mip(m):
    """y integer with y >= 1 and 2y <= 1 has no point; x free integer would
    make it unbounded if it had one."""
    x = m.addVar(vtype=VRX.INTEGER, lb=-VRX.INFINITY)
    y = m.addVar(vtype=VRX.INTEGER)
    m.addConstr(y >= 1)
    m.addConstr(2 * y <= 1)
    m.setObjective(x, VRX.MAXIMIZE)


def unbounded_lp(m):
    """max x + y s.t. x - y <= 1, x, y >= 0: unbounded along (1, 1)."""
    x = m.addVar()
    y = m.addVar()
    m.addConstr(x - y <= 1)
    m.setObjective(x + y, VRX.MAXIMIZE)


@pytest.mark.parametrize("build,status", [
    (unbounded_mip, UNBOUNDED), (infeasible_mip, INFEASIBLE), (unbounded_lp, UNBOUNDED)])
def test_dual_reductions_off_tells_infeasible_from_unbounded(env, solve, build, status):
    m, _ = solve(build, DualReductions=0)
    assert m.Status == status


def pool(m, x):
    """Each pool solution's stated objective, checked against its point;
    the points are distinct packings."""
    out, points = [], set()
    for k in range(m.SolCount):
        m.Params.SolutionNumber = k
        pick = tuple(round(v.Xn) for v in x)
        assert sum(w * p for w, p in zip(WEIGHTS, pick)) <= CAPACITY
        value = sum(v * p for v, p in zip(PROFITS, pick))
        assert m.PoolObjVal == pytest.approx(value)
        out.append(value)
        points.add(pick)
    assert len(points) == len(out)
    return out


@pytest.mark.parametrize("limit", [1, 2])
def test_solution_limit_stops_and_counts_agree(env, solve, limit):
    m, x = solve(big_knapsack, SolutionLimit=limit)
    assert m.Status == SOLUTION_LIMIT
    assert 1 <= m.SolCount <= limit
    pick = [round(v.X) for v in x]
    assert all(abs(v.X - p) < 1e-6 for v, p in zip(x, pick))
    assert sum(w * p for w, p in zip(BIG_WEIGHTS, pick)) <= 300
    assert m.ObjVal == pytest.approx(sum(v * p for v, p in zip(BIG_PROFITS, pick)))


@pytest.mark.parametrize("params", [
    {"PoolSolutions": 2}, {"PoolGapAbs": 20.0}, {"PoolGap": 0.05}, {"PoolGap": 0.0},
    {"PoolSearchMode": 1, "PoolSolutions": 5}])
def test_pool_keeps_within_its_size_and_gaps(env, solve, params):
    m, x = solve(knapsack, **params)
    assert m.Status == OPTIMAL and m.ObjVal == KNAPSACK_BEST
    values = pool(m, x)
    assert values[0] == KNAPSACK_BEST and values == sorted(values, reverse=True)
    assert len(values) <= params.get("PoolSolutions", 10)
    assert all(KNAPSACK_BEST - v <= params.get("PoolGapAbs", float("inf")) + 1e-9 for v in values)
    assert all(KNAPSACK_BEST - v <= params.get("PoolGap", float("inf")) * KNAPSACK_BEST + 1e-9 for v in values)


def test_pool_without_gaps_keeps_other_solutions(env, solve):
    # the search meets worse packings on the way; with no gap they stay
    m, x = solve(knapsack)
    values = pool(m, x)
    assert values[0] == KNAPSACK_BEST and len(values) >= 2
    assert set(values) <= KNAPSACK_VALUES


@pytest.mark.parametrize("build", [lp, knapsack])
def test_work_is_counted_in_deterministic_units(env, solve, build):
    m, _ = solve(build)
    steps = m.IterCount + 10 * m.BarIterCount + 10 * m.NodeCount
    assert m.Work == pytest.approx(steps / 1e4)
    again, _ = solve(build)
    assert again.Work == m.Work


@pytest.mark.parametrize("build,params", [
    (lp, {"Method": 1, "Presolve": 0}), (lp, {"Method": 2, "Presolve": 0}), (big_knapsack, {})])
def test_work_limit_stops_the_solve(env, solve, build, params):
    m, _ = solve(build, WorkLimit=1e-4, **params)  # one step
    assert m.Status == WORK_LIMIT
    # the limit itself is no iteration limit
    m2, _ = solve(build, IterationLimit=1, **params)
    assert m2.Status != WORK_LIMIT


def test_result_file_is_written_after_optimize(env, solve, tmp_path):
    for name in ("out.sol", "out.lp"):
        m, (x, y) = solve(lp, ResultFile=str(tmp_path / name))
        assert m.Status == OPTIMAL
    sol = dict(line.split() for line in (tmp_path / "out.sol").read_text().splitlines() if not line.startswith("#"))
    assert float(sol["x"]) == pytest.approx(3.0) and float(sol["y"]) == pytest.approx(1.0)
    back = vz.read(str(tmp_path / "out.lp"), env=env)
    back.optimize()
    assert back.ObjVal == pytest.approx(11.0)
    assert [c.ConstrName for c in back.getConstrs()] == ["c1", "c2"]


def test_ignore_names_keeps_names_out_of_written_models(env, solve, tmp_path):
    m, _ = solve(lp, IgnoreNames=1, ResultFile=str(tmp_path / "plain.lp"))
    text = (tmp_path / "plain.lp").read_text()
    assert "c1" not in text and "x" not in text.replace("Maximize", "").replace("max", "")
    back = vz.read(str(tmp_path / "plain.lp"), env=env)
    back.optimize()
    assert back.ObjVal == pytest.approx(11.0)


def test_sol_files_hold_each_new_incumbent(env, solve, tmp_path):
    stem = str(tmp_path / "inc")
    m, x = solve(knapsack, SolFiles=stem, Presolve=0, Heuristics=0.0)
    files = sorted(glob.glob(stem + "_*.sol"), key=lambda f: int(f.rsplit("_", 1)[1][:-4]))
    assert files and [os.path.basename(f) for f in files] == [f"inc_{k}.sol" for k in range(len(files))]
    last = None
    for f in files:
        lines = open(f).read().splitlines()
        stated = float(lines[1].split("=")[1])
        pick = {name: round(float(v)) for name, v in (line.split() for line in lines[2:])}
        packing = [pick[f"x[{i}]"] for i in range(len(WEIGHTS))]
        assert sum(w * p for w, p in zip(WEIGHTS, packing)) <= CAPACITY
        assert stated == pytest.approx(sum(v * p for v, p in zip(PROFITS, packing)))
        assert last is None or stated > last  # each one a new incumbent
        last = stated
    assert last == KNAPSACK_BEST == m.ObjVal


@pytest.mark.parametrize("warm,basis,iterations", [
    # the optimal basis of lp: x at its upper bound, y basic, c1 at its side, c2 basic
    (1, ((-2, 0), (-1, 0)), 0),
    (2, ((-2, 0), (-1, 0)), 0),
    # a start that is not optimal still ends at the optimum
    (1, ((-1, -1), (0, 0)), None),
    # LPWarmStart 0 leaves the set basis alone: HiGHS starts from its own
    (0, ((-2, 0), (-1, 0)), None),
])
def test_lp_warm_start_begins_at_the_set_basis(env, warm, basis, iterations):
    m = vz.Model(env=env)
    m.Params.LPWarmStart = warm
    xs = lp(m)
    m.update()
    for v, code in zip(xs, basis[0]):
        v.VBasis = code
    for c, code in zip(m.getConstrs(), basis[1]):
        c.CBasis = code
    m.optimize()
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(11.0)
    assert [v.X for v in xs] == pytest.approx([3.0, 1.0])
    if iterations is not None:
        assert m.IterCount == iterations
    else:
        assert m.IterCount > 0


@pytest.mark.parametrize("params", [
    {"PoolSolutions": 8}, {"PoolSolutions": 3}, {"PoolSolutions": 20, "PoolGapAbs": 25.0},
    {"PoolSolutions": 20, "PoolGap": 0.02}])
def test_pool_search_mode_2_finds_the_best_solutions(env, solve, params):
    m, x = solve(knapsack, PoolSearchMode=2, **params)
    assert m.Status == OPTIMAL and m.ObjVal == KNAPSACK_BEST
    want = [v for v in KNAPSACK_ALL
            if KNAPSACK_BEST - v <= min(params.get("PoolGapAbs", float("inf")),
                                        params.get("PoolGap", float("inf")) * KNAPSACK_BEST)]
    assert pool(m, x) == want[:params["PoolSolutions"]]


def two_levels(m, n=8):
    """Two priority levels, each of n independent unit rows (presolve off so
    that each takes simplex iterations): max sum x, then max sum y; n each."""
    x = m.addVars(n, name="x")
    y = m.addVars(n, name="y")
    for i in range(n):
        m.addConstr(x[i] <= 1)
        m.addConstr(y[i] <= 1)
    m.ModelSense = VRX.MAXIMIZE
    m.setObjectiveN(vz.quicksum(x.values()), 0, priority=2)
    m.setObjectiveN(vz.quicksum(y.values()), 1, priority=1)
    return n


def level_values(m):
    values = []
    for k in range(m.NumObj):
        m.setParam("ObjNumber", k)
        values.append(m.ObjNVal)
    return values


# The counting limits bound the whole multi-objective solve, not each level:
# a limit one step short of what both levels take together stops it.
@pytest.mark.parametrize("param,per_step,status", [
    ("IterationLimit", 1.0, ITERATION_LIMIT), ("WorkLimit", 1e-4, WORK_LIMIT)])
def test_limits_count_over_all_levels(env, solve, param, per_step, status):
    whole, n = solve(two_levels, Presolve=0)
    assert whole.Status == OPTIMAL and level_values(whole) == pytest.approx([n, n])
    steps = whole.IterCount  # an LP's work is its iterations
    m, _ = solve(two_levels, Presolve=0, **{param: (steps - 1) * per_step})
    assert m.Status == status
    assert m.IterCount <= steps - 1 and m.Work <= (steps - 1) * 1e-4 + 1e-12
