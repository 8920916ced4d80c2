"""One random model solved by vivazade and by SCIP (through PySCIPOpt, a
solver that shares no code with HiGHS), and the two answers compared.

Answers are compared by status class (optimal, infeasible,
unbounded-or-inf) and, when both are optimal, by objective (relative 1e-6
with an absolute floor of 1e-6). INF_OR_UNBD on either side agrees with
infeasible as well. Where they differ and vivazade's point passes SCIP's
own check of SCIP's model with an objective at least as good, the fault
is SCIP's: such a model is counted apart and does not fail.
"""
import dataclasses
import math
import os
import time

import pyscipopt
import vivazade as vz
from vivazade import VRX

import randmodel

SEED = int(os.environ.get("VIVAZADE_DIFF_SEED", "20261213"))
OBJ_REL = 1e-6
OBJ_ABS = 1e-6
TIME_LIMIT = 3.0
SCIP_FEASTOL = 1e-8

_VIV_TYPES = {"C": VRX.CONTINUOUS, "I": VRX.INTEGER, "B": VRX.BINARY,
              "S": VRX.SEMICONT, "N": VRX.SEMIINT}
_VIV_STATUS = {VRX.OPTIMAL: "optimal", VRX.INFEASIBLE: "infeasible",
               VRX.UNBOUNDED: "unbounded", VRX.INF_OR_UNBD: "inf_or_unbd"}
_SCIP_STATUS = {"optimal": "optimal", "infeasible": "infeasible",
                "unbounded": "unbounded", "inforunbd": "inf_or_unbd"}


@dataclasses.dataclass
class Answer:
    status: str                    # optimal, infeasible, unbounded, inf_or_unbd or what else came
    obj: float = math.nan
    x: list = None

    def text(self):
        if self.status != "optimal":
            return self.status
        point = ", ".join(f"{v:.9g}" for v in self.x or [])
        return f"optimal {self.obj:.10g} at ({point})"


def status_class(status):
    if status in ("unbounded", "inf_or_unbd"):
        return "unbounded-or-inf"
    return status


def _bound(v):
    return max(min(v, VRX.INFINITY), -VRX.INFINITY)


def _viv_expr(lin, quad, xs):
    expr = vz.QuadExpr() if quad else vz.LinExpr()
    for i, c in lin.items():
        expr += c * xs[i]
    for (i, j), c in quad.items():
        expr += c * xs[i] * xs[j]
    return expr


def build_vivazade(spec, env):
    """The model in vivazade, with the variables named x0, x1, ..."""
    m = vz.Model(env=env)
    xs = [m.addVar(lb=_bound(c.lb), ub=_bound(c.ub), vtype=_VIV_TYPES[c.vtype], name=f"x{i}")
          for i, c in enumerate(spec.cols)]
    for k, r in enumerate(spec.rows):
        expr = _viv_expr(r.lin, r.quad, xs)
        tc = {"<": expr <= r.rhs, ">": expr >= r.rhs, "=": expr == r.rhs}[r.sense]
        if r.quad:
            m.addQConstr(tc, name=f"r{k}")
        else:
            m.addConstr(tc, name=f"r{k}")
    for o in spec.sos:
        m.addSOS(VRX.SOS_TYPE1 if o.kind == 1 else VRX.SOS_TYPE2,
                 [xs[i] for i in o.cols], o.weights)
    m.setObjective(_viv_expr(spec.obj, spec.objq, xs) + spec.objcon,
                   VRX.MAXIMIZE if spec.maximize else VRX.MINIMIZE)
    return m, xs


def solve_vivazade(spec, env, **params):
    m, xs = build_vivazade(spec, env)
    try:
        m.Params.MIPGap = 0.0
        m.Params.TimeLimit = TIME_LIMIT
        for k, v in params.items():
            m.setParam(k, v)
        try:
            m.optimize()
        except vz.VelrixError as e:
            return Answer(f"error {e.errno}: {e}")
        status = _VIV_STATUS.get(m.Status, f"status {m.Status}")
        if status != "optimal":
            return Answer(status)
        if m.SolCount == 0:
            return Answer("optimal with no solution")
        return Answer(status, m.ObjVal, [v.X for v in xs])
    finally:
        m.dispose()


def _scip_expr(lin, quad, xs):
    return pyscipopt.quicksum(c * xs[i] for i, c in lin.items()) + pyscipopt.quicksum(
        c * xs[i] * xs[j] for (i, j), c in quad.items())


def build_scip(spec, feastol=None):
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
        expr = _scip_expr(r.lin, r.quad, xs)
        s.addCons({"<": expr <= r.rhs, ">": expr >= r.rhs, "=": expr == r.rhs}[r.sense])
    for o in spec.sos:
        add = s.addConsSOS1 if o.kind == 1 else s.addConsSOS2
        add([xs[i] for i in o.cols], o.weights)
    sense = "maximize" if spec.maximize else "minimize"
    epigraph = None
    if spec.objq:
        epigraph = s.addVar("t", lb=None, ub=None)
        f = _scip_expr(spec.obj, spec.objq, xs) - epigraph
        s.addCons(f >= 0 if spec.maximize else f <= 0)
        s.setObjective(epigraph + spec.objcon, sense)
    else:
        s.setObjective(_scip_expr(spec.obj, {}, xs) + spec.objcon, sense)
    return s, xs, switches, epigraph


def solve_scip(spec):
    """SCIP's answer, solved to a tighter feasibility tolerance than the one
    vivazade's points are checked at, so that its own slack does not pass
    for a better objective."""
    s, xs, _, _ = build_scip(spec, SCIP_FEASTOL)
    try:
        s.optimize()
        if s.getStatus() == "timelimit":
            # SCIP's presolve can cycle on an unbounded model; without it
            # such a model is settled at once
            s, xs, _, _ = build_scip(spec, SCIP_FEASTOL)
            s.setParam("presolving/maxrounds", 0)
            s.optimize()
    except Exception as e:      # PySCIPOpt raises a bare Exception on a SCIP error code
        return Answer(f"scip error: {e}")
    status = _SCIP_STATUS.get(s.getStatus(), f"scip {s.getStatus()}")
    if status != "optimal":
        return Answer(status)
    return Answer(status, s.getObjVal(), [s.getVal(v) for v in xs])


def point_checks_in_scip(spec, x):
    """Whether SCIP's own check accepts x in SCIP's model of spec."""
    s, xs, switches, epigraph = build_scip(spec)
    sol = s.createSol()
    for v, val in zip(xs, x):
        s.setSolVal(sol, v, val)
    for i, (on, slack) in switches.items():
        s.setSolVal(sol, on, 1.0 if abs(x[i]) > 1e-9 else 0.0)
        s.setSolVal(sol, slack, max(x[i], 0.0))
    if epigraph is not None:
        s.setSolVal(sol, epigraph, spec.objective(x) - spec.objcon)
    return bool(s.checkSol(sol, original=True))


def violation(spec, x):
    """The largest amount by which x breaks a quadratic row of spec."""
    worst = 0.0
    for r in spec.rows:
        if r.quad:
            act = sum(c * x[i] for i, c in r.lin.items()) + sum(
                c * x[i] * x[j] for (i, j), c in r.quad.items())
            worst = max(worst, {"<": act - r.rhs, ">": r.rhs - act, "=": abs(act - r.rhs)}[r.sense])
    return worst


def scip_leans_on_tolerance(spec, viv, scip):
    """Whether SCIP's better objective is no more than its point's breach of
    a quadratic row can buy. Near a cone's apex a breach v lets a column
    move by about sqrt(v), so the objective can gain about sqrt(v) times
    its gradient; vivazade's point must pass SCIP's check."""
    v = violation(spec, scip.x)
    if v <= 1e-12 or not point_checks_in_scip(spec, viv.x):
        return False
    grad = sum(abs(c) for c in spec.obj.values()) + sum(
        abs(c) * (abs(scip.x[i]) + abs(scip.x[j])) for (i, j), c in spec.objq.items())
    return abs(viv.obj - scip.obj) <= 10 * math.sqrt(v) * (1 + grad)


def objectives_agree(a, b):
    return abs(a - b) <= max(OBJ_REL * max(abs(a), abs(b)), OBJ_ABS)


def compare(spec, viv, scip):
    """'agree', 'undecided' (SCIP gave no answer), 'scip_error' or
    'disagree', and a short cause."""
    if not scip.status in ("optimal", "infeasible", "unbounded", "inf_or_unbd"):
        return "undecided", f"SCIP: {scip.status}"
    vc, sc = status_class(viv.status), status_class(scip.status)
    if viv.status.startswith("error") and "no finite upper bound" in viv.status \
            and sc == "unbounded-or-inf":
        return "undecided", "vivazade refuses a semi-continuous column without a bound"
    if vc == sc == "optimal":
        if objectives_agree(viv.obj, scip.obj):
            return "agree", ""
        better = (viv.obj > scip.obj) == spec.maximize
        cause = "objective: vivazade " + ("better" if better else "worse")
    elif vc == sc or {viv.status, scip.status} == {"infeasible", "inf_or_unbd"}:
        return "agree", ""
    else:
        better = vc == "optimal" and sc == "infeasible"
        cause = f"status: vivazade {viv.status}, SCIP {scip.status}"
    if better and point_checks_in_scip(spec, viv.x):
        return "scip_error", cause
    if vc == sc == "optimal" and not better and scip_leans_on_tolerance(spec, viv, scip):
        return "scip_error", cause + ", SCIP's point leans on its tolerance"
    if better and vc == "optimal":
        cause += ", its point fails SCIP's check"
    return "disagree", cause


_ENV = None


def _env():
    global _ENV
    if _ENV is None:
        _ENV = vz.Env(params={"OutputFlag": 0, "Threads": 1})
    return _ENV


@dataclasses.dataclass
class Result:
    cls: str
    seed: int
    index: int
    verdict: str
    cause: str
    viv: Answer
    scip: Answer
    seconds: float

    def spec(self):
        return randmodel.draw(self.cls, self.seed, self.index)

    def answers(self):
        return answers_text(self.viv, self.scip, self.verdict, self.cause)

    def text(self):
        return self.spec().text() + "\n" + self.answers()


def answers_text(viv, scip, verdict, cause):
    return (f"vivazade: {viv.text()}\nSCIP:     {scip.text()}\n"
            f"verdict:  {verdict}" + (f" ({cause})" if cause else ""))


def check_spec(spec, **params):
    viv = solve_vivazade(spec, _env(), **params)
    scip = solve_scip(spec)
    verdict, cause = compare(spec, viv, scip)
    return verdict, cause, viv, scip


def check(cls, seed, index):
    """Draw, solve twice and compare one model; picklable for a pool."""
    start = time.perf_counter()
    verdict, cause, viv, scip = check_spec(randmodel.draw(cls, seed, index))
    return Result(cls, seed, index, verdict, cause, viv, scip, time.perf_counter() - start)


def pool(workers):
    """A pool of worker processes for run(); each makes its own
    environment on first use."""
    import concurrent.futures as cf
    import multiprocessing as mp
    return cf.ProcessPoolExecutor(workers, mp_context=mp.get_context("spawn"), initializer=_quiet)


def run(workers, tasks, deadline=None, window=32):
    """check() over (cls, seed, index) tasks in a pool from pool(), at most
    window at a time; yields each Result as it comes. Past the deadline (a
    time.monotonic() value) no new model is started."""
    import concurrent.futures as cf
    tasks = iter(tasks)
    pending = set()
    while True:
        while len(pending) < window and (
                deadline is None or time.monotonic() < deadline):
            task = next(tasks, None)
            if task is None:
                break
            pending.add(workers.submit(check, *task))
        if not pending:
            return
        done, pending = cf.wait(pending, return_when=cf.FIRST_COMPLETED)
        for f in done:
            yield f.result()


def _quiet():
    """A worker's stray solver prints go nowhere."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.dup2(devnull, 2)


def write_model(spec, folder, stem, notes=""):
    """vivazade's .lp and .mps of the model and its text, under folder;
    returns the .lp path."""
    os.makedirs(folder, exist_ok=True)
    m, _ = build_vivazade(spec, _env())
    try:
        lp = os.path.join(folder, stem + ".lp")
        m.write(lp)
        m.write(os.path.join(folder, stem + ".mps"))
    finally:
        m.dispose()
    with open(os.path.join(folder, stem + ".txt"), "w") as f:
        f.write(spec.text() + "\n" + notes + "\n")
    return lp
