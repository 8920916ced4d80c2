"""One random model solved by vivazade and by SCIP (through PySCIPOpt, a
solver that shares no code with HiGHS), and the two answers compared.

Answers are compared by status class (optimal, infeasible,
unbounded-or-inf) and, when both are optimal, by objective (relative 1e-6
with an absolute floor of 1e-6). vivazade's optimal point must also hold
every quadratic row and semi-continuous range within its tolerance
(point_fault), whatever SCIP says. INF_OR_UNBD on either side agrees with
infeasible as well. Where they differ and vivazade's point passes SCIP's
own check of SCIP's model, has the objective vivazade claims and that
objective is at least as good, the fault is SCIP's: such a model is
counted apart and does not fail. Where vivazade says UNBOUNDED and SCIP
gives an optimum, a point SCIP's check accepts that beats that optimum by
far settles it for vivazade; where vivazade says INFEASIBLE, SCIP's point
held in vivazade's model settles it (see settle_unbounded and
settle_infeasible). Models the recession-cone opinion leaves alone
(quadratic rows, semi-continuous columns) have arguments of their own:
an exact ray (recession.unbounded), a convex model with no direction to
run along (recession.bounded), rows that held exactly have no point
(exactbounds.infeasible). A fault of the harness itself leaves its model
undecided, with the fault as its cause.
"""
import dataclasses
import faulthandler
from fractions import Fraction
import math
import os
import time

import vivazade as vz
from vivazade import VRX

import exactbounds
import genmodel
import plantmodel
import randmodel
import recession
import scipmodel
import witness

SEED = int(os.environ.get("VIVAZADE_DIFF_SEED", "20261213"))
OBJ_REL = 1e-6
OBJ_ABS = 1e-6
TIME_LIMIT = 10.0    # vivazade's; tiny models, but a loaded machine

_VIV_TYPES = {"C": VRX.CONTINUOUS, "I": VRX.INTEGER, "B": VRX.BINARY,
              "S": VRX.SEMICONT, "N": VRX.SEMIINT}
_VIV_STATUS = {VRX.OPTIMAL: "optimal", VRX.INFEASIBLE: "infeasible",
               VRX.UNBOUNDED: "unbounded", VRX.INF_OR_UNBD: "inf_or_unbd"}


@dataclasses.dataclass
class Answer:
    status: str                    # optimal, infeasible, unbounded, inf_or_unbd or what else came
    obj: float = math.nan
    x: list = None
    bound: float = math.nan        # a SUBOPTIMAL answer's ObjBound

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


def build_vivazade(spec, env, by_expr=False):
    """The model in vivazade, with the variables named x0, x1, ...; general
    constraints through addGenConstr*, or through the expression forms
    (max_, >>, ...) with by_expr."""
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
    for k, g in enumerate(spec.gens):
        genmodel.add_vivazade(m, g, xs, by_expr, vz, VRX, f"g{k}")
    m.setObjective(_viv_expr(spec.obj, spec.objq, xs) + spec.objcon,
                   VRX.MAXIMIZE if spec.maximize else VRX.MINIMIZE)
    for i, p in spec.pwl.items():
        m.setPWLObj(xs[i], p.xs, p.ys)
    return m, xs


def solve_vivazade(spec, env, by_expr=False, **params):
    m, xs = build_vivazade(spec, env, by_expr)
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
        if m.Status == VRX.SUBOPTIMAL and m.SolCount > 0:
            try:
                bound = m.ObjBound
            except AttributeError:  # a continuous search that ended with no bound
                bound = math.nan
            return Answer("suboptimal", m.ObjVal, [v.X for v in xs], bound)
        if status != "optimal":
            return Answer(status)
        if m.SolCount == 0:
            return Answer("optimal with no solution")
        return Answer(status, m.ObjVal, [v.X for v in xs])
    finally:
        m.dispose()


def solve_scip(spec):
    """SCIP's answer; with a quadratic objective its value is taken at its
    point, since the epigraph column may sit below it by SCIP's
    tolerance."""
    status, obj, x = scipmodel.solve(spec)
    if x is not None and spec.objq:
        obj = spec.objective(x)
    return Answer(status, obj, x)


def violation(spec, x):
    """The largest amount by which x breaks a quadratic row of spec."""
    return max([0.0] + [amount for amount, what in witness.breaches(spec, x)
                        if what[0] == "r" and spec.rows[int(what[1:])].quad])


def scip_leans_on_tolerance(spec, viv, scip):
    """Whether SCIP's better objective is no more than its point's breach of
    a quadratic row can buy. Near a cone's apex a breach v lets a column
    move by about sqrt(v), so the objective can gain about sqrt(v) times
    its gradient; vivazade's point must pass SCIP's check, or hold every
    row within vivazade's own tolerance (a cone held as ||L|| - T, whose
    written excess SCIP's check refuses at 4.5e-6) with the objective it
    claims."""
    v = violation(spec, scip.x)
    if v <= 1e-12:
        return False
    if not point_holds(spec, viv) and (point_fault(spec, viv.x) is not None or not objectives_agree(
            spec.objective(viv.x), viv.obj, spec, viv.x)):
        return False
    grad = sum(abs(c) for c in spec.obj.values()) + sum(
        abs(c) * (abs(scip.x[i]) + abs(scip.x[j])) for (i, j), c in spec.objq.items())
    return abs(viv.obj - scip.obj) <= 10 * math.sqrt(v) * (1 + grad)


def scip_misses_general(spec, viv, scip):
    """Whether SCIP's better objective comes with a point that misses a
    general constraint by more than vivazade's FeasibilityTol (the weights
    of a curve with a slope of 4000 within SCIP's tolerance move it by
    2e-4), while vivazade's point passes the check."""
    return any(genmodel.breach(g, scip.x) > genmodel.FEAS_TOL for g in spec.gens) \
        and point_holds(spec, viv)


def tolerance_breaches(spec, x, moved=False):
    """How far x misses each general constraint, linear row and column
    bound (witness.breaches); with `moved`, for a 2-norm or a bound on its
    r, how far its operands may move for that miss (r = ||x||_2 held within
    v at r moves x by sqrt(v (2r + v)), as a cone's side does near its
    tangent)."""
    norms = {g.res for g in spec.gens if g.kind == "norm" and g.const == 2}
    for amount, what in witness.breaches(spec, x):
        if what.endswith("integrality") or what[0] == "s" or (
                what[0] == "r" and spec.rows[int(what[1:])].quad):
            continue
        if moved and amount > 0.0:
            if what[0] == "g":
                g = spec.gens[int(what[1:])]
                r = g.res if g.kind == "norm" and g.const == 2 else None
            else:
                j = int(what[1:].split("'")[0]) if what[0] == "x" else None
                r = j if j in norms else None
            if r is not None:
                amount = math.sqrt(amount * (2.0 * abs(x[r]) + amount))
        yield amount


def leans_on_general(spec, leaning, exact):
    """Whether the better objective of `leaning` is no more than its point's
    use of a feasibility tolerance on a general constraint or a linear row
    can buy (r = ||x||_2 lifted by 7e-7 above x = 0, say; a row held to a
    relative 1e-6), while the point of `exact` holds each of them to 1e-8
    and misses them less: both answers are right within their tolerances."""
    if max(tolerance_breaches(spec, exact.x), default=0.0) > 1e-8:
        return False
    v = max([0.0, *tolerance_breaches(spec, leaning.x, moved=True)])
    if v <= max([0.0, *tolerance_breaches(spec, exact.x, moved=True)]):
        return False
    grad = sum(abs(c) for c in spec.obj.values()) + sum(
        abs(c) * (abs(leaning.x[i]) + abs(leaning.x[j])) for (i, j), c in spec.objq.items())
    return abs(leaning.obj - exact.obj) <= 10 * v * (1 + grad)


def objectives_agree(a, b, spec=None, x=None):
    """Within 1e-6 relative, 1e-6 absolute, or (given a point x of spec)
    what rounding in the sum of its objective terms at x can hide: at a
    far point of a flat direction the terms cancel."""
    tol = max(OBJ_REL * max(abs(a), abs(b)), OBJ_ABS)
    if x is not None:
        tol = max(tol, 1e-12 * (sum(abs(c * x[i]) for i, c in spec.obj.items()) + sum(
            abs(c * x[i] * x[j]) for (i, j), c in spec.objq.items())))
    return abs(a - b) <= tol


def scip_at_infinity(scip):
    """Whether SCIP's optimum lies where an unbounded model's would: a
    column beyond 1e9 (coefficients are below 100) and an objective
    beyond 1e6 that grew with it."""
    return max(map(abs, scip.x), default=0.0) >= 1e9 and abs(scip.obj) >= 1e6


def honest_suboptimal(spec, viv, scip):
    """Whether a SUBOPTIMAL answer claims no more than it shows: its point
    holds and reaches the optimum's value, and its bound does not pass the
    optimum (the search ended with a gap it says it has).  SCIP's optimum
    may lean on its tolerance as with an OPTIMAL answer, and the bound
    then pass it by no more than the point does; the point may beat
    it by what a tolerance buys (a column 2e-5 off a cone's apex, within
    both solvers' tolerances, gains 5e-4), up to NEAR x (1 + |optimum|),
    since SCIP's own check accepts it."""
    if not point_holds(spec, viv):
        return False
    gain = (viv.obj - scip.obj) * (1 if spec.maximize else -1)
    leans = scip_leans_on_tolerance(spec, viv, scip)
    if not objectives_agree(viv.obj, scip.obj, spec, scip.x) and not leans \
            and not 0.0 < gain <= NEAR * (1.0 + abs(scip.obj)):
        return False
    beyond = viv.bound - scip.obj if not spec.maximize else scip.obj - viv.bound
    allowed = max(OBJ_REL * abs(scip.obj), OBJ_ABS)
    if leans:   # the optimum lies between SCIP's value and the point's: the bound may too
        allowed = max(allowed, abs(viv.obj - scip.obj))
    return not math.isnan(viv.bound) and beyond <= allowed


def point_holds(spec, answer):
    """Whether an optimal answer's point passes SCIP's check of SCIP's model
    and has the objective the answer claims."""
    return scipmodel.point_checks(spec, answer.x) and objectives_agree(
        spec.objective(answer.x), answer.obj, spec, answer.x)


POINT_TOL = 2e-6    # vivazade's FeasibilityTol with its answer check's slack for rounding


def point_fault(spec, x):
    """The largest amount by which x, an optimal point of vivazade's, breaks
    a quadratic row (a cone included) or a semi-continuous / semi-integer
    column's range beyond what vivazade's tolerance allows, and what it
    breaks; None where it breaks none. A row is held divided by its largest
    quadratic coefficient u, a cone as ||L|| - T, which far out along the
    cone moves its written excess by that miss times about ||L|| + T (a
    rotated cone's T is y + z, however unequal its sides): the allowance
    grows with the sum of |c| (|x_i| + |x_j|) / u over the row's terms."""
    worst = None
    for k, r in enumerate(spec.rows):
        if not r.quad or r.sense == "=":
            continue
        terms = [c * x[i] * x[j] for (i, j), c in r.quad.items()] + [
            c * x[i] for i, c in r.lin.items()]
        excess = (sum(terms) - r.rhs) * (1 if r.sense == "<" else -1)
        u = max(1.0, max(abs(c) for c in r.quad.values()))
        reach = sum(abs(c) * (abs(x[i]) + abs(x[j])) for (i, j), c in r.quad.items()) / u
        allowed = POINT_TOL * u * (1.0 + reach) + 1e-9 * (sum(map(abs, terms)) + abs(r.rhs))
        if excess > allowed and (worst is None or excess > worst[0]):
            worst = (excess, f"r{k}")
    for i, (c, v) in enumerate(zip(spec.cols, x)):
        if c.vtype not in "SN":
            continue
        off, missed = max(c.lb - v, v - c.ub, 0.0), c.lb if v < c.lb else c.ub
        if abs(v) < off:
            off, missed = abs(v), 0.0
        if off > POINT_TOL + 1e-9 * abs(missed) and (worst is None or off > worst[0]):
            worst = (off, f"x{i}'s range")
    return worst


def compare(spec, viv, scip):
    """'agree', 'undecided' (SCIP gave no answer), 'scip_error' or
    'disagree', and a short cause. Where one side calls the model
    unbounded and the other does not, or both call it optimal at different
    values, or only one side calls it infeasible, a third opinion settles
    whether it is unbounded, infeasible or feasible."""
    if viv.status == "optimal" and (fault := point_fault(spec, viv.x)):
        # an optimal answer's point is checked whatever SCIP says
        return "disagree", f"vivazade's point breaks {fault[1]} by {fault[0]:.3g}"
    if spec.cls == plantmodel.CLASS and viv.x is not None and (fault := plantmodel.row_fault(spec, viv.x)):
        # rows with tiny and huge coefficients: every point, measured exactly
        return "disagree", f"vivazade's point breaks {fault[1]} by {fault[0]:.3g} (exactly)"
    if spec.cls == plantmodel.CLASS and viv.status in ("infeasible", "inf_or_unbd", "unbounded"):
        return "disagree", f"status: vivazade {viv.status}, the model has its planted point and bounded columns"
    if spec.cls == plantmodel.CLASS and viv.status == "optimal" and (short := plantmodel.short_of_planted(spec, viv.obj)):
        return "disagree", f"objective: vivazade {short:.3g} short of the planted point's"
    if spec.cls == plantmodel.CLASS and viv.status == "suboptimal" and not math.isnan(viv.bound) \
            and (short := plantmodel.short_of_planted(spec, viv.bound)):
        return "disagree", f"bound: vivazade's SUBOPTIMAL bound {short:.3g} short of the planted point's objective"
    if scip.status not in ("optimal", "infeasible", "unbounded", "inf_or_unbd"):
        return "undecided", f"SCIP: {scip.status}"
    vc, sc = status_class(viv.status), status_class(scip.status)
    if viv.status.startswith("error") and "semi-continuous" in viv.status \
            and "finite upper bound" in viv.status:
        # a documented limit: such a column must get a finite bound
        return "undecided", "vivazade refuses a semi-continuous column without a bound"
    # a SUBOPTIMAL point without a bound claims no optimum SCIP's could refute
    boundless = viv.status == "suboptimal" and not math.isfinite(viv.bound) and point_holds(spec, viv)
    if sc == "optimal" and (vc == "unbounded-or-inf" or boundless) and scip_at_infinity(scip):
        return "undecided", "SCIP: optimal at its own infinity"
    if viv.status == "suboptimal" and sc == "optimal" and honest_suboptimal(spec, viv, scip):
        return "agree", "vivazade SUBOPTIMAL at the optimum, its bound short of it"
    if vc == sc == "optimal":
        if objectives_agree(viv.obj, scip.obj, spec, scip.x):
            return "agree", ""
        better = (viv.obj > scip.obj) == spec.maximize
        cause = "objective: vivazade " + ("better" if better else "worse")
    elif vc == sc or {viv.status, scip.status} == {"infeasible", "inf_or_unbd"}:
        return "agree", ""
    else:
        better = vc == "optimal" and sc == "infeasible"
        cause = f"status: vivazade {viv.status}, SCIP {scip.status}"
    truth = None
    if {vc, sc} <= {"optimal", "unbounded-or-inf"}:
        truth = scipmodel.unboundedness(spec)
        if truth == "unbounded":
            return ("disagree" if vc == "optimal" else "scip_error",
                    cause + ", the model is unbounded")
        if truth == "bounded" and vc == "optimal" and sc != "optimal" \
                and point_holds(spec, viv):
            return "scip_error", cause + ", the model is bounded"
    if vc == "optimal" and sc == "unbounded-or-inf" and truth is None:
        verdict, cause = settle_bounded(spec, viv, cause)
        if verdict:
            return verdict, cause
    if vc == "unbounded-or-inf" and sc == "optimal" and truth is None:
        if recession.unbounded(spec):
            return "scip_error", cause + ", the model is unbounded: an exact ray from a point of " \
                                         "it with the columns that run away set aside"
        verdict, cause = settle_unbounded(spec, scip, cause)
        if verdict:
            return verdict, cause
    if viv.status in ("infeasible", "inf_or_unbd") and sc == "optimal":
        verdict, cause = settle_infeasible(spec, scip, cause)
        if verdict:
            return verdict, cause
    if viv.status in ("infeasible", "inf_or_unbd") and sc != "infeasible" \
            and exactbounds.infeasible(spec):
        return "scip_error", cause + ", the rows and bounds held exactly have no point"
    if vc == "infeasible" and sc != vc and scipmodel.unboundedness(spec) == "infeasible":
        return "scip_error", cause + ", the model is infeasible"
    if sc == "infeasible" and viv.status in ("optimal", "suboptimal", "unbounded") and scipmodel.feasible(spec):
        return "scip_error", cause + ", the model is feasible"
    if better and point_holds(spec, viv):
        if vc == sc == "optimal" and leans_on_general(spec, viv, scip):
            return "agree", cause + ", vivazade's point leans on its tolerance"
        return "scip_error", cause
    if vc == sc == "optimal" and not better and scip_leans_on_tolerance(spec, viv, scip):
        return "scip_error", cause + ", SCIP's point leans on its tolerance"
    if vc == sc == "optimal" and not better and scip_misses_general(spec, viv, scip):
        return "scip_error", cause + ", SCIP's point misses a general constraint"
    if vc == sc == "optimal" and not better and leans_on_general(spec, scip, viv) \
            and point_holds(spec, viv):
        return "agree", cause + ", SCIP's point leans on its tolerance"
    if better and vc == "optimal":
        cause += ", its point fails SCIP's check"
    return "disagree", cause


FAR = 100.0         # how many times 1 + |SCIP's optimum| a point must gain to back UNBOUNDED
NEAR = 1e-3         # and to show SCIP's optimum is not one
BREACH = 1e-6       # vivazade's feasibility tolerance


def beyond(spec, scip, margin):
    """A point that passes SCIP's check of SCIP's model of spec and whose
    objective beats SCIP's optimum by at least half of margin; None where
    neither solver finds one in spec with its objective turned into a row
    asking for margin more."""
    bound = scip.obj + margin if spec.maximize else scip.obj - margin
    wanted = witness.objective_bounded(spec, bound)
    n = len(spec.cols)
    for solve in (lambda: solve_vivazade(wanted, _env()), lambda: solve_scip(wanted)):
        got = solve()
        if got.status != "optimal":
            continue
        x = got.x[:n]
        gain = (spec.objective(x) - scip.obj) * (1 if spec.maximize else -1)
        if gain >= margin / 2 and scipmodel.point_checks(spec, x):
            return x
    return None


def settle_unbounded(spec, scip, cause):
    """vivazade says UNBOUNDED (or INF_OR_UNBD), SCIP optimal, and the third
    opinion on unboundedness does not apply: a point SCIP's own check
    accepts that beats SCIP's optimum by far shows SCIP wrong and the
    objective running away; one that beats it by a little shows SCIP
    wrong but not that the model is unbounded, so it stays a
    disagreement. Returns a verdict (None where not settled) and the
    cause."""
    scale = 1.0 + abs(scip.obj)
    if beyond(spec, scip, FAR * scale) is not None:
        return "scip_error", cause + f", a point SCIP's check accepts beats its optimum by " \
                                     f"{FAR / 2:g} x (1 + |optimum|)"
    if beyond(spec, scip, NEAR * scale) is not None:
        return None, cause + ", a point SCIP's check accepts beats its optimum, not by far"
    return None, cause


def settle_bounded(spec, viv, cause):
    """vivazade optimal, SCIP UNBOUNDED (or INF_OR_UNBD), and the third
    opinion on unboundedness does not apply. spec with its objective
    turned into a row asking for NEAR x (1 + |optimum|) more than
    vivazade's: where vivazade's point passes SCIP's check and both
    solvers find that model infeasible, SCIP's own second solve gainsays
    its first (scip_error); where either finds a point of it that SCIP's
    check accepts, vivazade's optimum is not one (a disagreement); where
    neither finds one (SCIP's solve of it may end at its time limit) and
    the model is convex with no direction to run along
    (recession.bounded), SCIP's UNBOUNDED is wrong. A point of vivazade's
    that breaks a row by no more than BREACH of the row's terms (the outer
    approximation's row tolerance) serves, named in the cause."""
    amount, what = witness.breach(spec, viv.x)
    if not point_holds(spec, viv):
        if amount > BREACH * witness.scale(spec, viv.x, what) or not objectives_agree(
                spec.objective(viv.x), viv.obj, spec, viv.x):
            return None, cause
        cause += f", vivazade's point breaks {what} by {amount:.2g}, within {BREACH:g} of its terms"
    margin = NEAR * (1.0 + abs(viv.obj))
    wanted = witness.objective_bounded(spec, viv.obj + margin if spec.maximize
                                       else viv.obj - margin)
    answers = [solve_vivazade(wanted, _env()), solve_scip(wanted)]
    if all(a.status in ("infeasible", "inf_or_unbd") for a in answers):    # no objective to run
        return "scip_error", cause + ", neither solver finds a point beating vivazade's"
    n = len(spec.cols)
    sign = 1 if spec.maximize else -1
    if any(a.status == "optimal" and sign * (spec.objective(a.x[:n]) - viv.obj) >= margin / 2
           and scipmodel.point_checks(spec, a.x[:n]) and not cancels_to_hold(spec, a.x[:n])
           for a in answers):
        return None, cause + ", a point SCIP's check accepts beats vivazade's optimum"
    if recession.bounded(spec):
        return "scip_error", cause + ", the model is convex with no direction to run along"
    return None, cause


def cancels_to_hold(spec, x):
    """Whether x holds a row only through a tolerance on terms that cancel:
    it breaks the row by more than BREACH of the row's side and its
    value, which SCIP's check, relative to the terms' size, lets pass
    (x3 = x4 = -1e19 in 6 x4 - 2 (x3 - x4)^2 >= -445, broken by 6e19
    among terms of 1e39). The row's value is worked out exactly: in
    floats the rounding of such terms passes for a value of its own."""
    if not all(map(math.isfinite, x)):
        return True
    q = [Fraction(v) for v in x]
    for r in spec.rows:
        if not r.quad:
            continue
        act = sum(Fraction(c) * q[i] for i, c in r.lin.items()) + sum(
            Fraction(c) * q[i] * q[j] for (i, j), c in r.quad.items())
        rhs = Fraction(r.rhs)
        amount = {"<": act - rhs, ">": rhs - act, "=": abs(act - rhs)}[r.sense]
        if amount > Fraction(BREACH) * (1 + abs(rhs) + abs(act)):
            return True
    return False


def settle_infeasible(spec, scip, cause):
    """vivazade says INFEASIBLE (or INF_OR_UNBD), SCIP optimal: SCIP's
    point held in vivazade's model decides. Where vivazade accepts it the
    model is feasible and the disagreement stands; where vivazade refuses
    it and the point breaks something by more than vivazade's tolerance,
    SCIP's optimum has no point to stand on (scip_error)."""
    held = holds_in_vivazade(spec, scip.x)
    if held:
        return None, cause + ", SCIP's point holds in vivazade's model"
    amount, what = witness.breach(spec, scip.x)
    if held is False and amount > BREACH:
        return "scip_error", cause + f", SCIP's point breaks {what} by {amount:.3g}"
    if held is False:
        return None, cause + ", vivazade refuses SCIP's point, which breaks nothing by " \
                             f"more than {BREACH:g}"
    return None, cause


def holds_in_vivazade(spec, x):
    """Whether vivazade finds spec feasible with every column held at x:
    True, False, or None where its solve gives neither answer."""
    fixed = witness.fixed_at(spec, x)
    if fixed is None:
        return False
    got = solve_vivazade(fixed, _env())
    if got.status == "optimal":
        return True
    return False if status_class(got.status) in ("infeasible", "unbounded-or-inf") else None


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
    """A model with general constraints is built twice in vivazade, once
    through addGenConstr* and once through the expression forms; each
    answer is compared, and a verdict on either that is not agreement is
    the model's (the expression form's named in its cause)."""
    viv = solve_vivazade(spec, _env(), **params)
    scip = solve_scip(spec)
    verdict, cause = compare(spec, viv, scip)
    if spec.gens and verdict == "agree":
        viv_expr = solve_vivazade(spec, _env(), by_expr=True, **params)
        verdict, cause = compare(spec, viv_expr, scip)
        if verdict != "agree":
            return verdict, "built by expressions: " + cause, viv_expr, scip
    return verdict, cause, viv, scip


def check(cls, seed, index):
    """Draw, solve twice and compare one model; picklable for a pool. An
    exception of the harness itself (SCIP refusing a call, say) leaves the
    model undecided with the exception as its cause, never agreeing."""
    start = time.perf_counter()
    try:
        verdict, cause, viv, scip = check_spec(randmodel.draw(cls, seed, index))
    except Exception as e:      # noqa: BLE001 - any fault of the harness
        verdict, cause = "undecided", harness_error(e)
        viv = scip = Answer("not known")
    return Result(cls, seed, index, verdict, cause, viv, scip, time.perf_counter() - start)


HARNESS_ERROR = "harness error"


def harness_error(e):
    """The cause of a model the harness could not judge: the exception and
    the line of this folder's code that met it."""
    import traceback
    frames = [f for f in traceback.extract_tb(e.__traceback__)
              if os.path.dirname(os.path.abspath(f.filename)) == os.path.dirname(__file__)]
    where = f" in {os.path.basename(frames[-1].filename)}:{frames[-1].lineno} " \
        f"({frames[-1].name})" if frames else ""
    return f"{HARNESS_ERROR}{where}: {type(e).__name__}: {e}"


class Workers:
    """A pool of worker processes for run(), each with its own environment.
    A model that kills its worker (a crash in either solver) breaks the
    pool, and models that hold every worker past HANG_SECONDS stall it;
    run() then starts a new one and tries the models that were in flight
    again one at a time, each in a pool of its own."""

    def __init__(self, n):
        self.n = n
        self.pool = self._new(n)

    @staticmethod
    def _new(n):
        import concurrent.futures as cf
        import multiprocessing as mp
        return cf.ProcessPoolExecutor(n, mp_context=mp.get_context("spawn"),
                                      initializer=faulthandler.enable)

    def restart(self):
        _kill(self.pool)
        self.pool = self._new(self.n)

    def alone(self, task):
        """task's Result in a pool of its own. A crash there, or no answer
        within HANG_SECONDS, is a disagreement where vivazade alone crashes
        or hangs; where only SCIP does, or neither alone, the model is not
        judged."""
        got = _in_own_pool(check, task)
        if isinstance(got, Result):
            return got
        sides = {side: _in_own_pool(solve_side, (side,) + tuple(task))
                 for side in ("vivazade", "SCIP")}
        failed = {side: what for side, what in sides.items() if isinstance(what, str)}
        text = " and ".join(f"{side} {what}" for side, what in failed.items()) \
            or f"neither side alone ({got} together)"
        return Result(*task, "disagree" if "vivazade" in failed else "undecided",
                      f"the process {got}: {text}",
                      Answer(failed.get("vivazade", "not run")),
                      Answer(failed.get("SCIP", "not run")), math.nan)

    def close(self):
        self.pool.shutdown(cancel_futures=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


HANG_SECONDS = 120.0    # far beyond both solvers' time limits


def _kill(pool):
    """Shuts a pool down, ending its worker processes even mid-model."""
    for proc in list(getattr(pool, "_processes", {}).values()):
        proc.kill()
    pool.shutdown(wait=False, cancel_futures=True)


def _in_own_pool(fn, args):
    """fn(*args) in a pool of one worker: its value, or 'crashed' or
    'hung' (no answer within HANG_SECONDS, the worker ended)."""
    import concurrent.futures as cf
    from concurrent.futures.process import BrokenProcessPool
    p = Workers._new(1)
    try:
        return p.submit(fn, *args).result(timeout=HANG_SECONDS)
    except BrokenProcessPool:
        return "crashed"
    except cf.TimeoutError:
        return "hung"
    finally:
        _kill(p)


def solve_side(side, cls, seed, index):
    spec = randmodel.draw(cls, seed, index)
    return solve_vivazade(spec, _env()) if side == "vivazade" else solve_scip(spec)


def _failed_future():
    """A future that failed as a task on a broken pool does."""
    import concurrent.futures as cf
    from concurrent.futures.process import BrokenProcessPool
    f = cf.Future()
    f.set_exception(BrokenProcessPool("the pool broke before the model was submitted"))
    return f


def run(workers, tasks, deadline=None, window=32):
    """check() over (cls, seed, index) tasks on Workers, at most window at
    a time; yields each Result as it comes. Past the deadline (a
    time.monotonic() value) no new model is started."""
    import concurrent.futures as cf
    from concurrent.futures.process import BrokenProcessPool
    tasks = iter(tasks)
    pending = {}
    while True:
        while len(pending) < window and (deadline is None or time.monotonic() < deadline):
            task = next(tasks, None)
            if task is None:
                break
            try:
                pending[workers.pool.submit(check, *task)] = task
            except BrokenProcessPool:   # a worker died meanwhile: its model is found below
                pending[_failed_future()] = task
                break
        if not pending:
            return
        done, _ = cf.wait(pending, timeout=HANG_SECONDS, return_when=cf.FIRST_COMPLETED)
        suspects = []
        if not done:    # every worker is stuck on a model: each is tried alone
            suspects = list(pending.values())
            pending.clear()
        for f in done:
            task = pending.pop(f)
            try:
                result = f.result()
            except BrokenProcessPool:
                suspects.append(task)
                continue
            except Exception as e:      # noqa: BLE001 - e.g. a result that cannot be pickled
                result = Result(*task, "undecided", harness_error(e), Answer("not known"),
                                Answer("not known"), math.nan)
            yield result
        if suspects:
            suspects += pending.values()
            pending.clear()
            workers.restart()
            for task in suspects:
                yield workers.alone(task)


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
