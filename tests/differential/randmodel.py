"""Seeded random models for the differential test, held as plain data so
that the same model can be built in two solvers, printed, and shrunk.

A model has up to 8 columns and 6 rows. Columns carry a type: 'C'
continuous, 'I' integer, 'B' binary, 'S' semi-continuous, 'N'
semi-integer. Quadratic terms are keyed by an ordered index pair
(i <= j) and mean coef * x_i * x_j. Every quadratic part is convex for its
direction: a minimised objective and a '<' row get a positive
semidefinite form, a maximised objective and a '>' row a negative one;
cones are written as sum x_i^2 - t^2 <= 0 with t >= 0 (second-order) and
sum x_i^2 - y z <= 0 with y, z >= 0 (rotated). A column may carry a
piecewise-linear objective term through breakpoints (x_k, y_k) in place of
a linear coefficient: beyond the ends it goes on along the end slopes, and
where two breakpoints share an x (a jump) it takes the better of the two
values for the objective's direction. General constraints (the GENC
class) are genmodel.Gen entries. The EQROWS class (plantmodel.py) holds
equality rows through a planted integer point.
"""
import dataclasses
import math
import random

import genmodel

INF = math.inf
CLASSES = ("LP", "MIP", "QP", "MIQP", "QCP", "MIQCP", "SOS", "SEMICONT", "PWL", "GENC")
# drawn only when asked for (tools/differential.py --classes)
EXTRA_CLASSES = ("EQROWS",)
MAX_COLS = 8
MAX_ROWS = 6


@dataclasses.dataclass
class Col:
    lb: float
    ub: float
    vtype: str = "C"


@dataclasses.dataclass
class Row:
    lin: dict                      # column -> coefficient
    sense: str                     # '<', '>' or '='
    rhs: float
    quad: dict = dataclasses.field(default_factory=dict)   # (i, j) -> coef


@dataclasses.dataclass
class Sos:
    kind: int                      # 1 or 2
    cols: list
    weights: list


@dataclasses.dataclass
class Pwl:
    xs: list                       # breakpoints' x, non-decreasing
    ys: list

    def slopes(self):
        """The slopes of the first and the last segment of non-zero width
        (0 where there is none)."""
        seg = [(self.ys[k + 1] - self.ys[k]) / (self.xs[k + 1] - self.xs[k])
               for k in range(len(self.xs) - 1) if self.xs[k + 1] > self.xs[k]]
        return (seg[0], seg[-1]) if seg else (0.0, 0.0)

    def value(self, v, maximize):
        xs, ys = self.xs, self.ys
        left, right = self.slopes()
        if v < xs[0]:
            return ys[0] + left * (v - xs[0])
        if v > xs[-1]:
            return ys[-1] + right * (v - xs[-1])
        found = [y for x, y in zip(xs, ys) if x == v] + [
            ys[k] + (ys[k + 1] - ys[k]) * (v - xs[k]) / (xs[k + 1] - xs[k])
            for k in range(len(xs) - 1) if xs[k] < v < xs[k + 1]]
        return max(found) if maximize else min(found)

    def convex(self, maximize):
        """Whether the curve is convex for the objective's direction
        (concave when maximising) with no jump."""
        sign = -1.0 if maximize else 1.0
        prev = -INF
        for k in range(len(self.xs) - 1):
            dx, dy = self.xs[k + 1] - self.xs[k], sign * (self.ys[k + 1] - self.ys[k])
            if dx == 0:
                if dy:
                    return False
                continue
            if dy / dx < prev - 1e-12 * max(1.0, abs(prev)):
                return False
            prev = dy / dx
        return True


@dataclasses.dataclass
class Spec:
    cls: str
    cols: list
    obj: dict = dataclasses.field(default_factory=dict)
    objq: dict = dataclasses.field(default_factory=dict)
    objcon: float = 0.0
    maximize: bool = False
    rows: list = dataclasses.field(default_factory=list)
    sos: list = dataclasses.field(default_factory=list)
    pwl: dict = dataclasses.field(default_factory=dict)    # column -> Pwl
    label: str = ""
    gens: list = dataclasses.field(default_factory=list)   # genmodel.Gen

    def size(self):
        """How big the model is, for picking the smallest of a kind."""
        terms = len(self.obj) + len(self.objq) + sum(
            len(r.lin) + len(r.quad) for r in self.rows) + sum(len(s.cols) for s in self.sos) + sum(
            len(g.args) for g in self.gens)
        return (len(self.cols) + len(self.rows) + len(self.sos) + len(self.gens), terms)

    def copy(self):
        return dataclasses.replace(
            self, cols=[dataclasses.replace(c) for c in self.cols], obj=dict(self.obj),
            objq=dict(self.objq),
            rows=[Row(dict(r.lin), r.sense, r.rhs, dict(r.quad)) for r in self.rows],
            sos=[Sos(s.kind, list(s.cols), list(s.weights)) for s in self.sos],
            pwl={i: Pwl(list(p.xs), list(p.ys)) for i, p in self.pwl.items()},
            gens=[g.copy() for g in self.gens])

    def objective(self, x):
        return self.objcon + sum(c * x[i] for i, c in self.obj.items()) + sum(
            c * x[i] * x[j] for (i, j), c in self.objq.items()) + sum(
            p.value(x[i], self.maximize) for i, p in self.pwl.items())

    def text(self):
        return spec_text(self)


def _fmt(v):
    if v == INF:
        return "inf"
    if v == -INF:
        return "-inf"
    return f"{v:.10g}"


def _expr_text(lin, quad):
    parts = [f"{_fmt(c)} x{i}" for i, c in sorted(lin.items())]
    parts += [f"{_fmt(c)} x{i}^2" if i == j else f"{_fmt(c)} x{i}*x{j}"
              for (i, j), c in sorted(quad.items())]
    return " + ".join(parts).replace("+ -", "- ") or "0"


def spec_text(s):
    """The model as a reader would write it down."""
    kinds = {"C": "continuous", "I": "integer", "B": "binary",
             "S": "semi-continuous", "N": "semi-integer"}
    out = [f"class {s.cls} {s.label}".rstrip()]
    objective = _expr_text(s.obj, s.objq)
    for i, p in sorted(s.pwl.items()):
        points = " ".join(f"({_fmt(x)}, {_fmt(y)})" for x, y in zip(p.xs, p.ys))
        objective += f" + pwl(x{i}: {points})"
    if s.objcon:
        objective += f" + {_fmt(s.objcon)}"
    out.append(("maximize " if s.maximize else "minimize ") + objective)
    out.append("subject to")
    sense = {"<": "<=", ">": ">=", "=": "="}
    for k, r in enumerate(s.rows):
        out.append(f"  r{k}: {_expr_text(r.lin, r.quad)} {sense[r.sense]} {_fmt(r.rhs)}")
    for k, o in enumerate(s.sos):
        members = ", ".join(f"x{i}:{_fmt(w)}" for i, w in zip(o.cols, o.weights))
        out.append(f"  s{k}: SOS{o.kind}({members})")
    for k, g in enumerate(s.gens):
        out.append(f"  g{k}: {g.text()}")
    for i, c in enumerate(s.cols):
        out.append(f"  x{i} {kinds[c.vtype]} in [{_fmt(c.lb)}, {_fmt(c.ub)}]")
    return "\n".join(out)


# ---------------------------------------------------------------- drawing

def _value(rng, lo, hi, frac=0.3):
    """A small number in [lo, hi]: an integer, or one with a decimal or two."""
    v = rng.randint(lo, hi)
    if rng.random() < frac:
        v += rng.choice((0.5, 0.25, 0.1, 0.37, 0.9, -0.5, -0.63))
    return float(min(max(v, lo), hi))


def _bounds(rng, integer):
    """Free, one-sided, boxed or fixed; integers sometimes get fractional
    bounds."""
    kind = rng.choices(("free", "lower", "upper", "box", "nonneg", "fixed"),
                       (2, 2, 1, 5, 3, 0.3))[0]
    frac = 0.4 if integer else 0.3
    lo = _value(rng, -10, 5, frac)
    hi = lo + abs(_value(rng, 0, 12, frac))
    return {"free": (-INF, INF), "lower": (lo, INF), "upper": (-INF, hi), "box": (lo, hi),
            "nonneg": (0.0, INF), "fixed": (lo, lo)}[kind]


def _column(rng, vtype):
    if vtype == "B":
        return Col(0.0, 1.0, "B")
    if vtype in "SN":
        lo = _value(rng, 1, 5, 0.4 if vtype == "S" else 0.2)
        hi = INF if rng.random() < 0.15 else lo + abs(_value(rng, 0, 8))
        return Col(lo, hi, vtype)
    lb, ub = _bounds(rng, vtype == "I")
    return Col(lb, ub, vtype)


def _anchor(rng, col):
    """A point in the column's domain the rows are drawn around."""
    lb = col.lb if col.lb > -INF else -6.0
    ub = col.ub if col.ub < INF else lb + 10.0
    if col.vtype in "SN" and rng.random() < 0.4:
        return 0.0
    v = rng.uniform(lb, ub)
    if col.vtype in "IBN":
        v = min(max(round(v), math.ceil(lb - 1e-9)), math.floor(ub + 1e-9))
    return float(v)


def _psd_terms(rng, idx, scale):
    """sum_k w_k (b_k x)^2 over the columns in idx, as (i, j) -> coef;
    rank one or two, so that flat directions exist."""
    q = {}
    for _ in range(rng.randint(1, min(2, len(idx)))):
        sub = rng.sample(idx, rng.randint(1, min(3, len(idx))))
        b = {i: float(rng.choice((-2, -1, 1, 1, 2, 3))) for i in sub}
        w = scale * rng.choice((0.5, 1.0, 2.0, 3.0))
        for a in sub:
            for c in sub:
                if a <= c:
                    q[(a, c)] = q.get((a, c), 0.0) + w * b[a] * b[c] * (1 if a == c else 2)
    return {k: v for k, v in q.items() if v}


def _linear(rng, n, density=0.5):
    lin = {i: _value(rng, -9, 9, 0.25) for i in range(n) if rng.random() < density}
    return {i: c for i, c in lin.items() if c}


def _slack(rng):
    """How far a row's side lies from the anchor's activity: mostly on the
    anchor's side, sometimes across it."""
    slack = abs(_value(rng, 0, 6, 0.3))
    if rng.random() < 0.12:
        slack = -slack - 1.0
    return slack


def _add_linear_rows(rng, spec, x0, count):
    n = len(spec.cols)
    for _ in range(count):
        lin = _linear(rng, n) or {rng.randrange(n): 1.0}
        act = sum(c * x0[i] for i, c in lin.items())
        sense = rng.choices("<>=", (4, 4, 1))[0]
        slack = _slack(rng)
        rhs = {"<": act + slack, ">": act - slack, "=": act}[sense]
        spec.rows.append(Row(lin, sense, round(rhs, 2)))


def _quad_value(q, x):
    return sum(c * x[i] * x[j] for (i, j), c in q.items())


def _add_quad_rows(rng, spec, x0, count):
    n = len(spec.cols)
    for _ in range(count):
        kind = rng.choices(("ellipsoid", "concave", "soc", "rsoc"), (3, 2, 2, 2))[0]
        if kind in ("soc", "rsoc") and n >= 2:
            spec.rows.append(_cone_row(rng, spec, x0, kind))
            continue
        q = _psd_terms(rng, list(range(n)), 1.0)
        lin = _linear(rng, n, 0.4)
        qv = _quad_value(q, x0)
        la = sum(c * x0[i] for i, c in lin.items())
        slack = _slack(rng)
        if kind == "concave":
            neg = {k: -v for k, v in q.items()}
            spec.rows.append(Row(lin, ">", round(la - qv - slack, 2), neg))
        else:
            spec.rows.append(Row(lin, "<", round(la + qv + slack, 2), q))


def _cone_row(rng, spec, x0, kind):
    """sum x_i^2 <= t^2 (t >= 0) or sum x_i^2 <= y z (y, z >= 0); the
    head columns get their sign bound here."""
    n = len(spec.cols)
    heads = rng.sample(range(n), 1 if kind == "soc" else 2)
    rest = [i for i in range(n) if i not in heads]
    if not rest:
        rest = [heads[-1]]
        heads = heads[:-1]
    body = rng.sample(rest, rng.randint(1, min(3, len(rest))))
    q = {(i, i): 1.0 for i in body}
    for h in heads:
        c = spec.cols[h]
        c.lb = max(c.lb, 0.0)
        if c.ub < c.lb:
            c.ub = c.lb + 5.0
        if c.vtype in "SN":
            c.vtype = "C"
    if len(heads) == 1:
        h = heads[0]
        q[(h, h)] = q.get((h, h), 0.0) - 1.0
    else:
        a, b = sorted(heads)
        q[(a, b)] = -1.0
    return Row({}, "<", 0.0, q)


def _add_sos(rng, spec):
    n = len(spec.cols)
    if n < 2:
        return
    for _ in range(rng.randint(1, 2)):
        kind = rng.choice((1, 2))
        members = rng.sample(range(n), rng.randint(2, min(4, n)))
        weights = sorted(rng.sample(range(1, 20), len(members)))
        for i in members:
            # members need finite bounds; most of them admit zero
            c = spec.cols[i]
            if c.lb == -INF:
                c.lb = min(c.ub, 0.0) - abs(_value(rng, 0, 6))
            if c.ub == INF:
                c.ub = max(c.lb, 0.0) + abs(_value(rng, 0, 9))
            if c.lb > 0 and rng.random() < 0.8:
                c.lb = 0.0
            if c.ub < 0 and rng.random() < 0.8:
                c.ub = 0.0
        spec.sos.append(Sos(kind, members, [float(w) for w in weights]))


def _curve(rng, maximize):
    """Two to five breakpoints in [-8, 8], some of them shared (a jump);
    half of the curves convex for the objective's direction, with slopes
    that may turn either way at the ends."""
    n = rng.choice((2, 2, 3, 3, 4, 4, 5))
    xs = sorted(_value(rng, -8, 8, 0.3) for _ in range(n))
    if n > 1 and rng.random() < 0.2:
        k = rng.randrange(n - 1)
        xs[k + 1] = xs[k]
    if rng.random() < 0.5:
        ys = [_value(rng, -9, 9, 0.3)]
        slopes = sorted(_value(rng, -4, 4, 0.3) for _ in range(n - 1))
        for k, sl in enumerate(slopes):
            ys.append(ys[-1] + sl * (xs[k + 1] - xs[k]))
        if maximize:
            ys = [2 * ys[0] - y for y in ys]
        ys = [round(y, 4) for y in ys]
    else:
        ys = [_value(rng, -9, 9, 0.3) for _ in range(n)]
    return Pwl(xs, ys)


def _add_pwl(rng, spec):
    """Piecewise-linear terms on up to three columns, which then have no
    linear coefficient. A curve that is not convex for the objective's
    direction needs a column bounded beyond its breakpoints, and a
    semi-continuous column with such a term an upper bound (the library's
    documented limits), so they get them."""
    n = len(spec.cols)
    for i in rng.sample(range(n), rng.randint(1, min(3, n))):
        p = _curve(rng, spec.maximize)
        c = spec.cols[i]
        if c.vtype in "SN" and c.ub == INF:
            c.ub = c.lb + abs(_value(rng, 0, 8))
        if not p.convex(spec.maximize):
            if c.lb == -INF:
                c.lb = min(p.xs[0], c.ub) - abs(_value(rng, 0, 4))
            if c.ub == INF:
                c.ub = max(p.xs[-1], c.lb) + abs(_value(rng, 0, 4))
        spec.pwl[i] = p
        spec.obj.pop(i, None)


_VTYPES = {
    "LP": ("C",), "QP": ("C",), "QCP": ("C",),
    "MIP": ("C", "I", "I", "B"), "MIQP": ("C", "I", "B"), "MIQCP": ("C", "I", "B"),
    "SOS": ("C", "C", "C", "I"), "SEMICONT": ("C", "C", "S", "S", "N", "I"),
    "PWL": ("C", "C", "I", "S"),
    "GENC": ("C", "C", "I", "B"),
}


def _gen_curve(rng):
    """A PWL constraint's curve: as an objective's, with a jump more often,
    and now and then steep (values scaled up to 1000 times)."""
    p = _curve(rng, False)
    xs, ys = p.xs, p.ys
    if len(xs) > 2 and rng.random() < 0.4 and len(set(xs)) == len(xs):
        k = rng.randrange(1, len(xs) - 1)
        xs.insert(k, xs[k])
        ys.insert(k, _value(rng, -9, 9, 0.3))
    if rng.random() < 0.2:
        scale = rng.choice((10.0, 100.0, 1000.0))
        ys = [round(y * scale, 4) for y in ys]
    return xs, ys


def _draw_genc(rng, seed, index):
    """Columns with finite bounds (the lowering's big-M forms need them), a
    linear objective and general constraints over them; rows drawn around
    a point that keeps the general constraints."""
    n = rng.randint(1, 5)
    cols = []
    for _ in range(n):
        vtype = rng.choice(_VTYPES["GENC"])
        if vtype == "B":
            cols.append(Col(0.0, 1.0, "B"))
            continue
        lo = _value(rng, -10, 5, 0.3 if vtype == "C" else 0.0)
        cols.append(Col(lo, lo + abs(_value(rng, 0, 12, 0.3 if vtype == "C" else 0.0)), vtype))
    spec = Spec("GENC", cols, maximize=rng.random() < 0.5, label=f"seed {seed} index {index}")
    genmodel.draw(rng, spec, _value, _gen_curve)
    spec.obj = _linear(rng, len(spec.cols), 0.6)
    x0 = [_anchor(rng, c) for c in spec.cols]
    for g in spec.gens:
        v = genmodel.value(g, x0)
        if v is not None:
            x0[g.res] = v
    _add_linear_rows(rng, spec, x0, rng.randint(0, 5))
    return spec


def draw(cls, seed, index):
    """The index-th model of a class under a seed; the same three give the
    same model."""
    if cls == "EQROWS":
        import plantmodel    # it draws on this module's types
        return plantmodel.draw(seed, index)
    rng = random.Random(f"{seed}/{cls}/{index}")
    if cls == "GENC":
        return _draw_genc(rng, seed, index)
    n = rng.randint(1, MAX_COLS)
    spec = Spec(cls, [_column(rng, rng.choice(_VTYPES[cls])) for _ in range(n)],
                maximize=rng.random() < 0.5, label=f"seed {seed} index {index}")
    if cls == "SEMICONT" and not any(c.vtype in "SN" for c in spec.cols):
        spec.cols[0] = _column(rng, "S")
    spec.obj = _linear(rng, n, 0.7)
    if rng.random() < 0.2:
        spec.objcon = _value(rng, -5, 5)
    if cls in ("QP", "MIQP") or (cls in ("QCP", "MIQCP") and rng.random() < 0.3):
        q = _psd_terms(rng, list(range(n)), rng.choice((0.5, 1.0)))
        spec.objq = {k: -v for k, v in q.items()} if spec.maximize else q
    if cls == "SOS":
        _add_sos(rng, spec)
    if cls == "PWL":
        _add_pwl(rng, spec)
    x0 = [_anchor(rng, c) for c in spec.cols]
    nrows = rng.randint(0, MAX_ROWS)
    nquad = rng.randint(1, min(3, nrows or 1)) if cls in ("QCP", "MIQCP") else 0
    _add_quad_rows(rng, spec, x0, nquad)
    x0 = [min(max(v, c.lb), c.ub) for v, c in zip(x0, spec.cols)]
    _add_linear_rows(rng, spec, x0, max(nrows - nquad, 0))
    return spec
