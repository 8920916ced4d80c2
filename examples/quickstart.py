"""A small production plan, built with the scalar methods and solved.

Two products, a and b, earn 3 and 2 per unit; both use machine hours and
labour hours, and at most 3 units of a can be sold:

    maximise   3 a + 2 b
    subject to   a +   b <= 4      (machine hours)
                 a + 3 b <= 6      (labour hours)
                 a       <= 3      (market for a)
                 a, b >= 0 and integer

Run:  python examples/quickstart.py
"""
import vivazade as vz
from vivazade import VRX

env = vz.Env(params={"OutputFlag": 0})
model = vz.Model("quickstart", env=env)

profit = {"a": 3.0, "b": 2.0}
make = model.addVars(["a", "b"], obj=profit, vtype=VRX.INTEGER, name="make")
model.ModelSense = VRX.MAXIMIZE

use = {"machine": {"a": 1, "b": 1}, "labour": {"a": 1, "b": 3}}
hours = {"machine": 4, "labour": 6}
model.addConstrs(
    (vz.quicksum(use[r][p] * make[p] for p in make) <= hours[r] for r in use), name="hours")
model.addConstr(make["a"] <= 3, name="market")

model.optimize()
print(f"optimal profit: {model.ObjVal:g}")
for p, v in make.items():
    print(f"  make {p}: {v.X:g}")
model.dispose()
env.dispose()
