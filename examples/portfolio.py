"""A small mean-variance portfolio, built in matrix form and solved.

Three assets with expected returns mu and covariance S; the weights w are
non-negative and sum to one, the expected return is at least 0.10, and the
variance w' S w is as small as possible:

    minimise   w' S w
    subject to sum(w) == 1,  mu' w >= 0.10,  w >= 0

Run:  python examples/portfolio.py
"""
import numpy as np

import vivazade as vz
from vivazade import VRX

mu = np.array([0.06, 0.10, 0.15])
S = np.array([[0.010, 0.002, 0.001],
              [0.002, 0.030, 0.005],
              [0.001, 0.005, 0.080]])

env = vz.Env(params={"OutputFlag": 0})
model = vz.Model("portfolio", env=env)
w = model.addMVar(3, lb=0.0, name="w")
model.addConstr(w.sum() == 1, name="budget")
model.addConstr(mu @ w >= 0.10, name="return")
model.setObjective(w @ S @ w, VRX.MINIMIZE)

model.optimize()
print(f"variance: {model.ObjVal:.6f}")
for i, x in enumerate(w.X):
    print(f"  w[{i}] = {x:.4f}")
model.dispose()
env.dispose()
