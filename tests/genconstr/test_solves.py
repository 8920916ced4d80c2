"""One solve per family through Model.optimize, against optima worked out by
hand."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

from gclib import make_model


@pytest.fixture
def fresh():
    e, m = make_model()
    yield m
    m.dispose()
    e.dispose()


def test_max(fresh):
    """min z, z = max(x, y, 1), x + y >= 3, x, y in [-5, 5]: z >= (x + y)/2
    >= 1.5, reached at x = y = 1.5."""
    m = fresh
    x, y = m.addVar(lb=-5, ub=5), m.addVar(lb=-5, ub=5)
    z = m.addVar(lb=-100)
    m.addConstr(z == vz.max_(x, y, constant=1))
    m.addConstr(x + y >= 3)
    m.setObjective(z)
    m.optimize()
    assert m.Status == VRX.OPTIMAL and m.ObjVal == pytest.approx(1.5)


def test_indicator(fresh):
    """max x + 2y, x, y in [0, 4], b binary: b = 1 forces x + y <= 2, b = 0
    forces y <= 1; best b = 0: x = 4, y = 1, value 6 (b = 1 gives 4)."""
    m = fresh
    x, y = m.addVar(ub=4), m.addVar(ub=4)
    b = m.addVar(vtype=VRX.BINARY)
    m.addGenConstrIndicator(b, 1, x + y <= 2)
    m.addConstr((b == 0) >> (y <= 1))
    m.setObjective(x + 2 * y, VRX.MAXIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(6.0) and b.X == pytest.approx(0.0)


def test_pwl(fresh):
    """y = |x - 1| as breakpoints (-2, 3), (1, 0), (4, 3); y - 0.5x falls
    with slope -1.5 left of 1 and rises with slope 0.5 right of it: the
    minimum is at the kink x = 1, value -0.5."""
    m = fresh
    x, y = m.addVar(lb=-2, ub=4), m.addVar(lb=-10)
    m.addGenConstrPWL(x, y, [-2, 1, 4], [3, 0, 3])
    m.setObjective(y - 0.5 * x)
    m.optimize()
    assert m.ObjVal == pytest.approx(-0.5, abs=1e-6) and x.X == pytest.approx(1.0, abs=1e-6)


def test_exp(fresh):
    """min y - 2x with y = exp(x), x in [0, 2]: minimum at x = ln 2, value
    2 - 2 ln 2 (within the approximation's tolerance)."""
    m = fresh
    x, y = m.addVar(ub=2), m.addVar(ub=10)
    m.addGenConstrExp(x, y, options="FuncPieceError=1e-5")
    m.setObjective(y - 2 * x)
    m.optimize()
    assert m.ObjVal == pytest.approx(2 - 2 * math.log(2), abs=1e-3)
