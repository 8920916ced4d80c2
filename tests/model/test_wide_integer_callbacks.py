"""A callback on a MIP whose integer column lies beyond HiGHS's 32-bit
integers: HiGHS holds that column as two whole parts, and what the callback
reads of it -- the incumbents, the root relaxation -- and the lazy rows it
adds on it are the column's own.

x in [LO, UP] (beyond 2^31, or from below -2^31 to 10: a range HiGHS's
root cannot walk in 32-bit integers, where the solve did not come back
with presolve off), y in 0..10, x + 3 y >= LO + 7, min x + 2 y; the optima
by enumerating y, x the least the rows leave it.  Beside them u and v in
0..5 at cost -1 with 2 u + 2 v <= 3 keep the root's relaxation
fractional; they add -1 to each optimum."""
import subprocess
import sys
import textwrap
from fractions import Fraction

import pytest
import vivazade as vz
from vivazade import VRX

CB = VRX.Callback


def optimum(lo, up, least=None):
    """min x + 2 y with x >= least besides the model's own rows: (objective, x, y),
    the objective with u + v = 1's -1."""
    best = None
    for y in range(11):
        x = max(Fraction(lo), Fraction(lo if least is None else least), Fraction(lo) + 7 - 3 * y)
        if x <= up and (best is None or x + 2 * y < best[0]):
            best = (x + 2 * y, x, y)
    return (best[0] - 1, *best[1:])


def holds(lo, up, x, y, u, v):
    """Whether (x, y, u, v) is a whole point of the model (exact)."""
    return (all(w == round(w) for w in (x, y, u, v)) and lo <= x <= up and 0 <= y <= 10 and 0 <= u <= 5 and
            0 <= v <= 5 and Fraction(x) + 3 * Fraction(y) >= Fraction(lo) + 7 and 2 * u + 2 * v <= 3)


@pytest.fixture(params=[(2.2e9, 2.9e9), (-3e9, 10)], ids=["beyond", "walk"])
def model(env, request):
    lo, up = request.param
    m = vz.Model(env=env)
    x = m.addVar(lb=lo, ub=up, vtype=VRX.INTEGER, obj=1.0)
    y = m.addVar(lb=0, ub=10, vtype=VRX.INTEGER, obj=2.0)
    m.addConstr(x + 3 * y >= lo + 7)
    u = m.addVar(lb=0, ub=5, vtype=VRX.INTEGER, obj=-1.0)
    v = m.addVar(lb=0, ub=5, vtype=VRX.INTEGER, obj=-1.0)
    m.addConstr(2 * u + 2 * v <= 3)
    m.Params.MIPGap = 0
    m.Params.Threads = 1
    m.Params.Presolve = 0
    m.Params.TimeLimit = 300  # ends a search that would not; not a measure of speed
    yield m, x, y, u, v, lo, up
    m.dispose()


def test_the_callback_reads_the_column_itself(model):
    m, x, y, u, v, LO, UP = model
    seen = {"sol": [], "obj": [], "rel": []}

    def cb(cbm, where):
        if where == CB.MIPSOL:
            seen["sol"].append(cbm.cbGetSolution([x, y, u, v]))
            seen["obj"].append(cbm.cbGet(CB.MIPSOL_OBJ))
        elif where == CB.MIPNODE and cbm.cbGet(CB.MIPNODE_STATUS) == VRX.OPTIMAL:
            seen["rel"].append(cbm.cbGetNodeRel([x, y]))

    m.Params.PoolSolutions = 10
    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL
    obj, bx, by = optimum(LO, UP)
    assert Fraction(m.ObjVal) == Fraction(x.X) + 2 * Fraction(y.X) - Fraction(u.X) - Fraction(v.X)
    assert obj <= Fraction(m.ObjVal) <= obj + Fraction(1e-9) * abs(obj)  # MIPGap 0, to the check's rounding
    assert seen["sol"] and seen["rel"]
    for (vx, vy, vu, vv), o in zip(seen["sol"], seen["obj"]):
        # each incumbent a whole point of the model, its objective its own
        assert holds(LO, UP, vx, vy, vu, vv)
        assert o == pytest.approx(vx + 2 * vy - vu - vv, rel=1e-12)
    for vx, vy in seen["rel"]:
        # the root relaxation: LO + 7 - 3 y at y = 10 / 3 is its optimum
        assert vx == pytest.approx(LO, rel=1e-12) and vy == pytest.approx(7 / 3, abs=1e-6)
    # every point of the pool a whole point of the model, its objective its own
    assert m.SolCount >= 1
    for k in range(m.SolCount):
        m.Params.SolutionNumber = k
        vx, vy, vu, vv = x.Xn, y.Xn, u.Xn, v.Xn
        assert holds(LO, UP, vx, vy, vu, vv)
        assert m.PoolObjVal == vx + 2 * vy - vu - vv


def test_a_lazy_row_on_the_column_binds(model):
    """x >= LO + 100 as a lazy row: (LO + 100, 0)."""
    m, x, y, u, v, LO, UP = model
    added = []

    def cb(cbm, where):
        # a few times at most: a row that never binds fails the test, not its run
        if where == CB.MIPSOL and cbm.cbGetSolution(x) < LO + 100 - 0.5 and len(added) < 3:
            cbm.cbLazy(x >= LO + 100)
            added.append(cbm.cbGetSolution(x))

    m.Params.LazyConstraints = 1
    m.optimize(cb)
    obj, bx, by = optimum(LO, UP, LO + 100)
    assert added and m.Status == VRX.OPTIMAL
    assert [Fraction(x.X), Fraction(y.X)] == [bx, by] and holds(LO, UP, x.X, y.X, u.X, v.X)
    assert Fraction(m.ObjVal) == obj


# A lazy equation that ties a continuous column to integer columns alone:
# HiGHS's presolve makes 500 y an integer column of [1199, 5e9], beyond its
# 32-bit integers, and the run after the callback added the row stalled in
# its root, whatever the time limit.  Without the row the MIP has its own
# point; with it the optimum is 1616.451748 (as the same row given in the
# model, tests/libvelrix/test_wide_integer_columns.py).  The solve runs in
# a child process so that a stall fails the test.
LAZY_EQUATION = textwrap.dedent("""
    import sys
    import vivazade as vz
    from vivazade import VRX
    env = vz.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    m = vz.Model(env=env)
    x0 = m.addVar(-1e5, 1e5, -4, VRX.INTEGER)
    x1 = m.addVar(-1e5, 1e5, 0, VRX.INTEGER)
    y = m.addVar(-1e7, 0.12, 6)
    z = m.addVar(-1e7, 3.6, 9)
    # with a column fixed at 2, which HiGHS's presolve takes out of the row
    w = m.addVar(2, 2, 0)
    fixed = 3.0 if sys.argv[2] == "fixed" else 0.0
    m.ModelSense = VRX.MAXIMIZE
    m.addConstr(-0.5 * x0 - 0.001 * y + z <= 201.68)
    m.Params.IntFeasTol = float(sys.argv[1])
    m.Params.MIPGap = 0
    m.Params.Threads = 1
    m.Params.TimeLimit = 20  # the stall reads no clock: the guard below catches it
    m.Params.LazyConstraints = 1
    added = []

    def cb(cbm, where):
        if where == VRX.Callback.MIPSOL:
            a, b, c = cbm.cbGetSolution([x0, x1, y])
            if abs(-1.63 * a + 8 * b - 5 * c - 55.25) > 1e-6:
                added.append(1)
                cbm.cbLazy(fixed * w - 5 * y + 8 * x1 - 1.63 * x0 == 55.25 + 2 * fixed)

    m.optimize(cb)
    print(m.Status, repr(m.ObjVal), len(added))
""")


@pytest.mark.parametrize("tolerance, form", [("1e-7", "plain"), ("1e-9", "plain"), ("1e-6", "plain"),
                                             ("1e-7", "fixed")])
def test_a_lazy_equation_presolve_would_scale_beyond_32_bits_returns_its_optimum(tolerance, form):
    out = subprocess.run([sys.executable, "-c", LAZY_EQUATION, tolerance, form], capture_output=True, text=True,
                         timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    status, objval, added = out.stdout.split()
    assert int(added) >= 1
    assert int(status) == VRX.OPTIMAL
    assert float(objval) == pytest.approx(1616.451748, rel=1e-9, abs=1e-6)
