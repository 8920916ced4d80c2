"""Everyday code against the type stubs: mypy --strict must accept all of it
(tests/typing/test_stubs.py), and run() executes it, so that every type the
stubs claim (assert_type) is also the type the module returns."""
from typing import Any, assert_type

import numpy as np
import numpy.typing as npt
import vivazade as vz
from vivazade import VRX


def exact(value: object, cls: type) -> None:
    assert type(value) is cls, (type(value), cls)


def scalar(m: vz.Model) -> None:
    x = m.addVars(3, name="x")
    y = m.addVar(ub=4.0, name="y")
    b = m.addVar(vtype=VRX.BINARY, name="b")

    expr = vz.LinExpr()
    for i in range(3):
        expr += 2 * x[i]
    exact(assert_type(expr, vz.LinExpr), vz.LinExpr)
    expr -= y
    expr *= 0.5
    exact(assert_type(expr, vz.LinExpr), vz.LinExpr)
    exact(assert_type((2 * y + 3 * b).getConstant(), float), float)
    exact(assert_type(np.int64(2) * y, vz.LinExpr), vz.LinExpr)
    exact(assert_type(y * np.float64(1.5), vz.LinExpr), vz.LinExpr)
    exact(assert_type(y + 1, vz.LinExpr), vz.LinExpr)
    exact(assert_type(1 - y, vz.LinExpr), vz.LinExpr)
    exact(assert_type(-y / 2, vz.LinExpr), vz.LinExpr)
    exact(assert_type(y * b, vz.QuadExpr), vz.QuadExpr)
    exact(assert_type(y ** 2, vz.QuadExpr), vz.QuadExpr)
    exact(assert_type((y + 1) * (b + 1), vz.QuadExpr), vz.QuadExpr)
    quad = y * y + 2 * y
    quad += y
    exact(assert_type(quad, vz.QuadExpr), vz.QuadExpr)
    exact(assert_type(vz.quicksum(x.values()), vz.LinExpr), vz.LinExpr)
    exact(assert_type(x.sum(), vz.LinExpr), vz.LinExpr)

    c = m.addLConstr(expr <= 10)
    exact(assert_type((b == 1) >> (y >= 1), "vz.TempConstr[vz.GenConstr]"), vz.TempConstr)
    exact(assert_type(m.addConstr((b == 1) >> (y >= 1)), vz.GenConstr), vz.GenConstr)
    exact(assert_type(m.addConstr(x[0] + x[1] >= 0.5), vz.Constr), vz.Constr)
    exact(assert_type(m.addConstr(1 <= y), vz.Constr), vz.Constr)
    caps = m.addConstrs((x[i] <= y for i in range(3)), name="cap")
    exact(assert_type(caps[0], vz.Constr), vz.Constr)
    g = m.addGenConstrMax(y, [x[0], x[1]], constant=1.0)
    exact(assert_type(m.addConstr(y == vz.max_(x[0], x[1], constant=1.0)), vz.GenConstr), vz.GenConstr)
    m.addConstr(b == vz.and_(b, b))
    m.addGenConstrIndicator(b, True, x[0] + x[1] <= 1)
    m.addConstr(y == vz.abs_(x[2]))
    m.addConstr(y == vz.norm([x[0], x[1]], 2.0))
    exact(assert_type(m.addGenConstrPWL(x[0], x[1], [0.0, 1.0], [0.0, 2.0]), vz.GenConstr), vz.GenConstr)
    exact(assert_type(m.addQConstr(y * y <= 4), vz.QConstr), vz.QConstr)
    exact(assert_type(m.addConstr(y <= x[0] * x[1]), vz.QConstr), vz.QConstr)
    m.setObjective(expr + quad, VRX.MAXIMIZE)
    m.update()
    exact(assert_type(m.getGenConstrs(), list[vz.GenConstr]), list)
    exact(assert_type(m.getRow(c), vz.LinExpr), vz.LinExpr)

    c.RHS = 12.0
    y.LB = 0.5
    exact(assert_type(y.VarName, str), str)
    exact(assert_type(c.RHS, float), float)
    exact(assert_type(y.index, int), int)
    exact(assert_type(g.GenConstrType, int), int)
    exact(assert_type(m.NumVars, int), int)
    m.ModelSense = VRX.MINIMIZE
    m.Params.TimeLimit = 10.0
    exact(assert_type(m.Params.Threads, int), int)
    exact(assert_type(m.VarName, list[str]), list)


def matrix(m: vz.Model) -> None:
    xs = m.addMVar((3,), lb=0.0, ub=1.0, name="xs")
    a = np.ones((2, 3))
    exact(assert_type(a @ xs, vz.MLinExpr), vz.MLinExpr)
    exact(assert_type(xs + 1, vz.MLinExpr), vz.MLinExpr)
    exact(assert_type(np.int64(1) + xs, vz.MLinExpr), vz.MLinExpr)
    exact(assert_type(2 * xs, vz.MLinExpr), vz.MLinExpr)
    exact(assert_type(xs * np.arange(3.0), vz.MLinExpr), vz.MLinExpr)
    exact(assert_type(xs @ xs, vz.MQuadExpr), vz.MQuadExpr)
    exact(assert_type(xs * xs, vz.MQuadExpr), vz.MQuadExpr)
    exact(assert_type(xs.sum(), vz.MLinExpr), vz.MLinExpr)
    exact(assert_type(xs[0], vz.MVar), vz.MVar)
    exact(assert_type(xs[0].item(), vz.Var), vz.Var)
    exact(assert_type(xs.T, vz.MVar), vz.MVar)
    le = xs + 0
    le += 2 * xs
    exact(assert_type(le, vz.MLinExpr), vz.MLinExpr)
    exact(assert_type(m.addConstr(a @ xs <= np.array([1.0, 2.0])), vz.MConstr), vz.MConstr)
    exact(assert_type(m.addConstr(xs[0] <= xs[1]), vz.MConstr), vz.MConstr)
    exact(assert_type(m.addConstr(np.ones(3) >= xs), vz.MConstr), vz.MConstr)
    exact(assert_type(m.addConstr(xs @ xs <= 5.0), vz.MQConstr), vz.MQConstr)
    mc = m.addMConstr(a, xs, "<", np.ones(2))
    exact(assert_type(mc, vz.MConstr), vz.MConstr)
    m.update()
    xs.UB = np.full(3, 2.0)
    exact(assert_type(xs.getAttr("UB"), npt.NDArray[Any]), np.ndarray)
    qe = xs @ xs
    qe += xs.sum()
    exact(assert_type(qe, vz.MQuadExpr), vz.MQuadExpr)
    exact(assert_type(m.addMQConstr(np.eye(3), None, "<", 3.0, xs, xs), vz.QConstr), vz.QConstr)
    bs = m.addMVar((2,), vtype=VRX.BINARY)
    exact(m.addGenConstrIndicator(bs, True, a @ xs <= 1.0), vz.MGenConstr)
    exact(assert_type(m.addConstr((bs == 1) >> (a @ xs <= 1.5)), vz.MGenConstr), vz.MGenConstr)
    m.setObjective(xs.sum(), VRX.MAXIMIZE)
    m.optimize()
    exact(assert_type(xs.X, npt.NDArray[Any]), np.ndarray)
    exact(assert_type(mc[0].item(), vz.Constr), vz.Constr)


def callback(m: vz.Model) -> None:
    seen: list[float] = []

    def cb(model: vz.Model, where: int) -> None:
        if where == VRX.Callback.MIPSOL:
            seen.append(model.cbGet(VRX.Callback.MIPSOL_OBJ))
            v = model.getVars()[0]
            exact(assert_type(model.cbGetSolution(v), float), float)
            exact(assert_type(model.cbGetSolution([v]), list[float]), list)
            model.cbLazy(v <= 3)

    z = m.addVar(vtype=VRX.INTEGER, ub=3.0)
    m.setObjective(z, VRX.MAXIMIZE)
    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL and m.ObjVal == 3.0


def model_in_with() -> float:
    with vz.Env(params={"OutputFlag": 0}) as env, vz.Model(env=env) as m:
        v = m.addVar(ub=2.0)
        m.setObjective(v, VRX.MAXIMIZE)
        m.optimize()
        return m.ObjVal


def run() -> None:
    env = vz.Env(params={"OutputFlag": 0})
    for part in (scalar, matrix, callback):
        m = vz.Model(env=env)
        part(m)
        m.dispose()
    assert model_in_with() == 2.0
    env.dispose()


if __name__ == "__main__":
    run()
