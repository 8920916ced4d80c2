"""Random Euclidean TSP with subtours eliminated by cbLazy, next to solving
the final model (every collected row as an ordinary row) without callback;
and the cost of cbLazy on a 1,000-term row next to building its arrays.

    python bench/tsp_lazy_bench.py

Each TSP is solved three times both ways, interleaved; the best time of each
side counts.

Models are built through the library (ctypes) and adopted by a Model."""
import array
import ctypes
import itertools
import math
import pathlib
import random
import sys
import time

sys.path[:0] = [str(pathlib.Path(__file__).parents[1] / "tests" / d) for d in ("libvelrix", "elements")]

import vivazade as vz  # noqa: E402
from vivazade import VRX  # noqa: E402

from solvermodel import SolverModel  # noqa: E402
from storelib import lib  # noqa: E402
from tsp_graph import components  # noqa: E402


def tsp_model(n, seed, rows=()):
    rnd = random.Random(seed)
    pts = [(rnd.random() * 1000, rnd.random() * 1000) for _ in range(n)]
    pairs = list(itertools.combinations(range(n), 2))
    col = {p: k for k, p in enumerate(pairs)}
    sm = SolverModel(0)
    for i, j in pairs:
        assert lib.VRXaddvar(sm.ptr, 0, None, None, math.dist(pts[i], pts[j]), 0.0, 1.0, b"B", None) == 0
    for v in range(n):
        sm.add_row([(col[p], 1.0) for p in pairs if v in p], sense=b"=", rhs=2.0)
    for comp in rows:
        sm.add_row([(col[p], 1.0) for p in itertools.combinations(sorted(comp), 2)],
                   rhs=len(comp) - 1.0)
    lib.VRXsetintparam(lib.VRXgetenv(sm.ptr), b"OutputFlag", 0)
    sm.update()
    return sm, vz.Model(cmodel=sm.capsule), pairs


def solve_lazy(n, seed):
    sm, m, pairs = tsp_model(n, seed)
    x = dict(zip(pairs, m.getVars()))
    collected, mipsols, runs = [], [0], [1]
    env = lib.VRXgetenv(sm.ptr)
    lib.VRXsetintparam(env, b"LogToConsole", 0)
    lib.VRXsetintparam(env, b"OutputFlag", 1)  # the log tells each new HiGHS run

    def cb(model, where):
        if where == VRX.Callback.MESSAGE:
            runs[0] += model.cbGet(VRX.Callback.MSG_STRING).startswith("Lazy constraints:")
            return
        if where != VRX.Callback.MIPSOL:
            return
        mipsols[0] += 1
        vals = model.cbGetSolution(x)
        for comp in components(n, [p for p, v in vals.items() if v > 0.5]):
            if len(comp) < n:
                model.cbLazy(vz.quicksum(x[p] for p in itertools.combinations(sorted(comp), 2))
                             <= len(comp) - 1)
                collected.append(comp)

    t = time.perf_counter()
    m.optimize(cb)
    elapsed = time.perf_counter() - t
    obj = m.ObjVal
    m.dispose()
    lib.VRXfreeenv(sm.env)
    return elapsed, obj, collected, mipsols[0], runs[0]


def solve_final(n, seed, rows):
    sm, m, _ = tsp_model(n, seed, rows)
    t = time.perf_counter()
    m.optimize()
    elapsed = time.perf_counter() - t
    obj = m.ObjVal
    m.dispose()
    lib.VRXfreeenv(sm.env)
    return elapsed, obj


def bench_tsp(repeats=3):
    for n in (30, 60):
        lazy_ts, final_ts = [], []
        for _ in range(repeats):  # interleaved, the best of each counts
            lazy_t, lazy_obj, rows, mipsols, runs = solve_lazy(n, seed=n)
            final_t, final_obj = solve_final(n, n, rows)
            lazy_ts.append(lazy_t)
            final_ts.append(final_t)
        lazy_t, final_t = min(lazy_ts), min(final_ts)
        print(f"TSP n={n}: with cbLazy {lazy_t:.2f} s ({runs} HiGHS runs, {len(rows)} rows "
              f"collected, {mipsols} MIPSOL calls), objective {lazy_obj:.2f}; final model without callback {final_t:.2f} s, "
              f"objective {final_obj:.2f}; ratio {lazy_t / final_t:.2f}")


def bench_row(terms=1000, reps=200):
    sm = SolverModel(0)
    for _ in range(terms):
        assert lib.VRXaddvar(sm.ptr, 0, None, None, 1.0, 0.0, 1.0, b"B", None) == 0
    sm.add_row([(j, 1.0) for j in range(terms)], rhs=terms / 2)
    lib.VRXsetintparam(lib.VRXgetenv(sm.ptr), b"OutputFlag", 0)
    assert lib.VRXsetintattr(sm.ptr, b"ModelSense", -1) == 0
    sm.update()
    m = vz.Model(cmodel=sm.capsule)
    xs = m.getVars()
    expr = vz.quicksum(xs)
    out = {}

    def cb(model, where):
        if where != VRX.Callback.MIPNODE or out:
            return
        t = time.perf_counter()
        for _ in range(reps):
            model._cbCutOrLazy(expr, "<", False)
        out["lazy"] = (time.perf_counter() - t) / reps
        model.cbProceed()

    m.optimize(cb)
    t = time.perf_counter()
    for _ in range(reps):
        k = expr.size()
        array.array("i", [expr.getVar(i).index for i in range(k)])
        array.array("d", [expr.getCoeff(i) for i in range(k)])
    ref = (time.perf_counter() - t) / reps
    print(f"cbLazy of a {terms}-term row: {out['lazy'] * 1e6:.1f} us per row; building the index "
          f"and value arrays in Python {ref * 1e6:.1f} us; ratio {out['lazy'] / ref:.2f}")
    m.dispose()
    lib.VRXfreeenv(sm.env)


if __name__ == "__main__":
    bench_row()
    bench_tsp()
