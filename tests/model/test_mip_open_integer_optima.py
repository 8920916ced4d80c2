"""Small MIPs with integer columns open on both sides that HiGHS's search
ends OPTIMAL at a worse objective than a point each model has: the point
is given with each model and checked here against its bounds, rows and
integrality (to 1e-9), so the answer must reach its objective, and SCIP's
optimum too.

HiGHS cuts the better points off in its first node (its log shows one
node, one conflict, and the bound jumping to the incumbent's value);
presolve off mends some of them but not 524, and no other option of its
search does.  The smallest form is 2001 after presolve: min 15a + 6.57y - 8z,
-2.5a - y + z <= -65.5, -0.1425y + z <= -3.8675, a integer and free, y
integer >= 0, z >= -4: its relaxation is 400.735, the rounded relaxation
point (25, 0, -3.8675) gives 405.94 and (24, 2, -3.5825) gives 401.8,
yet HiGHS ends OPTIMAL at 405.94; a finite bound on either side of a
(even 1000) or on y brings it to 401.8.

The fault is in HiGHS's conflict analysis of a bound its objective
propagation derived (HighsDomain::ConflictSet::explainBoundChange, objective
reason): it explains the bound from the objective's minimum activity over
the global domain, refuses only when exactly one term of it is infinite,
and with two or more infinite terms (here a's lower and z's upper bound)
takes the finite part as the activity, so the bound needs no reason and the
conflict comes out empty, which prunes the whole tree.  In 2001 a rounding
heuristic of the root fixes y = 18, a >= 25, the objective gives z >= 10.9
and row 2 contradicts it; 524, 641 and 1690 end in the same explanation.
Splitting a free column as p - q does not avoid it: presolve merges p and q
back (parallel columns), and without that merge q's open upper bound is an
infinite term of its own.

The library bounds such columns by the first point's objective (an LP
each over the relaxation with c'x <= U) and searches again; in 1717 two
columns stay open under that cut (the relaxation's optimal face runs off
along (-23, 30, 0, 0, 30)), and the answer says SUBOPTIMAL in place of a
claim nothing backs.  HiGHS alone misses 1717 too with its restarts off
(mip_allow_restart false), as the library runs it."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

INF = math.inf
OPEN_UNDER_CUT = pytest.mark.xfail(
    reason="two objective columns stay open under the first point's objective: nothing backs "
           "an optimum there, and the answer is SUBOPTIMAL at the first point",
    strict=False)

# name: (columns (lb, ub, vtype), rows (coefficients, sense, rhs), minimised
# objective, a point of the model, Threads); the models are those of
# tools/open_integer_fuzz.py, seed 7, by index
MODELS = {
    "524": ([(-INF, 5, "C"), (-INF, 8, "C"), (-INF, INF, "I"), (-INF, INF, "I"), (-INF, INF, "I"),
             (-INF, INF, "I"), (-2, -2, "I"), (3, INF, "C")],
            [({3: 5, 4: 2, 5: 3, 7: 5.08}, "<", 84.94), ({1: -5, 4: 5}, ">", -37.89),
             ({3: 2.27, 5: -4, 7: -4.13}, ">", -56)],
            {0: -2, 1: -10, 3: 4.54, 4: 5, 5: -8, 6: 1, 7: -6.26},
            [5, 7.578, 0, -243, 0, -127, -2, 3], 0),
    "641": ([(-INF, INF, "I"), (2, 3, "I"), (-INF, 3, "I"), (-INF, INF, "C"), (-4, -3, "I"),
             (-2, INF, "C"), (-INF, INF, "I")],
            [({0: -3, 4: 4, 5: -6.39, 6: 2}, "<", -14), ({0: -3, 3: -4}, "<", 4),
             ({2: 8.2, 4: -2.63, 5: -1}, "<", 15.68), ({3: 1, 6: -1}, ">", -1)],
            {0: 6, 1: 1, 2: -24.6, 3: 11, 4: 11.89, 5: 6, 6: -3},
            [4, 2, 0, -4, -4, -2, -3], 0),
    "1690": ([(-INF, 6, "I"), (0, 4, "I"), (-INF, INF, "I"), (-INF, INF, "I")],
             [({0: 5, 1: -1, 2: -4, 3: -2}, ">", 2.03), ({1: -4, 2: 1, 3: -4}, ">", -18),
              ({0: -6.77, 1: 5, 2: -3.65, 3: -5.24}, ">", -77)],
             {0: -1.77, 1: -2, 2: -6.65, 3: -11.24},
             [5, 0, 3, 5], 4),
    "1717": ([(-INF, INF, "I"), (-INF, INF, "I"), (-INF, 3, "I"), (-1, INF, "C"), (-3, INF, "I")],
             [({0: 3, 2: 4, 4: 2.3}, ">", 0), ({1: -3, 2: -1.52, 4: 3}, "<", -12.56),
              ({0: 4, 1: 5, 2: -5}, ">", 11)],
             {0: 3, 1: 3, 2: 1.52, 4: -0.7},
             [-27, 33, 3, 0, 30], 4),
    "2001": ([(-INF, INF, "I"), (-INF, INF, "I"), (3, INF, "I"), (-4, INF, "C")],
             [({0: 5, 1: -2, 2: 5, 3: -2}, ">", 4), ({1: 0.57, 3: 4}, "<", 25)],
             {0: 15, 1: -6.57, 2: 15, 3: -8},
             [24, 69, 3, -3.5825], 1),
    "2156": ([(-INF, INF, "I"), (2, INF, "I"), (-4, INF, "C"), (-3, INF, "C"), (-INF, 5, "C"),
              (-INF, 0, "I")],
             [({1: 5, 2: 2, 3: -3.34, 5: 3}, ">", 3), ({0: -4.29, 2: 5, 4: 2}, "=", 18.13)],
             {0: -12.87, 1: 13, 2: 22, 3: -3.68, 4: 6, 5: 6},
             [-7, 2, -4, -10 / 3.34, 4.05, -3], 0),
}


def holds(cols, rows, x, tol=1e-9):
    """Whether x keeps every bound, row and integrality of the model."""
    return (all(lb - tol <= v <= ub + tol and (t == "C" or abs(v - round(v)) <= tol)
                for (lb, ub, t), v in zip(cols, x))
            and all({"<": lhs <= rhs + tol, ">": lhs >= rhs - tol, "=": abs(lhs - rhs) <= tol}[sense]
                    for lin, sense, rhs in rows
                    for lhs in [sum(c * x[j] for j, c in lin.items())]))


def objective(obj, x):
    return sum(c * x[j] for j, c in obj.items())


def scip_optimum(cols, rows, obj):
    """The model's optimum by SCIP, which shares no code with HiGHS."""
    pyscipopt = pytest.importorskip("pyscipopt")
    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("numerics/feastol", 1e-9)
    xs = [s.addVar(lb=None if lb == -INF else lb, ub=None if ub == INF else ub, vtype=t) for lb, ub, t in cols]
    for lin, sense, rhs in rows:
        e = pyscipopt.quicksum(c * xs[j] for j, c in lin.items())
        s.addCons({"<": e <= rhs, ">": e >= rhs, "=": e == rhs}[sense])
    s.setObjective(pyscipopt.quicksum(c * xs[j] for j, c in obj.items()), "minimize")
    s.optimize()
    assert s.getStatus() == "optimal"
    return s.getObjVal()


def solve(env, name, sense):
    """The model solved in `sense` (its objective negated to maximise); the
    model, its columns and the minimised objective's value."""
    cols, rows, obj, point, threads = MODELS[name]
    m = vz.Model(env=env)
    x = [m.addVar(lb=lb, ub=ub, vtype=VRX.INTEGER if t == "I" else VRX.CONTINUOUS)
         for lb, ub, t in cols]
    for lin, kind, rhs in rows:
        expr = vz.quicksum(c * x[j] for j, c in lin.items())
        m.addConstr({"<": expr <= rhs, ">": expr >= rhs, "=": expr == rhs}[kind])
    m.setObjective(vz.quicksum(sense * c * x[j] for j, c in obj.items()),
                   VRX.MINIMIZE if sense == 1 else VRX.MAXIMIZE)
    m.Params.MIPGap = 0.0
    m.Params.Threads = threads
    m.Params.TimeLimit = 600.0  # a runaway bound only
    m.optimize()
    return m, x


SENSES = pytest.mark.parametrize("sense", [1, -1], ids=["min", "max"])


@SENSES
@pytest.mark.parametrize("name", [n if n != "1717" else pytest.param(n, marks=OPEN_UNDER_CUT) for n in MODELS])
def test_mip_optimum_reaches_the_models_point(env, name, sense):
    cols, rows, obj, point, threads = MODELS[name]
    assert holds(cols, rows, point)
    best = objective(obj, point)
    m, x = solve(env, name, sense)
    assert m.Status == VRX.OPTIMAL
    got = [v.X for v in x]
    assert holds(cols, rows, got, 1e-5)
    assert sense * m.ObjVal == pytest.approx(objective(obj, got), abs=1e-6)
    assert sense * m.ObjVal <= best + 1e-6 * max(1.0, abs(best))
    assert sense * m.ObjVal == pytest.approx(scip_optimum(cols, rows, obj), abs=1e-6 * max(1.0, abs(best)))


@SENSES
@pytest.mark.parametrize("name", list(MODELS))
def test_mip_claims_no_optimum_short_of_the_models_point(env, name, sense):
    """An answer either reaches the point as OPTIMAL or says SUBOPTIMAL
    with a point of the model."""
    cols, rows, obj, point, threads = MODELS[name]
    best = objective(obj, point)
    m, x = solve(env, name, sense)
    assert m.Status in (VRX.OPTIMAL, VRX.SUBOPTIMAL)
    got = [v.X for v in x]
    assert holds(cols, rows, got, 1e-5)
    if m.Status == VRX.OPTIMAL:
        assert sense * m.ObjVal <= best + 1e-6 * max(1.0, abs(best))
    else:   # the bound shown holds
        assert sense * m.ObjBound <= scip_optimum(cols, rows, obj) + 1e-6 * max(1.0, abs(best))


@pytest.mark.parametrize("with_callback", [False, True], ids=["plain", "callback"])
def test_2001_as_a_scenario_reaches_its_optimum(env, with_callback):
    """2001 with y <= 60 as the base model and 2001 itself (y open again) as
    its scenario, solved plain and with a callback that does nothing: each
    answer is SCIP's optimum of its model."""
    cols, rows, obj, point, threads = MODELS["2001"]
    base_cols = [(lb, 60 if j == 1 else ub, t) for j, (lb, ub, t) in enumerate(cols)]
    m = vz.Model(env=env)
    x = [m.addVar(lb=lb, ub=ub, vtype=VRX.INTEGER if t == "I" else VRX.CONTINUOUS)
         for lb, ub, t in base_cols]
    for lin, kind, rhs in rows:
        expr = vz.quicksum(c * x[j] for j, c in lin.items())
        m.addConstr({"<": expr <= rhs, ">": expr >= rhs, "=": expr == rhs}[kind])
    m.setObjective(vz.quicksum(c * x[j] for j, c in obj.items()))
    m.Params.MIPGap = 0.0
    m.Params.TimeLimit = 600.0  # a runaway bound only
    m.NumScenarios = 1
    m.update()
    m.Params.ScenarioNumber = 0
    x[1].ScenNUB = VRX.INFINITY
    m.optimize((lambda model, where: None) if with_callback else None)
    assert m.Status == VRX.OPTIMAL
    base, scenario = scip_optimum(base_cols, rows, obj), scip_optimum(cols, rows, obj)
    assert m.ObjVal == pytest.approx(base, abs=1e-6)
    assert m.ScenNObjVal == pytest.approx(scenario, abs=1e-6)
    assert m.ScenNObjBound <= scenario + 1e-6
