"""Scalar linear expression building: vivazade next to PyOptInterface.

Run by hand (never a test), after installing pyoptinterface into the venv:

    python bench/expr_bench.py [n] [word ...]   # only the operations naming a word

Each side creates its own n variables beforehand (vivazade: Model.addVar when
the Model class is present, else handles of its Var class made directly;
PyOptInterface: add_variable on its HiGHS model).
Prints the best time of five runs of each operation on both sides, the ratio
vivazade / PyOptInterface, and the memory per linear term of the resulting
expressions (tracemalloc; handles excluded because they exist beforehand).
Operations run with the cyclic collector off, except those marked "collector
on", which run as a user's script does (default thresholds, the collector
free to run during the build).  Times are the process's CPU time (the
machines these run on are shared and often overloaded, which stretches wall
time far more than CPU time).
tracemalloc sees only memory taken through the interpreter's allocators, so
PyOptInterface's expressions, which live in C++ vectors, show next to nothing.
"""
import gc
import sys
import time
import tracemalloc

import vivazade as vz
from benchutil import poi_highs

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
ONLY = sys.argv[2:]
REPEAT = 5


def vz_variables(n):
    if hasattr(getattr(vz, "Model", None), "addVar"):
        m = vz.Model()
        xs = [m.addVar() for _ in range(n)]
        m.update()
        return m, xs
    # no Model class yet: handles of the module's own Var class, not in a model
    return None, [vz.Var(None, j) for j in range(n)]


def poi_variables(n):
    peer = poi_highs()
    if peer is None:
        return None, None, None
    poi, m = peer
    return poi, m, [m.add_variable() for _ in range(n)]


def timed(fn, collector=False):
    gc.collect()
    if not collector:
        gc.disable()
    try:
        t = time.process_time()
        r = fn()
        return time.process_time() - t, r
    finally:
        gc.enable()


def bytes_per_term(fn, terms):
    gc.collect()
    tracemalloc.start()
    r = fn()
    size, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    del r
    return size / terms


def cases(qs, x, y, c, n, newexpr):
    def qs_prod():
        return qs(c[i] * x[i] for i in range(n))

    def qs_list():
        return qs(x)

    def add_pairs():
        for i in range(n):
            x[i] + y[i]

    def scale():
        for v in x:
            2 * v

    def iadd_loop():
        e = newexpr()
        for i in range(n):
            e += c[i] * x[i]
        return e

    def records():
        return [x[i] + y[i] <= 4 for i in range(n)]

    def records_2y():
        return [x[i] + 2 * y[i] <= 3 for i in range(min(n, 10**5))]

    return [
        ("quicksum(c[i]*x[i])", qs_prod),
        ("quicksum(list of x)", qs_list),
        ("x + y (10^6 single)", add_pairs),
        ("2*x (10^6)", scale),
        ("e += c[i]*x[i] loop", iadd_loop),
        ("x + y <= 4 records", records),
        ("quicksum(c*x), collector on", qs_prod),
        ("10^5 x+2*y<=3, collector on", records_2y),
    ]


def main():
    n = N
    c = [float(i % 7 + 1) for i in range(n)]
    _, xs = vz_variables(n)
    ys = xs[1:] + xs[:1]
    poi, pm, pxs = poi_variables(n)
    ours = cases(vz.quicksum, xs, ys, c, n, vz.LinExpr)
    theirs = None
    if poi is not None:
        pys = pxs[1:] + pxs[:1]
        theirs = cases(poi.quicksum, pxs, pys, c, n, poi.ExprBuilder)
    print(f"n = {n}")
    print(f"{'operation':30s} {'vivazade s':>11s} {'POI s':>9s} {'ratio':>7s}")
    for k, (name, fn) in enumerate(ours):
        if ONLY and not any(w in name for w in ONLY):
            continue
        # best of REPEAT runs each, the two sides alternating
        t1 = t2 = float("inf")
        collector = "collector on" in name
        for _ in range(REPEAT):
            t1 = min(t1, timed(fn, collector)[0])
            if theirs:
                t2 = min(t2, timed(theirs[k][1], collector)[0])
        if theirs:
            print(f"{name:30s} {t1:11.3f} {t2:9.3f} {t1 / t2:7.2f}")
        else:
            print(f"{name:30s} {t1:11.3f} {'-':>9s} {'-':>7s}")
    if ONLY:
        return
    print("memory per linear term (bytes):")
    print(f"  quicksum(c[i]*x[i]) vivazade {bytes_per_term(ours[0][1], n):6.1f}")
    print(f"  e += c[i]*x[i]      vivazade {bytes_per_term(ours[4][1], n):6.1f}")
    print(f"  quicksum(list of x) vivazade {bytes_per_term(ours[1][1], n):6.1f}")
    if theirs:
        print(f"  quicksum(c[i]*x[i]) POI      {bytes_per_term(theirs[0][1], n):6.1f}")
        print(f"  e += c[i]*x[i]      POI      {bytes_per_term(theirs[4][1], n):6.1f}")


if __name__ == "__main__":
    main()
