"""Cutting a disagreeing model down to a smallest one that disagrees the
same way, for tools/differential.py.

A cut is kept when the model stays convex (every quadratic part positive
semidefinite for its direction, or a cone) and the verdict and cause stay
the same. Cuts: drop a row, an SOS set, a general constraint, a column, a term, a
piecewise-linear term or one of its breakpoints; zero the objective's
constant; free a bound; make a column continuous; round a fractional bound
or coefficient.

One model of a run, by its class, seed and index:

    python tools/diffshrink.py CLASS SEED INDEX [--seconds S]
"""
import argparse
import collections
from concurrent.futures.process import BrokenProcessPool
import dataclasses
import math
import os
import re
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "differential"))
import diffcheck  # noqa: E402
import randmodel  # noqa: E402

SHRINK_SECONDS = 60.0
PER_GROUP = 4


def cause_key(verdict, cause):
    """The kind of a disagreement: its verdict and cause without an error's
    text or the amount a point breaks something by."""
    cause = re.sub(r"(error \d+):.*?(, SCIP)", r"\1\2", cause)
    return verdict, re.sub(r"(breaks \S+( bounds| integrality)?) by [-+.\deE]+", r"\1", cause)


def _matrix(quad, n):
    q = np.zeros((n, n))
    for (i, j), c in quad.items():
        q[i, j] += c / 2
        q[j, i] += c / 2
    return q


def _cone(quad, spec):
    """sum x_i^2 - t^2 or sum x_i^2 - y z with the heads non-negative."""
    neg = [k for k, c in quad.items() if c < 0]
    if len(neg) != 1 or any(c < 0 for k, c in quad.items() if k != neg[0]):
        return False
    i, j = neg[0]
    heads = {i, j}
    body = [k for k in quad if k != neg[0]]
    return (all(a == b and a not in heads for a, b in body)
            and all(spec.cols[h].lb >= 0 for h in heads))


def convex(spec):
    n = len(spec.cols)

    def psd(quad, sign):
        return not quad or np.linalg.eigvalsh(sign * _matrix(quad, n)).min() >= -1e-9

    if not psd(spec.objq, -1 if spec.maximize else 1):
        return False
    for r in spec.rows:
        if r.quad and not (psd(r.quad, -1 if r.sense == ">" else 1)
                           or (r.sense == "<" and _cone(r.quad, spec))):
            return False
        if r.quad and r.sense == "=":
            return False
    return True


def _drop_column(spec, k):
    def re_lin(d):
        return {i - (i > k): c for i, c in d.items() if i != k}

    def re_quad(d):
        return {(i - (i > k), j - (j > k)): c for (i, j), c in d.items() if k not in (i, j)}

    s = spec.copy()
    del s.cols[k]
    s.obj, s.objq = re_lin(s.obj), re_quad(s.objq)
    s.rows = [randmodel.Row(re_lin(r.lin), r.sense, r.rhs, re_quad(r.quad)) for r in s.rows]
    s.rows = [r for r in s.rows if r.lin or r.quad]
    s.sos = [randmodel.Sos(o.kind, [i - (i > k) for i in o.cols if i != k],
                           [w for i, w in zip(o.cols, o.weights) if i != k]) for o in s.sos]
    s.sos = [o for o in s.sos if len(o.cols) >= 2]
    s.pwl = {i - (i > k): p for i, p in s.pwl.items() if i != k}
    s.gens = [g for g in s.gens if k not in g.columns() and k not in (g.row.lin if g.row else {})]
    for g in s.gens:
        g.res, g.args = g.res - (g.res > k), [i - (i > k) for i in g.args]
        if g.row:
            g.row.lin = re_lin(g.row.lin)
    return s


def _round(v):
    return float(round(v)) if math.isfinite(v) and v != round(v) else None


def cuts(spec):
    """Every model one cut away from spec, the biggest cuts first."""
    for k in range(len(spec.rows)):
        s = spec.copy()
        del s.rows[k]
        yield s
    for k in range(len(spec.sos)):
        s = spec.copy()
        del s.sos[k]
        yield s
    for k in range(len(spec.gens)):
        s = spec.copy()
        del s.gens[k]
        yield s
    for k in range(len(spec.cols)):
        yield _drop_column(spec, k)
    for i, p in spec.pwl.items():
        s = spec.copy()
        del s.pwl[i]
        yield s
        for k in range(len(p.xs)):
            s = spec.copy()
            del s.pwl[i].xs[k], s.pwl[i].ys[k]
            yield s
    places = [("obj", None), ("objq", None)] + [(f, k) for k in range(len(spec.rows))
                                                for f in ("lin", "quad")]
    for field, k in places:
        terms = getattr(spec, field) if k is None else getattr(spec.rows[k], field)
        for key in list(terms):
            s = spec.copy()
            target = getattr(s, field) if k is None else getattr(s.rows[k], field)
            del target[key]
            if k is None or s.rows[k].lin or s.rows[k].quad:
                yield s
            r = _round(terms[key])
            if r:
                s = spec.copy()
                (getattr(s, field) if k is None else getattr(s.rows[k], field))[key] = r
                yield s
    if spec.objcon:
        s = spec.copy()
        s.objcon = 0.0
        yield s
    for k, c in enumerate(spec.cols):
        for change in ({"lb": -math.inf}, {"ub": math.inf}, {"vtype": "C"},
                       {"lb": _round(c.lb)}, {"ub": _round(c.ub)}):
            key, v = next(iter(change.items()))
            if v is None or getattr(c, key) == v or c.vtype == "B":
                continue
            s = spec.copy()
            setattr(s.cols[k], key, v)
            yield s
    for k, r in enumerate(spec.rows):
        if _round(r.rhs) is not None:
            s = spec.copy()
            s.rows[k].rhs = _round(r.rhs)
            yield s


def shrink(spec, key, seconds=SHRINK_SECONDS):
    """The smallest model reached from spec by cuts that keep its verdict
    and cause; with its two answers."""
    deadline = time.monotonic() + seconds
    best = spec
    out = diffcheck.check_spec(spec)
    changed = True
    while changed and time.monotonic() < deadline:
        changed = False
        for s in cuts(best):
            if time.monotonic() > deadline:
                break
            if not convex(s) or not _valid(s):
                continue
            try:
                got = diffcheck.check_spec(s)
            except Exception:       # noqa: BLE001 - a cut the harness cannot judge is not kept
                continue
            if cause_key(got[0], got[1]) == key:
                best, out, changed = s, got, True
                break
    return best, out


def _valid(spec):
    return all(c.lb <= c.ub and (c.vtype not in "SN" or c.lb > 0) for c in spec.cols) and all(
        len(set(o.cols)) == len(o.cols) for o in spec.sos) and all(
        len(p.xs) >= 2 for p in spec.pwl.values())


def probes(spec, key):
    """What changes the answer: presolve off, integer bounds rounded inward."""
    notes = []
    verdict, cause, viv, scip = diffcheck.check_spec(spec, Presolve=0)
    notes.append("Presolve=0: " + ("agrees" if verdict != "disagree" else viv.text()))
    def fractional(v):
        return math.isfinite(v) and v != math.floor(v)

    if any(c.vtype in "IN" and (fractional(c.lb) or fractional(c.ub)) for c in spec.cols):
        s = spec.copy()
        for c in s.cols:
            if c.vtype in "IN":
                c.lb = math.ceil(c.lb - 1e-9) if math.isfinite(c.lb) else c.lb
                c.ub = math.floor(c.ub + 1e-9) if math.isfinite(c.ub) else c.ub
        verdict, cause, viv, scip = diffcheck.check_spec(s)
        notes.append("integer bounds rounded inward: "
                     + ("agrees" if verdict != "disagree" else viv.text()))
    return notes


def _shrink_task(result):
    spec = result.spec()
    key = cause_key(result.verdict, result.cause)
    small, (verdict, cause, viv, scip) = shrink(spec, key)
    small = dataclasses.replace(small, label=spec.label + " (shrunk)")
    answers = diffcheck.answers_text(viv, scip, verdict, cause)
    return key, result.cls, small, answers, probes(small, key)


def report(results, workers):
    """Shrinks up to PER_GROUP models of each (class, verdict, cause) group,
    the smallest first, and prints the smallest outcome of each."""
    groups = collections.defaultdict(list)
    for r in results:
        groups[(r.cls,) + cause_key(r.verdict, r.cause)].append(r)
    picked = [r for g in groups.values()
              for r in sorted(g, key=lambda r: r.spec().size())[:PER_GROUP]]
    best = {}
    with diffcheck.Workers(workers) as pool:
        for start in range(0, len(picked), workers):
            try:
                batch = list(pool.pool.map(_shrink_task, picked[start:start + workers]))
            except BrokenProcessPool:   # a cut crashed a solver: that batch is lost
                pool.restart()
                continue
            for key, cls, small, answers, notes in batch:
                g = (cls,) + key
                if g not in best or small.size() < best[g][0].size():
                    best[g] = (small, answers, notes)
    for g in sorted(best):
        small, answers, notes = best[g]
        print(f"\n=== {g[0]} {g[1]}: {g[2]}  ({len(groups[g])} models)")
        print(small.text())
        print(answers)
        for n in notes:
            print("  " + n)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("cls", choices=randmodel.CLASSES)
    ap.add_argument("seed", type=int)
    ap.add_argument("index", type=int)
    ap.add_argument("--seconds", type=float, default=SHRINK_SECONDS)
    args = ap.parse_args()
    result = diffcheck.check(args.cls, args.seed, args.index)
    print(result.text())
    if result.verdict == "agree":
        return 0
    key = cause_key(result.verdict, result.cause)
    small, (verdict, cause, viv, scip) = shrink(result.spec(), key, args.seconds)
    print("\nshrunk:\n" + small.text())
    print(diffcheck.answers_text(viv, scip, verdict, cause))
    for n in probes(small, key):
        print("  " + n)
    return 0


if __name__ == "__main__":
    sys.exit(main())
