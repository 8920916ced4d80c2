"""Third opinions on unboundedness for models with quadratic rows or
semi-continuous columns, which the recession-cone opinion of scipmodel
leaves alone; each is an argument, not a count of solver answers.

unbounded: a column with no cost that runs to infinity and with that alone
holds every row it is in (a -x^2 term in a <= row; a linear term of the
right sign; a product with one column held strictly to the right side of
zero, its bound moved in to keep it there) is set aside with its rows:
any point of the rest extends to a point of the model. Then a point x of
the rest (SCIP's, held to its check) and a direction d from it, made
rational and checked exactly (SCIP's linear program with Qd = 0 first,
its vertex rational where the data are; else d'Qd <= 0 as a quadratic
row), with d in the bounds' recession cone (a semi-continuous column's
only where it is on and has no upper bound) and, for every row
a'x + x'Qx <= b, d'Qd <= 0 and (a + 2Qx)'d <= 0: then each row's
activity along x + t d never rises above its value at x, and the
objective improves at least linearly in t. max x s.t. x^2 <= y z, z <= 2
has no such ray (y must grow as x^2), but with y set aside and z held
at 1 or more, x alone runs. A piecewise-linear objective term on a column
bounded on both sides keeps its value along any ray and is left out.

bounded: every quadratic row and the objective convex (checked exactly),
and no direction d != 0 of the relaxation's recession cone (Qd = 0 and the
linear part's sign for each quadratic row) along which the objective's
recession function does not rise: the relaxation's objective is then
bounded, and so is the model's.
"""
from fractions import Fraction
import math

import pyscipopt

import scipmodel

DENOMINATOR = 10 ** 6     # a direction's entries are made rational within this
OFF = 1e-9                # a semi-continuous column this near zero is off
SLACK = 1e-9              # a bounded direction's entries are zero within this


def _le(r):
    """A row as <= rows (lin, quad, rhs)."""
    out = []
    if r.sense in ("<", "="):
        out.append((dict(r.lin), dict(r.quad), r.rhs))
    if r.sense in (">", "="):
        out.append(({j: -c for j, c in r.lin.items()}, {k: -c for k, c in r.quad.items()}, -r.rhs))
    return out


def _cols_of(lin, quad):
    return {j for j, c in lin.items() if c} | {k for ij, c in quad.items() if c for k in ij}


def _condition(spec, k, s, lin, quad, lo, up):
    """Whether x_k -> s inf holds the <= row (lin, quad) for the other
    columns' values: (), (j, 'lb' or 'ub', value) for a product's partner
    that must be held past value, or None."""
    a = quad.get((k, k), 0.0)
    prods = [(j if i == k else i, c) for (i, j), c in quad.items() if c and i != j and k in (i, j)]
    b0 = lin.get(k, 0.0)
    if a < 0:
        return ()
    if a > 0 or len(prods) > 1:
        return None
    if not prods:
        return () if s * b0 < 0 else None
    j, c = prods[0]
    col = spec.cols[j]
    if col.vtype in "SN":
        return None
    # x_j past the edge where the product's coefficient b0 + c x_j turns,
    # by a margin no rounding of the edge eats
    sign = 1 if s * c < 0 else -1
    edge = sign * -b0 / c
    far = (-lo[j] if sign < 0 else up[j]) - edge
    step = 1.0 if col.vtype in "IB" else min(1.0, far / 2)
    new = (math.floor(edge) + 1 if col.vtype in "IB" else edge + step)
    if new - edge < 1e-9 * (1 + abs(edge)):
        new += step
    if new > edge + far or new - edge < 1e-9 * (1 + abs(edge)):
        return None
    return (j, "lb", max(lo[j], new)) if sign > 0 else (j, "ub", min(up[j], -new))


def set_aside(spec):
    """spec with the columns that hold their rows by running away set aside
    (their rows dropped, their partners' bounds moved in), or None where
    there is none."""
    lo, up = [c.lb for c in spec.cols], [c.ub for c in spec.cols]
    rows = [row for r in spec.rows for row in _le(r)]
    in_obj = set(spec.obj) | {k for ij in spec.objq for k in ij}
    aside, pinned = set(), set()
    moved = True
    while moved:
        moved = False
        for k, col in enumerate(spec.cols):
            if k in aside or k in pinned or k in in_obj or col.vtype not in "CI":
                continue
            mine = [row for row in rows if k in _cols_of(row[0], row[1])]
            ways = [[_condition(spec, k, s, lin, quad, lo, up) for lin, quad, _ in mine]
                    for s, end in ((1, up[k]), (-1, -lo[k])) if end == math.inf]
            conds = next((w for w in ways if None not in w), None)
            if not mine or conds is None:
                continue
            for cond in conds:
                if cond:
                    j, side, v = cond
                    if side == "lb":
                        lo[j] = max(lo[j], v)
                    else:
                        up[j] = min(up[j], v)
                    pinned.add(j)
            aside.add(k)
            rows = [row for row in rows if row not in mine]
            moved = True
    if not aside:
        return None
    out = spec.copy()
    out.cols = [type(c)(lo[i], up[i], c.vtype) for i, c in enumerate(spec.cols)]
    out.rows = [type(spec.rows[0])(lin, "<", rhs, quad) for lin, quad, rhs in rows]
    return out


def _sym(quad, n):
    m = [[Fraction(0)] * n for _ in range(n)]
    for (i, j), c in quad.items():
        c = Fraction(c)
        if i == j:
            m[i][i] += c
        else:
            m[i][j] += c / 2
            m[j][i] += c / 2
    return m


def _grad(lin, quad, x):
    """a + 2 Q x, exactly."""
    g = {j: Fraction(c) for j, c in lin.items()}
    for (i, j), c in quad.items():
        g[i] = g.get(i, 0) + Fraction(c) * x[j]
        g[j] = g.get(j, 0) + Fraction(c) * x[i]
    return g


def _form(quad, d):
    return sum(Fraction(c) * d[i] * d[j] for (i, j), c in quad.items())


def _dot(g, d):
    return sum(c * d[j] for j, c in g.items())


def _open(spec, x, j):
    """The signs d_j may take from x: the column's own bounds' cone; a
    semi-continuous column only where it is on and has no upper bound."""
    c = spec.cols[j]
    if c.vtype in "SN" and (c.ub < math.inf or abs(x[j]) <= OFF):
        return 0, 0
    return (0 if c.lb > -math.inf or c.vtype in "SN" else -1), (0 if c.ub < math.inf else 1)


def _flat(s, quad, d):
    """Q d = 0 for the form quad, as rows of SCIP's model s."""
    for row in _sym(quad, len(d)):
        if any(row):
            s.addCons(pyscipopt.quicksum(float(c) * d[i] for i, c in enumerate(row) if c) == 0)


def _improving(spec):
    """The objective as a <= form that must fall: (lin, quad) of -f when
    maximising."""
    sign = -1 if spec.maximize else 1
    return {j: sign * c for j, c in spec.obj.items()}, {k: sign * c for k, c in spec.objq.items()}


def ray_holds(spec, x, d):
    """Whether d (rationals) is, exactly, an improving ray of spec from x."""
    n = len(spec.cols)
    xq = [Fraction(v) for v in x]
    for j in range(n):
        lo, up = _open(spec, x, j)
        if d[j] < 0 and lo == 0 or d[j] > 0 and up == 0:
            return False
    for r in spec.rows:
        for lin, quad, _ in _le(r):
            if _form(quad, d) > 0 or _dot(_grad(lin, quad, xq), d) > 0:
                return False
    lin, quad = _improving(spec)
    return _form(quad, d) <= 0 and _dot(_grad(lin, quad, xq), d) < 0


def _direction(spec, x, flat):
    """SCIP's direction d from x for ray_holds, made rational; None where
    it finds none. With flat, Qd = 0 for each quadratic form (a linear
    program, whose vertex is rational where the data are) in place of
    d'Qd <= 0; without, for each convex form still (the same set)."""
    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("limits/time", scipmodel.TIME_LIMIT)
    d = []
    for j in range(len(spec.cols)):
        lo, up = _open(spec, x, j)
        d.append(s.addVar(f"d{j}", lb=100.0 * lo, ub=100.0 * up))

    def cone(lin, quad, strict):
        g = _grad(lin, quad, [Fraction(v) for v in x])
        s.addCons(pyscipopt.quicksum(float(c) * d[j] for j, c in g.items() if c)
                  <= (-1.0 if strict else 0.0))
        if quad and (flat or _psd(_sym(quad, len(d)))):     # d'Qd <= 0 is Qd = 0 there
            _flat(s, quad, d)
        elif quad:
            s.addCons(pyscipopt.quicksum(c * d[i] * d[j] for (i, j), c in quad.items()) <= 0)

    for r in spec.rows:
        for lin, quad, _ in _le(r):
            cone(lin, quad, False)
    cone(*_improving(spec), True)
    with scipmodel._stderr_muted():
        s.optimize()
    if s.getStatus() != "optimal":
        return None
    return [Fraction(s.getVal(v)).limit_denominator(DENOMINATOR) for v in d]


def _base_point(spec):
    """A point of spec SCIP's check accepts, semi-continuous columns with no
    upper bound on where that can be; None where SCIP finds none."""
    on = spec.copy()
    on.cols = [type(c)(c.lb, c.ub, "C" if c.vtype == "S" else "I")
               if c.vtype in "SN" and c.ub == math.inf else c for c in spec.cols]
    for model in (on, spec):
        status, _, x = scipmodel.solve(scipmodel._without_objective(model))
        if status == "optimal" and scipmodel.point_checks(spec, x):
            return x
    return None


def unbounded(spec):
    """True where the argument above shows spec unbounded; None where it
    does not apply or finds no ray."""
    if spec.sos or spec.gens:
        return None
    if spec.pwl:
        spec = _without_fixed_pwl(spec)
        if spec is None:
            return None
    rest = set_aside(spec) or spec
    x = _base_point(rest)
    if x is None:
        return None
    for flat in (True, False):
        d = _direction(rest, x, flat)
        if d is not None and ray_holds(rest, x, d):
            return True
    return None


def _without_fixed_pwl(spec):
    """spec without its piecewise-linear objective terms, where each is on a
    column bounded on both sides: no ray moves such a column, so its term
    keeps its value along the ray; None where one is not."""
    if any(math.isinf(spec.cols[i].lb) or math.isinf(spec.cols[i].ub) for i in spec.pwl):
        return None
    rest = spec.copy()
    rest.pwl = {}
    return rest


def _psd(m):
    """Whether the symmetric rational matrix m is positive semidefinite
    (elimination without pivoting: a zero pivot needs a zero row)."""
    m = [row[:] for row in m]
    n = len(m)
    for k in range(n):
        p = m[k][k]
        if p < 0 or p == 0 and any(m[k][j] for j in range(k + 1, n)):
            return False
        if p == 0:
            continue
        for i in range(k + 1, n):
            f = m[i][k] / p
            for j in range(k + 1, n):
                m[i][j] -= f * m[k][j]
    return True


def _reach(spec, forms, j, sign):
    """The most sign d_j can be over the cone of the forms within |d| <= 1."""
    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("limits/time", scipmodel.TIME_LIMIT)
    d = [s.addVar(f"d{i}", lb=0.0 if c.lb > -math.inf else -1.0,
                  ub=0.0 if c.ub < math.inf else 1.0) for i, c in enumerate(spec.cols)]
    for lin, quad in forms:
        s.addCons(pyscipopt.quicksum(c * d[i] for i, c in lin.items() if c) <= 0)
        if quad:
            _flat(s, quad, d)
    s.setObjective(sign * d[j], "maximize")
    with scipmodel._stderr_muted():
        s.optimize()
    return s.getObjVal() if s.getStatus() == "optimal" else math.inf


def bounded(spec):
    """True where the argument above shows the objective of spec bounded;
    None where it does not apply or a direction is left."""
    if spec.sos or spec.pwl or spec.gens or any(c.vtype in "SN" for c in spec.cols):
        return None
    n = len(spec.cols)
    forms = [(lin, quad) for r in spec.rows for lin, quad, _ in _le(r)] + [_improving(spec)]
    if not all(_psd(_sym(quad, n)) for _, quad in forms if quad):
        return None
    for j, c in enumerate(spec.cols):
        for sign in (1, -1):
            open_ = c.ub == math.inf if sign > 0 else c.lb == -math.inf
            if open_ and _reach(spec, forms, j, sign) > SLACK:
                return None
    return True
