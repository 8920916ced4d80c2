"""A 15-city TSP solved by lazy subtour elimination from the callback.

The reference optimum comes from an independent exact solve without a
callback: the degree model solved again and again, each time with a subtour
row added for every subtour of its optimum, until the optimum is one tour."""
import itertools
import math
import random

import pytest
import vivazade as vz
from vivazade import VRX
from tsp_graph import components

CB = VRX.Callback
N = 15


def subtour_row(x, comp):
    return vz.quicksum(x[p] for p in itertools.combinations(sorted(comp), 2)) <= len(comp) - 1


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


def tsp(env, seed):
    """Fixed-seed points in a 100 x 100 square, rounded distances; a binary
    per edge and degree 2 at every city."""
    rnd = random.Random(seed)
    pts = [(rnd.random() * 100, rnd.random() * 100) for _ in range(N)]
    length = {p: round(math.dist(pts[p[0]], pts[p[1]])) for p in itertools.combinations(range(N), 2)}
    m = vz.Model(env=env)
    x = {p: m.addVar(vtype="B", obj=c) for p, c in length.items()}
    for v in range(N):
        m.addConstr(vz.quicksum(x[p] for p in x if v in p) == 2)
    return m, x, length


def reference_optimum(env, seed):
    m, x, _ = tsp(env, seed)
    try:
        while True:
            m.optimize()
            assert m.Status == VRX.OPTIMAL
            subtours = [c for c in components(N, [p for p in x if x[p].X > 0.5]) if len(c) < N]
            if not subtours:
                return m.ObjVal
            for c in subtours:
                m.addConstr(subtour_row(x, c))
    finally:
        m.dispose()


def solve_lazily(m, x, at_nodes):
    """Subtour rows from the callback: at MIPSOL for every subtour of the
    candidate, with at_nodes also at MIPNODE for the relaxation's integral
    subtours.  Returns the tours the callback accepted."""
    accepted = set()

    def cb(model, where):
        if where == CB.MIPSOL:
            vals = model.cbGetSolution(x)
        elif where == CB.MIPNODE and at_nodes:
            vals = model.cbGetNodeRel(x)
        else:
            return
        edges = [p for p, v in vals.items() if v > 0.5]
        subtours = [c for c in components(N, edges) if len(c) < N]
        for c in subtours:
            model.cbLazy(subtour_row(x, c))
        if where == CB.MIPSOL and not subtours:
            accepted.add(tuple(sorted(edges)))

    m.optimize(cb)
    return accepted


@pytest.mark.parametrize("seed, at_nodes", [(4, False), (4, True), (56, False)])
def test_lazy_subtour_elimination_reaches_the_optimum(env, seed, at_nodes):
    m, x, length = tsp(env, seed)
    solve_lazily(m, x, at_nodes)
    assert m.Status == VRX.OPTIMAL
    tour = [p for p in x if x[p].X > 0.5]
    assert len(tour) == N and len(components(N, tour)) == 1
    assert m.ObjVal == pytest.approx(sum(length[p] for p in tour))
    assert m.ObjVal == pytest.approx(reference_optimum(env, seed))
    assert m.NumConstrs == N  # the stored model never got the rows
    m.dispose()


def test_solutions_of_earlier_runs_stay_counted(env):
    """Seed 56 takes several HiGHS runs: tours accepted in the early runs stay
    feasible for every later subtour row and stay in the pool; every pool
    member is one tour with its own length."""
    m, x, length = tsp(env, 56)
    accepted = solve_lazily(m, x, False)
    assert len(accepted) > 4 and m.SolCount <= m.Params.PoolSolutions
    pool = {}
    for k in range(m.SolCount):
        m.Params.SolutionNumber = k
        edges = tuple(sorted(p for p in x if x[p].Xn > 0.5))
        assert len(edges) == N and len(components(N, edges)) == 1
        assert m.PoolObjVal == pytest.approx(sum(length[p] for p in edges))
        pool[edges] = m.PoolObjVal
    assert len(pool) == m.SolCount
    assert accepted <= set(pool)
    assert min(pool.values()) == pytest.approx(m.ObjVal)
    m.dispose()
