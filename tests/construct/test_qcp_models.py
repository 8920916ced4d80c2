"""Quadratic-constraint models written with the construction methods and
solved through Model.optimize, checked against optima worked out by hand."""
import itertools
import math

import pytest

import vivazade as vz
from vivazade import VRX


@pytest.fixture
def model():
    with vz.Env(empty=True) as env:
        env.setParam("OutputFlag", 0)
        env.start()
        with vz.Model(env=env) as m:
            yield m


def test_disk_with_its_multiplier(model):
    # max x + y on the unit disk: optimum sqrt(2) at (1, 1)/sqrt(2); the
    # row's multiplier is 1 / (2 x) = sqrt(2)/2.
    x = model.addVar(lb=-10, name="x")
    y = model.addVar(lb=-10, name="y")
    disk = model.addQConstr(x * x + y * y <= 1, name="disk")
    model.setObjective(x + y, VRX.MAXIMIZE)
    model.optimize()
    assert model.Status == VRX.OPTIMAL
    assert model.ObjVal == pytest.approx(math.sqrt(2), rel=1e-5)
    assert (x.X, y.X) == (pytest.approx(math.sqrt(0.5), abs=1e-3),) * 2
    assert abs(disk.QCPi) == pytest.approx(math.sqrt(0.5), abs=1e-3)
    assert disk.QCSlack == pytest.approx(0.0, abs=1e-5)


def build_fac(m, G, F):
    """The facility-location model: customers on the (G+1)^2 grid over
    [0, 1]^2, F facilities; the largest distance from a customer to the
    facility serving it is least."""
    pts = [(i / G, j / G) for i, j in itertools.product(range(G + 1), repeat=2)]
    cust = range(len(pts))
    fac = range(F)
    big_m = 2 * math.sqrt(2)
    y = m.addVars(fac, 2, ub=1.0, name="y")
    z = m.addVars(cust, fac, vtype=VRX.BINARY, name="z")
    s = m.addVars(cust, fac, name="s")
    dx = m.addVars(cust, fac, lb=-VRX.INFINITY, name="dx")
    dy = m.addVars(cust, fac, lb=-VRX.INFINITY, name="dy")
    d = m.addVar(name="d")
    m.addConstrs(z.sum(c, "*") == 1 for c in cust)
    for c, f in itertools.product(cust, fac):
        m.addConstr(dx[c, f] == pts[c][0] - y[f, 0])
        m.addConstr(dy[c, f] == pts[c][1] - y[f, 1])
        m.addConstr(dx[c, f] * dx[c, f] + dy[c, f] * dy[c, f] <= s[c, f] * s[c, f])
        m.addConstr(d >= s[c, f] - big_m * (1 - z[c, f]))
    m.setObjective(d)
    return d


@pytest.mark.parametrize("G, F, optimum", [
    (1, 1, math.sqrt(2) / 2),  # one facility at the centre of the square
    (1, 2, 0.5),               # two facilities at the midpoints of two sides
])
def test_facility_location(model, G, F, optimum):
    d = build_fac(model, G, F)
    model.optimize()
    assert model.Status == VRX.OPTIMAL
    assert model.ObjVal == pytest.approx(optimum, abs=1e-4)
    assert d.X == pytest.approx(optimum, abs=1e-4)


def test_a_master_the_qp_solver_fails_on_is_solved_with_the_objective_by_cuts(model):
    # HiGHS's QP solver gives up on this model's first master ("claims
    # optimality, but with ... infeasibilities"); the answer must still come.
    # The optimum, by the stationarity of 9 x0 - 7 x1 + 4 x1^2 on the active
    # row 7 x1 - 27 x0^2 = -25.59: x0 = -1.09955224, x1 = 1.00762975.
    x0 = model.addVar(lb=-5.0)
    x1 = model.addVar(lb=-5.0, ub=3.37)
    model.setObjective(9 * x0 - 7 * x1 + 4 * x1 * x1)
    model.addQConstr(7 * x1 - 27 * x0 * x0 >= -25.59)
    model.addConstr(x0 <= 1.89)
    model.optimize()
    assert model.Status == VRX.OPTIMAL
    assert model.ObjVal == pytest.approx(-12.8881075244, rel=1e-6)
