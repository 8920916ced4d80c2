import itertools

import pytest
import vivazade as vz
from vivazade import VRX

from solvelib import set_objective, solve


def test_sos_defaults_weights_and_errors(m, other):
    x, y, z = m.addVar(), m.addVar(), m.addVar()
    s1 = m.addSOS(VRX.SOS_TYPE1, [x, y, z])
    s2 = m.addSOS(VRX.SOS_TYPE2, [x, y], [3, 1])
    assert s1._sosno == -1
    with pytest.raises(vz.VelrixError, match="SOS not in model"):
        m.getSOS(s1)
    m.update()
    assert m.getSOS(s1) == (1, [x, y, z], [1.0, 2.0, 3.0])
    t, members, w = m.getSOS(s2)
    assert (t, w) == (2, [3.0, 1.0]) and members[0] is x
    with pytest.raises(vz.VelrixError, match="Length of weight list differs"):
        m.addSOS(1, [x, y], [1])
    with pytest.raises(vz.VelrixError, match="Variable not in model"):
        m.addSOS(1, [x, other.addVar()])
    with pytest.raises(TypeError, match="is not a variable"):
        m.addSOS(1, [x, 3])
    with pytest.raises(TypeError, match="an integer is required"):
        m.addSOS("1", [x, y])
    m.update()
    assert m.NumSOS == 2


def test_coefficients(m, other):
    x, y = m.addVar(), m.addVar()
    c = m.addConstr(2 * x + 3 * y <= 4)
    m.update()
    assert m.getCoeff(c, x) == 2.0 and m.getCoeff(c, y) == 3.0
    z = m.addVar()
    with pytest.raises(vz.VelrixError, match="Variable not in model"):
        m.getCoeff(c, z)
    m.chgCoeff(c, z, 2)
    m.update()
    assert m.getCoeff(c, z) == 2.0
    with pytest.raises(TypeError):
        m.chgCoeff(c, x, "2")
    with pytest.raises(TypeError, match="is not a variable"):
        m.chgCoeff(x, c, 1.0)
    o = other.addVar()
    other.update()
    with pytest.raises(vz.VelrixError, match="Variable not in model"):
        m.getCoeff(c, o)
    with pytest.raises(vz.VelrixError, match="Variable not in model"):
        m.chgCoeff(c, o, 1.0)
    m.remove(x)
    assert m.getCoeff(c, x) == 2.0


def test_rows_and_columns_are_registry_handles(m):
    x, y = m.addVar(name="x"), m.addVar(name="y")
    c = m.addConstr(x + 2 * y <= 3)
    d = m.addConstr(x >= 0)
    e = m.addConstr(vz.LinExpr() <= 1)
    q = m.addConstr(x * y + 2 * x <= 5)
    r = m.addConstr(x * x <= 5)
    with pytest.raises(vz.VelrixError, match="Constraint not in model"):
        m.getQCRow(q)
    m.update()
    row = m.getRow(c)
    assert [row.getVar(i) for i in range(2)] == [x, y] and row.getConstant() == 0.0
    col = m.getCol(x)
    assert col.size() == 2 and col.getConstr(0) is c and col.getConstr(1) is d
    assert m.getRow(e).size() == 0
    qe = m.getQCRow(q)
    assert qe.size() == 1 and qe.getVar1(0) is x and qe.getLinExpr().getCoeff(0) == 2.0
    assert m.getQCRow(r).getLinExpr().size() == 0
    z = m.addVar()
    assert m.getCol(m.getVars()[1]).size() == 1
    with pytest.raises(vz.VelrixError, match="Variable not in model"):
        m.getCol(z)


def test_mip_built_from_scratch():
    e = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=e)
    # max 5a + 4b + 3c  s.t. 2a + 3b + c <= 5, 4a + b + 2c <= 11, 3a + 4b + 2c <= 8, binary
    v = m.addVars(["a", "b", "c"], vtype=VRX.BINARY, name="v")
    w = {"a": 5, "b": 4, "c": 3}
    m.setAttr("ModelSense", VRX.MAXIMIZE)
    for k in w:
        v[k].Obj = w[k]
    rows = [({"a": 2, "b": 3, "c": 1}, 5), ({"a": 4, "b": 1, "c": 2}, 11), ({"a": 3, "b": 4, "c": 2}, 8)]
    r = m.addConstrs((vz.quicksum(rows[i][0][k] * v[k] for k in w) <= rows[i][1]
                      for i in range(3)), name="r")
    assert list(r.keys()) == [0, 1, 2]
    best = max(sum(w[k] * s[i] for i, k in enumerate(w))
               for s in itertools.product([0, 1], repeat=3)
               if all(sum(a[k] * s[i] for i, k in enumerate(w)) <= b for a, b in rows))
    assert solve(m) == pytest.approx(best)
    m.dispose()
    e.dispose()


def test_qp_built_from_scratch():
    e = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=e)
    # min (x-1)^2 + (y-2)^2 s.t. x + y <= 1: on the line x + y = 1 the minimum is at
    # x = 0, y = 1 with objective 1 + 1 = 2.
    x = m.addVar(lb=-10, name="x")
    y = m.addVar(lb=-10, name="y")
    m.addLConstr(x + y, VRX.LESS_EQUAL, 1)
    m.update()
    set_objective(m, {x: -2.0, y: -4.0}, [(1.0, x, x), (1.0, y, y)], 5.0)
    assert solve(m) == pytest.approx(2.0, abs=1e-6)
    assert (x.X, y.X) == (pytest.approx(0.0, abs=1e-5), pytest.approx(1.0, abs=1e-5))
    m.dispose()
    e.dispose()


def test_getcol_needs_own_placed_variable(m, other):
    x = m.addVar()
    m.addConstr(x <= 1)
    o = other.addVar()
    m.update()
    other.update()
    with pytest.raises(vz.VelrixError, match="Variable not in model"):
        m.getCol(o)
    with pytest.raises(TypeError, match="is not a variable"):
        m.getCol(m.getConstrs()[0])
    with pytest.raises(vz.VelrixError, match="Constraint not in model"):
        m.getRow(other.addConstr(o <= 1))
