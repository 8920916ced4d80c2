"""Tuple containers: fill, select, sum, prod, tuplelist select and `in`,
multidict, next to PyOptInterface's tupledict where it has the operation.

    pip install pyoptinterface        # into the benchmark's venv only
    python bench/containers_bench.py

Every timed loop runs after one warm-up pass over the same patterns, so the
pattern indexes exist: the figures are the repeated-call costs.  Where the
peer has the operation, ours and the peer's run alternately, round by round;
each side's best round is reported, with the range of the per-round ratios.  The values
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
    """Best time of `repeat` runs; what `fn` returns is freed after the
    clock stops."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t)
        del result
    return best


def pair(ours, peer, repeat):
    """Ours and the peer run alternately, `repeat` rounds: the best time of
    each and the range of the per-round ratios."""
    t_ours, t_peer, ratios = float("inf"), float("inf"), []
    for _ in range(repeat):
        a = clock(ours)
        b = clock(peer)
        t_ours, t_peer = min(t_ours, a), min(t_peer, b)
        ratios.append(a / b)
    return t_ours, t_peer, f"rounds {min(ratios):.2f}-{max(ratios):.2f}"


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

    t_dict = clock(lambda: fill(dict, keys2), 3)
    if poi:
        t_ours, t_poi, spread = pair(lambda: fill(vz.tupledict, keys2),
                                     lambda: fill(poi.tupledict, keys2), 7)
    else:
        t_ours, t_poi, spread = clock(lambda: fill(vz.tupledict, keys2), 7), None, ""
    record("fill 10^6 keys by td[k] = v (per key)", t_ours, t_poi, len(keys2),
           f"{spread}; plain dict {t_dict / len(keys2) * 1e9:.0f}ns")
    if poi:
        rule = lambda i, j: 1.0  # noqa: E731

        def peer_make():
            return poi.make_tupledict(range(N1), range(N1), rule=rule)

        def ours_make():
            d = vz.tupledict()
            for i in range(N1):
                for j in range(N1):
                    d[i, j] = rule(i, j)
            return d
        t_ours, t_peer, spread = pair(ours_make, peer_make, 3)
        record("build 10^6 from a rule (make_tupledict)", t_ours, t_peer, N1 * N1,
               f"{spread}; ours: nested loop with td[i, j] = rule(i, j)")

        def ours_pairs():
            return vz.tupledict(((i, j), rule(i, j)) for i in range(N1) for j in range(N1))
        t_ours, t_peer, spread = pair(ours_pairs, peer_make, 3)
        record("build 10^6 from a rule, constructor", t_ours, t_peer, N1 * N1,
               f"{spread}; ours: tupledict(generator of pairs)")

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

    def runner(fn, patterns):
        def run():
            for pat in patterns:
                fn(*pat)
        run()  # warm-up: builds the pattern indexes
        return run

    def loop(fn, patterns):
        return clock(runner(fn, patterns), 3)

    def loops(name, ours_fn, peer_fn, patterns):
        if not poi:
            record(name, loop(ours_fn, patterns), None, len(patterns))
            return
        t_ours, t_peer, spread = pair(runner(ours_fn, patterns), runner(peer_fn, patterns), 3)
        record(name, t_ours, t_peer, len(patterns), spread)

    for label, ours_td, peer_td, pats in [("1 fixed (10^3 matches)", td2, p2, one),
                                          ("2 fixed (10^2 matches)", td3, p3, two)]:
        loops(f"td.select {label}", ours_td.select,
              lambda *p, t=peer_td: list(t.select(*p)), pats)
        loops(f"td.sum {label}", ours_td.sum,
              lambda *p, t=peer_td: builtins.sum(t.select(*p)), pats)

    single = [(p % N1, p // N1 % N1) for p in range(PATTERNS)]
    loops("td.select 2 fixed of 2 (one match)", td2.select, lambda *p: list(p2.select(*p)),
          single)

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
