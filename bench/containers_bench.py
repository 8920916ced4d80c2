"""Tuple containers: fill, select, sum, prod, tuplelist select and `in`,
multidict, next to PyOptInterface's tupledict where it has the operation.

    pip install pyoptinterface        # into the benchmark's venv only
    python bench/containers_bench.py

Every timed loop runs after one warm-up pass over the same patterns, so the
pattern indexes exist: the figures are the repeated-call costs.  The values
are floats and the sums go through the builtin `sum` on both sides (bound as
vivazade's `quicksum` when the module has none yet), so a sum measures the
selection and the walk over the matching values, not an expression type.
"""
import builtins
import gc
import sys
import time
import tracemalloc

import vivazade as vz

try:
    import pyoptinterface as poi
except ImportError:  # the peer is optional
    poi = None

N1 = 1000  # keys (i, j): N1 * N1 = 10^6
N2 = 100  # keys (i, j, k): N2 ** 3 = 10^6
PATTERNS = 10_000

rows = []


def clock(fn, repeat=1):
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def record(name, ours, peer=None, per=1, note=""):
    rows.append((name, ours / per, None if peer is None else peer / per, note))


def report():
    print(f"{'operation':44} {'vivazade':>12} {'PyOptInterface':>15} {'ratio':>7}")
    for name, ours, peer, note in rows:
        p = "-" if peer is None else f"{peer * 1e6:12.3f}us"
        r = "-" if peer is None else f"{ours / peer:7.3f}"
        print(f"{name:44} {ours * 1e6:10.3f}us {p:>15} {r:>7}  {note}")


def main():
    own_quicksum = getattr(vz, "quicksum", None)
    vz.quicksum = builtins.sum
    keys2 = [(i, j) for i in range(N1) for j in range(N1)]
    keys3 = [(i, j, k) for i in range(N2) for j in range(N2) for k in range(N2)]

    # ---- fill by item assignment -------------------------------------------
    def fill(cls, keys):
        d = cls()
        for k in keys:
            d[k] = 1.0
        return d

    t_ours = clock(lambda: fill(vz.tupledict, keys2), 3)
    t_dict = clock(lambda: fill(dict, keys2), 3)
    t_poi = clock(lambda: fill(poi.tupledict, keys2), 3) if poi else None
    record("fill 10^6 keys by td[k] = v (per key)", t_ours, t_poi, len(keys2),
           f"plain dict {t_dict / len(keys2) * 1e9:.0f}ns")
    if poi:
        rule = lambda i, j: 1.0  # noqa: E731
        t_make = clock(lambda: poi.make_tupledict(range(N1), range(N1), rule=rule), 3)

        def ours_make():
            d = vz.tupledict()
            for i in range(N1):
                for j in range(N1):
                    d[i, j] = rule(i, j)
        record("build 10^6 from a rule (make_tupledict)", clock(ours_make, 3), t_make, N1 * N1,
               "ours: nested loop with td[i, j] = rule(i, j)")

        def ours_pairs():
            vz.tupledict(((i, j), rule(i, j)) for i in range(N1) for j in range(N1))
        record("build 10^6 from a rule, constructor", clock(ours_pairs, 3), t_make, N1 * N1,
               "ours: tupledict(generator of pairs)")

    td2 = fill(vz.tupledict, keys2)
    td3 = fill(vz.tupledict, keys3)
    p2 = fill(poi.tupledict, keys2) if poi else None
    p3 = fill(poi.tupledict, keys3) if poi else None

    one = [(p % N1, "*") for p in range(PATTERNS)]
    two = [(p // N2 % N2, p % N2, "*") for p in range(PATTERNS)]

    t_first = clock(lambda: td2.select(0, "*"))
    t_first_poi = clock(lambda: list(p2.select(0, "*"))) if poi else None
    record("td.select first call (10^6 keys)", t_first, t_first_poi, 1,
           "key list, then one index pass")

    def loop(fn, patterns):
        def run():
            for pat in patterns:
                fn(*pat)
        run()  # warm-up: builds the pattern indexes
        return clock(run, 3)

    for label, ours_td, peer_td, pats in [("1 fixed (10^3 matches)", td2, p2, one),
                                          ("2 fixed (10^2 matches)", td3, p3, two)]:
        record(f"td.select {label}", loop(ours_td.select, pats),
               loop(lambda *p: list(peer_td.select(*p)), pats) if poi else None, len(pats))
        record(f"td.sum {label}", loop(ours_td.sum, pats),
               loop(lambda *p: builtins.sum(peer_td.select(*p)), pats) if poi else None, len(pats))

    single = [(p % N1, p // N1 % N1) for p in range(PATTERNS)]
    record("td.select 2 fixed of 2 (one match)", loop(td2.select, single),
           loop(lambda *p: list(p2.select(*p)), single) if poi else None, len(single))

    # ---- prod ------------------------------------------------------------------
    coef_small = {k: 2.0 for k in keys2[::2]}
    coef_full = {k: 2.0 for k in keys2}
    record("td.prod case 1 (5*10^5 coefficients)", clock(lambda: td2.prod(coef_small), 3), None,
           len(coef_small), "per coefficient")
    record("td.prod case 2 (10^6 coefficients)", clock(lambda: td2.prod(coef_full), 3), None,
           len(coef_full), "per key")
    record("td.prod case 2 with 1 fixed", loop(lambda *p: td2.prod(coef_full, *p), one), None,
           len(one))

    # ---- tuplelist ---------------------------------------------------------------
    tl = vz.tuplelist(keys2)
    record("tuplelist select 1 fixed (10^6 members)", loop(tl.select, one), None, len(one))
    record("tuplelist select 2 fixed (10^6 members)", loop(tl.select, single), None, len(single))
    probes = keys2[::100]
    tl.__contains__(probes[0])

    def contains():
        for k in probes:
            k in tl
    record("tuplelist `in` (10^6 members)", clock(contains, 3), None, len(probes))

    # ---- multidict ----------------------------------------------------------------
    data = {i: [i, 2.0 * i, str(i)] for i in range(100_000)}
    record("multidict of 10^5 rows (per row)", clock(lambda: vz.multidict(data), 3), None,
           len(data))

    # ---- memory of the pattern indexes ----------------------------------------------
    fresh = vz.tuplelist(keys2)
    for pattern, label in [((0, "*"), "1 fixed, 10^3 keys"), ((0, 0), "2 fixed, 10^6 keys")]:
        tracemalloc.start()
        fresh.select(*pattern)
        size, _ = tracemalloc.get_traced_memory()
        tracemalloc.stop()
        print(f"pattern index {label}: {size / len(fresh):.1f} bytes per member")

    if own_quicksum is not None:
        vz.quicksum = own_quicksum
    report()


if __name__ == "__main__":
    sys.exit(main())
