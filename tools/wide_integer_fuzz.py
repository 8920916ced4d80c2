"""MIPs whose rows mix terms of 1e12 to 1e15 with small ones on free
integer columns, each solved by vivazade in a watched worker process:
every solve must return within its time limit plus the 1 s that
docs/PARAMETERS.md promises, and with --param WorkLimit or IterationLimit
the counts it reports show how far past those limits the solves ran.

    python tools/wide_integer_fuzz.py N SEED [--kind row|mip|scaled|chained|chains|long_chains|near31] [--limit SECONDS] [--param NAME VALUE ...]
        [--threads T ...] [--workers K] [--out DIR] [--json FILE] [--only I ...] [--check]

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

Kind "scaled": integer columns beside continuous ones that an equation
each ties to integer columns alone, with coefficients of up to three
decimals, so that HiGHS's presolve may scale a continuous column into an
integer one, its box (up to 1e10) alike.  --check holds a point against
the rows in floating point.  Kind "chained": the same, each equation with
a continuous column that presolve takes out or makes whole before it
(fixed by its bounds or by a singleton equation, or w = k z with z
integer).

Kind "chains": one to three chains of 2 to 9 integer columns, each tied to
the one before by x' - a x (=, <= or >=) c, |a| up to 10, from a boxed
first column, the columns after it free or bounded on one side near the
point the chain was built at, so that their bounds on the other side (out
to 1e11) come only from the rows, in any order; a chain's last column is
often beyond 32-bit integers.  Beside them two columns in 0..5 with
2 y + 2 z <= 3, sometimes in a row with a term of 1e-9 to 1e-3 on a chain's
last column.  --check as for "mip" (an INF_OR_UNBD or UNBOUNDED stands
where the relaxation has an improving direction: free columns may leave
these problems unbounded).  Kind "long_chains": the
same with chains of 5 to 16 columns, |a| mostly 1 or 2, and in two chains
of five one multiplier of 1e6 to 1e7 (the product of a chain's multipliers
at most 1e12), so that HiGHS's propagation runs further along them than
the library's reading of the rows does.  Kind "near31": 12 to 40 integer
columns, a third to a half in [0, U] with U between 2^30 and 2^31 and the
point's value in 1e8 .. 1.9e9, the rest in [0, 1] or [0, 20], and 6 to 20
rows of 3 to 8 whole terms (15 % of them in the hundreds) built around a
whole point, each side its activity there moved out by 0 to 3; --check
as for "mip" (every column is bounded: no INFEASIBLE, INF_OR_UNBD or
UNBOUNDED where the point holds), and no NUMERIC (which comes without a
point) there either.

Model i is solved with each --threads value in turn (default 1) at
TimeLimit SECONDS (default 2).  A worker that gives no answer within the
limit and 30 s more is killed and the model counted as a runaway.
Printed: the statuses, the time of the slowest solves, every solve past
the promise, by its seed and index, and with a counting limit the largest
Work and IterCount against it.  With --check each answer is held against
its model in exact arithmetic (wrong): a point must hold the rows as the
answer check reads them (but SUBOPTIMAL's, which says it does not: those
are counted apart), and of kind "row" an OPTIMAL, INFEASIBLE or
UNBOUNDED must agree with the enumeration of the boxed columns; of kinds
"mip" and "chains" no INFEASIBLE may stand where the point the rows were
built at holds, and of kind "mip" (whose rows bound every column) no
INF_OR_UNBD there and no UNBOUNDED.
"""
import argparse
import collections
import itertools
import json
import math
import os
import pathlib
import random
import sys
import tempfile
import time
from fractions import Fraction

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
    return mip_and_point(seed, index)[0]


def mip_and_point(seed, index):
    """generate_mip's model and the whole point its rows were built at
    (which may miss an equation by its side's rounding)."""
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
    return (cols, rows, costs), point


def scaled_and_continuous(seed, index):
    """A model of kind "scaled" and the set of its continuous columns: 2 to
    5 integer columns (boxed at 1e3, 1e5 or 1e9), 1 to 3 continuous ones,
    each boxed (at 1e6 to 1e10 or near zero on a side) and tied by an
    equation of its own to integer columns alone with coefficients of up to
    three decimals, and 1 to 3 inequalities over all columns."""
    rng = random.Random(seed * 1000003 + index)
    ni, nc = rng.randint(2, 5), rng.randint(1, 3)
    cols = [(float(rng.choice((-1e5, -1e3, 0, -1e9))), float(rng.choice((1e5, 1e3, 1e9)))) for _ in range(ni)]
    for _ in range(nc):
        box = rng.choice((1e6, 1e7, 1e8, 1e9, 1e10))
        cols.append((rng.choice((-box, 0.0, -round(rng.uniform(0, 5), 3))), rng.choice((box, round(rng.uniform(0, 5), 3)))))
    rows = []
    for y in range(ni, ni + nc):
        terms = {j: round(rng.uniform(-10, 10), rng.randint(0, 3)) for j in range(ni) if rng.random() < 0.8}
        terms = {j: a for j, a in terms.items() if a} or {0: 1.0}
        terms[y] = float(rng.choice((-5, -3, 7, 0.25, 1, -2)))
        rows.append((terms, "=", round(rng.uniform(-100, 100), rng.choice((0, 2)))))
    for _ in range(rng.randint(1, 3)):
        terms = {j: round(rng.uniform(-5, 5), 3) for j in range(ni + nc) if rng.random() < 0.6}
        if terms:
            rows.append((terms, rng.choice("<>"), round(rng.uniform(-300, 300), 2)))
    costs = [round(rng.uniform(-10, 10), 1) for _ in range(ni + nc)]
    return (cols, rows, costs), set(range(ni, ni + nc))


def generate_scaled(seed, index):
    """Model `index` of `seed` of kind "scaled", as generate's."""
    return scaled_and_continuous(seed, index)[0]


def chained_and_continuous(seed, index):
    """A model of kind "chained" and the set of its continuous columns: one
    of kind "scaled" whose equations each gain a continuous column w that
    HiGHS's presolve takes out or makes whole first: fixed by its bounds,
    fixed by a singleton equation, or tied to an integer column z by
    w = k z."""
    (cols, rows, costs), continuous = scaled_and_continuous(seed, index)
    rng = random.Random(seed * 1000003 + index + 500009)
    first = min(continuous)  # the integer columns come before
    for r, (terms, sense, rhs) in enumerate(list(rows)):
        if sense != "=":
            continue
        w, a = len(cols), float(rng.choice((3, -2, 0.5, 1)))
        how = rng.choice(("bounds", "singleton", "whole"))
        if how == "whole":
            cols.append((-1e9, 1e9))
            rows.append(({w: 1.0, rng.randrange(first): -float(rng.choice((1, 2, 3)))}, "=", 0.0))
        else:
            v = float(rng.randint(-5, 5))
            cols.append((v, v) if how == "bounds" else (-10.0, 10.0))
            if how == "singleton":
                rows.append(({w: 1.0}, "=", v))
            rhs += a * v
        rows[r] = ({**terms, w: a}, "=", rhs)
        costs.append(0.0)
        continuous.add(w)
    return (cols, rows, costs), continuous


def generate_chained(seed, index):
    """Model `index` of `seed` of kind "chained", as generate's."""
    return chained_and_continuous(seed, index)[0]


def chains_and_point(seed, index, long=False):
    """A model of kind "chains" (with long, "long_chains") and the whole
    point its rows were built at."""
    rng = random.Random(seed * 1000003 + index)
    cols, rows, costs, point = [], [], [], []

    def column(lo, up, cost, value):
        cols.append((float(lo), float(up)))
        costs.append(float(cost))
        point.append(value)
        return len(cols) - 1

    for _ in range(rng.randint(1, 3)):
        if long:
            coefs = [rng.choice((2, 3, 5, -2, -3, 7, 10, -10, 1, -1, 1, -1, 2)) for _ in range(rng.randint(5, 16))]
            if rng.random() < 0.4:
                coefs[rng.randrange(len(coefs))] = rng.choice((1000003, -2000001, 10000019, 3000017))
            p = 1
            for i, a in enumerate(coefs):  # the chain's values stay whole in doubles
                if p * abs(a) > 1e12:
                    coefs[i] = rng.choice((1, -1))
                p *= abs(coefs[i])
        else:
            coefs = [rng.choice((2, 3, 5, -2, -3, 7, 10, -10, 1, -1)) for _ in range(rng.randint(2, 9))]
        base = max(1, int(rng.choice((1e9, 2e9, 3e9, 5e9, 1e10, 1e11)) / math.prod(abs(a) for a in coefs)))
        lo, up = sorted((rng.choice((-base, 0, -(base // 2))), rng.choice((base, 0, base // 2, base + 10))))
        v = rng.randint(lo, up)
        last = column(lo, up, rng.choice((0, 1, -1)), v)
        for k, a in enumerate(coefs):
            off = rng.randint(-5, 5)
            v = a * v + off
            side = rng.random()
            lo, up = ((-math.inf, math.inf) if side < 0.5 else
                      (-math.inf, v + rng.randint(0, 10)) if side < 0.75 else (v - rng.randint(0, 10), math.inf))
            cost = rng.choice((1, -1, 0, 2, -3)) if k == len(coefs) - 1 else rng.choice((0, 0, 1, -1))
            x = column(lo, up, cost, v)
            terms = {x: 1.0, last: float(-a)}
            sense = rng.choice("=<>=")
            rows.append((terms, sense, float(off + {"<": rng.randint(0, 3), ">": -rng.randint(0, 3)}.get(sense, 0))))
            if sense != "=" and rng.random() < 0.5:  # a range
                rows.append((terms, "<" if sense == ">" else ">",
                             float(off + rng.randint(5, 20) if sense == ">" else off - rng.randint(5, 20))))
            last = x
    y, z = column(0, 5, -1, 0), column(0, 5, -1, 1)
    rows.append(({y: 2.0, z: 2.0}, "<", 3.0))
    if rng.random() < 0.5:  # the last chain's end in a row with a tiny term
        a = rng.choice((1e-9, 1e-6, 1e-3))
        rows.append(({y: 1.0, y - 1: a}, "<", float(math.ceil(a * point[y - 1])) + rng.randint(1, 9) + 0.5))
    order = list(range(len(rows)))
    rng.shuffle(order)
    return (cols, [rows[i] for i in order], costs), point


def generate_chains(seed, index):
    """Model `index` of `seed` of kind "chains", as generate's."""
    return chains_and_point(seed, index)[0]


def long_chains_and_point(seed, index):
    """A model of kind "long_chains" and the whole point its rows were built at."""
    return chains_and_point(seed, index, long=True)


def generate_long_chains(seed, index):
    """Model `index` of `seed` of kind "long_chains", as generate's."""
    return long_chains_and_point(seed, index)[0]


def near_31_and_point(seed, index):
    """A model of kind "near31" and the whole point its rows were built at:
    12 to 40 integer columns, a third to a half boxed in [0, U] with U in
    2^30 + 1 .. 2^31 - 1 and the point's value in 1e8 .. 1.9e9 (within U),
    the others in [0, 1] or [0, 20]; 6 to 20 rows of 3 to 8 whole terms in
    -9..9 (15 % of them +-100..999), each side the point's activity moved
    out by a slack of 0 to 3 (=, <= or >=); whole costs in -9..9."""
    rng = random.Random(seed * 1000003 + index)
    n = rng.randint(12, 40)
    wide = set(rng.sample(range(n), rng.randint(math.ceil(n / 3), n // 2)))
    cols, point = [], []
    for j in range(n):
        if j in wide:
            up = rng.randint(2 ** 30 + 1, 2 ** 31 - 1)
            cols.append((0.0, float(up)))
            point.append(rng.randint(10 ** 8, min(up, 19 * 10 ** 8)))
        else:
            up = rng.choice((1, 20))
            cols.append((0.0, float(up)))
            point.append(rng.randint(0, up))
    rows = []
    for _ in range(rng.randint(6, 20)):
        terms = {}
        for j in rng.sample(range(n), rng.randint(3, 8)):
            big = rng.random() < 0.15
            terms[j] = float(rng.choice((-1, 1)) * (rng.randint(100, 999) if big else rng.randint(1, 9)))
        act = sum(int(a) * point[j] for j, a in terms.items())
        sense, slack = rng.choice("=<>"), rng.randint(0, 3)
        rows.append((terms, sense, float(act + slack if sense == "<" else act - slack if sense == ">" else act)))
    costs = [float(rng.randint(-9, 9)) for _ in range(n)]
    return (cols, rows, costs), point


def generate_near_31(seed, index):
    """Model `index` of `seed` of kind "near31", as generate's."""
    return near_31_and_point(seed, index)[0]


GENERATORS = {"row": generate, "mip": generate_mip, "scaled": generate_scaled, "chained": generate_chained,
              "chains": generate_chains, "long_chains": generate_long_chains, "near31": generate_near_31}
POINTED = {"mip": mip_and_point, "chains": chains_and_point, "long_chains": long_chains_and_point,
           "near31": near_31_and_point}
MIXED = {"scaled": scaled_and_continuous, "chained": chained_and_continuous}


# What a solve reports, held against the model exactly.  A row of terms of
# 1e18 holds only to the rounding of its size, and two readings bracket
# that: the answer check's (FeasibilityTol plus 1e-9 of the sum of the
# row's |terms|) and a tight one (its sides widened by 64 units in the last
# place of its size).  A reported point holds by the first; an OPTIMAL
# objective of kind "row" lies between the two optima its boxed columns'
# enumeration finds, each within the MIP gap.
FEAS_TOL, RELATIVE, MIP_GAP = 1e-6, 1e-9, 1e-4
OPTIMAL, INFEASIBLE, INF_OR_UNBD, UNBOUNDED, NUMERIC, SUBOPTIMAL = 2, 3, 4, 5, 12, 13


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


def improves_without_end(model):
    """Whether the model's relaxation has an improving direction d (the
    rows' sides and the columns' finite bounds at 0, |d| <= 1): True where
    the least c d is below -1e-6, False where it is 0 to 1e-12, None in
    between.  With the point a model was built at, a relaxation without
    one leaves the problem bounded."""
    from scipy.optimize import linprog
    cols, rows, costs = model
    n = len(cols)
    a_ub, a_eq = [], []
    for terms, sense, _ in rows:
        row = [0.0] * n
        for j, a in terms.items():
            row[j] = a
        if sense == "=":
            a_eq.append(row)
        else:
            a_ub.append(row if sense == "<" else [-v for v in row])
    bounds = [(0.0 if lo > -math.inf else -1.0, 0.0 if up < math.inf else 1.0) for lo, up in cols]
    r = linprog(costs, A_ub=a_ub or None, b_ub=[0.0] * len(a_ub) or None, A_eq=a_eq or None,
                b_eq=[0.0] * len(a_eq) or None, bounds=bounds, method="highs")
    if r.status != 0:
        return None
    return True if r.fun < -1e-6 else False if r.fun > -1e-12 else None


def point_holds(model, x):
    cols, rows, _ = model
    whole = [round(v) for v in x]
    return (all(abs(v - w) <= 1e-5 for v, w in zip(x, whole)) and
            all(lo - FEAS_TOL <= v <= up + FEAS_TOL for v, (lo, up) in zip(x, cols)) and
            all(holds(row, whole, cols) for row in rows))


def mixed_point_holds(model, continuous, x):
    """point_holds for a model with continuous columns, in floating point:
    each row within FeasibilityTol and 1e-9 of the sum of its |terms|."""
    cols, rows, _ = model
    if any(j not in continuous and abs(v - round(v)) > 1e-5 for j, v in enumerate(x)):
        return False
    if not all(lo - FEAS_TOL <= v <= up + FEAS_TOL for v, (lo, up) in zip(x, cols)):
        return False
    for terms, sense, rhs in rows:
        d = sum(a * x[j] for j, a in terms.items()) - rhs
        allowed = FEAS_TOL + RELATIVE * sum(abs(a * x[j]) for j, a in terms.items())
        if not {"=": abs(d) <= allowed, "<": d <= allowed, ">": d >= -allowed}[sense]:
            return False
    return True


def wrong(kind, model, r):
    """What is wrong with the answer r (status, objval, solcount, x) to
    model, else None."""
    if kind in MIXED:
        if r.get("solcount") and r["status"] != SUBOPTIMAL:
            continuous = MIXED[kind](r["seed"], r["index"])[1]
            if not mixed_point_holds(model, continuous, r["x"]):
                return "the point misses the model"
        return "OPTIMAL without a point" if r["status"] == OPTIMAL and not r.get("solcount") else None
    if r.get("solcount"):
        # SUBOPTIMAL: the answer check found the point off the model and the
        # status says so (counted apart)
        if r["status"] != SUBOPTIMAL and not point_holds(model, r["x"]):
            return "the point misses the model"
    elif r["status"] == OPTIMAL:
        return "OPTIMAL without a point"
    if kind == "near31" and r["status"] == NUMERIC and point_holds(model, POINTED[kind](r["seed"], r["index"])[1]):
        # rows HiGHS's sums cannot resolve are searched again until a point is found
        return "NUMERIC without a point where the point the rows were built at holds"
    if kind in POINTED and r["status"] in (INFEASIBLE, INF_OR_UNBD, UNBOUNDED):
        # the model is feasible where the point it was built at holds; of
        # kind "mip" each free column is held both ways by a row of boxed
        # columns, and the model is bounded
        point = POINTED[kind](r["seed"], r["index"])[1]
        if kind in ("chains", "long_chains") and r["status"] in (UNBOUNDED, INF_OR_UNBD):
            # its free columns may leave it unbounded: the relaxation decides
            if improves_without_end(model) is not False or not point_holds(model, point):
                return None
            return f"status {r['status']} where the relaxation has no improving direction and a point holds"
        if r["status"] == UNBOUNDED:
            return "UNBOUNDED where every column is bounded by the rows"
        if point_holds(model, point):
            return f"status {r['status']} where the point the rows were built at holds"
        return None
    if kind != "row" or r["status"] not in (OPTIMAL, INFEASIBLE, INF_OR_UNBD, UNBOUNDED):
        return None
    what, best = optimum(model)
    if r["status"] == OPTIMAL:
        if what != "optimal":
            return f"OPTIMAL where the model is {what}"
        gap = Fraction(MIP_GAP) * abs(best) + 1
        if Fraction(r["objval"]) < best - gap:
            return f"objective {r['objval']} below the optimum {float(best)}"
        tight, tight_best = optimum(model, tight=True)
        if tight == "optimal" and Fraction(r["objval"]) > tight_best + gap:
            return f"objective {r['objval']} above the tight optimum {float(tight_best)}"
    elif r["status"] == INFEASIBLE and what != "infeasible":
        return f"INFEASIBLE where the model is {what}"
    elif r["status"] == UNBOUNDED and what != "unbounded":
        return f"UNBOUNDED where the model is {what}"
    elif r["status"] == INF_OR_UNBD and what == "optimal":
        return "INF_OR_UNBD where the model has an optimum"
    return None


def solve(seed, index, limit, threads, env, kind="row", params=()):
    import vivazade as vz
    (cols, rows, costs), continuous = (MIXED[kind](seed, index) if kind in MIXED
                                       else (GENERATORS[kind](seed, index), set()))
    m = vz.Model(env=env)
    xs = [m.addVar(lb=lo, ub=up, vtype=vz.VRX.CONTINUOUS if j in continuous else vz.VRX.INTEGER, obj=c)
          for j, ((lo, up), c) in enumerate(zip(cols, costs))]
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
           "work": m.Work, "iterations": m.IterCount, "solcount": m.SolCount,
           "objval": m.ObjVal if m.SolCount else None, "x": [v.X for v in xs] if m.SolCount else None}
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


def _fault(job):
    kind, r = job
    model = GENERATORS[kind](r["seed"], r["index"])
    return wrong(kind, model, r)


def check(results, kind, workers):
    """Each answer held against its model (wrong); prints the faults found,
    true when there are none."""
    import multiprocessing
    jobs = [(kind, r) for r in results if r["status"] != "runaway"]
    with multiprocessing.Pool(max(1, workers)) as pool:
        faults = pool.map(_fault, jobs)
    found = [(r, f) for (_, r), f in zip(jobs, faults) if f]
    off = sum(1 for _, r in jobs if r["status"] == SUBOPTIMAL and r.get("solcount") and kind not in MIXED and
              not point_holds(GENERATORS[kind](r["seed"], r["index"]), r["x"]))
    what = "exact enumeration" if kind == "row" else "their points, and the point the rows were built at"
    print(f"answers checked ({what}): {len(jobs)}, wrong: {len(found)}, SUBOPTIMAL with a point off the model: {off}")
    for r, f in found:
        print(f"  {r['seed']} {r['index']} Threads {r['threads']}: status {r['status']}: {f}")
    return not found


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
    ap.add_argument("--check", action="store_true",
                    help="hold each answer against its model (kind row: OPTIMAL against the enumerated optimum)")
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
    fine = report(results, args.limit, params)
    if args.check:
        fine = check(results, args.kind, args.workers) and fine
    sys.exit(0 if fine else 1)


if __name__ == "__main__":
    main()
