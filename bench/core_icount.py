"""Instruction counts of the model core's user figures under callgrind: run
the same script once with the operation (1) and once without (0), with the
same hash seed; the difference is the operation's cost, unaffected by the
machine's load.

    PYTHONHASHSEED=0 valgrind --tool=callgrind python bench/core_icount.py MODE 0|1

MODE: update (remove of 1,000 spread variables of 200,000, then update),
addvar (50,000 m.addVar()), expr (linear and quadratic expressions built
from 2,000 variables, five rounds), handover (20,000 variables and 10,000
rows built, handed over with TimeLimit 0), reads (v.X and v.LB, five passes
over the 10,000 variables of a solved LP)."""
import sys

import vivazade as vz

mode, op = sys.argv[1], sys.argv[2] == "1"
e = vz.Env(empty=True)
e.setParam("OutputFlag", 0)
e.start()
if mode == "update":
    m = vz.Model(env=e)
    m.addVars(200000)
    m.update()
    vs = m.getVars()
    gone = vs[::200][:1000]
    if op:
        m.remove(gone)
        m.update()
elif mode == "addvar":
    m = vz.Model(env=e)
    add = m.addVar
    for _ in range(50000 if op else 0):
        add()
elif mode == "expr":
    m = vz.Model(env=e)
    xs = list(m.addVars(2000).values())
    m.update()
    if op:
        for _ in range(5):
            lin = vz.quicksum(2.0 * x for x in xs)
            lin2 = vz.LinExpr()
            for x in xs:
                lin2 += x
            q = vz.QuadExpr()
            for i in range(len(xs) - 1):
                q += xs[i] * xs[i + 1]
            q.add(lin, 2.0)
            q2 = q + lin2
            q2._normalize()
            s = lin + lin2 - 3 * lin
elif mode == "reads":
    m = vz.Model(env=e)
    xs = list(m.addVars(10000, ub=1.0).values())
    m.addConstr(vz.quicksum(xs) <= 5000)
    m.setObjective(vz.quicksum(xs), vz.VRX.MAXIMIZE)
    m.optimize()
    for _ in range(5 if op else 0):
        for x in xs:
            x.X
            x.LB
elif mode == "handover":
    m = vz.Model(env=e)
    n = 20000 if op else 0
    xs = list(m.addVars(n, ub=10.0).values())
    for i in range(0, n - 3, 2):
        m.addLConstr(xs[i] + 2 * xs[i + 1] - xs[i + 2], vz.VRX.LESS_EQUAL, 5.0)
    m.setObjective(vz.quicksum(xs))
    m.Params.TimeLimit = 0
    m.optimize()
e.dispose()
