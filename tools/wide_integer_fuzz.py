"""MIPs whose rows mix terms of 1e12 to 1e15 with small ones on free
integer columns, each solved by vivazade in a watched worker process:
every solve must return within its time limit plus the 1 s that
docs/PARAMETERS.md promises, and with --param WorkLimit or IterationLimit
the counts it reports show how far past those limits the solves ran.

    python tools/wide_integer_fuzz.py N SEED [--kind row|mip] [--limit SECONDS] [--param NAME VALUE ...]
        [--threads T ...] [--workers K] [--out DIR] [--json FILE] [--only I ...]

Kind "row" (the default): 4 to 7 integer columns, mostly 5: one free
column per row, the others with a range of 3 to 9 values somewhere within
+-20,000, and one row, or two.  A row holds its free column with an odd
coefficient of five digits, one boxed column with a coefficient of four
digits and one to three terms of 1e12 to 4e14 with an odd tail
(4000000000003) on other boxed columns; its right-hand side is its value
at a point of the boxes with the free column out to +-1e10, half of the
time moved by up to 1e9, so that the free columns' values lie far beyond
what 32-bit integers hold.  Most rows are equalities.  The objective has
small whole costs.

Kind "mip": 25 to 45 integer columns, three of them free, with costs, and
6 to 14 rows of 3 to 8 terms around a point of the model, a quarter of the
terms 1e12 to 9e14 (with a tail of one digit); each free column is held
both ways by a row of its own.

Model i is solved with each --threads value in turn (default 1) at
TimeLimit SECONDS (default 2).  A worker that gives no answer within the
limit and 30 s more is killed and the model counted as a runaway.
Printed: the statuses, the time of the slowest solves, every solve past
the promise, by its seed and index, and with a counting limit the largest
Work and IterCount against it.
"""
import argparse
import collections
import json
import math
import os
import pathlib
import random
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import fuzzworker  # noqa: E402

PROMISE = 1.0  # seconds past TimeLimit within which a solve returns


def _huge(rng):
    return rng.choice((-1, 1)) * (rng.choice((1, 2, 4)) * 10 ** rng.randint(12, 14) + 3)


def _columns(rng, n, free, reach, lowest, highest, widths):
    """Columns as (lb, ub) and a whole point in them: the free ones open,
    their point within +-reach; the others boxed, a lower bound in [lowest,
    highest] and a width in `widths`."""
    cols, point = [], []
    for j in range(n):
        if j in free:
            cols.append((-math.inf, math.inf))
            point.append(rng.randint(-reach, reach))
        else:
            lo = rng.randint(lowest, highest)
            up = lo + rng.randint(*widths)
            cols.append((lo, up))
            point.append(rng.randint(lo, up))
    return cols, point


def generate(seed, index):
    """Model `index` of `seed`: (columns as (lb, ub), rows as (terms, sense,
    rhs), costs)."""
    rng = random.Random(seed * 1000003 + index)
    nrows = rng.choices((1, 2), (4, 1))[0]
    n = rng.randint(4, 6) + nrows - 1
    free = rng.sample(range(n), nrows)
    cols, point = _columns(rng, n, free, 10 ** 10, -20000, 20000, (2, 8))
    boxed = [j for j in range(n) if j not in free]
    rows = []
    for f in free:
        terms = {f: rng.choice((-1, 1)) * rng.randrange(10001, 99999, 2)}
        chosen = rng.sample(boxed, min(len(boxed), rng.randint(3, 4)))
        terms[chosen[0]] = rng.choice((-1, 1)) * rng.randint(1000, 9999)
        for j in chosen[1:]:
            terms[j] = _huge(rng)
        act = sum(a * point[j] for j, a in terms.items())
        sense = rng.choices("=<>", (8, 1, 1))[0]
        # the point's value, or one near it that no whole point may reach
        rhs = float(act + (rng.randint(-10 ** 9, 10 ** 9) if rng.random() < 0.5 else 0))
        rows.append(({j: float(a) for j, a in terms.items()}, sense, rhs))
    costs = [float(rng.choice((-4, -2, -1, 1, 2, 4))) for _ in range(n)]
    return cols, rows, costs


def _mip_term(rng):
    if rng.random() < 0.25:
        return rng.choice((-1, 1)) * float(rng.randint(1, 9) * 10 ** rng.randint(12, 14) + rng.randint(1, 9))
    return float(rng.randint(-20, 20) or 1)


def generate_mip(seed, index):
    """Model `index` of `seed` of kind "mip", as generate's."""
    rng = random.Random(seed * 1000003 + index)
    n, m = rng.randint(25, 45), rng.randint(6, 14)
    free = rng.sample(range(n), 3)
    cols, point = _columns(rng, n, free, 1000, -10, 5, (1, 20))
    boxed = [j for j in range(n) if j not in free]
    rows = []

    def add(terms, sense):
        act = sum(a * point[j] for j, a in terms.items())
        slack = rng.randint(0, 50)
        rows.append((terms, sense, float(act + slack if sense == "<" else act - slack if sense == ">" else act)))

    for _ in range(m):
        add({j: _mip_term(rng) for j in rng.sample(range(n), rng.randint(3, 8))},
            rng.choice("<>=") if rng.random() < 0.8 else "=")
    for f in free:  # held both ways
        for sense in "<>":
            terms = {f: float(rng.randint(1, 20))}
            terms.update({j: _mip_term(rng) for j in rng.sample(boxed, 3)})
            add(terms, sense)
    costs = [float(rng.randint(-9, 9)) for _ in range(n)]
    for f in free:
        costs[f] = float(rng.choice((-3, -2, -1, 1, 2, 3)))
    return cols, rows, costs


GENERATORS = {"row": generate, "mip": generate_mip}


def solve(seed, index, limit, threads, env, kind="row", params=()):
    import vivazade as vz
    cols, rows, costs = GENERATORS[kind](seed, index)
    m = vz.Model(env=env)
    xs = [m.addVar(lb=lo, ub=up, vtype=vz.VRX.INTEGER, obj=c) for (lo, up), c in zip(cols, costs)]
    for terms, sense, rhs in rows:
        expr = vz.LinExpr([(a, xs[j]) for j, a in terms.items()])
        m.addConstr({"=": expr == rhs, "<": expr <= rhs, ">": expr >= rhs}[sense])
    m.Params.TimeLimit = limit
    m.Params.Threads = threads
    for name, value in params:
        m.setParam(name, value)
    t0 = time.monotonic()
    m.optimize()
    seconds = time.monotonic() - t0
    out = {"seed": seed, "index": index, "threads": threads, "status": m.Status, "seconds": seconds,
           "work": m.Work, "iterations": m.IterCount}
    m.dispose()
    return out


def worker(limit, kind, params):
    fuzzworker.serve(lambda job, env: solve(job[0], job[1], limit, job[2], env, kind, params))


def run(jobs, workers, limit, folder, extra=()):
    """The result of each (seed, index, threads) job, a runaway's and a crash's too."""
    def lost(job, why):
        seed, index, threads = job
        return {"seed": seed, "index": index, "threads": threads, "status": "runaway",
                "seconds": math.inf, "cause": why}

    return fuzzworker.run_jobs(pathlib.Path(__file__), folder, jobs, workers, ["--limit", str(limit), *extra],
                               limit + 30.0, lambda job: " ".join(map(str, job)), lost)


def report(results, limit, params=()):
    statuses = collections.Counter(str(r["status"]) for r in results)
    print(f"{len(results)} solves, TimeLimit {limit:g} s")
    print("statuses:", ", ".join(f"{v} x {k}" for k, v in statuses.most_common()))
    times = sorted(r["seconds"] for r in results)
    if times:
        print(f"seconds: median {times[len(times) // 2]:.3f}, slowest {times[-1]:.3f}")
    slow = sorted(results, key=lambda r: -r["seconds"])
    print("slowest:", ", ".join(f"{r['seconds']:.2f} s ({r['seed']} {r['index']} Threads {r['threads']}, "
                                f"status {r['status']})" for r in slow[:5]))
    for name, value in params:
        key = {"WorkLimit": "work", "IterationLimit": "iterations"}.get(name)
        past = sorted((r for r in results if key and r.get(key, 0.0) > value), key=lambda r: -r[key])
        if key:
            print(f"{name} {value:g}: {len(past)} past it" + (
                ", the most: " + ", ".join(f"{r[key]:g} ({r['seed']} {r['index']})" for r in past[:5]) if past else ""))
    late = [r for r in results if not r["seconds"] <= limit + PROMISE]
    print(f"past TimeLimit + {PROMISE:g} s: {len(late)}")
    for r in late:
        print(f"  {r['seed']} {r['index']} Threads {r['threads']}: {r['status']} {r['seconds']:.2f} s "
              f"{r.get('cause', '')}")
    return not late


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("n", type=int, nargs="?")
    ap.add_argument("seed", type=int, nargs="?")
    ap.add_argument("--limit", type=float, default=2.0)
    ap.add_argument("--kind", choices=sorted(GENERATORS), default="row")
    ap.add_argument("--param", nargs=2, action="append", default=[], metavar=("NAME", "VALUE"))
    ap.add_argument("--threads", type=int, nargs="+", default=[1])
    ap.add_argument("--workers", type=int, default=max(1, (os.cpu_count() or 2) // 4))
    ap.add_argument("--out", default=None)
    ap.add_argument("--json", default=None, help="also write every result to this file")
    ap.add_argument("--only", type=int, nargs="+", metavar="I", help="these models of the seed in place of 0..N-1")
    ap.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    params = [(name, float(value)) for name, value in args.param]
    extra = ["--kind", args.kind] + [x for name, value in args.param for x in ("--param", name, value)]
    if args.worker:
        worker(args.limit, args.kind, params)
        return
    if args.seed is None or (args.n is None and not args.only):
        ap.error("N and SEED are needed")
    indices = args.only or list(range(args.n))
    jobs = [(args.seed, i, t) for i in indices for t in args.threads]
    folder = pathlib.Path(args.out or tempfile.mkdtemp(prefix="wide-integer-fuzz-"))
    folder.mkdir(parents=True, exist_ok=True)
    results = run(jobs, args.workers, args.limit, folder, extra)
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(results, indent=0))
    sys.exit(0 if report(results, args.limit, params) else 1)


if __name__ == "__main__":
    main()
