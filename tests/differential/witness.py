"""Models derived from a random model for the third opinions of diffcheck:
one whose points are exactly the points of the model with an objective at
least as good as a bound, and one that holds the model's columns at a
given point. Both are plain specs, so either solver can build them.
"""
import math

import genmodel
import randmodel
import scipmodel

INT_TOL = 1e-6      # how far from a whole number an integer column's value may be


def _bound_row(spec, lin, quad, bound):
    """objective <= bound when minimising, >= bound when maximising: a
    convex row, as the objective's quadratic part is convex for its
    direction."""
    return randmodel.Row(lin, ">" if spec.maximize else "<", bound - spec.objcon, quad)


def objective_bounded(spec, bound):
    """spec with no objective and a row that asks for an objective at least
    as good as bound. A piecewise-linear term becomes weights on its
    breakpoints (an SOS2 set) and rays past its ends, as scipmodel writes
    it for SCIP; the new columns follow spec's, so a point of the result
    starts with a point of spec."""
    out = spec.copy()
    out.obj, out.objq, out.objcon, out.pwl = {}, {}, 0.0, {}
    lin = dict(spec.obj)
    for i in sorted(spec.pwl):
        xs, ys, ray_left, ray_right = scipmodel.extended(spec, i)
        left, right = spec.pwl[i].slopes()
        first = len(out.cols)
        w = list(range(first, first + len(xs)))
        out.cols += [randmodel.Col(0.0, 1.0) for _ in xs]
        r_left, r_right = first + len(xs), first + len(xs) + 1
        out.cols += [randmodel.Col(0.0, math.inf if ray_left else 0.0),
                     randmodel.Col(0.0, math.inf if ray_right else 0.0)]
        out.rows.append(randmodel.Row({k: 1.0 for k in w}, "=", 1.0))
        link = {k: -a for k, a in zip(w, xs)}
        link[i] = link.get(i, 0.0) + 1.0
        link[r_left], link[r_right] = 1.0, -1.0
        out.rows.append(randmodel.Row(link, "=", 0.0))
        if len(w) > 1:
            out.sos.append(randmodel.Sos(2, w, [float(k + 1) for k in range(len(w))]))
        for k, b in zip(w, ys):
            lin[k] = b
        lin[r_left], lin[r_right] = -left, right
    out.rows.append(_bound_row(spec, {k: c for k, c in lin.items() if c}, dict(spec.objq),
                               bound))
    return out


def fixed_at(spec, x):
    """spec with no objective and every column held at its value in x, as a
    continuous column (so that a value a tolerance off a whole number is
    not refused for that alone); None where x cannot be such a point: a
    value off its column's bounds (a semi-continuous column's zero
    aside) or an integer column's far from a whole number."""
    out = spec.copy()
    out.obj, out.objq, out.objcon, out.pwl = {}, {}, 0.0, {}
    for c, v in zip(out.cols, x):
        if not math.isfinite(v):
            return None
        if not c.lb - INT_TOL * max(1.0, abs(c.lb)) <= v <= c.ub + INT_TOL * max(1.0, abs(c.ub)) \
                and (c.vtype not in "SN" or abs(v) > INT_TOL):
            return None
        if c.vtype in "IBN" and abs(v - round(v)) > INT_TOL:
            return None
        if c.vtype in "SN" and abs(v) <= INT_TOL:
            v = 0.0
        c.lb = c.ub = v
        c.vtype = "C"
    return out


def breaches(spec, x):
    """How far x misses each part of spec, absolute, as (amount, what):
    "x{i}'s bounds" (a semi-continuous column's range), "x{i}'s
    integrality", each row "r{k}", SOS set "s{k}" and general constraint
    "g{k}"."""
    for i, (c, v) in enumerate(zip(spec.cols, x)):
        off = max(c.lb - v, v - c.ub, 0.0)
        yield (min(off, abs(v)) if c.vtype in "SN" else off), f"x{i}'s bounds"
        if c.vtype in "IBN":
            yield abs(v - round(v)), f"x{i}'s integrality"
    for k, r in enumerate(spec.rows):
        act = sum(c * x[i] for i, c in r.lin.items()) + sum(
            c * x[i] * x[j] for (i, j), c in r.quad.items())
        yield {"<": act - r.rhs, ">": r.rhs - act, "=": abs(act - r.rhs)}[r.sense], f"r{k}"
    for k, o in enumerate(spec.sos):
        sizes = sorted((abs(x[i]) for i in o.cols), reverse=True)
        if o.kind == 1:
            yield (sizes[1] if len(sizes) > 1 else 0.0), f"s{k}"
        else:
            # all but two neighbours at zero: the largest rest over the pairs
            yield min(max([abs(x[i]) for j, i in enumerate(o.cols) if j not in (p, p + 1)],
                          default=0.0) for p in range(max(len(o.cols) - 1, 1))), f"s{k}"
    for k, g in enumerate(spec.gens):
        yield genmodel.breach(g, x), f"g{k}"


def breach(spec, x):
    """The largest amount by which x breaks spec (each part as breaches()
    names it) and what it breaks."""
    worst = (0.0, "nothing")
    for amount, what in breaches(spec, x):
        if amount > worst[0]:
            worst = (amount, what)
    return worst


def scale(spec, x, what):
    """The size of what breach() names at x: for a row, the sum of its
    terms' magnitudes (at least 1); else 1."""
    if not what.startswith("r"):
        return 1.0
    r = spec.rows[int(what[1:])]
    return max(1.0, sum(abs(c * x[i]) for i, c in r.lin.items()) + sum(
        abs(c * x[i] * x[j]) for (i, j), c in r.quad.items()) + abs(r.rhs))
