"""What a callback reads and gives on models whose solve adds columns of its
own (helper columns of general constraints, piecewise-linear and SOS forms,
the 2-norm loop's relaxation columns, a capped semi-continuous column's row,
an integer column written as two parts, the outer approximation of a
quadratic row): every solution, relaxation and proposed solution is the
user's columns, in their order, and nothing else.  A point longer than the
user's columns once overran the buffer the module reads it into."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

CB = VRX.Callback


def norm_model(m):
    x = [m.addVar(lb=-1, ub=2, vtype=VRX.INTEGER) for _ in range(3)]
    r = m.addVar(lb=0)
    m.addGenConstrNorm(r, x, 2.0)
    m.setObjective(-r)
    return x + [r], -math.sqrt(12.0), [2, 2, 2, math.sqrt(12.0)]


def max_model(m):
    x0 = m.addVar(ub=3, vtype=VRX.INTEGER)
    x1 = m.addVar(ub=3, vtype=VRX.INTEGER)
    y = m.addVar(lb=-10)
    m.addGenConstrMax(y, [x0, x1], constant=1.5)
    m.addConstr(x0 + x1 >= 3)
    m.setObjective(y + 0.5 * x0 - 0.25 * x1)
    # y = max(x0, x1, 1.5) over x0 + x1 >= 3: (1, 2) gives 2 + 0.5 - 0.5, (0, 3) 3 - 0.75
    return [x0, x1, y], 2.0, [1, 2, 2]


def pwl_model(m):
    x = m.addVar(ub=4, vtype=VRX.INTEGER)
    y = m.addVar(ub=3, vtype=VRX.INTEGER, obj=-1.0)
    m.addConstr(x + y <= 5)
    m.setPWLObj(x, [0, 2, 4], [0, 3, 0])  # concave: its own binaries
    return [x, y], -3.0, [0, 3]


def semi_model(m):
    s = m.addVar(lb=2, ub=VRX.INFINITY, vtype=VRX.SEMICONT, obj=-1.0)
    x = m.addVar(ub=3, vtype=VRX.INTEGER, obj=-1.0)
    m.addConstr(s + x <= 6.5)
    return [s, x], -6.5, [3.5, 3]


def wide_model(m):
    x = m.addVar(ub=3e9, vtype=VRX.INTEGER, obj=-1.0)
    y = m.addVar(ub=10, vtype=VRX.INTEGER, obj=-1.0)
    m.addConstr(x + 3 * y <= 2500000001)
    return [x, y], -2500000001.0, [2500000001, 0]


def qrow_model(m):
    x0 = m.addVar(lb=-3, ub=3, vtype=VRX.INTEGER, obj=-1.0)
    x1 = m.addVar(lb=-3, ub=3, vtype=VRX.INTEGER, obj=-2.0)
    m.addQConstr(x0 * x0 + x1 * x1 <= 8)
    return [x0, x1], -6.0, [2, 2]


def sos_model(m):
    v = [m.addVar(ub=1, obj=-c) for c in (1.0, 2.0, 3.0)]
    w = m.addVar(ub=2, vtype=VRX.INTEGER, obj=-1.0)
    m.addSOS(VRX.SOS_TYPE1, v, [1, 2, 3])
    return v + [w], -5.0, [0, 0, 1, 2]


KINDS = [norm_model, max_model, pwl_model, semi_model, wide_model, qrow_model, sos_model]


@pytest.mark.parametrize("build", KINDS, ids=lambda f: f.__name__)
def test_the_callback_sees_and_gives_the_users_columns(env, build):
    m = vz.Model(env=env)
    vs, best, point = build(m)
    m.Params.OutputFlag = 0
    m.Params.LazyConstraints = 1
    m.update()
    n = m.NumVars
    seen = {"sol": [], "rel": [], "used": []}

    def cb(cbm, where):
        if where == CB.MIPSOL:
            all_values = cbm.cbGetSolution(cbm.getVars())
            assert len(all_values) == n
            sol = cbm.cbGetSolution(vs)
            seen["sol"].append((sol, cbm.cbGet(CB.MIPSOL_OBJ)))
            # a row every point holds: the run goes on as before
            cbm.cbLazy(vs[0] <= vs[0].UB + 1 if vs[0].UB < 1e30 else vs[0] >= vs[0].LB - 1)
        elif where == CB.MIPNODE and cbm.cbGet(CB.MIPNODE_STATUS) == VRX.OPTIMAL:
            seen["rel"].append(cbm.cbGetNodeRel(vs))
            if not seen["used"]:
                cbm.cbSetSolution(vs, point)
                seen["used"].append(cbm.cbUseSolution())

    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    assert seen["sol"], "no incumbent was shown"
    for sol, _ in seen["sol"]:
        assert len(sol) == len(vs)
        for v, value in zip(vs, sol):  # the user's columns, in their bounds
            assert v.LB - 1e-6 <= value <= v.UB + 1e-6
    for rel in seen["rel"]:
        assert len(rel) == len(vs)
    for used in seen["used"]:  # the point is the optimum: proposed, it is taken at its objective
        assert used == pytest.approx(best, abs=1e-6)
    m.dispose()


def test_an_incumbent_of_the_norm_loop_is_shown_at_its_own_objective(env):
    m = vz.Model(env=env)
    vs, _, _ = norm_model(m)
    m.Params.OutputFlag = 0
    seen = []

    def cb(cbm, where):
        if where == CB.MIPSOL:
            seen.append((cbm.cbGetSolution(vs), cbm.cbGet(CB.MIPSOL_OBJ)))

    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL
    assert seen
    for sol, obj in seen:  # the objective is -r: the values are the user's r, not a helper column's
        assert obj == pytest.approx(-sol[3], abs=1e-6)
    m.dispose()


# max 5 x0 - 5 x2 + 9 x4 over two convex quadratic rows and two linear ones
# (columns: bounds, whole or not); optimum -57.1307806129 (SCIP).
MIQCP_COLS = [(-10, 0, False), (-6.1, -1.1, False), (-2, -2, True), (-9, -5.9, True),
              (-7.5, math.inf, True), (-7, math.inf, True)]
MIQCP_ROWS = [  # linear terms, quadratic terms, sense, side
    ({1: 6, 3: -6}, {(1, 1): 0.5, (2, 2): 1}, "<", 25.84),
    ({2: -9, 4: 5, 5: -6.9}, {(1, 1): 12, (1, 2): -6, (1, 3): -6, (2, 2): 13, (2, 3): -2, (3, 3): 1}, "<", 68.9),
    ({0: 3, 1: -9, 3: -6}, {}, "=", 46.38),
    ({1: -4, 3: 9, 4: 1, 5: -8}, {}, ">", -5.54),
]


def exact_miss(x):
    from fractions import Fraction as F
    worst = F(0)
    for lin, quad, sense, rhs in MIQCP_ROWS:
        act = sum(F(c) * F(x[j]) for j, c in lin.items()) + sum(F(c) * F(x[i]) * F(x[j]) for (i, j), c in quad.items())
        worst = max(worst, {"<": act - F(rhs), ">": F(rhs) - act, "=": abs(act - F(rhs))}[sense])
    return worst


def test_a_miqcp_shows_the_callback_only_points_of_the_problem(env):
    """The outer approximation's masters find points of their relaxation,
    which break the quadratic rows and whose objective is the relaxation's:
    MIPSOL shows only points that hold every row, each at its own objective
    and counted one by one."""
    m = vz.Model(env=env)
    m.Params.OutputFlag = 0
    xs = [m.addVar(lb=lb, ub=ub, vtype=VRX.INTEGER if whole else VRX.CONTINUOUS) for lb, ub, whole in MIQCP_COLS]
    for lin, quad, sense, rhs in MIQCP_ROWS:
        expr = vz.quicksum(c * xs[j] for j, c in lin.items()) + vz.quicksum(
            c * xs[i] * xs[j] for (i, j), c in quad.items())
        row = {"<": expr <= rhs, ">": expr >= rhs, "=": expr == rhs}[sense]
        (m.addQConstr if quad else m.addConstr)(row)
    m.setObjective(5 * xs[0] - 5 * xs[2] + 9 * xs[4], VRX.MAXIMIZE)
    seen = []

    def cb(cbm, where):
        if where == CB.MIPSOL:
            seen.append((cbm.cbGetSolution(xs), cbm.cbGet(CB.MIPSOL_OBJ), cbm.cbGet(CB.MIPSOL_SOLCNT)))

    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(-57.1307806129, abs=1e-5)
    assert seen
    for k, (x, obj, count) in enumerate(seen):
        assert exact_miss(x) <= 1e-6
        assert obj == pytest.approx(5 * x[0] - 5 * x[2] + 9 * x[4], abs=1e-9)
        assert count == k + 1
    m.dispose()
