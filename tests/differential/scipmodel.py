"""The random models of randmodel written for SCIP through PySCIPOpt: a
solver that shares no code with HiGHS, the reference of the differential
test."""
import contextlib
import math
import os

import pyscipopt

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
    maximising). Returns the model, the columns, each semi-continuous
    column's switch and the slack of its indicator row, and the epigraph
    column."""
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
    sense = "maximize" if spec.maximize else "minimize"
    epigraph = None
    if spec.objq:
        epigraph = s.addVar("t", lb=None, ub=None)
        f = _expr(spec.obj, spec.objq, xs) - epigraph
        s.addCons(f >= 0 if spec.maximize else f <= 0)
        s.setObjective(epigraph + spec.objcon, sense)
    else:
        s.setObjective(_expr(spec.obj, {}, xs) + spec.objcon, sense)
    return s, xs, switches, epigraph


def solve(spec):
    """SCIP's status, objective and point, solved to a tighter feasibility
    tolerance than the one vivazade's points are checked at, so that its
    own slack does not pass for a better objective."""
    s, xs, _, _ = build(spec, FEASTOL)
    try:
        with _stderr_muted():
            s.optimize()
            if s.getStatus() == "timelimit":
                # SCIP's presolve can cycle on an unbounded model; without
                # it such a model is settled at once
                s, xs, _, _ = build(spec, FEASTOL)
                s.setParam("presolving/maxrounds", 0)
                s.optimize()
    except Exception as e:      # PySCIPOpt raises a bare Exception on a SCIP error code
        return f"scip error: {e}", math.nan, None
    status = _STATUS.get(s.getStatus(), f"scip {s.getStatus()}")
    if status != "optimal":
        return status, math.nan, None
    return status, s.getObjVal(), [s.getVal(v) for v in xs]


def point_checks(spec, x):
    """Whether SCIP's own check accepts x in SCIP's model of spec."""
    s, xs, switches, epigraph = build(spec)
    sol = s.createSol()
    for v, val in zip(xs, x):
        s.setSolVal(sol, v, val)
    for i, (on, slack) in switches.items():
        s.setSolVal(sol, on, 1.0 if abs(x[i]) > 1e-9 else 0.0)
        s.setSolVal(sol, slack, max(x[i], 0.0))
    if epigraph is not None:
        s.setSolVal(sol, epigraph, spec.objective(x) - spec.objcon)
    return bool(s.checkSol(sol, original=True))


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
    """A third opinion, for models with no quadratic row, SOS set or
    semi-continuous column: 'infeasible', 'unbounded' or 'bounded', from
    two solves SCIP settles without trouble: the model with no objective,
    and the linear program for an improving direction d of its recession
    cone (d within the bounds' and rows' cones, Q d = 0, c'd <= -1 when
    minimising). A feasible convex (mixed-integer) quadratic program is
    unbounded exactly when such a d exists. None where it does not apply
    or SCIP gives no answer."""
    if spec.sos or any(r.quad for r in spec.rows) or any(c.vtype in "SN" for c in spec.cols):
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


def _without_objective(spec):
    s = spec.copy()
    s.obj, s.objq, s.objcon = {}, {}, 0.0
    return s
