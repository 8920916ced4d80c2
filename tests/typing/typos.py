"""Mistakes the type stubs must catch: mypy --strict reports an error on
every line marked "# E: <error code>" and on no other line
(tests/typing/test_stubs.py).  Not meant to run."""
import numpy as np
import vivazade as vz
from vivazade import VRX

m = vz.Model()
x = m.addVar()
y = m.addVar()
xs = m.addMVar((2,))
c = m.addLConstr(x + y <= 1)

m.optimise()  # E: attr-defined
m.addVarr()  # E: attr-defined
print(x.Xx)  # E: attr-defined
print(m.ObjVall)  # E: attr-defined
print(xs.Xx)  # E: attr-defined
c.RHSS = 1.0  # E: attr-defined
m.Params.TimeLimt = 1.0  # E: attr-defined
print(VRX.Attr.Xx)  # E: attr-defined
print(VRX.OPTIMALL)  # E: attr-defined
print((2 * x + 3 * y).getConstnt())  # E: attr-defined
m.ObjVal = 3.0  # E: misc
x.X = 1.0  # E: misc
x.index = 3  # E: misc
m.ModelSense = "max"  # E: assignment
x.VarName = 1  # E: assignment
m.Params.Threads = "four"  # E: assignment
lin: vz.LinExpr = x * y  # E: assignment
lin += x * y  # E: misc
m.addVar(lb="zero")  # E: arg-type
m.optimize(callback=1)  # E: arg-type
(x == 1) >> 1  # E: operator
x * "a"  # E: operator
q: vz.QuadExpr = x + 1  # E: assignment
le: vz.MLinExpr = xs @ xs  # E: assignment
n: int = x.X  # E: assignment
s: str = m.Status  # E: assignment
v: vz.Var = xs[0]  # E: assignment
np.float64(1.0) * x * x * x  # E: operator
print(m.addConstr(x <= 1).RHSS)  # E: attr-defined
qc: vz.Constr = m.addConstr(x * x <= 1)  # E: assignment
mc: vz.Constr = m.addConstr(xs <= 1)  # E: assignment
