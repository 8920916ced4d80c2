"""What the collector costs a program that keeps many variables alive: the
handles a model makes are left out of the collector's lists, next to the
same handles tracked (as every handle was before: reading `v.__dict__`
tracks a handle, so the same build shows both) and next to PyOptInterface's
HiGHS model when it is installed.

    python bench/handle_gc_bench.py [N]      # N = 10^6 variables alive

1. 10^5 records `x + 2*y <= 3` over those variables, the collector on with
   its default thresholds, as a user's script runs.
2. One full collection (gc.collect()) with the model alive.
3. N `m.addVar()` calls, the collector on.
CPU time of the process, best of five runs, the sides alternating.
"""
import gc
import sys
import time

import vivazade as vz
from benchutil import poi_highs

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
REPEAT = 5


def cpu(fn):
    gc.collect()
    t = time.process_time()
    r = fn()
    t = time.process_time() - t
    del r
    return t


def ours(tracked):
    m = vz.Model()
    xs = [m.addVar() for _ in range(N)]
    m.update()
    if tracked:
        for v in xs:
            v.__dict__
    return m, xs


def peer():
    got = poi_highs()
    if got is None:
        return None
    m = got[1]
    return m, [m.add_variable() for _ in range(N)]


def records(xs):
    ys = xs[1:] + xs[:1]
    return lambda: [xs[i] + 2 * ys[i] <= 3 for i in range(10**5)]


def adds_ours():
    m = vz.Model()
    for _ in range(N):
        m.addVar()
    m.dispose()


def adds_peer():
    from pyoptinterface import highs
    m = highs.Model()
    for _ in range(N):
        m.add_variable()


def main():
    makers = {"untracked": lambda: ours(False), "tracked": lambda: ours(True)}
    if peer():
        makers["PyOptInterface"] = peer
    cases = [
        ("10^5 x + 2*y <= 3, collector on", lambda s: records(s[1])),
        ("gc.collect() with the model alive", lambda s: gc.collect),
    ]
    best = {(c, k): float("inf") for c, _ in cases for k in makers}
    # one side alive at a time, the sides alternating
    for _ in range(REPEAT):
        for k, make in makers.items():
            side = make()
            for c, fn in cases:
                best[c, k] = min(best[c, k], cpu(fn(side)))
            del side
            gc.collect()
    print(f"N = {N}; CPU seconds, best of {REPEAT}")
    for c, _ in cases:
        print(f"{c:40s} " + "  ".join(f"{k} {best[c, k]:.3f}" for k in makers))
    runs = {"vivazade": adds_ours}
    if "PyOptInterface" in makers:
        runs["PyOptInterface"] = adds_peer
    times = {k: min(cpu(f) for _ in range(3)) for k, f in runs.items()}
    print(f"{'N addVar, collector on':40s} " + "  ".join(f"{k} {t:.3f}" for k, t in times.items()))


if __name__ == "__main__":
    main()
