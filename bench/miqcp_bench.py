"""Small and medium convex MIQCPs and MIQPs solved through the module beside
SCIP (pyscipopt, the test extra's) on the same model, side by side in one
run: the optimum of each, their difference relative to SCIP's (at least 1),
each solve's time (best of --repeat) and the ratio.  Families:

    ball       min c'x over integer x in [-20, 20], ||x - a|| <= r
    cone       min c'x + s/10 over integer x in [-6, 6], ||F(x - a)|| <= t, x'x <= s
    rotated    min y + z - c'x over integer x in [0, 3], x'x <= 2 y z, sum x >= n/3
    miqp       min ||x - a||^2 + d'y^2 - e'y over integer x in [-3, 4], sum x = n/2,
               y continuous in [0, 5], x - y <= 2
    portfolio  max mu'x over sum x = 1, 0 <= x <= b, sum b <= K, g = F'x,
               g'g + x'Dx <= sigma^2, b binary (n assets, 5 factors, K = 8)

    python bench/miqcp_bench.py [--families ball,cone] [--sizes 8,15,30] [--seeds 0,1,2]

Not a test.
"""
import argparse
import math
import time

import numpy as np


def data(family, n, seed):
    rng = np.random.default_rng(1000 * n + seed)
    if family == "ball":
        return rng.normal(size=n), rng.uniform(-5, 5, n), rng.uniform(1.5, 4)
    if family == "cone":
        k = max(2, n // 4)
        return rng.normal(size=n), rng.normal(size=(k, n)), rng.uniform(-2, 2, n), rng.uniform(3, 6)
    if family == "rotated":
        return (rng.uniform(0, 0.5, n),)
    if family == "miqp":
        return rng.uniform(-3, 4, n), rng.uniform(0.1, 1, n), rng.uniform(0, 2, n)
    return rng.uniform(0.01, 0.1, n), rng.normal(scale=0.1, size=(n, 5)), rng.uniform(0.005, 0.02, n), 0.08


def ours(family, n, seed, limit):
    import vivazade as vz
    from vivazade import VRX
    d = data(family, n, seed)
    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.MIPGap = 1e-6
    m.Params.TimeLimit = limit
    if family == "ball":
        c, a, r = d
        x = m.addMVar(n, lb=-20, ub=20, vtype=VRX.INTEGER)
        m.addConstr(x @ x - 2 * a @ x <= r * r - a @ a)
        m.setObjective(c @ x)
    elif family == "cone":
        c, F, a, t = d
        x = m.addMVar(n, lb=-6, ub=6, vtype=VRX.INTEGER)
        g = m.addMVar(F.shape[0], lb=-VRX.INFINITY)
        s = m.addVar()
        m.addConstr(g == F @ x - F @ a)
        m.addConstr(g @ g <= t * t)
        m.addConstr(x @ x <= s)
        m.setObjective(c @ x + 0.1 * s)
    elif family == "rotated":
        (c,) = d
        x = m.addMVar(n, ub=3, vtype=VRX.INTEGER)
        y, z = m.addVar(), m.addVar()
        m.addConstr(x @ x <= 2 * y * z)
        m.addConstr(x.sum() >= n / 3)
        m.setObjective(y + z - c @ x)
    elif family == "miqp":
        a, dg, e = d
        x = m.addMVar(n, lb=-3, ub=4, vtype=VRX.INTEGER)
        y = m.addMVar(n, ub=5)
        m.addConstr(x.sum() == n // 2)
        m.addConstr(x - y <= 2)
        m.setObjective(x @ x - 2 * a @ x + a @ a + y @ (dg * y) - e @ y)
    else:
        mu, F, dg, sigma = d
        x = m.addMVar(n, ub=1.0)
        b = m.addMVar(n, vtype=VRX.BINARY)
        g = m.addMVar(F.shape[1], lb=-VRX.INFINITY)
        m.addConstr(x.sum() == 1)
        m.addConstr(x <= b)
        m.addConstr(b.sum() <= 8)
        m.addConstr(g == F.T @ x)
        m.addConstr(g @ g + x @ (dg * x) <= sigma ** 2)
        m.setObjective(mu @ x, VRX.MAXIMIZE)
    t = time.perf_counter()
    m.optimize()
    t = time.perf_counter() - t
    out = (m.Status, m.ObjVal if m.SolCount else float("nan"), t, m.NodeCount)
    m.dispose()
    return out


def scip(family, n, seed, limit):
    import pyscipopt as ps
    d = data(family, n, seed)
    s = ps.Model()
    s.hideOutput()
    s.setParam("limits/gap", 1e-6)
    s.setParam("limits/time", limit)
    Q = ps.quicksum
    if family == "ball":
        c, a, r = d
        x = [s.addVar(lb=-20, ub=20, vtype="I") for _ in range(n)]
        s.addCons(Q(v * v for v in x) - Q(2 * a[i] * x[i] for i in range(n)) <= r * r - a @ a)
        s.setObjective(Q(c[i] * x[i] for i in range(n)))
    elif family == "cone":
        c, F, a, t = d
        x = [s.addVar(lb=-6, ub=6, vtype="I") for _ in range(n)]
        Fa = F @ a
        g = [Q(F[i, j] * x[j] for j in range(n)) - Fa[i] for i in range(F.shape[0])]
        w = s.addVar(lb=0)
        s.addCons(Q(e * e for e in g) <= t * t)
        s.addCons(Q(v * v for v in x) <= w)
        s.setObjective(Q(c[i] * x[i] for i in range(n)) + 0.1 * w)
    elif family == "rotated":
        (c,) = d
        x = [s.addVar(lb=0, ub=3, vtype="I") for _ in range(n)]
        y, z = s.addVar(lb=0), s.addVar(lb=0)
        s.addCons(Q(v * v for v in x) <= 2 * y * z)
        s.addCons(Q(x) >= n / 3)
        s.setObjective(y + z - Q(c[i] * x[i] for i in range(n)))
    elif family == "miqp":
        a, dg, e = d
        x = [s.addVar(lb=-3, ub=4, vtype="I") for _ in range(n)]
        y = [s.addVar(lb=0, ub=5) for _ in range(n)]
        s.addCons(Q(x) == n // 2)
        for i in range(n):
            s.addCons(x[i] - y[i] <= 2)
        f = s.addVar(lb=None)
        s.addCons(Q(v * v for v in x) - Q(2 * a[i] * x[i] for i in range(n)) + a @ a
                  + Q(dg[i] * y[i] * y[i] for i in range(n)) - Q(e[i] * y[i] for i in range(n)) <= f)
        s.setObjective(f)
    else:
        mu, F, dg, sigma = d
        x = [s.addVar(lb=0, ub=1) for _ in range(n)]
        b = [s.addVar(vtype="B") for _ in range(n)]
        g = [s.addVar(lb=None) for _ in range(F.shape[1])]
        s.addCons(Q(x) == 1)
        for i in range(n):
            s.addCons(x[i] <= b[i])
        s.addCons(Q(b) <= 8)
        for j in range(F.shape[1]):
            s.addCons(g[j] == Q(F[i, j] * x[i] for i in range(n)))
        s.addCons(Q(v * v for v in g) + Q(dg[i] * x[i] * x[i] for i in range(n)) <= sigma ** 2)
        s.setObjective(Q(mu[i] * x[i] for i in range(n)), "maximize")
    t = time.perf_counter()
    s.optimize()
    t = time.perf_counter() - t
    return s.getStatus(), s.getObjVal() if s.getNSols() else float("nan"), t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--families", default="ball,cone,rotated,miqp,portfolio")
    ap.add_argument("--sizes", default="8,15,30")
    ap.add_argument("--seeds", default="0,1,2")
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--limit", type=float, default=60.0)
    a = ap.parse_args()
    print(f"{'family':>9} {'n':>4} {'seed':>4} {'ours':>14} {'scip':>14} {'error':>8} {'ours s':>8} {'scip s':>8} "
          f"{'ratio':>6} {'nodes':>7}  status")
    ratios = []
    for family in a.families.split(","):
        for n in (int(v) for v in a.sizes.split(",")):
            for seed in (int(v) for v in a.seeds.split(",")):
                best_o = best_s = math.inf
                for _ in range(a.repeat):
                    st, vo, to, nodes = ours(family, n, seed, a.limit)
                    ss, vs, ts = scip(family, n, seed, a.limit)
                    best_o, best_s = min(best_o, to), min(best_s, ts)
                err = abs(vo - vs) / max(1.0, abs(vs))
                ratios.append(best_o / best_s)
                print(f"{family:>9} {n:>4} {seed:>4} {vo:>14.8f} {vs:>14.8f} {err:>8.1e} {best_o:>8.3f} "
                      f"{best_s:>8.3f} {best_o / best_s:>6.2f} {nodes:>7.0f}  {st} / {ss}", flush=True)
    print(f"ratio: geometric mean {math.exp(sum(map(math.log, ratios)) / len(ratios)):.2f}, "
          f"largest {max(ratios):.2f}")


if __name__ == "__main__":
    main()
