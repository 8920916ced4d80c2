"""What a worker's solve gives back: the optimum of LPs, MIPs and QPs,
whether the job leaves the thread count to the worker (Threads 0, solved
on one thread) or sets it, on both services."""
import json

import numpy as np
import pytest
import vivazade as vz
from scipy.optimize import Bounds, LinearConstraint, milp

from batchjobs import wait_status
from batchlib import needs_hooks

pytestmark = needs_hooks

# max c.x s.t. A x <= b, 0 <= x <= 10 (integer for the MIP)
C = np.array([3.0, 2.0, 4.0, 1.0, 5.0, 2.0])
A = np.array([[2.0, 1.0, 3.0, 1.0, 4.0, 0.0],
              [1.0, 3.0, 0.0, 2.0, 1.0, 2.0],
              [3.0, 0.0, 2.0, 1.0, 2.0, 1.0]])
B = np.array([17.5, 13.0, 19.5])
# min sum (x_j - t_j)^2 less sum t_j^2 s.t. sum x_j = S: x_j = t_j + (S - sum t)/n
T, S = [1.0, 2.0, 3.0, 4.0], 8.0


def reference(kind):
    """The optimum and its point: by a reference solver, or in closed form."""
    if kind == "qp":
        x = [t + (S - sum(T)) / len(T) for t in T]
        return sum((a - t) ** 2 for a, t in zip(x, T)) - sum(t * t for t in T), x
    r = milp(-C, constraints=LinearConstraint(A, -np.inf, B), bounds=Bounds(0, 10),
             integrality=np.ones(len(C)) if kind == "mip" else None)
    assert r.success
    return -r.fun, list(r.x)


def model(env, kind):
    m = vz.Model(env=env)
    if kind == "qp":
        x = [m.addVar(ub=10.0, name=f"x{j}") for j in range(len(T))]
        m.addConstr(vz.quicksum(x) == S)
        m.setObjective(vz.quicksum(v * v - 2 * t * v for v, t in zip(x, T)), vz.VRX.MINIMIZE)
    else:
        vtype = vz.VRX.INTEGER if kind == "mip" else vz.VRX.CONTINUOUS
        x = [m.addVar(ub=10.0, vtype=vtype, name=f"x{j}") for j in range(len(C))]
        for row, b in zip(A, B):
            m.addConstr(vz.quicksum(a * v for a, v in zip(row, x)) <= b)
        m.setObjective(vz.quicksum(c * v for c, v in zip(C, x)), vz.VRX.MAXIMIZE)
    m.update()
    for j, v in enumerate(x):
        v.VTag = f"x{j}"
    return m


@pytest.mark.parametrize("threads", [0, 3])
@pytest.mark.parametrize("kind", ["lp", "mip", "qp"])
def test_a_worker_solves_each_kind_to_the_optimum_with_any_thread_count(env, kind, threads):
    m = model(env, kind)
    m.Params.Threads = threads
    with vz.Batch(m.optimizeBatch(), env) as b:
        assert wait_status(b) == vz.VRX.BATCH_COMPLETED
        doc = json.loads(b.getJSONSolution())
    best, point = reference(kind)
    assert doc["SolutionInfo"]["Status"] == vz.VRX.OPTIMAL
    assert doc["SolutionInfo"]["ObjVal"] == pytest.approx(best, abs=1e-6)
    values = {v["VTag"]: v["X"] for v in doc.get("Vars", [])}  # zeros may be left out
    x = np.array([values.get(f"x{j}", 0.0) for j in range(len(point))])
    if kind == "qp":  # the only optimum
        assert x == pytest.approx(point, abs=1e-5)
    else:  # an optimal point: feasible, with the optimal value
        assert (A @ x <= B + 1e-6).all() and (x >= -1e-9).all() and (x <= 10 + 1e-9).all()
        assert C @ x == pytest.approx(best, abs=1e-6)
        if kind == "mip":
            assert np.allclose(x, np.round(x), atol=1e-6)
