"""Small MIPs with open integer columns, each solved by vivazade in a
watched worker process and its answer held against SCIP's.

    python tools/open_integer_fuzz.py N SEED [--workers K] [--limit SECONDS] [--out DIR] [--only I ...]

Each model has 3 to 8 columns, about half of them integer, many open on
one side or both (at least one integer column is), and 1 to 5 rows around
a point of the model; most objectives lie in the cone of the rows and the
bounds, so that the relaxation is bounded and the search must settle the
integer gap, the rest are drawn freely.  Model i is solved with Threads
1, 4 and 0 in turn, at MIPGap 0 and TimeLimit SECONDS (default 60, a
runaway bound: every model should end long before it).  A worker that
gives no answer within the limit and a minute more is killed and the
model counted as a runaway.  Printed: the statuses, the verdicts against
SCIP (tests/differential/diffcheck.compare), the worst times, and each
model that did not end with an agreeing answer, by its seed and index.
"""
import argparse
import collections
import math
import os
import pathlib
import random
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "differential"))
import fuzzworker  # noqa: E402
import randmodel  # noqa: E402

INF = math.inf
THREADS = (1, 4, 0)


def _coef(rng):
    if rng.random() < 0.75:
        return float(rng.choice((-5, -4, -3, -2, -1, 1, 2, 3, 4, 5)))
    return round(rng.uniform(-9, 9), 2) or 1.0


def _cols(rng):
    cols = []
    for _ in range(rng.randint(3, 8)):
        kind = rng.choices(("free", "lo", "up", "box"), (3, 2, 2, 3))[0]
        lo = float(rng.randint(-5, 3))
        up = lo + rng.randint(0, 9)
        cols.append(randmodel.Col(-INF if kind in ("free", "up") else lo,
                                  INF if kind in ("free", "lo") else up,
                                  "I" if rng.random() < 0.55 else "C"))
    ints = [c for c in cols if c.vtype == "I"] or [cols[0]]
    ints[0].vtype = "I"
    if all(c.lb > -INF and c.ub < INF for c in ints):
        c = rng.choice(ints)
        c.lb = -INF
        if rng.random() < 0.5:
            c.ub = INF
    return cols


def _anchor(rng, c):
    lo = c.lb if c.lb > -INF else (c.ub - 5 if c.ub < INF else -3.0)
    v = rng.uniform(lo, c.ub if c.ub < INF else lo + 10)
    return float(min(max(round(v), c.lb), c.ub)) if c.vtype == "I" else v


def generate(seed, index):
    """Model `index` of `seed`, as a randmodel.Spec."""
    rng = random.Random(seed * 1000003 + index)
    cols = _cols(rng)
    n = len(cols)
    x0 = [_anchor(rng, c) for c in cols]
    spec = randmodel.Spec("MIP", cols, label=f"open-integer {seed} {index}")
    for _ in range(rng.randint(1, 5)):
        lin = {j: _coef(rng) for j in rng.sample(range(n), rng.randint(2, min(4, n)))}
        sense = rng.choices("<>=", (4, 4, 1))[0]
        act = sum(c * x0[j] for j, c in lin.items())
        slack = rng.uniform(0, 6) if rng.random() < 0.9 else -rng.uniform(1, 6)
        rhs = {"<": act + slack, ">": act - slack, "=": act}[sense]
        rhs = float(round(rhs)) if sense != "=" and rng.random() < 0.6 else round(rhs, 2)
        spec.rows.append(randmodel.Row(lin, sense, rhs))
    if rng.random() < 0.85:
        # in the cone of the rows and bounds: the relaxation is bounded
        c = [0.0] * n
        for r in spec.rows:
            lam = rng.choice((0, 1, 1, 2, 3)) * {"<": -1, ">": 1, "=": rng.choice((-1, 1))}[r.sense]
            for j, a in r.lin.items():
                c[j] += lam * a
        for j, col in enumerate(cols):
            if col.lb > -INF and rng.random() < 0.5:
                c[j] += rng.randint(1, 5)
            if col.ub < INF and rng.random() < 0.5:
                c[j] -= rng.randint(1, 5)
        spec.obj = {j: v for j, v in enumerate(c) if v}
    else:
        spec.obj = {j: _coef(rng) for j in range(n) if rng.random() < 0.8}
    return spec


def solve(seed, index, limit, env):
    """vivazade's answer, its time, and the verdict against SCIP's."""
    import diffcheck
    spec = generate(seed, index)
    threads = THREADS[index % len(THREADS)]
    t0 = time.monotonic()
    viv = diffcheck.solve_vivazade(spec, env, TimeLimit=limit, Threads=threads)
    seconds = time.monotonic() - t0
    verdict, cause = diffcheck.compare(spec, viv, diffcheck.solve_scip(spec))
    return {"seed": seed, "index": index, "threads": threads, "status": viv.status,
            "obj": viv.obj, "seconds": seconds, "verdict": verdict, "cause": cause}


def worker(limit):
    import scipmodel
    # the reference's own limit too is a runaway bound, not a speed test
    scipmodel.TIME_LIMIT = max(scipmodel.TIME_LIMIT, limit)
    fuzzworker.serve(lambda job, env: solve(job[0], job[1], limit, env))


def run(indices, seed, workers, limit, folder):
    """The result of each model of `indices` (a runaway's and a crash's too)."""
    def lost(index, why):
        return {"seed": seed, "index": index, "threads": THREADS[index % len(THREADS)], "status": "runaway",
                "obj": math.nan, "seconds": math.nan, "verdict": "disagree", "cause": why}

    return fuzzworker.run_jobs(pathlib.Path(__file__), folder, indices, workers, ["--limit", str(limit)],
                               2 * limit + 60, lambda index: f"{seed} {index}", lost)


def report(results, limit):
    statuses = collections.Counter(r["status"] for r in results)
    verdicts = collections.Counter(r["verdict"] for r in results)
    print(f"{len(results)} models, TimeLimit {limit:g} s, Threads {'/'.join(map(str, THREADS))} in turn")
    print("statuses:", ", ".join(f"{v} {k}" for k, v in statuses.most_common()))
    print("verdicts against SCIP:", ", ".join(f"{v} {k}" for k, v in verdicts.most_common()))
    timed = sorted((r for r in results if not math.isnan(r["seconds"])), key=lambda r: -r["seconds"])
    print("worst times:", ", ".join(f"{r['seconds']:.2f} s ({r['seed']} {r['index']}, {r['status']})"
                                    for r in timed[:5]))
    for r in results:
        if r["verdict"] != "agree" or r["status"] != "optimal" and r["status"] not in (
                "infeasible", "unbounded", "inf_or_unbd"):
            print(f"  {r['seed']} {r['index']} Threads {r['threads']}: {r['status']} "
                  f"{r['verdict']} {r['cause']}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("n", type=int, nargs="?")
    ap.add_argument("seed", type=int, nargs="?")
    ap.add_argument("--workers", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--limit", type=float, default=60.0)
    ap.add_argument("--out", default=None)
    ap.add_argument("--only", type=int, nargs="+", metavar="I", help="these models of the seed in place of 0..N-1")
    ap.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.worker:
        worker(args.limit)
        return
    if args.n is None or args.seed is None:
        ap.error("N and SEED")
    folder = pathlib.Path(args.out or tempfile.mkdtemp(prefix="open-integer-"))
    folder.mkdir(parents=True, exist_ok=True)
    t0 = time.monotonic()
    results = run(args.only or range(args.n), args.seed, args.workers, args.limit, folder)
    report(results, args.limit)
    print(f"{time.monotonic() - t0:.0f} s in all; worker logs in {folder}")


if __name__ == "__main__":
    main()
