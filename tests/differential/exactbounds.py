"""An exact proof that a model with quadratic rows has no point, for the
comparison's third opinion where SCIP finds one only within its
tolerance (or calls the model unbounded at its own infinity).

Everything is worked in rationals (each float's exact value), so no
tolerance can let a point through: a row's least activity over the
columns' bounds (a parabola per column, products by their intervals) that
exceeds its side proves the model infeasible; a column in no product
whose parabola the rest of its row leaves little room narrows its bounds
(outward-rounded roots), and the rows are walked again. Besides the rows
themselves, each pair of quadratic rows is also taken in the nonnegative
combination that cancels a square or product they share with opposite
signs (x0^2 + x2^2 <= x4^2 and x1^2 + x4^2 <= x0^2 add up to
x1^2 + x2^2 <= 0).
"""
from fractions import Fraction
import math

ROUNDS = 20         # walks over the rows; a proof that needs more is not looked for


def _q(v):
    return Fraction(v) if math.isfinite(v) else v


def _le_rows(spec):
    """Each row as (lin, quad, rhs) of a <= row in rationals; an equality
    gives two."""
    out = []
    for r in spec.rows:
        for sign, sense in ((1, "<"), (-1, ">")):
            if r.sense in (sense, "="):
                out.append(({j: sign * Fraction(c) for j, c in r.lin.items() if c},
                            {ij: sign * Fraction(c) for ij, c in r.quad.items() if c},
                            sign * Fraction(r.rhs)))
    return out


def _combined(rows):
    """For each pair of quadratic rows and each term they share with
    opposite signs, the sum that cancels it."""
    quad = [r for r in rows if r[1]]
    out = []
    for a, (la, qa, ba) in enumerate(quad):
        for lb_, qb, bb in quad[a + 1:]:
            for ij in sorted(set(qa) & set(qb)):
                if qa[ij] * qb[ij] >= 0:
                    continue
                w = -qa[ij] / qb[ij]
                lin = dict(la)
                for j, c in lb_.items():
                    lin[j] = lin.get(j, 0) + w * c
                q = dict(qa)
                for k, c in qb.items():
                    q[k] = q.get(k, 0) + w * c
                out.append(({j: c for j, c in lin.items() if c},
                            {k: c for k, c in q.items() if c}, ba + w * bb))
    return out


def _mul(lo1, up1, lo2, up2):
    """The least of x y over two intervals (an empty factor's 0 x inf is 0)."""
    def m(a, b):
        return 0 if a == 0 or b == 0 else a * b
    return min(m(lo1, lo2), m(lo1, up2), m(up1, lo2), m(up1, up2))


def _parabola_min(a, b, lo, up):
    """The least of a x^2 + b x over [lo, up]."""
    cands = []
    for v in (lo, up):
        if math.isfinite(v):
            cands.append(a * v * v + b * v)
        elif a > 0 or (a == 0 and b * v > 0):
            cands.append(math.inf)
        else:
            return -math.inf
    if a > 0:
        v = -b / (2 * a)
        if lo <= v <= up:
            cands.append(a * v * v + b * v)
    return min(cands)


def _parts(lin, quad):
    """The row split into each column's parabola (a, b) and the products."""
    par, prods = {}, []
    for j, c in lin.items():
        par.setdefault(j, [0, 0])[1] += c
    for (i, j), c in quad.items():
        if i == j:
            par.setdefault(i, [0, 0])[0] += c
        else:
            prods.append((i, j, c))
    return {j: ab for j, ab in par.items() if ab != [0, 0]}, prods


def _least(par, prods, lo, up, skip=None):
    """The row's least activity over the bounds, column skip's parabola left out."""
    total = 0
    for j, (a, b) in par.items():
        if j != skip:
            total += _parabola_min(a, b, lo[j], up[j])
    for i, j, c in prods:
        ends = sorted((c * lo[i], c * up[i]))
        total += _mul(*ends, lo[j], up[j])
    return total


def _root_up(v):
    """A rational at least sqrt(v) (v >= 0), within a few ulps."""
    s = Fraction(math.sqrt(float(v)))
    while s * s < v:
        s = Fraction(math.nextafter(float(s), math.inf))
    return s


def _narrow(j, a, b, room, lo, up):
    """Bounds of x_j from a x^2 + b x <= room; None where no x keeps it."""
    if a == 0:
        if b == 0:
            return (lo[j], up[j]) if room >= 0 else None
        edge = room / b
        return (lo[j], min(up[j], edge)) if b > 0 else (max(lo[j], edge), up[j])
    if a < 0:
        return lo[j], up[j]
    disc = b * b + 4 * a * room
    if disc < 0:
        return None
    root = _root_up(disc)
    return max(lo[j], (-b - root) / (2 * a)), min(up[j], (-b + root) / (2 * a))


def infeasible(spec):
    """Whether the rows and bounds of spec, held exactly, have no point
    (semi-continuous columns over their whole domain, integrality,
    SOS sets and general constraints not used). False where no proof is
    found, which proves nothing."""
    if spec.gens or spec.pwl:
        return False
    lo, up = [], []
    for c in spec.cols:
        semi = c.vtype in "SN"
        lo.append(_q(min(c.lb, 0.0) if semi else c.lb))
        up.append(_q(max(c.ub, 0.0) if semi else c.ub))
    rows = _le_rows(spec)
    rows += _combined(rows)
    split = [(_parts(lin, quad), rhs) for lin, quad, rhs in rows]
    for _ in range(ROUNDS):
        moved = False
        for (par, prods), rhs in split:
            if _least(par, prods, lo, up) > rhs:
                return True
            in_products = {k for i, j, _ in prods for k in (i, j)}
            for j, (a, b) in par.items():
                if j in in_products:
                    continue
                rest = _least(par, prods, lo, up, skip=j)
                if not math.isfinite(rest):
                    continue
                got = _narrow(j, a, b, rhs - rest, lo, up)
                if got is None or got[0] > got[1]:
                    return True
                if got != (lo[j], up[j]):
                    lo[j], up[j] = got
                    moved = True
        if not moved:
            return False
    return False
