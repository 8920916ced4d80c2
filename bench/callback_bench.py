"""Optimization callbacks: the cost of a callback that returns at once on a
MIP of some seconds, and of cbGetSolution on 10^5 variables.

    python bench/callback_bench.py

The MIP is built through the library (ctypes) and adopted by a Model."""
import array
import ctypes
import pathlib
import random
import sys
import time

sys.path[:0] = [str(pathlib.Path(__file__).parents[1] / "tests" / d) for d in ("libvelrix", "elements")]

import vivazade as vz  # noqa: E402
from vivazade import VRX  # noqa: E402

from solvermodel import SolverModel  # noqa: E402
from storelib import lib  # noqa: E402


def multi_knapsack(n=100, m=10, seed=7):
    rnd = random.Random(seed)
    sm = SolverModel(0)
    for _ in range(n):
        assert lib.VRXaddvar(sm.ptr, 0, None, None, float(rnd.randint(10, 60)), 0.0, 1.0, b"B", None) == 0
    for _ in range(m):
        w = [float(rnd.randint(5, 40)) for _ in range(n)]
        sm.add_row(list(enumerate(w)), rhs=sum(w) / 2)
    assert lib.VRXsetintattr(sm.ptr, b"ModelSense", -1) == 0
    env = lib.VRXgetenv(sm.ptr)
    lib.VRXsetintparam(env, b"OutputFlag", 0)
    lib.VRXsetintparam(env, b"Threads", 1)
    sm.update()
    return sm, vz.Model(cmodel=sm.capsule)


def timed_solve(model, cb):
    t = time.perf_counter()
    model.optimize(cb) if cb else model.optimize()
    return time.perf_counter() - t


def bench_overhead():
    calls = [0]

    def cb(m, where):
        calls[0] += 1

    sm, model = multi_knapsack()
    plain, with_cb = [], []
    for _ in range(3):
        plain.append(timed_solve(model, None))
        with_cb.append(timed_solve(model, cb))
    obj = model.ObjVal
    print(f"MIP (100 binaries, 10 rows), best of 3: without callback {min(plain):.3f} s, "
          f"with a callback that returns at once {min(with_cb):.3f} s "
          f"({calls[0] // 3} calls per solve), ratio {min(with_cb) / min(plain):.2f} (objective {obj})")
    model.dispose()


def bench_cbgetsolution(n=100_000):
    sm = SolverModel(0)
    idx = (ctypes.c_int * 1)()
    for _ in range(n):
        assert lib.VRXaddvar(sm.ptr, 0, None, None, 1.0, 0.0, 1.0, b"B", None) == 0
    sm.add_row([(j, 1.0) for j in range(n)], rhs=n / 2)
    env = lib.VRXgetenv(sm.ptr)
    lib.VRXsetintparam(env, b"OutputFlag", 0)
    assert lib.VRXsetintattr(sm.ptr, b"ModelSense", -1) == 0
    sm.update()
    model = vz.Model(cmodel=sm.capsule)
    x = model.getVars()
    timing = {}

    def cb(m, where):
        if where != VRX.Callback.MIPSOL or timing:
            return
        t = time.perf_counter()
        m.cbGetSolution(x[0])
        timing["first"] = time.perf_counter() - t
        t = time.perf_counter()
        m.cbGetSolution(x[1])
        timing["cached"] = time.perf_counter() - t

    model.optimize(cb)
    buf = (ctypes.c_double * n)(*([0.5] * n))
    t = time.perf_counter()
    [buf[j] for j in range(n)]
    ref_ctypes = time.perf_counter() - t
    arr = array.array("d", bytes(buf))
    t = time.perf_counter()
    arr.tolist()
    ref_list = time.perf_counter() - t
    print(f"cbGetSolution on {n} variables: first query {timing['first'] * 1e3:.2f} ms, "
          f"cached query {timing['cached'] * 1e6:.1f} us; float list from a C array "
          f"(array.tolist) {ref_list * 1e3:.2f} ms, ratio {timing['first'] / ref_list:.2f}")
    model.dispose()


if __name__ == "__main__":
    bench_overhead()
    bench_cbgetsolution()
