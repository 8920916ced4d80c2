"""Small MIPs whose rows mix terms of 1e12 to 1e15 with small ones on free
integer columns, each solved by vivazade at a time limit in a watched
worker process: every solve must return within the time limit plus the
1 s that docs/PARAMETERS.md promises.

    python tools/wide_integer_fuzz.py N SEED [--limit SECONDS] [--threads T ...] [--workers K] [--out DIR] [--json FILE] [--only I ...]

Each model has 4 to 7 integer columns, mostly 5: one free column per row,
the others with a range of 3 to 9 values somewhere within +-20,000, and
one row, or two.  A row holds its free column with an odd coefficient of
five digits, one boxed column with a coefficient of four digits and one
to three terms of 1e12 to 4e14 with an odd tail (4000000000003) on other
boxed columns; its right-hand side is its value at a point of the boxes
with the free column out to +-1e10, half of the time moved by up to 1e9,
so that the free columns' values lie far beyond what 32-bit integers
hold.  Most rows are equalities.  The objective has small whole costs.  Model i is solved with each --threads
value in turn (default 1) at TimeLimit SECONDS (default 2).  A worker that
gives no answer within the limit and 30 s more is killed and the model
counted as a runaway.  Printed: the statuses, the time of the slowest
solves and every solve past the promise, by its seed and index.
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


def generate(seed, index):
    """Model `index` of `seed`: (columns as (lb, ub), rows as (terms, sense,
    rhs), costs)."""
    rng = random.Random(seed * 1000003 + index)
    nrows = rng.choices((1, 2), (4, 1))[0]
    n = rng.randint(4, 6) + nrows - 1
    free = rng.sample(range(n), nrows)
    cols, point = [], []
    for j in range(n):
        if j in free:
            cols.append((-math.inf, math.inf))
            point.append(rng.randint(-10 ** 10, 10 ** 10))
        else:
            lo = rng.randint(-20000, 20000)
            up = lo + rng.randint(2, 8)
            cols.append((lo, up))
            point.append(rng.randint(lo, up))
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


def solve(seed, index, limit, threads, env):
    import vivazade as vz
    cols, rows, costs = generate(seed, index)
    m = vz.Model(env=env)
    xs = [m.addVar(lb=lo, ub=up, vtype=vz.VRX.INTEGER, obj=c) for (lo, up), c in zip(cols, costs)]
    for terms, sense, rhs in rows:
        expr = vz.LinExpr([(a, xs[j]) for j, a in terms.items()])
        m.addConstr({"=": expr == rhs, "<": expr <= rhs, ">": expr >= rhs}[sense])
    m.Params.TimeLimit = limit
    m.Params.Threads = threads
    t0 = time.monotonic()
    m.optimize()
    seconds = time.monotonic() - t0
    status = m.Status
    m.dispose()
    return {"seed": seed, "index": index, "threads": threads, "status": status, "seconds": seconds}


def worker(limit):
    import vivazade as vz
    out = fuzzworker.answer_stream()
    env = vz.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    out.write("ready\n")
    for line in sys.stdin:
        seed, index, threads = map(int, line.split())
        out.write(json.dumps(solve(seed, index, limit, threads, env)) + "\n")


def run(jobs, workers, limit, folder):
    """The result of each (seed, index, threads) job, a runaway's and a crash's too."""
    todo = collections.deque(jobs)
    results = {}
    live = {}  # worker -> (job, when it was sent)
    serial = 0
    bound = limit + 30.0

    def start():
        nonlocal serial
        serial += 1
        w = fuzzworker.Worker(pathlib.Path(__file__), folder, serial, ["--limit", str(limit)])
        if (why := w.started(4096)) is not None:
            raise SystemExit(f"a worker did not start: {why}\n{w.log_tail()}")
        return w

    def give(w):
        if todo:
            job = todo.popleft()
            live[w] = (job, time.monotonic())
            w.send(" ".join(map(str, job)))
        else:
            w.finish()

    for _ in range(min(workers, len(jobs))):
        give(start())
    while live:
        for w, (job, sent) in list(live.items()):
            line, why = w.answer(0.02, 4096)
            if line is None and why.startswith("no answer") and time.monotonic() - sent < bound:
                continue
            del live[w]
            if line is not None:
                results[job] = json.loads(line)
                give(w)
                continue
            w.stop()
            seed, index, threads = job
            if why.startswith("no answer"):
                why = f"no answer within {bound:g} s"
            results[job] = {"seed": seed, "index": index, "threads": threads, "status": "runaway",
                            "seconds": math.inf, "cause": why}
            give(start())
    return [results[j] for j in jobs]


def report(results, limit):
    statuses = collections.Counter(str(r["status"]) for r in results)
    print(f"{len(results)} solves, TimeLimit {limit:g} s")
    print("statuses:", ", ".join(f"{v} x {k}" for k, v in statuses.most_common()))
    times = sorted(r["seconds"] for r in results)
    if times:
        print(f"seconds: median {times[len(times) // 2]:.3f}, slowest {times[-1]:.3f}")
    slow = sorted(results, key=lambda r: -r["seconds"])
    print("slowest:", ", ".join(f"{r['seconds']:.2f} s ({r['seed']} {r['index']} Threads {r['threads']}, "
                                f"status {r['status']})" for r in slow[:5]))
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
    ap.add_argument("--threads", type=int, nargs="+", default=[1])
    ap.add_argument("--workers", type=int, default=max(1, (os.cpu_count() or 2) // 4))
    ap.add_argument("--out", default=None)
    ap.add_argument("--json", default=None, help="also write every result to this file")
    ap.add_argument("--only", type=int, nargs="+", metavar="I", help="these models of the seed in place of 0..N-1")
    ap.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.worker:
        worker(args.limit)
        return
    if args.seed is None or (args.n is None and not args.only):
        ap.error("N and SEED are needed")
    indices = args.only or list(range(args.n))
    jobs = [(args.seed, i, t) for i in indices for t in args.threads]
    folder = pathlib.Path(args.out or tempfile.mkdtemp(prefix="wide-integer-fuzz-"))
    folder.mkdir(parents=True, exist_ok=True)
    results = run(jobs, args.workers, args.limit, folder)
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(results, indent=0))
    sys.exit(0 if report(results, args.limit) else 1)


if __name__ == "__main__":
    main()
