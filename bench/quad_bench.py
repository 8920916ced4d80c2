"""Quadratic expression building: vivazade next to PyOptInterface.

Run by hand (never a test), with pyoptinterface installed into the venv:

    python bench/quad_bench.py

Each side creates its variables beforehand (vivazade: handles of its Var
class; PyOptInterface: add_variable on its HiGHS model).  Operations:
the objective of the LQCP model of the JuMP paper (boundary control; the sum
of squared differences of the last state row from its target and the squared
controls) at n = 500, 1000, 2000, as 20 times the best single build; 10^6 products x*y; 10^6 `q += c*x*y`; a
1000 x 1000 product e*f of two linear expressions (coefficients 1, as
quicksum of variables gives them, and distinct coefficients); the merge of
a 10^6-term expression with many repeats (vivazade `_normalize`, PyOptInterface
`canonicalize`; each run on a freshly built expression).  Prints the best
of six runs per side (21 for cases under 0.1 s, 15 for the merge), the two
sides interleaved and the runs spread over three rounds of all cases, the
ratio vivazade / PyOptInterface and the memory per quadratic term
(tracemalloc).
"""
import gc
import time
import tracemalloc

import vivazade as vz
from benchutil import poi_highs

ROUNDS = 3
REPEAT = 2  # runs per side, case and round
REPEAT_SHORT = 7  # for cases under SHORT seconds
SHORT = 0.1
REPEAT_MERGE = 5


def timed(fn, times=1):
    """The best of `times` calls of fn, the collector off meanwhile."""
    gc.collect()
    gc.disable()
    try:
        best = float("inf")
        for _ in range(times):
            t = time.perf_counter()
            fn()
            best = min(best, time.perf_counter() - t)
        return best
    finally:
        gc.enable()


# Builds of the LQCP objective timed one by one per timed() call: a build
# takes a few milliseconds, short enough to fit between two preemptions on
# the loaded machine.  The figure printed is 20 times the best single build.
LQCP_BUILDS = 15
LQCP_SCALE = 20


def lqcp_objective(qs, y, u, n):
    """(dx/4)(sum of weighted (y[n][j] - yt(j))^2) + (a dt / 4)(weighted u[i]^2)."""
    dx = 1.0 / n
    dt = 1.58 / n
    a = 0.001
    yt = [0.5 * (1 - (j * dx) ** 2) for j in range(n + 1)]
    w = [1.0] + [2.0] * (n - 1) + [1.0]
    wu = [2.0] * (n - 1) + [1.0]
    return (qs(0.25 * dx * w[j] * (y[j] - yt[j]) * (y[j] - yt[j]) for j in range(n + 1))
            + qs(0.25 * a * dt * wu[i] * u[i] * u[i] for i in range(n)))


def side(qs, xs, new_quad, merge_setup, merge):
    n = len(xs)
    ys = xs[1:] + xs[:1]
    c = [float(i % 7 + 1) for i in range(n)]

    def products():
        for i in range(n):
            xs[i] * ys[i]

    def iadd():
        q = new_quad()
        for i in range(n):
            q += c[i] * xs[i] * ys[i]
        return q

    def expand():
        e = qs(xs[i] for i in range(1000))
        f = qs(ys[i] for i in range(1000))
        return e * f

    a = [1.0 + i / 997 for i in range(1000)]
    b = [2.0 + i / 991 for i in range(1000)]

    def expand_coeffs():  # products of distinct coefficients: a float per term
        e = qs(a[i] * xs[i] for i in range(1000))
        f = qs(b[i] * ys[i] for i in range(1000))
        return e * f

    def lqcp(m):
        lqcp_objective(qs, xs[:m + 1], xs[m + 1:2 * m + 1], m)

    cases = []
    for m in (500, 1000, 2000):
        cases.append((f"LQCP objective n={m} x20", lambda m=m: lqcp(m)))
    cases += [("x*y (10^6)", products), ("q += c*x*y (10^6)", iadd),
              ("e*f 1000 x 1000", expand), ("e*f, coefficients != 1", expand_coeffs)]
    state = {}
    cases.append(("merge 10^6 terms", lambda: merge(state["q"])))
    return (cases, iadd, expand, lambda: state.__setitem__("q", merge_setup(xs)),
            expand_coeffs)


def vz_side(n):
    xs = [vz.Var(None, j) for j in range(n)]

    def setup(xs):
        q = vz.QuadExpr()
        k = 1000  # 10^6 terms over 1000 distinct pairs, in both orders
        q.addTerms([1.0] * 10**6, [xs[i % k] for i in range(10**6)],
                   [xs[(i * 7) % k] for i in range(10**6)])
        return q

    return side(vz.quicksum, xs, vz.QuadExpr, setup, lambda q: q._normalize())


def poi_side(n):
    got = poi_highs()
    if got is None:
        return None
    poi, m = got
    xs = [m.add_variable() for _ in range(n)]

    def setup(xs):
        f = poi.ScalarQuadraticFunction()
        k = 1000
        for i in range(10**6):
            f.add_quadratic_term(xs[i % k], xs[(i * 7) % k], 1.0)
        return f

    return side(poi.quicksum, xs, poi.ExprBuilder, setup, lambda f: f.canonicalize())


def per_term(fn, terms):
    gc.collect()
    tracemalloc.start()
    r = fn()
    size, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    del r
    return size / terms


def main():
    n = 10**6
    ours = vz_side(n)
    theirs = poi_side(n)
    print(f"{'operation':24s} {'vivazade s':>11s} {'POI s':>9s} {'ratio':>7s}")
    ours[3]()
    if theirs:
        theirs[3]()
    # The cases run in ROUNDS rounds spread over the whole run, so a load
    # burst of a few seconds on the shared machine cannot spoil every
    # measurement of one case; the best time per case and side is kept.
    cases = ours[0]
    best = {name: [float("inf"), float("inf")] for name, _ in cases}
    per_round = {}
    for rnd in range(ROUNDS):
        for k, (name, fn) in enumerate(cases):
            merge = name.startswith("merge")
            r = 0
            while r < per_round.get(name, 1):
                r += 1
                if merge:  # a fresh unmerged expression for every run
                    ours[3]()
                t = best[name]
                builds = LQCP_BUILDS if name.startswith("LQCP") else 1
                t[0] = min(t[0], timed(fn, builds))
                if theirs:
                    if merge:
                        theirs[3]()
                    t[1] = min(t[1], timed(theirs[0][k][1], builds))
                if rnd == 0 and r == 1:
                    # short cases get more repeats (the merge's fresh
                    # expression takes a second or so to build per run)
                    short = max(t[0], t[1] if theirs else 0.0) < SHORT
                    per_round[name] = (REPEAT_MERGE if merge else REPEAT_SHORT) if short else REPEAT
    for name, _ in cases:
        t1, t2 = best[name]
        if name.startswith("LQCP"):
            t1, t2 = t1 * LQCP_SCALE, t2 * LQCP_SCALE
        if theirs:
            print(f"{name:24s} {t1:11.3f} {t2:9.3f} {t1 / t2:7.2f}")
        else:
            print(f"{name:24s} {t1:11.3f} {'-':>9s} {'-':>7s}")
    print("memory per quadratic term (bytes):")
    print(f"  q += c*x*y          vivazade {per_term(ours[1], n):6.1f}")
    print(f"  e*f expansion       vivazade {per_term(ours[2], 10**6):6.1f}")
    print(f"  e*f, coeffs != 1    vivazade {per_term(ours[4], 10**6):6.1f}")


if __name__ == "__main__":
    main()
