"""Mixed-integer models whose better points exist only far out along a
cone's edge, where a row broken by 1 as written is broken by less than
FeasibilityTol relative to its terms: the incumbent must hold each row in
the row's own units (a cone as ||L|| - T), as a continuous point must."""
import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


def lattice_cone():
    """maximize -8x0 + 4.5x1 - 8x3 - 4.63x4 + 4x5 - 5x6 s.t.
    x1^2 + x3^2 + x6^2 <= x0^2, x0 integer >= 3, x1 = -1, x3 integer free.
    x4 = x6 = 0, x5 = 1; x0^2 >= 1 + x3^2 with integers gives x0 - |x3| >= 1,
    so -8 (x0 + x3) <= -8 at x0 = k + 1, x3 = -k (k >= 2): -8 - 4.5 + 4.
    x0 = -x3 = 130562 breaks the row as written by 1 and would give -0.5."""
    m = vz.Model()
    x0 = m.addVar(lb=3, vtype=VRX.INTEGER, name="x0")
    x1 = m.addVar(lb=-1, ub=-1, vtype=VRX.INTEGER, name="x1")
    x2 = m.addVar(lb=-INF, ub=2.1, name="x2")
    x3 = m.addVar(lb=-INF, vtype=VRX.INTEGER, name="x3")
    x4 = m.addVar(ub=10, vtype=VRX.INTEGER, name="x4")
    x5 = m.addVar(vtype=VRX.BINARY, name="x5")
    x6 = m.addVar(name="x6")
    m.setObjective(-8 * x0 + 4.5 * x1 - 8 * x3 - 4.63 * x4 + 4 * x5 - 5 * x6, VRX.MAXIMIZE)
    m.addQConstr(-x0 * x0 + x1 * x1 + x3 * x3 + x6 * x6 <= 0)
    return m, -8.5


def lattice_cone_plain():
    """minimize x0 + x3 s.t. x3^2 + 1 <= x0^2 (x1 = 1), x0 integer >= 3,
    x3 integer free: x0 - |x3| >= 1, so the least is 1 (x0 = k + 1,
    x3 = -k); x0 = -x3 far out gives 0."""
    m = vz.Model()
    x0 = m.addVar(lb=3, vtype=VRX.INTEGER, name="x0")
    x1 = m.addVar(lb=1, ub=1, name="x1")
    x3 = m.addVar(lb=-INF, vtype=VRX.INTEGER, name="x3")
    m.setObjective(x0 + x3)
    m.addQConstr(x3 * x3 + x1 * x1 <= x0 * x0)
    return m, 1.0


def lattice_rotated():
    """minimize x0 + x2 - 2 x3 s.t. x3^2 + x1^2 <= x0 x2 (x1 = 1), x0, x2
    integer >= 1, x3 integer: x0 + x2 >= 2 sqrt(x0 x2) > 2 |x3|, so the
    integer objective is at least 1, met at x0 = k + 1, x2 = x3 = k;
    x0 = x2 = x3 far out gives 0."""
    m = vz.Model()
    x0 = m.addVar(lb=1, vtype=VRX.INTEGER, name="x0")
    x1 = m.addVar(lb=1, ub=1, name="x1")
    x2 = m.addVar(lb=1, vtype=VRX.INTEGER, name="x2")
    x3 = m.addVar(lb=-INF, vtype=VRX.INTEGER, name="x3")
    m.setObjective(x0 + x2 - 2 * x3)
    m.addQConstr(x3 * x3 + x1 * x1 <= x0 * x2)
    return m, 1.0


@pytest.mark.parametrize("build", [lattice_cone, lattice_cone_plain, lattice_rotated])
def test_integer_point_holds_the_cone_in_its_own_units(build):
    m, optimum = build()
    m.Params.OutputFlag = 0
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum, abs=1e-6)
    # integer columns at whole values: the row holds as written to roundoff
    q = m.getQConstrs()[0]
    assert m.getQCRow(q).getValue() <= q.QCRHS + 1e-9
