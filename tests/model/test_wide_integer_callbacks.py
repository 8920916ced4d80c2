"""A callback on a MIP whose integer column lies beyond HiGHS's 32-bit
integers: HiGHS holds that column as two whole parts, and what the callback
reads of it -- the incumbents, the root relaxation -- and the lazy rows it
adds on it are the column's own.

x in [LO, UP] (beyond 2^31), y in 0..10, x + 3 y >= LO + 7, min x + 2 y;
the optima by enumerating y, x the least the rows leave it."""
from fractions import Fraction

import pytest
import vivazade as vz
from vivazade import VRX

CB = VRX.Callback
LO, UP = 2.2e9, 2.9e9


def optimum(least=LO):
    """min x + 2 y with x >= least besides the model's own rows: (objective, x, y)."""
    best = None
    for y in range(11):
        x = max(Fraction(LO), Fraction(least), Fraction(LO) + 7 - 3 * y)
        if x <= UP and (best is None or x + 2 * y < best[0]):
            best = (x + 2 * y, x, y)
    return best


@pytest.fixture
def model(env):
    m = vz.Model(env=env)
    x = m.addVar(lb=LO, ub=UP, vtype=VRX.INTEGER, obj=1.0)
    y = m.addVar(lb=0, ub=10, vtype=VRX.INTEGER, obj=2.0)
    m.addConstr(x + 3 * y >= LO + 7)
    m.Params.MIPGap = 0
    m.Params.Threads = 1
    m.Params.TimeLimit = 300  # ends a search that would not; not a measure of speed
    yield m, x, y
    m.dispose()


def test_the_callback_reads_the_column_itself(model):
    m, x, y = model
    seen = {"sol": [], "obj": [], "rel": []}

    def cb(cbm, where):
        if where == CB.MIPSOL:
            seen["sol"].append(cbm.cbGetSolution([x, y]))
            seen["obj"].append(cbm.cbGet(CB.MIPSOL_OBJ))
        elif where == CB.MIPNODE and cbm.cbGet(CB.MIPNODE_STATUS) == VRX.OPTIMAL:
            seen["rel"].append(cbm.cbGetNodeRel([x, y]))

    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL
    obj, bx, by = optimum()
    assert Fraction(m.ObjVal) == Fraction(x.X) + 2 * Fraction(y.X)
    assert obj <= Fraction(m.ObjVal) <= obj + Fraction(1e-9) * obj  # MIPGap 0, to the check's rounding
    assert seen["sol"] and seen["rel"]
    for (vx, vy), o in zip(seen["sol"], seen["obj"]):
        # each incumbent a whole point of the model, its objective its own
        assert vx == round(vx) and LO <= vx <= UP and vy == round(vy) and 0 <= vy <= 10
        assert Fraction(vx) + 3 * Fraction(round(vy)) >= Fraction(LO) + 7
        assert o == pytest.approx(vx + 2 * vy, rel=1e-12)
    for vx, vy in seen["rel"]:
        # the root relaxation: LO + 7 - 3 y at y = 10 / 3 is its optimum
        assert vx == pytest.approx(LO, rel=1e-12) and vy == pytest.approx(7 / 3, abs=1e-6)


def test_a_lazy_row_on_the_column_binds(model):
    """x >= LO + 100 as a lazy row: (LO + 100, 0)."""
    m, x, y = model
    added = []

    def cb(cbm, where):
        # a few times at most: a row that never binds fails the test, not its run
        if where == CB.MIPSOL and cbm.cbGetSolution(x) < LO + 100 - 0.5 and len(added) < 3:
            cbm.cbLazy(x >= LO + 100)
            added.append(cbm.cbGetSolution(x))

    m.Params.LazyConstraints = 1
    m.optimize(cb)
    obj, bx, by = optimum(LO + 100)
    assert added and m.Status == VRX.OPTIMAL
    assert [Fraction(x.X), Fraction(y.X)] == [bx, by]
    assert Fraction(m.ObjVal) == obj
