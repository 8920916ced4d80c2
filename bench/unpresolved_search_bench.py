"""Cost of the second search with presolve off after a presolved MIP ends
OPTIMAL (solve/check/unpresolved.cpp): the solve time of MIPs it applies to
(ones with piecewise-linear terms or semi-continuous columns) and of plain
MIPs it leaves alone, and a loop of tiny plain MIPs.  Run it once with the
library before the change and once after, with each build's python:

    python bench/unpresolved_search_bench.py [repeats, default 5]

Prints per model the best Runtime over the repeats (seconds) and for the
loop the mean time per solve.
"""
import random
import sys
import time

import vivazade as vz


def knapsack_rows(m):  # 60 binaries, 30 rows: plain, left alone
    rnd = random.Random(3)
    n = 60
    x = [m.addVar(vtype="B", obj=rnd.randint(10, 60)) for _ in range(n)]
    for _ in range(30):
        w = [rnd.randint(5, 40) for _ in range(n)]
        m.addConstr(vz.quicksum(w[j] * x[j] for j in range(n)) <= sum(w) // 3)
    m.ModelSense = -1


def facility(m):  # 1525 columns, 1560 rows, no lowered structure: left alone
    rnd = random.Random(4)
    f, c = 25, 60
    y = [m.addVar(vtype="B", obj=rnd.randint(200, 400)) for _ in range(f)]
    x = {(i, j): m.addVar(ub=1, obj=rnd.randint(1, 60)) for i in range(f) for j in range(c)}
    for j in range(c):
        m.addConstr(vz.quicksum(x[i, j] for i in range(f)) == 1)
    for i in range(f):
        for j in range(c):
            m.addConstr(x[i, j] <= y[i])


def pwl_costs(m):  # 40 non-convex piecewise-linear costs under shared rows: lowered, searched
    rnd = random.Random(5)
    n = 40
    x = [m.addVar(lb=0, ub=10) for _ in range(n)]
    for j in range(n):
        ys = [0, rnd.uniform(5, 9), rnd.uniform(6, 12), rnd.uniform(8, 16)]
        m.setPWLObj(x[j], [0, 3, 6, 10], ys)
    for _ in range(15):
        cols = rnd.sample(range(n), 8)
        m.addConstr(vz.quicksum(x[j] for j in cols) >= rnd.uniform(10, 30))


def semi_lots(m):  # 80 semi-continuous lots with fixed costs: searched
    rnd = random.Random(6)
    n = 80
    x = [m.addVar(lb=rnd.uniform(2, 5), ub=rnd.uniform(8, 20), vtype="S", obj=rnd.uniform(1, 3)) for _ in range(n)]
    for _ in range(20):
        cols = rnd.sample(range(n), 10)
        m.addConstr(vz.quicksum(x[j] for j in cols) >= rnd.uniform(15, 40))


MODELS = {"mip-knapsack-rows-60x30": knapsack_rows, "mip-facility-25x60": facility,
          "pwl-nonconvex-40": pwl_costs, "semicont-lots-80": semi_lots}


def tiny(m, k):  # 6 integer columns, 4 rows
    rnd = random.Random(k)
    x = [m.addVar(lb=-5, ub=10, vtype="I", obj=rnd.uniform(-3, 3)) for _ in range(6)]
    for _ in range(4):
        m.addConstr(vz.quicksum(rnd.uniform(-4, 4) * v for v in x) <= rnd.uniform(0, 20))


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    env = vz.Env(params={"OutputFlag": 0})
    for name, build in MODELS.items():
        times, obj = [], None
        for _ in range(repeats):
            m = vz.Model(env=env)
            build(m)
            m.optimize()
            times.append(m.Runtime)
            obj = m.ObjVal if m.SolCount else None
        print(f"{name:26s} status {m.Status} obj {obj!s:>14.14s} best Runtime {min(times):.4f} s")
    n = 300
    t0 = time.perf_counter()
    for k in range(n):
        m = vz.Model(env=env)
        tiny(m, k)
        m.optimize()
    print(f"{n} tiny MIPs (6 integer columns, 4 rows): {(time.perf_counter() - t0) / n * 1000:.2f} ms per solve")


if __name__ == "__main__":
    main()
