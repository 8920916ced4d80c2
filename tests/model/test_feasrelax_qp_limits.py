"""The quadratic feasRelaxS model of an infeasible LP: its optimum, and a
solve a limit stops ends with the limit's status (never NUMERIC), with a
point of the model where it has one.  Limits are driven by counts or by a
time limit far below what the solve needs; a run's failure is forced with
the test hook vrx_highs_unknown_test.

The LP: 300 columns in [0, 10], 200 random rows of 12 terms that all hold
at a point p with p0 + p1 = 4, and the pair x0 + x1 = 5, x0 + x1 = 3.
feasRelaxS(1, False, True, True) minimises the sum of the squared
violations: the pair's two violations add up to 2 at least, so the sum is
2 or more, and p, violating each of the pair by 1 and nothing else, meets
2: the optimum is 2."""
import ctypes
import random

import pytest
import vivazade as vz
from storelib import lib
from vivazade import VRX
from vrxlib import NO_HOOKS, TEST_HOOKS

OPTIMAL, ITERATION_LIMIT, TIME_LIMIT, NUMERIC = 2, 7, 9, 12

if TEST_HOOKS:
    for hook in (lib.vrx_highs_unknown_test, lib.vrx_interior_fail_test, lib.vrx_interior_handover_test):
        hook.argtypes = [ctypes.c_int]
        hook.restype = None


def contradictory(seed=1, n=300, rows=200, terms=12):
    rnd = random.Random(seed)
    m = vz.Model()
    m.Params.OutputFlag = 0
    x = m.addVars(n, ub=10.0)
    p = [rnd.uniform(0, 10) for _ in range(n)]
    p[0], p[1] = 1.5, 2.5
    for _ in range(rows):
        cols = rnd.sample(range(n), terms)
        coef = [rnd.randint(-9, 9) or 1 for _ in cols]
        act = sum(c * p[j] for c, j in zip(coef, cols))
        lhs = vz.quicksum(c * x[j] for c, j in zip(coef, cols))
        room = rnd.choice([0.0, rnd.uniform(0, 5)])
        m.addConstr(lhs <= act + room if rnd.random() < 0.5 else lhs >= act - room)
    m.addConstr(x[0] + x[1] == 5)
    m.addConstr(x[0] + x[1] == 3)
    m.setObjective(x.sum())
    return m


def crowded(seed=1, n=300, rows=200, terms=12):
    """The same shape, its rows x >= rhs drawn with no common point in mind:
    its relaxation takes seconds (HiGHS's QP solver runs some 9,000
    iterations before it gives up, and the other path follows)."""
    rnd = random.Random(seed)
    m = vz.Model()
    m.Params.OutputFlag = 0
    x = m.addVars(n, ub=10.0)
    for _ in range(rows):
        cols = rnd.sample(range(n), terms)
        m.addConstr(vz.quicksum((rnd.randint(-9, 9) or 1) * x[j] for j in cols) >= rnd.uniform(-40, 40))
    m.addConstr(x[0] + x[1] == 5)
    m.addConstr(x[0] + x[1] == 3)
    m.setObjective(x.sum())
    return m


def relaxed(build=contradictory, **params):
    m = build()
    assert m.feasRelaxS(1, False, True, True) == 0.0
    for k, v in params.items():
        m.setParam(k, v)
    return m


def objective_at_point(m):
    """The objective at X, after checking that X holds every bound and row
    of the relaxed model within 1e-6 (relative to the row's terms)."""
    for v in m.getVars():
        assert v.LB - 1e-6 <= v.X <= v.UB + 1e-6, v.VarName
    for c in m.getConstrs():
        row = m.getRow(c)
        act = row.getValue()
        size = 1.0 + sum(abs(row.getCoeff(k) * row.getVar(k).X) for k in range(row.size()))
        miss = {"<": act - c.RHS, ">": c.RHS - act, "=": abs(act - c.RHS)}[c.Sense]
        assert miss <= 1e-6 * size, c.ConstrName
    return m.getObjective().getValue()


def test_the_relaxation_reaches_its_optimum():
    m = relaxed()
    m.optimize()
    assert m.Status == OPTIMAL
    assert m.ObjVal == pytest.approx(2.0, abs=1e-6)
    assert objective_at_point(m) == pytest.approx(m.ObjVal, rel=1e-9, abs=1e-9)


def meets_the_pair_midway(m):
    """Whether some point of m's bounds holds every row but the pair with
    x0 + x1 = 4 (an LP, solved by scipy): the relaxation's optimum is then 2."""
    import numpy as np
    from scipy.optimize import linprog
    n = m.NumVars
    a_ub, b_ub = [], []
    for c in m.getConstrs()[:-2]:
        row, a = m.getRow(c), np.zeros(n)
        for k in range(row.size()):
            a[row.getVar(k).index] += row.getCoeff(k)
        a_ub.append(-a if c.Sense == ">" else a)
        b_ub.append(-c.RHS if c.Sense == ">" else c.RHS)
    pair = np.zeros((1, n))
    pair[0, :2] = 1.0
    out = linprog(np.zeros(n), A_ub=np.array(a_ub), b_ub=b_ub, A_eq=pair, b_eq=[4.0],
                  bounds=[(v.LB, v.UB) for v in m.getVars()], method="highs")
    return out.status == 0


def test_the_crowded_relaxation_reaches_its_optimum():
    # HiGHS's QP solver gives up on it; the objective taken by cuts follows,
    # whose point within the tolerances is finished on its active set (the
    # rounds that refine it further took minutes on one LP)
    m = crowded()
    m.update()
    assert meets_the_pair_midway(m)
    m.feasRelaxS(1, False, True, True)
    m.Params.TimeLimit = 600  # a promise many times what it takes
    m.optimize()
    assert m.Status == OPTIMAL
    assert m.ObjVal == pytest.approx(2.0, abs=1e-6)
    assert objective_at_point(m) == pytest.approx(m.ObjVal, rel=1e-9, abs=1e-9)


# (runs forced to end unknown, parameters, whether a point must come back).
# The interior-point method forced to fail wherever it runs, two forced runs
# send the QP down its other path (the objective taken by
# cuts, LP masters): a master's point holds every row, so the limit's answer
# has one.  Three forced runs leave the first master without an answer; its
# retry on a fresh instance then finds the iteration limit used up (presolve
# off, the master takes simplex iterations).
@pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
@pytest.mark.parametrize("forced,params,point", [
    (2, {"IterationLimit": 5}, True),
    (2, {"IterationLimit": 3000}, True),
    (3, {"IterationLimit": 50, "Presolve": 0}, False),
    (3, {"IterationLimit": 200, "Presolve": 0}, False),
    (3, {"IterationLimit": 800, "Presolve": 0}, True),
])
def test_an_iteration_limit_is_the_status_after_a_failed_run(forced, params, point):
    m = relaxed(**params)
    lib.vrx_interior_fail_test(1 << 30)
    lib.vrx_interior_handover_test(1)
    lib.vrx_highs_unknown_test(forced)
    try:
        m.optimize()
    finally:
        lib.vrx_highs_unknown_test(0)
        lib.vrx_interior_fail_test(0)
        lib.vrx_interior_handover_test(0)
    assert m.Status == ITERATION_LIMIT
    if point:
        assert m.SolCount == 1
    if m.SolCount:
        assert objective_at_point(m) == pytest.approx(m.ObjVal, rel=1e-9, abs=1e-9)
        assert m.ObjVal >= 2.0 - 1e-6


@pytest.mark.parametrize("build,params,status", [
    (crowded, {"TimeLimit": 0.01}, TIME_LIMIT),
    (crowded, {"IterationLimit": 20}, ITERATION_LIMIT),
    (contradictory, {"IterationLimit": 5}, ITERATION_LIMIT),
])
def test_a_limit_far_below_the_solve_is_its_status(build, params, status):
    m = relaxed(build, **params)
    m.optimize()
    assert m.Status == status
    if m.SolCount:
        assert objective_at_point(m) == pytest.approx(m.ObjVal, rel=1e-9, abs=1e-9)
        assert m.ObjVal >= 2.0 - 1e-6
