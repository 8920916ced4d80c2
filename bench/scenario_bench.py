"""Scenarios of a multi-scenario model started from the base answer (the
figures of the whole solve less those of the base model solved alone),
against each scenario's single-scenario model solved from scratch: simplex
iterations (an LP, from the base basis) and branch-and-bound nodes with the
time (a MIP, from the base point).  Each scenario tightens one column's upper
bound; the answers of both ways are checked to agree."""
import random
import time

import vivazade as vz


def build(env, n, rows, scenarios, integer, seed=3):
    rnd = random.Random(seed)
    m = vz.Model(env=env)
    vtype = vz.VRX.INTEGER if integer else vz.VRX.CONTINUOUS
    xs = [m.addVar(ub=10, obj=-rnd.random(), vtype=vtype) for _ in range(n)]
    for _ in range(rows):
        cols = rnd.sample(range(n), min(30, n // 2))
        m.addConstr(vz.quicksum(rnd.random() * xs[j] for j in cols) <= 50 + 10 * rnd.random())
    m.NumScenarios = scenarios
    m.update()
    for k in range(scenarios):
        m.Params.ScenarioNumber = k
        xs[k].ScenNUB = 1.0
    return m


def run(label, n, rows, scenarios, integer):
    env = vz.Env(params={"OutputFlag": 0})
    figure = "NodeCount" if integer else "IterCount"
    alone = build(env, n, rows, 0, integer)   # the base model without scenarios
    t0 = time.perf_counter()
    alone.optimize()
    base_time, base_total = time.perf_counter() - t0, getattr(alone, figure)
    alone.dispose()
    m = build(env, n, rows, scenarios, integer)
    t0 = time.perf_counter()
    m.optimize()
    together = time.perf_counter() - t0 - base_time
    total = getattr(m, figure) - base_total
    single_total, single_time = 0.0, 0.0
    for k in range(scenarios):
        m.Params.ScenarioNumber = k
        s = m.singleScenarioModel()
        t0 = time.perf_counter()
        s.optimize()
        single_time += time.perf_counter() - t0
        single_total += getattr(s, figure)
        assert abs(s.ObjVal - m.ScenNObjVal) <= 1e-6 * max(1.0, abs(s.ObjVal)) + 1e-4 * integer
        s.dispose()
    print(f"{label}: {figure} of {scenarios} scenarios from the base answer {total:.0f} ({together:.2f} s), "
          f"from scratch {single_total:.0f} ({single_time:.2f} s)")
    m.dispose()
    env.dispose()


if __name__ == "__main__":
    run("LP 300 x 200", 300, 200, 3, False)
    run("MIP 30 x 20", 30, 20, 3, True)
    run("MIP 35 x 20", 35, 20, 3, True)
