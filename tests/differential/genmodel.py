"""General constraints of the differential test's GENC class: how they are
drawn, what each means at a point, and how the two solvers are given them.

A general constraint is a Gen: its kind ('max', 'min', 'abs', 'and', 'or',
'norm', 'ind' or 'pwl'), a result column and operand columns, and what the
kind needs besides:

    max, min   res = max (min) of the args and, where const is not None, const
    abs        res = |args[0]|
    and, or    res = the logical and (or) of the binary args
    norm       res = the const-norm (0, 1, 2 or inf) of the args
    ind        res (binary) = const implies row (a Row over the args)
    pwl        res = f(args[0]), f through (xs, ys); a jump where two points
               share an x (both values count there); beyond the ends f goes
               on along the end slopes

vivazade gets them either through addGenConstr* or through the expression
forms (max_, min_, abs_, and_, or_, norm and `>>`; a PWL constraint has only
addGenConstrPWL). SCIP gets its own and/or constraints and indicator
constraints, and exact formulations of the rest that need no big-M: a max
as r >= each operand and an indicator per operand (z_i = 1 => r <= x_i)
with exactly one z_i; a PWL function as one binary per piece (a segment of
positive length, or a point in no segment) and weights on the breakpoints
carried out to x's bounds; a 2-norm as SCIP's own nonlinear constraint
r == sqrt(sum of squares).
"""
import dataclasses
import math

import pyscipopt

FEAS_TOL = 1e-6     # vivazade's FeasibilityTol: how far a point may miss a constraint


@dataclasses.dataclass
class Gen:
    kind: str
    res: int
    args: list
    const: float = None
    row: object = None          # a randmodel.Row, for 'ind'
    xs: list = None
    ys: list = None

    def copy(self):
        return dataclasses.replace(
            self, args=list(self.args),
            row=None if self.row is None else dataclasses.replace(
                self.row, lin=dict(self.row.lin), quad=dict(self.row.quad)),
            xs=None if self.xs is None else list(self.xs),
            ys=None if self.ys is None else list(self.ys))

    def columns(self):
        return [self.res] + list(self.args)

    def text(self):
        a = ", ".join(f"x{i}" for i in self.args)
        if self.kind in ("max", "min"):
            c = "" if self.const is None else f", {self.const:.10g}"
            return f"x{self.res} = {self.kind}({a}{c})"
        if self.kind == "abs":
            return f"x{self.res} = |x{self.args[0]}|"
        if self.kind in ("and", "or"):
            return f"x{self.res} = {self.kind}({a})"
        if self.kind == "norm":
            return f"x{self.res} = norm{self.const:g}({a})"
        if self.kind == "ind":
            lin = " + ".join(f"{c:.10g} x{i}" for i, c in sorted(self.row.lin.items()))
            return f"x{self.res} = {self.const:g} -> {lin} {self.row.sense}= {self.row.rhs:.10g}"
        points = " ".join(f"({x:.10g}, {y:.10g})" for x, y in zip(self.xs, self.ys))
        return f"x{self.res} = pwl(x{self.args[0]}: {points})"


# ---------------------------------------------------------------- meaning

def end_slopes(xs, ys):
    seg = [(ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]) for k in range(len(xs) - 1)
           if xs[k + 1] > xs[k]]
    return (seg[0], seg[-1]) if seg else (0.0, 0.0)


def pwl_values(xs, ys, v):
    """Every value the function takes at v (two at a jump)."""
    left, right = end_slopes(xs, ys)
    if v < xs[0]:
        return [ys[0] + left * (v - xs[0])]
    if v > xs[-1]:
        return [ys[-1] + right * (v - xs[-1])]
    return [y for x, y in zip(xs, ys) if x == v] + [
        ys[k] + (ys[k + 1] - ys[k]) * (v - xs[k]) / (xs[k + 1] - xs[k])
        for k in range(len(xs) - 1) if xs[k] < v < xs[k + 1]]


def norm_value(which, values):
    if which == 0:
        return float(sum(1 for v in values if abs(v) >= 0.5))     # integer operands only
    if which == 1:
        return sum(abs(v) for v in values)
    if which == 2:
        return math.sqrt(sum(v * v for v in values))
    return max((abs(v) for v in values), default=0.0)


def breach(g, x):
    """How far x misses g (0 where it holds)."""
    a = [x[i] for i in g.args]
    if g.kind in ("max", "min"):
        vals = a + ([] if g.const is None else [g.const])
        return abs(x[g.res] - (max(vals) if g.kind == "max" else min(vals)))
    if g.kind == "abs":
        return abs(x[g.res] - abs(a[0]))
    if g.kind in ("and", "or"):
        want = min(a) if g.kind == "and" else max(a)
        return abs(x[g.res] - round(want))
    if g.kind == "norm":
        return abs(x[g.res] - norm_value(g.const, a))
    if g.kind == "ind":
        if abs(x[g.res] - g.const) >= 0.5:
            return 0.0
        act = sum(c * x[i] for i, c in g.row.lin.items())
        return max({"<": act - g.row.rhs, ">": g.row.rhs - act,
                    "=": abs(act - g.row.rhs)}[g.row.sense], 0.0)
    return min(abs(x[g.res] - y) for y in pwl_values(g.xs, g.ys, a[0]))


def value(g, x):
    """The result column's value that the operands at x give (for 'ind'
    None: the binary is free)."""
    a = [x[i] for i in g.args]
    if g.kind in ("max", "min"):
        vals = a + ([] if g.const is None else [g.const])
        return max(vals) if g.kind == "max" else min(vals)
    if g.kind == "abs":
        return abs(a[0])
    if g.kind in ("and", "or"):
        return float(round(min(a) if g.kind == "and" else max(a)))
    if g.kind == "norm":
        return norm_value(g.const, a)
    if g.kind == "pwl":
        return pwl_values(g.xs, g.ys, a[0])[-1]
    return None


# ---------------------------------------------------------------- drawing

KINDS = ("max", "min", "abs", "and", "or", "norm", "ind", "pwl")


def draw(rng, spec, value_of, curve):
    """Adds two to five general constraints and their columns to spec: each
    gets a new result column (for 'ind' a new binary), its operands from
    the columns there are. value_of(rng, lo, hi, frac) draws a small
    number; curve(rng) a PWL curve's (xs, ys)."""
    from randmodel import Col, Row, INF   # randmodel imports this module
    for _ in range(rng.randint(2, 5)):
        kind = rng.choice(KINDS)
        # operands with finite bounds: the lowering's big-M forms need them
        # (a result column may be an operand where it has them)
        boxed = [i for i, c in enumerate(spec.cols) if math.isfinite(c.lb) and math.isfinite(c.ub)]
        n = len(boxed)
        binaries = [i for i in boxed if spec.cols[i].vtype == "B"]
        ints = [i for i in boxed if spec.cols[i].vtype in "IB"]
        # a free result, or now and then one bounded so that it may bind
        free = (-INF, INF) if rng.random() < 0.7 else (value_of(rng, -10, 0), value_of(rng, 0, 12))
        if kind in ("and", "or"):
            while len(binaries) < 2:
                spec.cols.append(Col(0.0, 1.0, "B"))
                binaries.append(len(spec.cols) - 1)
            args = rng.sample(binaries, rng.randint(1, min(3, len(binaries))))
            spec.cols.append(Col(0.0, 1.0, "B"))
            spec.gens.append(Gen(kind, len(spec.cols) - 1, args))
            continue
        if kind == "ind":
            spec.cols.append(Col(0.0, 1.0, "B"))
            args = rng.sample(boxed, rng.randint(1, min(3, n)))
            lin = {i: value_of(rng, -6, 6, 0.25) or 1.0 for i in args}
            sense = rng.choices("<>=", (4, 4, 1))[0]
            row = Row(lin, sense, round(value_of(rng, -8, 8, 0.3), 2))
            spec.gens.append(Gen(kind, len(spec.cols) - 1, args, float(rng.randint(0, 1)), row))
            continue
        if kind == "pwl":
            i = rng.choice(boxed)
            xs, ys = curve(rng)
            spec.cols.append(Col(*free))
            spec.gens.append(Gen(kind, len(spec.cols) - 1, [i], xs=xs, ys=ys))
            continue
        if kind == "norm":
            # every operand boxed: r <= ||x||_2 is refused on an operand without one
            which = rng.choice((0, 1, 2, math.inf))
            pool = ints if which == 0 else boxed
            if not pool:
                which, pool = 1, boxed
            args = rng.sample(pool, rng.randint(1, min(3, len(pool))))
            spec.cols.append(Col(*free) if rng.random() < 0.5 else Col(0.0, INF))
            spec.gens.append(Gen(kind, len(spec.cols) - 1, args, float(which)))
            continue
        args = [rng.choice(boxed)] if kind == "abs" else rng.sample(boxed, rng.randint(1, min(3, n)))
        const = None
        if kind in ("max", "min") and rng.random() < 0.4:
            const = value_of(rng, -6, 6, 0.3)
        spec.cols.append(Col(*free))
        spec.gens.append(Gen(kind, len(spec.cols) - 1, args, const))


# ---------------------------------------------------------------- vivazade

def add_vivazade(m, g, xs, by_expr, vz, VRX, name):
    """g in vivazade's model m over its columns xs; by_expr: through the
    expression forms where g's kind has one."""
    r, a = xs[g.res], [xs[i] for i in g.args]
    const = None if g.const is None else g.const
    if g.kind == "pwl":
        return m.addGenConstrPWL(a[0], r, g.xs, g.ys, name=name)
    if g.kind == "ind":
        expr = vz.LinExpr()
        for i, c in g.row.lin.items():
            expr += c * xs[i]
        if by_expr:
            tc = {"<": expr <= g.row.rhs, ">": expr >= g.row.rhs, "=": expr == g.row.rhs}[g.row.sense]
            return m.addConstr((r == int(const)) >> tc, name=name)
        sense = {"<": VRX.LESS_EQUAL, ">": VRX.GREATER_EQUAL, "=": VRX.EQUAL}[g.row.sense]
        return m.addGenConstrIndicator(r, int(const), expr, sense, g.row.rhs, name=name)
    which = VRX.INFINITY if g.kind == "norm" and const == math.inf else const
    if by_expr:
        e = {"max": lambda: vz.max_(a, constant=const), "min": lambda: vz.min_(a, constant=const),
             "abs": lambda: vz.abs_(a[0]), "and": lambda: vz.and_(a), "or": lambda: vz.or_(a),
             "norm": lambda: vz.norm(a, which)}[g.kind]()
        return m.addConstr(r == e, name=name)
    return {"max": lambda: m.addGenConstrMax(r, a, constant=const, name=name),
            "min": lambda: m.addGenConstrMin(r, a, constant=const, name=name),
            "abs": lambda: m.addGenConstrAbs(r, a[0], name=name),
            "and": lambda: m.addGenConstrAnd(r, a, name=name),
            "or": lambda: m.addGenConstrOr(r, a, name=name),
            "norm": lambda: m.addGenConstrNorm(r, a, which, name=name)}[g.kind]()


# ---------------------------------------------------------------- SCIP

def _pick(s, res, terms, is_max):
    """res = max (min) of the terms (columns or numbers): res on the right
    side of each, and equal to one of them through an indicator."""
    sg = 1.0 if is_max else -1.0
    picks = []
    for t in terms:
        s.addCons(sg * (res - t) >= 0)
        z = s.addVar(vtype="B")
        picks.append(z)
        s.addConsIndicator(sg * (res - t) <= 0, z)
    s.addCons(pyscipopt.quicksum(picks) == 1)


def _abs(s, res, x):
    _pick(s, res, [x, -x], True)


def _extended(xs, ys, lo, hi):
    """The breakpoints carried out to the finite bounds lo, hi along the end
    slopes."""
    xs, ys = list(xs), list(ys)
    left, right = end_slopes(xs, ys)
    if math.isfinite(lo) and lo < xs[0]:
        ys.insert(0, ys[0] + left * (lo - xs[0]))
        xs.insert(0, lo)
    if math.isfinite(hi) and hi > xs[-1]:
        ys.append(ys[-1] + right * (hi - xs[-1]))
        xs.append(hi)
    return xs, ys


def _pwl(s, y, x, xs, ys, lo, hi):
    xs, ys = _extended(xs, ys, lo, hi)
    n = len(xs)
    w = [s.addVar(lb=0.0, ub=1.0) for _ in range(n)]
    s.addCons(pyscipopt.quicksum(w) == 1)
    s.addCons(x == pyscipopt.quicksum(a * v for a, v in zip(xs, w)))
    s.addCons(y == pyscipopt.quicksum(b * v for b, v in zip(ys, w)))
    holders = [[] for _ in range(n)]
    pieces = []
    for k in range(n - 1):
        if xs[k + 1] > xs[k]:
            z = s.addVar(vtype="B")
            pieces.append(z)
            holders[k].append(z)
            holders[k + 1].append(z)
    for k in range(n):
        if not holders[k]:
            z = s.addVar(vtype="B")
            pieces.append(z)
            holders[k].append(z)
    s.addCons(pyscipopt.quicksum(pieces) == 1)
    for k in range(n):
        s.addCons(w[k] <= pyscipopt.quicksum(holders[k]))


def add_scip(s, g, xs, domain):
    """g in SCIP's model s over its columns xs; domain(i) is column i's
    (lb, ub)."""
    r, a = xs[g.res], [xs[i] for i in g.args]
    if g.kind in ("max", "min"):
        _pick(s, r, a + ([] if g.const is None else [g.const]), g.kind == "max")
    elif g.kind == "abs":
        _abs(s, r, a[0])
    elif g.kind == "and":
        s.addConsAnd(a, r)
    elif g.kind == "or":
        s.addConsOr(a, r)
    elif g.kind == "norm":
        if g.const == 0:
            # integer operands: off holds one at 0, on at 1 or more away from it
            ones = []
            for v in a:
                on, up, down = (s.addVar(vtype="B") for _ in range(3))
                ones.append(on)
                s.addCons(up + down == on)
                s.addConsIndicator(v <= 0, on, activeone=False)
                s.addConsIndicator(-v <= 0, on, activeone=False)
                s.addConsIndicator(1 - v <= 0, up)
                s.addConsIndicator(1 + v <= 0, down)
            s.addCons(r == pyscipopt.quicksum(ones))
        elif g.const == 2:
            s.addCons(r == pyscipopt.sqrt(pyscipopt.quicksum(v * v for v in a)))
        else:
            parts = []
            for v in a:
                t = s.addVar(lb=0.0, ub=None)
                _abs(s, t, v)
                parts.append(t)
            if g.const == 1:
                s.addCons(r == pyscipopt.quicksum(parts))
            else:
                _pick(s, r, parts, True)
    elif g.kind == "ind":
        expr = pyscipopt.quicksum(c * xs[i] for i, c in g.row.lin.items())
        active = g.const == 1
        if g.row.sense in "<=":
            s.addConsIndicator(expr <= g.row.rhs, r, activeone=active)
        if g.row.sense in ">=":
            s.addConsIndicator(-expr <= -g.row.rhs, r, activeone=active)
    else:
        lo, hi = domain(g.args[0])
        _pwl(s, r, a[0], g.xs, g.ys, lo, hi)
