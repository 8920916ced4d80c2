"""IterCount and BarIterCount after each kind of run: simplex, barrier with
and without crossover, HiGHS's QP solver, each with the optimum worked out
by hand.  The counts a run cannot move are not read from
HiGHS at all, so each count must still come from the run that moved it."""
import pytest
import vivazade as vz
from vivazade import VRX


def lp_model(method, crossover):
    # max x + y  s.t.  x + 2y <= 4,  3x + y <= 6: the vertex (1.6, 1.2), 2.8
    m = vz.Model(env=vz.Env(params={"OutputFlag": 0}))
    x, y = m.addVar(), m.addVar()
    m.setObjective(x + y, VRX.MAXIMIZE)
    m.addConstr(x + 2 * y <= 4)
    m.addConstr(3 * x + y <= 6)
    m.Params.Presolve = 0
    m.Params.Method = method
    m.Params.Crossover = crossover
    return m, [x, y], 2.8, [1.6, 1.2]


def qp_model():
    # min (x - 1)^2 + (y - 2)^2  s.t.  x + y <= 2: the projection (0.5, 1.5), 0.5
    m = vz.Model(env=vz.Env(params={"OutputFlag": 0}))
    x, y = m.addVar(lb=-10), m.addVar(lb=-10)
    m.setObjective(x * x - 2 * x + 1 + y * y - 4 * y + 4)
    m.addConstr(x + y <= 2)
    m.Params.Presolve = 0
    return m, [x, y], 0.5, [0.5, 1.5]


@pytest.mark.parametrize("build, simplex, barrier", [
    (lambda: lp_model(1, -1), True, False),   # dual simplex: pivots only
    (lambda: lp_model(0, -1), True, False),   # primal simplex
    (lambda: lp_model(2, 0), False, True),    # barrier, no crossover: no pivots
    (qp_model, False, True),                  # the interior-point method's count as BarIterCount
])
def test_counts_come_from_the_run_that_moved_them(build, simplex, barrier):
    m, xs, best, point = build()
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    assert [v.X for v in xs] == pytest.approx(point, abs=1e-5)
    assert (m.IterCount > 0) == simplex
    assert (m.BarIterCount > 0) == barrier


def test_barrier_with_crossover_ends_at_the_vertex():
    m, xs, best, point = lp_model(2, 1)
    m.optimize()
    assert m.ObjVal == pytest.approx(best, abs=1e-9)
    assert [v.X for v in xs] == pytest.approx(point, abs=1e-9)
    assert m.BarIterCount > 0

