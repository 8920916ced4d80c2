"""One solve per family through Model.optimize, against optima worked out by
hand."""
import math
import subprocess
import sys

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


_TINY_ANTECEDENT = """
import vivazade as vz
env = vz.Env(params={"OutputFlag": 0, "TimeLimit": 2, "Threads": 1, "NodeLimit": 200})
m = vz.Model("m", env=env)
v = m.addVar(obj=4, lb=1e-9, ub=4, vtype=%r, name="v")
m.addConstr((v == 1) >> (vz.quicksum([1e6 * v, 1 * v, 1e-9 * v]) >= 3))
y = m.addVar(vtype="B", lb=-vz.VRX.INFINITY, obj=-1)
m.addVar()
m.optimize()
print(m.Status, m.ObjVal, v.X, y.X)
"""


@pytest.mark.parametrize("vtype", ["C", "B"])
def test_indicator_on_a_column_a_hair_above_zero(vtype):
    """v = 1 => (1e6 + 1 + 1e-9) v >= 3 with v in [1e-9, 4]: the antecedent
    is binary by the constraint's meaning and 1e-9 is 0 to it, so v = 0 and
    the binary y = 1 give 4 v - y = -1.  The solve ran without end before
    (in a child process here, so that a relapse fails instead of hanging)."""
    try:
        out = subprocess.run([sys.executable, "-c", _TINY_ANTECEDENT % vtype], capture_output=True,
                             text=True, timeout=60, check=True)
    except subprocess.TimeoutExpired:
        pytest.fail("the solve did not return within 60 s")
    status, obj, v, y = (float(t) for t in out.stdout.split())
    assert status == vz.VRX.OPTIMAL
    assert obj == pytest.approx(-1.0, abs=1e-6)
    assert v == pytest.approx(0.0, abs=1e-6) and y == pytest.approx(1.0)


def test_a_failed_second_search_leaves_the_held_point_not_a_numeric_status(fresh):
    """max -6a + 6d + 3f + 2h + 9i + 2j  s.t.
    4b - 6d + e - 7.63f + 4g + 5h - 8i + 9j >= 40.15,  f = |a|,  g = max(b),
    h = 1 -> -2.9c - 3.9d = -8,  i = max(|b|, |h|, |a|),  j = |b|;  a integer
    in [-8, 3], b in [-1, 1], c in [2, 13.5], d in [-8, -4.9], e = -1, h
    binary.  SCIP's optimum -12.78 at a = -1, b = h = 1, d = -5.79667,
    c = 10.55414 (the row and the indicator hold there with equality).
    HiGHS's first answer leans on its tolerances (1e-5 past the optimum);
    the search held to 1e-9 that follows ends in a solve error, which is no
    limit: the first answer's point, completed, stands (SUBOPTIMAL)."""
    m = fresh
    a = m.addVar(lb=-8, ub=3, vtype=VRX.INTEGER)
    b = m.addVar(lb=-1, ub=1)
    c = m.addVar(lb=2, ub=13.5)
    d = m.addVar(lb=-8, ub=-4.9)
    e = m.addVar(lb=-1, ub=-1)
    f, g = m.addVar(lb=-VRX.INFINITY), m.addVar(lb=-VRX.INFINITY)
    h = m.addVar(vtype=VRX.BINARY)
    i, j = m.addVar(), m.addVar(lb=-5, ub=8.37)
    row = m.addConstr(4 * b - 6 * d + e - 7.63 * f + 4 * g + 5 * h - 8 * i + 9 * j >= 40.15)
    m.addGenConstrAbs(f, a)
    m.addGenConstrMax(g, [b])
    m.addGenConstrIndicator(h, True, -2.9 * c - 3.9 * d == -8)
    m.addGenConstrNorm(i, [b, h, a], VRX.INFINITY)
    m.addGenConstrAbs(j, b)
    m.setObjective(-6 * a + 6 * d + 3 * f + 2 * h + 9 * i + 2 * j, VRX.MAXIMIZE)
    m.Params.MIPGap = 0
    m.optimize()
    assert m.Status in (VRX.OPTIMAL, VRX.SUBOPTIMAL)
    assert m.ObjVal == pytest.approx(-12.78, abs=1e-6)
    assert m.getRow(row).getValue() >= 40.15 - 1e-6
