"""The random models of randmodel written for SCIP through PySCIPOpt: a
solver that shares no code with HiGHS, the reference of the differential
test."""
import contextlib
import math
import os

import pyscipopt

import genmodel

TIME_LIMIT = 3.0     # per try; a model SCIP cannot settle in time is not judged
FEASTOL = 1e-8
_STATUS = {"optimal": "optimal", "infeasible": "infeasible",
           "unbounded": "unbounded", "inforunbd": "inf_or_unbd"}


def _expr(lin, quad, xs):
    return pyscipopt.quicksum(c * xs[i] for i, c in lin.items()) + pyscipopt.quicksum(
        c * xs[i] * xs[j] for (i, j), c in quad.items())


def build(spec, feastol=None):
    """The model in SCIP: a semi-continuous column becomes a column in
    [0, ub] with a switch (x >= lb on, x <= 0 off); a quadratic objective
    becomes a free epigraph column t with a row f(x) - t <= 0 (>= 0 when
    maximising); a piecewise-linear term becomes an SOS2 set of weights on
    its breakpoints (see _add_pwl). Returns the model, the columns, each
    semi-continuous column's switch and the slack of its indicator row,
    the epigraph column and each piecewise-linear term's weights and
    rays."""
    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("limits/time", TIME_LIMIT)
    if feastol is not None:
        s.setParam("numerics/feastol", feastol)
    xs, switches = [], {}
    for i, c in enumerate(spec.cols):
        semi = c.vtype in "SN"
        lb = min(c.lb, 0.0) if semi else c.lb
        vtype = {"C": "C", "S": "C", "I": "I", "N": "I", "B": "B"}[c.vtype]
        xs.append(s.addVar(f"x{i}", vtype=vtype, lb=None if lb == -math.inf else lb,
                           ub=None if c.ub == math.inf else c.ub))
        if semi:
            on = s.addVar(f"on{i}", vtype="B")
            s.addCons(xs[i] >= c.lb * on)
            off = s.addConsIndicator(xs[i] <= 0, on, activeone=False)
            switches[i] = (on, s.getSlackVarIndicator(off))
            if c.ub < math.inf:
                s.addCons(xs[i] <= c.ub * on)
    for r in spec.rows:
        expr = _expr(r.lin, r.quad, xs)
        s.addCons({"<": expr <= r.rhs, ">": expr >= r.rhs, "=": expr == r.rhs}[r.sense])
    for o in spec.sos:
        add = s.addConsSOS1 if o.kind == 1 else s.addConsSOS2
        add([xs[i] for i in o.cols], o.weights)
    for g in spec.gens:
        genmodel.add_scip(s, g, xs, lambda i: domain(spec, i))
    sense = "maximize" if spec.maximize else "minimize"
    pieces = {i: _add_pwl(s, spec, i, xs[i]) for i in spec.pwl}
    pwl_cost = pyscipopt.quicksum(cost for _, _, cost in pieces.values())
    epigraph = None
    if spec.objq:
        epigraph = s.addVar("t", lb=None, ub=None)
        f = _expr(spec.obj, spec.objq, xs) - epigraph
        s.addCons(f >= 0 if spec.maximize else f <= 0)
        s.setObjective(epigraph + pwl_cost + spec.objcon, sense)
    else:
        s.setObjective(_expr(spec.obj, {}, xs) + pwl_cost + spec.objcon, sense)
    return s, xs, switches, epigraph, pieces


def domain(spec, i):
    """The values column i can take, as an interval (a semi-continuous
    column's zero included)."""
    c = spec.cols[i]
    if c.vtype in "SN":
        return min(c.lb, 0.0), max(c.ub, 0.0)
    return c.lb, c.ub


def extended(spec, i):
    """Column i's breakpoints carried out to the column's finite bounds
    along the end slopes; and whether x can run past them on the left and
    on the right (an infinite bound)."""
    p = spec.pwl[i]
    xs, ys = list(p.xs), list(p.ys)
    left, right = p.slopes()
    lo, up = domain(spec, i)
    if math.isfinite(lo) and lo < xs[0]:
        xs.insert(0, lo)
        ys.insert(0, ys[0] + left * (lo - p.xs[0]))
    if math.isfinite(up) and up > xs[-1]:
        xs.append(up)
        ys.append(ys[-1] + right * (up - p.xs[-1]))
    return xs, ys, lo < xs[0], up > xs[-1]


def _add_pwl(s, spec, i, x):
    """x = sum w_k x_k - r_left + r_right, sum w_k = 1, the weights an SOS2
    set, at the cost sum w_k y_k - slope_left r_left + slope_right r_right.
    A ray only exists where the curve is convex for the objective's
    direction (the generator bounds the column otherwise), where it is
    exact. Returns the weights, the rays and the cost expression."""
    xs, ys, ray_left, ray_right = extended(spec, i)
    left, right = spec.pwl[i].slopes()
    w = [s.addVar(f"w{i}_{k}", lb=0.0, ub=1.0) for k in range(len(xs))]
    rays = [s.addVar(f"r{i}_{side}", lb=0.0, ub=None if there else 0.0)
            for side, there in (("left", ray_left), ("right", ray_right))]
    s.addCons(pyscipopt.quicksum(w) == 1)
    s.addCons(x == pyscipopt.quicksum(a * v for a, v in zip(xs, w)) - rays[0] + rays[1])
    if len(w) > 1:
        s.addConsSOS2(w, list(range(1, len(w) + 1)))
    cost = pyscipopt.quicksum(b * v for b, v in zip(ys, w)) - left * rays[0] + right * rays[1]
    return w, rays, cost


def _pwl_point(spec, i, v):
    """The weights and rays that put column i at v with the best value of
    its term."""
    xs, ys, _, _ = extended(spec, i)
    w = [0.0] * len(xs)
    if v <= xs[0]:
        w[0] = 1.0
        return w, [xs[0] - v, 0.0]
    if v >= xs[-1]:
        w[-1] = 1.0
        return w, [0.0, v - xs[-1]]
    best = None
    for k in range(len(xs) - 1):
        if xs[k] <= v <= xs[k + 1]:
            t = 0.0 if xs[k + 1] == xs[k] else (v - xs[k]) / (xs[k + 1] - xs[k])
            for tt in ((t,) if xs[k + 1] > xs[k] else (0.0, 1.0)):
                val = (1 - tt) * ys[k] + tt * ys[k + 1]
                if best is None or (val > best[0]) == spec.maximize:
                    best = (val, k, tt)
    _, k, t = best
    w[k], w[k + 1] = 1.0 - t, t
    return w, [0.0, 0.0]


def solve(spec):
    """SCIP's status, objective and point, solved to a tighter feasibility
    tolerance than the one vivazade's points are checked at, so that its
    own slack does not pass for a better objective."""
    s, xs = build(spec, FEASTOL)[:2]
    try:
        with _stderr_muted():
            s.optimize()
            if s.getStatus() == "timelimit":
                # SCIP's presolve can cycle on an unbounded model; without
                # it such a model is settled at once
                s, xs = build(spec, FEASTOL)[:2]
                s.setParam("presolving/maxrounds", 0)
                s.optimize()
    except Exception as e:      # PySCIPOpt raises a bare Exception on a SCIP error code
        return f"scip error: {e}", math.nan, None
    status = _STATUS.get(s.getStatus(), f"scip {s.getStatus()}")
    if status != "optimal":
        return status, math.nan, None
    return status, s.getObjVal(), [s.getVal(v) for v in xs]


def point_checks(spec, x):
    """Whether SCIP's own check accepts x in SCIP's model of spec. SCIP
    checks the model as built, before any solve; there some of its
    constraint handlers (SOS1, linear rows at huge activities) meet a
    violated constraint by resetting its age, which SCIP refuses at that
    stage with an error: such a point is not accepted. General
    constraints are checked here, each within vivazade's FeasibilityTol (a
    point of SCIP's model of them needs values of its own helpers), and the
    rest by SCIP."""
    if not all(map(math.isfinite, x)):
        return False
    if spec.gens:
        if any(genmodel.breach(g, x) > genmodel.FEAS_TOL for g in spec.gens):
            return False
        spec = spec.copy()
        spec.gens = []
    s, xs, switches, epigraph, pieces = build(spec)
    sol = s.createSol()
    for v, val in zip(xs, x):
        s.setSolVal(sol, v, val)
    for i, (on, slack) in switches.items():
        s.setSolVal(sol, on, 1.0 if abs(x[i]) > 1e-9 else 0.0)
        s.setSolVal(sol, slack, max(x[i], 0.0))
    if epigraph is not None:
        s.setSolVal(sol, epigraph, _epigraph_value(spec, x))
    for i, (w, rays, _) in pieces.items():
        for var, val in zip(w + rays, sum(_pwl_point(spec, i, x[i]), [])):
            s.setSolVal(sol, var, val)
    try:
        with _stderr_muted():
            return bool(s.checkSol(sol, original=True))
    except Exception as e:      # PySCIPOpt raises a bare Exception on a SCIP error code
        if "cannot be called at this time" in str(e):
            return False
        raise


def _epigraph_value(spec, x):
    """The epigraph column's value at x: the objective's linear and
    quadratic part, moved to the row's loose side by what rounding in the
    sum of its terms can amount to, which SCIP's absolute check of the row
    would otherwise count against a far point. The column only carries the
    objective, so any value on that side holds."""
    terms = [c * x[i] for i, c in spec.obj.items()] + [
        c * x[i] * x[j] for (i, j), c in spec.objq.items()]
    slack = 1e-12 * sum(map(abs, terms))
    return sum(terms) + (-slack if spec.maximize else slack)


@contextlib.contextmanager
def _stderr_muted():
    """SCIP's LP solver writes notes on stderr that hideOutput() leaves on."""
    saved = os.dup(2)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(devnull)


def unboundedness(spec):
    """A third opinion, for models with no quadratic row, SOS set, general
    constraint or semi-continuous column: 'infeasible', 'unbounded' or 'bounded', from
    two solves SCIP settles without trouble: the model with no objective,
    and the linear program for an improving direction d of its recession
    cone (d within the bounds' and rows' cones, Q d = 0, c'd <= -1 when
    minimising). A feasible convex (mixed-integer) quadratic program is
    unbounded exactly when such a d exists. None where it does not apply
    or SCIP gives no answer."""
    if spec.sos or spec.pwl or spec.gens or any(r.quad for r in spec.rows) or any(
            c.vtype in "SN" for c in spec.cols):
        return None
    feas = build(_without_objective(spec))[0]
    with _stderr_muted():
        feas.optimize()
    if feas.getStatus() == "infeasible":
        return "infeasible"
    if feas.getStatus() != "optimal":
        return None
    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("limits/time", TIME_LIMIT)
    d = [s.addVar(f"d{i}", lb=0.0 if c.lb > -math.inf else None,
                  ub=0.0 if c.ub < math.inf else None) for i, c in enumerate(spec.cols)]
    for r in spec.rows:
        ad = _expr(r.lin, {}, d)
        s.addCons({"<": ad <= 0, ">": ad >= 0, "=": ad == 0}[r.sense])
    q = {}
    for (i, j), c in spec.objq.items():
        q.setdefault(i, {})[j] = q.get(i, {}).get(j, 0.0) + (c if i == j else c / 2)
        if i != j:
            q.setdefault(j, {})[i] = q.get(j, {}).get(i, 0.0) + c / 2
    for i, row in q.items():
        s.addCons(_expr(row, {}, d) == 0)
    cd = _expr(spec.obj, {}, d)
    s.addCons(cd >= 1 if spec.maximize else cd <= -1)
    with _stderr_muted():
        s.optimize()
    return {"optimal": "unbounded", "infeasible": "bounded"}.get(s.getStatus())


def feasible(spec):
    """Whether SCIP finds a point of spec with no objective that passes its
    own check: a third opinion against its 'infeasible'."""
    status, _, x = solve(_without_objective(spec))
    return status == "optimal" and point_checks(spec, x)


def _without_objective(spec):
    s = spec.copy()
    s.obj, s.objq, s.objcon, s.pwl = {}, {}, 0.0, {}
    return s
