"""A cardinality-constrained portfolio -- a risk row of a factor model, at
most K of n assets held (n binaries) -- solved through the module (the outer
approximation, its cuts at the interior-point method's optima) beside SCIP
(pyscipopt, the test extra's) on the same model, side by side in one run:
the optimum of each, their difference relative to SCIP's, and each solve's
time (best of --repeat) with the ratio.

    max mu'x  s.t.  sum x = 1,  0 <= x <= b,  sum b <= K,  g = F'x,
                    g'g + x'Dx <= sigma^2,  b binary

    python bench/miqcp_bench.py [--n 50] [--factors 5] [--hold 8] [--seeds 0,1,2,3,4]

Not a test.
"""
import argparse
import time

import numpy as np


def data(n, k, seed):
    rng = np.random.default_rng(seed)
    return (rng.uniform(0.01, 0.1, n), rng.normal(scale=0.1, size=(n, k)), rng.uniform(0.005, 0.02, n), 0.08)


def ours(n, k, hold, seed):
    import vivazade as vz
    from vivazade import VRX
    mu, F, dg, sigma = data(n, k, seed)
    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.MIPGap = 1e-6
    x = m.addMVar(n, ub=1.0)
    b = m.addMVar(n, vtype=VRX.BINARY)
    g = m.addMVar(k, lb=-VRX.INFINITY)
    m.addConstr(x.sum() == 1)
    m.addConstr(x <= b)
    m.addConstr(b.sum() <= hold)
    m.addConstr(g == F.T @ x)
    m.addConstr(g @ g + x @ (dg * x) <= sigma ** 2)
    m.setObjective(mu @ x, VRX.MAXIMIZE)
    t = time.perf_counter()
    m.optimize()
    t = time.perf_counter() - t
    out = (m.Status, m.ObjVal if m.SolCount else float("nan"), t)
    m.dispose()
    return out


def scip(n, k, hold, seed):
    import pyscipopt as ps
    mu, F, dg, sigma = data(n, k, seed)
    s = ps.Model()
    s.hideOutput()
    s.setParam("limits/gap", 1e-6)
    x = [s.addVar(lb=0, ub=1) for _ in range(n)]
    b = [s.addVar(vtype="B") for _ in range(n)]
    g = [s.addVar(lb=None) for _ in range(k)]
    s.addCons(ps.quicksum(x) == 1)
    for i in range(n):
        s.addCons(x[i] <= b[i])
    s.addCons(ps.quicksum(b) <= hold)
    for j in range(k):
        s.addCons(g[j] == ps.quicksum(F[i, j] * x[i] for i in range(n)))
    s.addCons(ps.quicksum(v * v for v in g) + ps.quicksum(dg[i] * x[i] * x[i] for i in range(n)) <= sigma ** 2)
    s.setObjective(ps.quicksum(mu[i] * x[i] for i in range(n)), "maximize")
    t = time.perf_counter()
    s.optimize()
    t = time.perf_counter() - t
    return s.getStatus(), s.getObjVal(), t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=50)
    ap.add_argument("--factors", type=int, default=5)
    ap.add_argument("--hold", type=int, default=8)
    ap.add_argument("--seeds", default="0,1,2,3,4")
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    print(f"{'seed':>4} {'ours':>12} {'scip':>12} {'rel diff':>9} {'ours s':>8} {'scip s':>8} {'ratio':>6}")
    for seed in (int(s) for s in a.seeds.split(",")):
        best_o = best_s = float("inf")
        for _ in range(a.repeat):
            st, vo, to = ours(a.n, a.factors, a.hold, seed)
            ss, vs, ts = scip(a.n, a.factors, a.hold, seed)
            best_o, best_s = min(best_o, to), min(best_s, ts)
        print(f"{seed:>4} {vo:>12.8f} {vs:>12.8f} {abs(vo - vs) / abs(vs):>9.1e} {best_o:>8.3f} {best_s:>8.3f} "
              f"{best_o / best_s:>6.2f}  ({st} / {ss})", flush=True)


if __name__ == "__main__":
    main()
