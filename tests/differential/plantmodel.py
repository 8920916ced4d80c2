"""Equality rows with a planted integer point, for the differential test
(class EQROWS): coefficients decimal (2.37), tiny (1e-9) and huge (1e13 to
1e15) beside ordinary ones.  Each row's right-hand side is the planted
point's activity (the nearest double), so the model has that point, and
every column has finite bounds around it: a right answer is OPTIMAL.  An
answer's point is measured exactly, in fractions of the doubles it and the
model hold, against the rows at the tolerance the library states (twice
FeasibilityTol plus 1e-9 of the row's size)."""
from fractions import Fraction
import random

from randmodel import Col, Row, Spec

CLASS = "EQROWS"
ROW_TOL = 2e-6      # FeasibilityTol with the answer check's slack for rounding
SIZE_TOL = 1e-9     # of sum |a_k x_k| + |rhs|


def _coefficient(rng, huge=True):
    kind = rng.random()
    if not huge and 0.25 <= kind < 0.45:
        kind = 0.8
    if kind < 0.25:
        return rng.choice((1e-9, -1e-9, 2e-9, 3e-9)) * rng.randint(1, 3)
    if kind < 0.45:
        return float(rng.choice((-1, 1)) * rng.randint(1, 9) * 10 ** rng.randint(13, 14))
    if kind < 0.7:
        return rng.choice((2.37, -4.1, 0.3, 6.1, -0.7, 1.25))
    return float(rng.choice((-1, 1)) * rng.randint(1, 9))


def draw(seed, index, huge=True):
    """The index-th model under a seed; the same two give the same model.
    With huge False no coefficient is huge (the same model otherwise)."""
    rng = random.Random(f"{seed}/{CLASS}/{index}")
    n = rng.randint(2, 6)
    cols, point = [], []
    for _ in range(n):
        integer = rng.random() < 0.7
        v = rng.randint(-5, 5)
        if not integer and rng.random() < 0.5:
            v += rng.choice((0.5, 0.25, -0.75))
        lo, hi = v - rng.randint(0, 6), v + rng.randint(0, 6)
        cols.append(Col(float(lo), float(hi), "I" if integer else "C"))
        point.append(v)
    spec = Spec(CLASS, cols, maximize=rng.random() < 0.5, label=f"seed {seed} index {index}")
    spec.obj = {j: float(rng.randint(-5, 5)) for j in range(n) if rng.random() < 0.8}
    for _ in range(rng.randint(1, 3)):
        lin = {j: _coefficient(rng, huge) for j in rng.sample(range(n), rng.randint(2, n))}
        rhs = float(sum(Fraction(a) * Fraction(point[j]) for j, a in lin.items()))
        spec.rows.append(Row(lin, "=", rhs))
    spec.planted = point
    return spec


OBJ_TOL = 1e-4      # what the rows' tolerance lets an objective of small coefficients gain


def short_of_planted(spec, obj):
    """How far an optimal objective falls short of the planted point's (which
    bounds the optimum), beyond OBJ_TOL; None where it does not."""
    point = getattr(spec, "planted", None)
    if point is None:
        return None
    planted = spec.objective(point)
    short = planted - obj if spec.maximize else obj - planted
    return short if short > OBJ_TOL * (1.0 + abs(planted)) else None


def row_fault(spec, x):
    """The largest amount by which x breaks a linear row of spec beyond the
    library's tolerance, measured exactly, and the row; None where none."""
    worst = None
    for k, r in enumerate(spec.rows):
        if r.quad:
            continue
        terms = [Fraction(a) * Fraction(x[j]) for j, a in r.lin.items()]
        excess = sum(terms) - Fraction(r.rhs)
        excess = {"<": excess, ">": -excess, "=": abs(excess)}[r.sense]
        allowed = Fraction(ROW_TOL) + Fraction(SIZE_TOL) * (sum(abs(t) for t in terms) + abs(Fraction(r.rhs)))
        if excess > allowed and (worst is None or excess > worst[0]):
            worst = (float(excess), f"r{k}")
    return worst
