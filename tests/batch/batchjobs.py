"""Helpers of the batch tests: an environment on a private job store, the
models the jobs solve, and bounded waits."""
import time

import vivazade as vz

from batchlib import WAIT


def store_env(store):
    return vz.Env(params={"OutputFlag": 0, "CSManager": str(store)})


def tagged_lp(env):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6: optimum 2.8 at (1.6, 1.2),
    both rows tight with duals 0.4 and 0.2; variables and rows tagged."""
    m = vz.Model(env=env)
    x = m.addVar(name="x", obj=1.0)
    y = m.addVar(name="y", obj=1.0)
    c0 = m.addConstr(x + 2 * y <= 4, name="c0")
    c1 = m.addConstr(3 * x + y <= 6, name="c1")
    m.ModelSense = vz.VRX.MAXIMIZE
    m.update()
    x.VTag, y.VTag, c0.CTag, c1.CTag = "tx", "ty", "t0", "t1"
    return m


def market_split(env, rows=4, cols=40, seed=7, time_limit=60.0):
    """An equality knapsack system of binaries: tiny, yet branch and bound
    takes far longer than these tests wait.  The first variable is tagged."""
    import random
    rnd = random.Random(seed)
    m = vz.Model(env=env)
    xs = [m.addVar(vtype=vz.VRX.BINARY) for _ in range(cols)]
    for _ in range(rows):
        a = [rnd.randint(0, 99) for _ in range(cols)]
        m.addConstr(vz.quicksum(c * x for c, x in zip(a, xs)) == sum(a) // 2)
    m.Params.TimeLimit = time_limit
    m.update()
    xs[0].VTag = "t"
    return m


def wait_status(batch, until=(vz.VRX.BATCH_FAILED, vz.VRX.BATCH_COMPLETED,
                              vz.VRX.BATCH_ABORTED)):
    """Refreshes the job until its status is one of `until`; the status."""
    deadline = time.monotonic() + WAIT
    while True:
        batch.update()
        status = batch.BatchStatus
        if status in until or time.monotonic() > deadline:
            return status
        time.sleep(0.02)
