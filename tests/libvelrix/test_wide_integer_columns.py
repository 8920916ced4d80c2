"""TimeLimit holds on MIPs whose rows carry a free integer column beyond
32-bit integers: terms of 1e12 to 4e14 on boxed columns beside a free
column with a five-digit coefficient, so that the free column's values lie
near 1e10.  HiGHS's heuristics that solve sub-MIPs gave such a column
bounds from the row in their sub-MIP, whose root then walked the values
between them without reading its clock: the solve did not come back (past
300 s at TimeLimit 10).  Each model is solved in a child process under a
wall-clock guard, so that a solve that does not come back fails the test.

What a solve reports is held against the models' own answers, worked out
by enumerating the boxed columns: each row has a free column of its own,
whose best whole value for the boxes follows from the row.  A row of terms
of 1e18 holds only to the rounding of its size, and two readings bracket
that: the answer check's (FeasibilityTol plus 1e-9 of the sum of the row's
|terms|) and a tight one (its sides widened by 64 units in the last place
of its size).  A reported point holds by the first; an OPTIMAL objective
lies between the two optima, each within the MIP gap.
"""
import itertools
import json
import math
import os
import subprocess
import sys
import time
from fractions import Fraction

import pytest

from solve_text import INF_OR_UNBD, INFEASIBLE, OPTIMAL, UNBOUNDED

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import wide_integer_fuzz  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TIME_LIMIT = 2.0
# The promise is TimeLimit plus 1 s; the slack is for a loaded machine and
# the sanitizer builds.  The guard only turns a solve that never comes back
# into a failure.
SLACK = 20.0
GUARD = 300.0
FEAS_TOL, RELATIVE, MIP_GAP = 1e-6, 1e-9, 1e-4

# The MIP of the report: five integer columns, c1 free, one row.
ISSUE = ([(14537, 14545), (-math.inf, math.inf), (14900, 14908), (-8049, -8047), (7798, 7803)],
         [({0: -8001.0, 1: -50003.0, 2: 4000000000003.0, 3: -100000000000003.0, 4: -200000000000003.0}, "=",
           -6.951000001161651e17)],
         [-1.0, 2.0, -2.0, -4.0, -2.0])

# Models of tools/wide_integer_fuzz.py (seed 1) that did not come back.
CASES = {"issue": ISSUE, **{f"fuzz_1_{i}": wide_integer_fuzz.generate(1, i) for i in (18, 127, 152)}}


def text_of(model):
    cols, rows, costs = model
    lines = [f"var {lo} {up} {c} I" for (lo, up), c in zip(cols, costs)]
    for terms, sense, rhs in rows:
        lines.append(f"row {sense} {rhs!r} " + " ".join(f"{j}:{a!r}" for j, a in terms.items()))
    return "\n".join(lines) + "\n"


def allowance(terms, rhs, cols, tight):
    """(C, R): a row is held at x where it misses its side by at most
    C + R * (the sum of its |terms| at x).  The answer check's reading:
    C = FeasibilityTol, R = 1e-9.  The tight one: its sides widened by 64
    units in the last place of its size (its largest side or term, a
    coefficient times its column's largest finite bound), R = 0."""
    if not tight:
        return Fraction(FEAS_TOL), Fraction(RELATIVE)
    size = max([abs(rhs)] + [abs(a) * max(abs(cols[j][0]), abs(cols[j][1])) for j, a in terms.items()
                             if cols[j][0] > -math.inf])
    return Fraction(FEAS_TOL) + Fraction(size) / 2 ** 46, Fraction(0)


def holds(row, x, cols, tight=False):
    """Whether row (terms, sense, rhs) holds at the whole point x (exact)."""
    terms, sense, rhs = row
    big_c, r = allowance(terms, rhs, cols, tight)
    act = sum(Fraction(a) * x[j] for j, a in terms.items())
    allowed = big_c + r * sum(abs(Fraction(a) * x[j]) for j, a in terms.items())
    d = act - Fraction(rhs)
    return {"=": abs(d) <= allowed, "<": d <= allowed, ">": d >= -allowed}[sense]


def free_value(row, f, x, cost, cols, tight):
    """The best whole value of free column f in `row` for the other columns
    at x (a cost of `cost`), None when none holds the row, or 'unbounded'.
    With y = a f, q the rest of the row less its side and s the sign y takes
    there, the row holds where -(C' + q) / (1 + R s) <= y (sides = and >)
    and y <= (C' - q) / (1 - R s) (sides = and <), C' = C + R (the other
    |terms|)."""
    terms, sense, rhs = row
    big_c, r = allowance(terms, rhs, cols, tight)
    a = Fraction(terms[f])
    q = sum(Fraction(c) * x[j] for j, c in terms.items() if j != f) - Fraction(rhs)
    big_c += r * sum(abs(Fraction(c) * x[j]) for j, c in terms.items() if j != f)
    s = 1 if q <= 0 else -1
    y_lo = -(big_c + q) / (1 + r * s) if sense in "=>" else None
    y_hi = (big_c - q) / (1 - r * s) if sense in "=<" else None
    v_lo, v_hi = (y_lo, y_hi) if a > 0 else (y_hi, y_lo)
    v_lo = None if v_lo is None else math.ceil(v_lo / a)
    v_hi = None if v_hi is None else math.floor(v_hi / a)
    if (cost > 0 and v_lo is None) or (cost < 0 and v_hi is None):
        return "unbounded"
    v, step = (v_lo, 1) if cost > 0 else (v_hi, -1)
    for _ in range(3):  # the bounds hold up to the rounding of the allowance's own |a f|
        if (v_lo is not None and v < v_lo - 1) or (v_hi is not None and v > v_hi + 1):
            return None
        if holds(row, {**x, f: v}, cols, tight):
            return v
        v += step
    return None


def optimum(model, tight=False):
    """('optimal', value), ('infeasible', None) or ('unbounded', None)."""
    cols, rows, costs = model
    boxed = [j for j, (lo, up) in enumerate(cols) if lo > -math.inf]
    free_of = {next(j for j in terms if cols[j][0] == -math.inf): k for k, (terms, _, _) in enumerate(rows)}
    best = None
    for values in itertools.product(*(range(int(cols[j][0]), int(cols[j][1]) + 1) for j in boxed)):
        x = dict(zip(boxed, values))
        for f, k in free_of.items():
            v = free_value(rows[k], f, x, costs[f], cols, tight)
            if v == "unbounded":
                return "unbounded", None
            if v is None:
                break
            x[f] = v
        else:
            obj = sum(Fraction(costs[j]) * x[j] for j in x)
            best = obj if best is None else min(best, obj)
    return ("infeasible", None) if best is None else ("optimal", best)


_CHILD = """
import json, sys, time
sys.path.insert(0, {here!r})
from solve_text import solve
text = sys.stdin.read()
t = time.monotonic()
r = solve(text)
print(json.dumps({{"seconds": time.monotonic() - t, "code": r.code, "status": r.get("status"),
                  "objval": r.get("objval"), "solcount": r.get("solcount"), "x": r.get("x")}}))
"""


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_wide_integer_mip_returns_within_its_time_limit(name):
    model = CASES[name]
    text = text_of(model) + f"set Threads 1\nset TimeLimit {TIME_LIMIT}\n"
    started = time.monotonic()
    out = subprocess.run([sys.executable, "-c", _CHILD.format(here=HERE)], input=text, capture_output=True,
                         text=True, timeout=GUARD, check=False)
    assert out.returncode == 0, out.stderr[-2000:]
    r = json.loads(out.stdout.strip().splitlines()[-1])
    assert r["code"] == 0
    assert r["seconds"] <= TIME_LIMIT + 1.0 + SLACK, (r["seconds"], time.monotonic() - started)

    cols, rows, costs = model
    kind, best = optimum(model)
    if r["solcount"]:
        x = [round(v) for v in r["x"]]
        assert all(abs(v - w) <= 1e-5 for v, w in zip(r["x"], x))
        assert all(lo <= v <= up for v, (lo, up) in zip(x, cols))
        assert all(holds(row, x, cols) for row in rows)
    if r["status"] == OPTIMAL:
        # no better than the best point the check reads as holding, no
        # worse than the best point within the tight allowance
        assert kind == "optimal"
        gap = Fraction(MIP_GAP) * abs(best) + 1
        assert Fraction(r["objval"]) >= best - gap
        tight_kind, tight_best = optimum(model, tight=True)
        if tight_kind == "optimal":
            assert Fraction(r["objval"]) <= tight_best + gap
    elif r["status"] == INFEASIBLE:
        assert kind == "infeasible"
    elif r["status"] == UNBOUNDED:
        assert kind == "unbounded"
    elif r["status"] == INF_OR_UNBD:
        assert kind in ("unbounded", "infeasible")


# MIPs of 25 to 45 integer columns, three free with costs, rows with a
# quarter of their terms 1e12 to 9e14 (tools/wide_integer_fuzz.py, kind
# "mip", seed 1) that did not come back: at indices 97 and 114 the library
# bounded a free column beyond 32-bit integers itself (the bounds of an
# objective's open columns, the equality rows' narrowing), at 23 and 93 a
# sub-MIP of HiGHS's heuristics did.  Their optimum is out of reach of an
# enumeration: a reported point is held against the rows as the check
# reads them, and no such model may claim OPTIMAL without one.
def point_holds(model, x):
    cols, rows, _ = model
    whole = [round(v) for v in x]
    return (all(abs(v - w) <= 1e-5 for v, w in zip(x, whole)) and
            all(lo - FEAS_TOL <= v <= up + FEAS_TOL for v, (lo, up) in zip(x, cols)) and
            all(holds(row, whole, cols) for row in rows))


@pytest.mark.parametrize("index", [23, 93, 97, 114])
def test_a_big_row_mip_returns_within_its_time_limit(index):
    model = wide_integer_fuzz.generate_mip(1, index)
    text = text_of(model) + f"set Threads 1\nset TimeLimit {TIME_LIMIT}\n"
    out = subprocess.run([sys.executable, "-c", _CHILD.format(here=HERE)], input=text, capture_output=True,
                         text=True, timeout=GUARD, check=False)
    assert out.returncode == 0, out.stderr[-2000:]
    r = json.loads(out.stdout.strip().splitlines()[-1])
    assert r["code"] == 0
    assert r["seconds"] <= TIME_LIMIT + 1.0 + SLACK
    if r["solcount"]:
        assert point_holds(model, r["x"])
    if r["status"] == OPTIMAL:
        assert r["solcount"]


# HiGHS hands its callback, now and then, a "solution" with infinite
# entries (here the free columns at -inf, the rows then NaN) and may end a
# search stopped by a limit on it, or take it as the start of a run again:
# whatever the limit, the point reported and every point of the pool hold
# the model.
@pytest.mark.parametrize("limit", ["NodeLimit 400", "NodeLimit 5000", "TimeLimit 0.3"])
def test_a_stopped_search_reports_only_points_that_hold(limit):
    from solve_text import solve
    model = CASES["fuzz_1_152"]
    r = solve(text_of(model) + f"set Threads 1\nset PoolSolutions 10\nset {limit}\n")
    assert r.code == 0
    assert r.solcount == len(r.pool)
    for obj, x in r.pool:
        assert all(math.isfinite(v) for v in x)
        assert point_holds(model, x)
        assert math.isclose(obj, sum(c * v for c, v in zip(model[2], x)), rel_tol=1e-9)
    if r.solcount:
        assert r.pool[0][1] == r.x
