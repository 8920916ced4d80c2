"""Random MIPs whose rows have coefficients of 1e9 to 1e15, each built
around a planted whole-integer point, with the exact optimum worked out by
enumeration: the models' own words (problem text for solve_text) and the
check of an answer in integer arithmetic.

Every column is integer.  One "wide" column w (range up to [-1e6, 1e6])
sits in the one equality row; the others have at most seven values each.
Every coefficient, side and planted term is a whole number whose sums stay
below 2^53, so each double holds its number exactly and the row is met
exactly or not at all.  The optimum: each assignment of the small columns
leaves w the one value (a whole number or none) the equality row allows;
the inequality rows are held exactly.
"""
import itertools
import math
import random
from fractions import Fraction

# The largest sum of a row's terms at the planted point: below 2^53, every
# partial sum is a double exactly.
_EXACT = 2 ** 52
OPTIMAL, SUBOPTIMAL = 2, 13


class Model:
    def __init__(self, cols, rows, cost, maximize, point):
        self.cols = cols          # (lb, ub) of each column, whole numbers
        self.rows = rows          # (sense, rhs, {col: coef}), whole numbers
        self.cost = cost
        self.maximize = maximize
        self.point = point        # the planted point

    def text(self):
        lines = ["sense max" if self.maximize else "sense min"]
        for (lb, ub), c in zip(self.cols, self.cost):
            lines.append(f"var {lb!r} {ub!r} {c!r} I")
        for sense, rhs, coefs in self.rows:
            lines.append(f"row {sense} {rhs!r} " + " ".join(f"{j}:{a!r}" for j, a in coefs.items()))
        return "\n".join(lines) + "\n"

    def holds(self, x, tol=0):
        """Whether x (Fractions or ints) is within the bounds and meets
        every row, exactly (tol 0) or as the answer check takes it: each
        row within tol plus 1e-9 of its terms' sum, each bound within tol."""
        if any(not lb - tol <= v <= ub + tol for v, (lb, ub) in zip(x, self.cols)):
            return False
        rel = Fraction(1, 10 ** 9) if tol else 0
        for sense, rhs, coefs in self.rows:
            terms = [Fraction(a) * Fraction(x[j]) for j, a in coefs.items()]
            ax, allowed = sum(terms), tol + rel * sum(abs(t) for t in terms)
            if (sense != "<" and ax < rhs - allowed) or (sense != ">" and ax > rhs + allowed):
                return False
        return True

    def objective(self, x):
        return sum(Fraction(c) * Fraction(v) for c, v in zip(self.cost, x))

    def optima(self, tol):
        """The exact optimum over whole points, and the best objective of a
        whole point that meets the rows within tol as the answer check
        takes it, by enumeration of the small columns: the wide column 0
        then follows from the equality row (the first), exactly or within
        its tolerance (the nearest whole values only)."""
        _, rhs, coefs = self.rows[0]
        small = range(1, len(self.cols))
        better = (lambda a, b: a > b) if self.maximize else (lambda a, b: a < b)
        exact = loose = None
        for values in itertools.product(*(range(int(self.cols[j][0]), int(self.cols[j][1]) + 1) for j in small)):
            x = [0] + list(values)
            rest = rhs - sum(int(coefs[j]) * x[j] for j in small if j in coefs)
            w = rest // int(coefs[0])
            for x[0] in (w - 1, w, w + 1, w + 2):
                obj = self.objective(x)
                if self.holds(x) and (exact is None or better(obj, exact)):
                    exact = obj
                if self.holds(x, tol) and (loose is None or better(obj, loose)):
                    loose = obj
        return exact, loose


def _coefficient(rng):
    """A whole number of 1e9 to 1e15 (HiGHS refuses 1e15 and more) with
    digits of its own at both ends (70000000000003, 300000003)."""
    head = rng.randint(1, 9) * 10 ** rng.randint(9, 14)
    return float(rng.choice((1, -1)) * (head + rng.choice((0, rng.randint(1, 99)))))


def random_model(seed):
    rng = random.Random(seed)
    n_small = rng.randint(2, 3)
    # the wide column's planted value and coefficient keep its term exact
    cols, point, cost = [], [], []
    a_w = _coefficient(rng)
    w = rng.randint(-int(min(1e6, _EXACT / 4 / abs(a_w))), int(min(1e6, _EXACT / 4 / abs(a_w))))
    wide = rng.choice(((-1e6, 1e6), (float(w - rng.randint(0, 50)), float(w + rng.randint(0, 50)))))
    cols.append(wide)
    point.append(w)
    eq = {0: a_w}
    for j in range(1, n_small + 1):
        kind = rng.random()
        if kind < 0.4:
            lb, ub = 0, 1
        else:
            lb = rng.randint(-30000, 30000)
            ub = lb + rng.randint(1, 6)
        v = rng.randint(lb, ub)
        cols.append((float(lb), float(ub)))
        point.append(v)
        # the term a v stays below a quarter of 2^52
        most = _EXACT / 4 / max(abs(lb), abs(ub), 1)
        a = _coefficient(rng)
        while abs(a) > most:
            a = math.copysign(float(int(abs(a)) // 10 + rng.randint(0, 9)), a)
        eq[j] = a
    for j in range(n_small + 1):
        cost.append(float(rng.randint(-5, 5)))
    rhs = float(sum(int(a) * point[j] for j, a in eq.items()))
    rows = [("=", rhs, eq)]
    if rng.random() < 0.5:
        # an inequality over the small columns, met at the planted point
        js = rng.sample(range(1, n_small + 1), 2)
        coefs = {j: float(rng.randint(-9, 9) or 1) * 10 ** rng.randint(0, 9) for j in js}
        act = sum(int(a) * point[j] for j, a in coefs.items())
        sense = rng.choice("<>")
        rows.append((sense, float(act + (rng.randint(0, 3) if sense == "<" else -rng.randint(0, 3))), coefs))
    return Model(cols, rows, cost, rng.random() < 0.5, point)


def fault(model, status, objval, x, feas_tol=1e-6, int_tol=1e-5):
    """What is wrong with an answer (status code, objective, point) of the
    model; None when it is right.  Right: OPTIMAL or SUBOPTIMAL at a point
    the answer check takes (integer columns within twice int_tol of whole,
    rows within twice feas_tol plus 1e-9 of their terms' sum, all in exact
    arithmetic on the doubles), its objective the one reported, an OPTIMAL
    one between the exact optimum over whole points and the best objective
    of a whole point that meets the rows within those tolerances."""
    assert model.holds(model.point)
    if status not in (OPTIMAL, SUBOPTIMAL):
        return f"status {status}, though the planted point {model.point} holds"
    if x is None:
        return "no point"
    exact = [Fraction(v) for v in x]
    if any(abs(v - round(v)) > 2 * int_tol for v in exact) or not model.holds(exact, 2 * Fraction(feas_tol)):
        return f"the point {x} misses a row, a bound or integrality"
    obj = model.objective(exact)
    if abs(obj - Fraction(objval)) > 1e-6 * max(1, abs(obj)):
        return f"objective {objval} where the point gives {float(obj)}"
    if status == OPTIMAL:
        best, loose = model.optima(2 * Fraction(feas_tol))
        slack = 4 * int_tol * sum(abs(c) for c in model.cost)  # integer columns off their values
        low, high = (best, loose) if model.maximize else (loose, best)
        if not low - slack <= obj <= high + slack:
            return f"OPTIMAL {float(obj)} where the optimum is {float(best)} ({float(loose)} within the tolerances)"
    return None


_CHILD = """
import json, sys
sys.path.insert(0, {here!r})
from solve_text import solve
for text in json.load(sys.stdin):
    r = solve(text + "set TimeLimit {limit}\\nset MIPGap 0\\n")
    print(json.dumps({{"code": r.code, "error": r.get("error"), "status": r.get("status"),
                      "objval": r.get("objval"), "x": r.get("x")}}), flush=True)
"""


def solve_in_child(texts, limit=60, deadline=None):
    """Solves each problem text in one child process; gives its answers
    (dicts) and, where the child died, its return code and the index of the
    model it died on (else None, None)."""
    import json
    import os
    import subprocess
    import sys
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run([sys.executable, "-c", _CHILD.format(here=here, limit=limit)], input=json.dumps(texts),
                         capture_output=True, text=True, timeout=deadline, check=False)
    answers = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
    if out.returncode != 0:
        return answers, out.returncode, len(answers)
    return answers, None, None
