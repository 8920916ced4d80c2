#!/usr/bin/env python3
"""Fuzzes PreDual on small random LPs.

Each LP (feasible, infeasible or unbounded; columns fixed, boxed, one-sided
or free; rows one-sided, ranged or equalities) is solved under every Method,
with Presolve on and off and InfUnbdInfo as the LP's seed picks, with
PreDual -1 and with each value of --values.  The solves run in watched
worker processes (tools/fuzzworker.py); a worker that dies is reported with
the case it was solving and a new one goes on with the next case.

A failure is a worker that dies (a signal, a sanitizer's report), a solve
that takes longer than --timeout seconds, or a PreDual value whose status
differs from PreDual -1's or whose objective differs from PreDual -1's
optimum.  The run prints its seed, the counts of LPs by PreDual -1's status
and every failure, and exits with 1 when anything failed (2 when it could
not start).

    python tools/fuzz_predual.py LPS [--seed N] [--workers K] [--values 1,2] [--methods -1,0,...]
"""
import argparse
import collections
import json
import pathlib
import random
import sys
import tempfile
import threading

from fuzzworker import Worker, answer_stream

SCRIPT = pathlib.Path(__file__).resolve()
METHODS = (-1, 0, 1, 2, 3, 4, 5, 6)
NAMES = {1: "LOADED", 2: "OPTIMAL", 3: "INFEASIBLE", 4: "INF_OR_UNBD", 5: "UNBOUNDED",
         9: "TIME_LIMIT", 12: "NUMERIC", 13: "SUBOPTIMAL"}


def random_lp(seed):
    """The LP of `seed` as plain data: columns (lb, ub, cost), rows
    (coefficients, lo, up) and the sense (1 min, -1 max)."""
    rnd = random.Random(seed)
    n, m = rnd.randint(1, 6), rnd.randint(1, 6)
    inf = float("inf")
    cols = []
    for _ in range(n):
        kind = rnd.choice(("fixed", "boxed", "boxed", "lower", "lower", "upper", "free"))
        a = rnd.randint(-3, 4)
        lb, ub = {"fixed": (a, a), "boxed": (a, a + rnd.randint(1, 5)), "lower": (a, inf),
                  "upper": (-inf, a), "free": (-inf, inf)}[kind]
        cols.append((lb, ub, rnd.randint(-6, 6)))
    # rows through a point within the bounds (a feasible LP), or anywhere
    point = [lb if lb == ub else rnd.uniform(max(lb, -5), min(ub, 5)) for lb, ub, _ in cols]
    through = rnd.random() < 0.6
    rows = []
    for _ in range(m):
        coef = [rnd.randint(-5, 5) if rnd.random() < 0.6 else 0 for _ in range(n)]
        if through:
            rhs = round(sum(a * v for a, v in zip(coef, point)), 3)
        else:
            rhs = rnd.randint(-8, 8) + (rnd.random() if rnd.random() < 0.3 else 0.0)
        kind = rnd.choice(("le", "le", "ge", "ge", "eq", "range"))
        gap = rnd.randint(0, 3) if through else 0
        lo, up = {"le": (-inf, rhs + gap), "ge": (rhs - gap, inf), "eq": (rhs, rhs),
                  "range": (rhs - gap, rhs + rnd.randint(0, 6))}[kind]
        rows.append((coef, lo, up))
        if rnd.random() < 0.1:  # a copy of the row that contradicts it, or nearly
            shift = rnd.choice((-5.0, -1e-3, 1e-3, 5.0))
            rows.append((coef, lo + shift if lo > -inf else -inf, up + shift if up < inf else inf))
    return cols, rows, rnd.choice((1, -1)), rnd.random() < 0.5


# ---- the worker: solves the cases it is given, one per line ------------

def worker():
    out = answer_stream()
    import vivazade as vz
    env = vz.Env(params={"OutputFlag": 0})
    out.write("ready\n")
    for line in sys.stdin:
        seed, method, presolve, pre_dual = (int(v) for v in line.split())
        cols, rows, sense, infunbd = random_lp(seed)
        m = vz.Model(env=env)
        x = [m.addVar(lb=lb, ub=ub, obj=c) for lb, ub, c in cols]
        for coef, lo, up in rows:
            expr = vz.quicksum(a * v for a, v in zip(coef, x) if a)
            if lo == up:
                m.addConstr(expr == lo)
            elif lo > -float("inf") and up < float("inf"):
                m.addRange(expr, lo, up)
            elif lo > -float("inf"):
                m.addConstr(expr >= lo)
            else:
                m.addConstr(expr <= up)
        m.ModelSense = sense
        m.Params.Method = method
        m.Params.Presolve = presolve
        m.Params.PreDual = pre_dual
        m.Params.InfUnbdInfo = int(infunbd)
        m.Params.TimeLimit = 300  # a runaway bound only
        m.optimize()
        obj = m.ObjVal if m.Status == 2 else None
        out.write(json.dumps({"status": m.Status, "obj": obj}) + "\n")
        m.dispose()


# ---- the driver ------------------------------------------------------

def same(a, b):
    if a["status"] != b["status"]:
        return False
    if a["obj"] is None:
        return True
    return abs(a["obj"] - b["obj"]) <= 1e-6 * (1 + abs(b["obj"]))


def run_part(cases, folder, serial, args, results, failures, lock):
    """Solves `cases` (tuples of seed, method, presolve, PreDual) in one
    worker, starting another after each death."""
    w = None
    for case in cases:
        if w is None:
            serial += 1000
            w = Worker(SCRIPT, folder, serial)
            why = w.started(args.memory_mib)
            if why:
                with lock:
                    failures.append((case, f"the worker did not start: {why}"))
                return
        w.send(" ".join(map(str, case)))
        line, why = w.answer(args.timeout, args.memory_mib)
        with lock:
            if line:
                results[case] = json.loads(line)
            else:
                failures.append((case, f"{why}\n{w.report()}"))
        if line is None:
            w.stop()
            w = None
    if w is not None:
        status = w.finish()
        if status != 0:
            with lock:
                failures.append((None, f"the last worker ended with status {status}\n{w.report()}"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("lps", type=int, nargs="?", help="how many random LPs")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--values", default="1,2", help="PreDual values compared with -1")
    ap.add_argument("--methods", default=",".join(map(str, METHODS)))
    ap.add_argument("--timeout", type=float, default=600.0, help="bound on one solve, seconds")
    ap.add_argument("--memory-mib", type=float, default=2000.0)
    ap.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.worker:
        return worker()
    if args.lps is None:
        ap.error("LPS is required")
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**31)
    values = [int(v) for v in args.values.split(",")]
    methods = [int(v) for v in args.methods.split(",")]
    print(f"fuzz_predual: seed {seed}, {args.lps} LPs, PreDual -1 against {values}", flush=True)
    seeds = [seed * 100003 + i for i in range(args.lps)]
    cases = [(s, meth, pre, pd) for s in seeds for meth in methods for pre in (0, 1)
             for pd in [-1] + values]
    results, failures, lock = {}, [], threading.Lock()
    with tempfile.TemporaryDirectory(prefix="fuzz-predual-") as tmp:
        parts = [cases[k::args.workers] for k in range(args.workers)]
        threads = [threading.Thread(target=run_part,
                                    args=(part, pathlib.Path(tmp), k, args, results, failures, lock))
                   for k, part in enumerate(parts)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    kinds = collections.Counter()
    for s in seeds:
        ref = results.get((s, -1, 0, -1))
        kinds[NAMES.get(ref["status"], ref["status"]) if ref else "died"] += 1
    differ = collections.Counter()
    for case, got in sorted(results.items()):
        s, meth, pre, pd = case
        ref = results.get((s, meth, pre, -1))
        if pd == -1 or ref is None or same(got, ref):
            continue
        numeric = got["status"] == 12 and ref["status"] != 12
        differ["NUMERIC" if numeric else "differ"] += 1
        failures.append((case, f"PreDual {pd}: {NAMES.get(got['status'], got['status'])} {got['obj']}; "
                               f"PreDual -1: {NAMES.get(ref['status'], ref['status'])} {ref['obj']}"))
    for case, text in failures:
        where = "" if case is None else "seed %d Method %d Presolve %d PreDual %d: " % case
        print(f"FAILED {where}{text}", flush=True)
    died = sum(1 for _, text in failures if "died" in text)
    print(f"fuzz_predual: seed {seed}: {args.lps} LPs ({dict(kinds)} under PreDual -1, "
          f"Method -1, Presolve 0), {len(results)} of {len(cases)} solves answered; "
          f"{died} deaths, {differ['differ']} other answers, {differ['NUMERIC']} NUMERIC "
          f"where PreDual -1 answers", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
