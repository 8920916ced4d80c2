"""Re-solves after a change: a model keeps its HiGHS instance between solves
and hands it only what changed.  Every re-solve is checked against a solve
of the same model built from scratch, and the warm path against the
iteration counts of cold solves."""
import ctypes

import pytest
import vivazade as vz
from resolve_models import big_lp, random_lp, random_mip
from solvermodel import lib

# A hook that only a test build of the library carries.
whole_load = getattr(lib, "vrx_highs_whole_load_test", None)
if whole_load is not None:
    whole_load.argtypes = [ctypes.c_int]
    whole_load.restype = None

OPTIMAL, INFEASIBLE = 2, 3


def var(m, j):
    return m.getVarByName(f"x{j}")


def row(m, i):
    return m.getConstrByName(f"r{i}")


# Each change as a function of the model; it is applied both after a solve
# (warm) and to a model built from scratch and never solved (cold).
CHANGES = {
    "upper bound": lambda m: setattr(var(m, 3), "UB", 0.25),
    "lower bound": lambda m: setattr(var(m, 4), "LB", 1.5),
    "fixed column": lambda m: (setattr(var(m, 5), "LB", 2.0), setattr(var(m, 5), "UB", 2.0)),
    "cost": lambda m: setattr(var(m, 6), "Obj", -9.0),
    "all costs": lambda m: [setattr(v, "Obj", -1.0 - 0.1 * k) for k, v in enumerate(m.getVars())],
    "objective constant": lambda m: setattr(m, "ObjCon", 3.5),
    "right-hand side": lambda m: setattr(row(m, 2), "RHS", 0.5),
    "row sense": lambda m: setattr(row(m, 1), "Sense", ">"),
    "coefficient": lambda m: m.chgCoeff(row(m, 0), m.getVars()[row_member(m, 0)], 7.5),
    "coefficient to zero": lambda m: m.chgCoeff(row(m, 0), m.getVars()[row_member(m, 0)], 0.0),
    "new coefficient": lambda m: m.chgCoeff(row(m, 0), m.getVars()[row_outsider(m, 0)], 1.25),
    "maximize": lambda m: setattr(m, "ModelSense", -1),
    "infeasible": lambda m: (setattr(row(m, 3), "Sense", ">"), setattr(row(m, 3), "RHS", 1e4)),
    "integer column": lambda m: setattr(var(m, 12), "VType", "I"),
    "added row": lambda m: m.addConstr(vz.quicksum(m.getVars()[:8]) <= 3.0),
    "added column": lambda m: m.addVar(ub=2.0, obj=-4.0, column=vz.Column([1.0], [row(m, 0)])),
    "removed row": lambda m: m.remove(row(m, 4)),
    "removed column": lambda m: m.remove(var(m, 0)),
}


def row_member(m, i):
    return m.getRow(row(m, i)).getVar(0).index


def row_outsider(m, i):
    inside = {m.getRow(row(m, i)).getVar(k).index for k in range(m.getRow(row(m, i)).size())}
    return min(j for j in range(m.NumVars) if j not in inside)


def outcome(m):
    if m.Status != OPTIMAL:
        return m.Status, None, None
    return m.Status, m.ObjVal, [v.X for v in m.getVars()]


def same_outcome(warm, cold, mip):
    assert warm[0] == cold[0]
    if warm[0] != OPTIMAL:
        return
    assert warm[1] == pytest.approx(cold[1], rel=1e-9, abs=1e-7)
    if not mip:  # a MIP may reach its optimum at another point: the objective decides
        assert warm[2] == pytest.approx(cold[2], rel=1e-6, abs=1e-6)


@pytest.mark.parametrize("build", [random_lp, random_mip])
@pytest.mark.parametrize("change", sorted(CHANGES))
def test_resolve_after_a_change_matches_a_solve_from_scratch(env, build, change):
    m = build(vz.Model(env=env))
    m.optimize()
    assert m.Status == OPTIMAL
    CHANGES[change](m)
    m.optimize()
    warm = outcome(m)
    cold_model = build(vz.Model(env=env))
    CHANGES[change](cold_model)
    cold_model.optimize()
    same_outcome(warm, outcome(cold_model), build is random_mip)
    if warm[0] == OPTIMAL and build is random_mip:  # the warm point itself is integral
        for v in m.getVars():
            if v.VType == "I":
                assert v.X == pytest.approx(round(v.X), abs=1e-6)


def test_changes_in_a_row_each_match_a_solve_from_scratch(env):
    """Every change of the table, one after another on one model: each re-solve
    starts from what the one before left."""
    m = random_lp(vz.Model(env=env))
    m.optimize()
    done = []
    for change in ["upper bound", "cost", "right-hand side", "coefficient", "maximize", "lower bound",
                   "row sense", "objective constant", "infeasible", "all costs"]:
        CHANGES[change](m)
        done.append(change)
        m.optimize()
        cold_model = random_lp(vz.Model(env=env))
        for c in done:
            CHANGES[c](cold_model)
        cold_model.optimize()
        same_outcome(outcome(m), outcome(cold_model), False)


def bound_change(m):
    var(m, 3).UB = 0.5


@pytest.mark.parametrize("warm_start, threads", [(1, 0), (2, 0), (1, 1), (1, 2)])
def test_a_small_change_resolves_from_the_last_basis(env, warm_start, threads):
    m = big_lp(vz.Model(env=env))
    m.Params.LPWarmStart = warm_start
    m.Params.Threads = threads
    m.optimize()
    # the column largest at the optimum, held at half its value: the old
    # basis is no longer primal feasible
    j = max(range(m.NumVars), key=lambda k: var(m, k).X)
    half = var(m, j).X / 2
    var(m, j).UB = half
    m.optimize()
    cold_model = big_lp(vz.Model(env=env))
    var(cold_model, j).UB = half
    cold_model.optimize()
    assert m.ObjVal == pytest.approx(cold_model.ObjVal, rel=1e-9)
    assert 0 < m.IterCount and m.IterCount * 10 < cold_model.IterCount


@pytest.mark.parametrize("how", ["LPWarmStart 0", "reset", "copy"])
def test_no_start_is_used_where_none_may_be(env, how):
    """LPWarmStart 0, a reset and a copy each solve as a model from scratch
    does, iteration for iteration."""
    m = big_lp(vz.Model(env=env))
    m.optimize()
    bound_change(m)
    if how == "LPWarmStart 0":
        m.Params.LPWarmStart = 0
    elif how == "reset":
        m.reset()
    else:
        m = m.copy()
    m.optimize()
    cold_model = big_lp(vz.Model(env=env))
    bound_change(cold_model)
    cold_model.optimize()
    assert m.ObjVal == pytest.approx(cold_model.ObjVal, rel=1e-9)
    assert m.IterCount == cold_model.IterCount


def test_models_solved_in_turn_keep_their_own_instances(env):
    """Two models of different data solved alternately, each changed between
    its solves: neither re-solve sees the other model."""
    a = random_lp(vz.Model(env=env), seed=1)
    b = random_mip(vz.Model(env=env), seed=2)
    a.optimize()
    b.optimize()
    done = []
    for change in ["cost", "upper bound", "right-hand side"]:
        done.append(change)
        CHANGES[change](a)
        CHANGES[change](b)
        a.optimize()
        b.optimize()
        for solved, build, seed in ((a, random_lp, 1), (b, random_mip, 2)):
            cold_model = build(vz.Model(env=env), seed=seed)
            for c in done:
                CHANGES[c](cold_model)
            cold_model.optimize()
            same_outcome(outcome(solved), outcome(cold_model), build is random_mip)


def test_models_with_their_own_thread_counts_resolve_in_turn(env):
    """Models kept with different Threads values, solved and re-solved in
    turn: each run gets HiGHS's threads at its own count, and every re-solve
    matches a solve from scratch."""
    models = []
    for threads in (0, 1, 2, 0, 3):
        m = random_mip(vz.Model(env=env))
        m.Params.Threads = threads
        models.append(m)
    done = []
    for change in [None, "cost", "upper bound"]:
        if change:
            done.append(change)
        for m in models:
            if change:
                CHANGES[change](m)
            m.optimize()
        cold_model = random_mip(vz.Model(env=env))
        for c in done:
            CHANGES[c](cold_model)
        cold_model.optimize()
        for m in models:
            same_outcome(outcome(m), outcome(cold_model), True)


def test_an_unchanged_model_resolves_without_an_iteration(env):
    """The kept basis is optimal already: even with IterationLimit 0 the
    re-solve ends optimal at the same point, where a solve from scratch stops
    at the limit."""
    m = random_lp(vz.Model(env=env))
    m.optimize()
    first = outcome(m)
    m.Params.IterationLimit = 0
    m.optimize()
    assert m.IterCount == 0
    same_outcome(outcome(m), first, False)
    m.reset()
    m.optimize()
    assert m.Status == 7  # ITERATION_LIMIT


@pytest.mark.parametrize("change", ["row cutting off the optimum", "entering column", "binding row removed",
                                    "basic column removed", "whole hand-over"])
def test_a_change_of_shape_resolves_from_the_last_basis(env, change):
    """Cutting planes, column generation and dropped rows or columns re-solve
    from the basis the last solve left; so does a problem that goes over as
    a whole (forced by a test hook where the library has it)."""
    m = big_lp(vz.Model(env=env))
    m.optimize()
    x = [v.X for v in m.getVars()]
    top = sorted(range(len(x)), key=lambda k: -x[k])[:20]
    binding = next(i for i in range(m.NumConstrs) if row(m, i).Slack < 1e-9 and row(m, i).Pi < -1e-6)
    if change == "whole hand-over" and whole_load is None:
        pytest.skip("the library is not a test build (no vrx_highs_whole_load_test)")

    def apply(model):
        if change == "row cutting off the optimum":
            model.addConstr(vz.quicksum(var(model, k) for k in top) <= 0.9 * sum(x[k] for k in top))
        elif change == "entering column":
            model.addVar(ub=4.0, obj=-6.0, column=vz.Column([0.5, 0.5], [row(model, 0), row(model, 1)]))
        elif change == "binding row removed":
            model.remove(row(model, binding))
        elif change == "basic column removed":
            model.remove(var(model, top[0]))
        else:
            var(model, top[0]).UB = x[top[0]] / 2

    apply(m)
    if change == "whole hand-over":
        whole_load(1)
    try:
        m.optimize()
    finally:
        if whole_load is not None:
            whole_load(0)
    cold_model = big_lp(vz.Model(env=env))
    apply(cold_model)
    cold_model.optimize()
    assert m.Status == cold_model.Status == OPTIMAL
    assert m.ObjVal == pytest.approx(cold_model.ObjVal, rel=1e-9)
    assert m.IterCount * 10 < cold_model.IterCount

