"""Models that go to HiGHS without lowering read the store's arrays in place:
bounds HiGHS may take as they stand and the objective coefficients go over
uncopied, the others (binaries beyond [0, 1], semi-continuous columns)
through the lowered copy; row sides go over in place where they are the
store's right-hand sides or kept lower sides.  Each optimum below is worked
out by hand, by enumeration or by a dynamic programme."""
import itertools

import pytest

from storelib import INF, add_row, dbl_list, dbls, errmsg, getd, geti, lib, ints
from solve_fixtures import env, model  # noqa: F401  (fixtures)

OPTIMAL, INFEASIBLE, CUTOFF = 2, 3, 6


def add_col(m, obj, lb, ub, vtype=b"C"):
    assert lib.VRXaddvar(m, 0, None, None, obj, lb, ub, vtype, None) == 0, errmsg(m)


def solve(m):
    assert lib.VRXoptimize(m) == 0, errmsg(m)
    assert geti(m, "Status") == OPTIMAL
    return getd(m, "ObjVal")


# name: (columns (obj, lb, ub, vtype), rows (terms, sense, rhs), ModelSense,
#        optimum, x at the optimum)
CASES = {
    # max x + y, x + y <= 5, y <= 0.5: a binary stored with bounds [-3, 7]
    # is still 0 or 1, so x = 1 (5 with the stored bounds).
    "binary above one": ([(1.0, -3.0, 7.0, b"B"), (1.0, 0.0, 0.5, b"C")],
                         [([(0, 1.0), (1, 1.0)], b"<", 5.0)], -1, 1.5, [1.0, 0.5]),
    # min x + y, x + y >= -10: the binary cannot go to -3.
    "binary below zero": ([(1.0, -3.0, 1.0, b"B"), (1.0, 0.0, 0.5, b"C")],
                          [([(0, 1.0), (1, 1.0)], b">", -10.0)], 1, 0.0, [0.0, 0.0]),
    # max x, an integer in [0, 2.5]: 2.
    "integer with a fractional bound": ([(1.0, 0.0, 2.5, b"I")],
                                        [([(0, 1.0)], b"<", 10.0)], -1, 2.0, [2.0]),
    # min x + y, x + y >= 1, y in [0, 0.5], x = 0 or in [2, 5]: x must be
    # nonzero, so x = 2 (0.5 from 0.5 + 0.5 with x a plain column).
    "semi-continuous": ([(1.0, 2.0, 5.0, b"S"), (1.0, 0.0, 0.5, b"C")],
                        [([(0, 1.0), (1, 1.0)], b">", 1.0)], 1, 2.0, [2.0, 0.0]),
    # the same with x + y >= 0.3: x = 0, y = 0.3 (2.3 with x kept in [2, 5])
    "semi-continuous at zero": ([(1.0, 2.0, 5.0, b"S"), (1.0, 0.0, 0.5, b"C")],
                                [([(0, 1.0), (1, 1.0)], b">", 0.3)], 1, 0.3, [0.0, 0.3]),
    "semi-continuous without an upper bound": ([(1.0, 2.0, INF, b"S"), (1.0, 0.0, 0.5, b"C")],
                                               [([(0, 1.0), (1, 1.0)], b">", 1.0)], 1, 2.0,
                                               [2.0, 0.0]),
    "semi-integer at zero": ([(1.0, 2.0, INF, b"N"), (1.0, 0.0, 0.5, b"C")],
                             [([(0, 1.0), (1, 1.0)], b">", 0.3)], 1, 0.3, [0.0, 0.3]),
    # max x + y, x = 0 or in [-5, -2]: x = 0.
    "negative semi-continuous": ([(1.0, -5.0, -2.0, b"S"), (1.0, 0.0, 0.5, b"C")],
                                 [([(0, 1.0), (1, 1.0)], b"<", 10.0)], -1, 0.5, [0.0, 0.5]),
    # min x + y, x - y >= -3, x free, y in [0, 4]: x + y >= 2y - 3, so y = 0
    # and x = -3.
    "free column": ([(1.0, -INF, INF, b"C"), (1.0, 0.0, 4.0, b"C")],
                    [([(0, 1.0), (1, -1.0)], b">", -3.0)], 1, -3.0, [-3.0, 0.0]),
    # max 3x + 2y, x + y <= 5, both in [0, 4]: x = 4, y = 1.
    "maximization": ([(3.0, 0.0, 4.0, b"C"), (2.0, 0.0, 4.0, b"C")],
                     [([(0, 1.0), (1, 1.0)], b"<", 5.0)], -1, 14.0, [4.0, 1.0]),
}


@pytest.mark.parametrize("case", CASES)
def test_columns_reach_the_solver_as_the_model_states_them(model, case):
    cols, rows, sense, optimum, x = CASES[case]
    for c in cols:
        add_col(model, *c)
    for terms, rsense, rhs in rows:
        assert add_row(model, terms, rsense, rhs) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", sense) == 0
    # a MIP's rows hold within HiGHS's feasibility tolerance (1e-6)
    assert solve(model) == pytest.approx(optimum, abs=1e-5)
    assert dbl_list(model, "X", list(range(len(cols)))) == pytest.approx(x, abs=1e-5)
    assert getd(model, "BoundVio") <= 1e-9


def test_every_solve_reads_the_columns_as_last_updated(model):
    """max x + 2y, x + y <= 4, x + 3y <= 6, x and y in [0, 10]."""
    add_col(model, 1.0, 0.0, 10.0)
    add_col(model, 2.0, 0.0, 10.0)
    assert add_row(model, [(0, 1.0), (1, 1.0)], b"<", 4.0) == 0
    assert add_row(model, [(0, 1.0), (1, 3.0)], b"<", 6.0) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    # vertices (0,0) 0, (4,0) 4, (0,2) 4, (3,1) 5
    assert solve(model) == pytest.approx(5.0)
    # x <= 2: the second row binds at y = 4/3, 2 + 8/3 = 14/3
    assert lib.VRXsetdblattrelement(model, b"UB", 0, 2.0) == 0
    assert solve(model) == pytest.approx(14.0 / 3.0)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([2.0, 4.0 / 3.0])
    # y >= 1.5 as well: x <= 6 - 3y, and x + 2y = 6 - y falls with y: (1.5, 1.5)
    assert lib.VRXsetdblattrelement(model, b"LB", 1, 1.5) == 0
    assert solve(model) == pytest.approx(4.5)
    # costs (3, 1): 3x + y = 18 - 8y with x = 6 - 3y <= 2, so y = 4/3 is
    # below the lower bound: y = 1.5, x = 1.5, 6
    assert lib.VRXsetdblattrelement(model, b"Obj", 0, 3.0) == 0
    assert lib.VRXsetdblattrelement(model, b"Obj", 1, 1.0) == 0
    assert solve(model) == pytest.approx(6.0)
    # minimized instead: x = 0, y = 1.5, 1.5
    assert lib.VRXsetintattr(model, b"ModelSense", 1) == 0
    assert solve(model) == pytest.approx(1.5)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([0.0, 1.5], abs=1e-9)


def test_columns_after_a_deletion(model):
    """Columns 0, 1, 2 with costs 1, 100, 2, each in [0, 2], x0 + x1 + x2 <=
    3, maximized; deleting column 1 leaves max x0 + 2 x2 with x0 + x2 <= 3:
    x2 = 2, x0 = 1."""
    for obj in (1.0, 100.0, 2.0):
        add_col(model, obj, 0.0, 2.0)
    assert add_row(model, [(0, 1.0), (1, 1.0), (2, 1.0)], b"<", 3.0) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    assert solve(model) == pytest.approx(200.0 + 2.0)  # x1 = 2, x2 = 1
    assert lib.VRXdelvars(model, 1, ints(1)) == 0
    assert solve(model) == pytest.approx(5.0)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([1.0, 2.0])


def test_mip_start_with_columns_in_place(model):
    """max 5a + 4b + 3c + 6d, 2a + 3b + c + 4d <= 6, binaries; the start
    (all zero but c) is feasible but not optimal."""
    obj, w = [5.0, 4.0, 3.0, 6.0], [2.0, 3.0, 1.0, 4.0]
    best = max(sum(o * v for o, v in zip(obj, x)) for x in itertools.product((0, 1), repeat=4)
               if sum(a * v for a, v in zip(w, x)) <= 6)
    for o in obj:
        add_col(model, o, 0.0, 1.0, b"B")
    assert add_row(model, list(enumerate(w)), b"<", 6.0) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    for j, v in enumerate((0.0, 0.0, 1.0, 0.0)):
        assert lib.VRXsetdblattrelement(model, b"Start", j, v) == 0
    assert solve(model) == pytest.approx(best)
    assert getd(model, "IntVio") <= 1e-9


def test_row_sides_read_in_place_give_the_slacks(model):
    """min x + y, x + y >= 2, x - y <= 1, x = 0.5, 2x + y <= 1e100 (no upper
    side): x = 0.5, y = 1.5; slacks rhs - activity 0, 2, 0 and 1e100 - 2.5."""
    add_col(model, 1.0, 0.0, 10.0)
    add_col(model, 1.0, 0.0, 10.0)
    assert add_row(model, [(0, 1.0), (1, 1.0)], b">", 2.0) == 0
    assert add_row(model, [(0, 1.0), (1, -1.0)], b"<", 1.0) == 0
    assert add_row(model, [(0, 1.0)], b"=", 0.5) == 0
    assert add_row(model, [(0, 2.0), (1, 1.0)], b"<", INF) == 0
    assert solve(model) == pytest.approx(2.0)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([0.5, 1.5])
    assert dbl_list(model, "Slack", [0, 1, 2, 3]) == pytest.approx([0.0, 2.0, 0.0, INF], abs=1e-9)
    assert getd(model, "ConstrVio") <= 1e-9


# Row sides HiGHS may read in place: the right-hand sides as upper sides when
# no row is a '>' row, as lower sides when no row is a '<' row, the kept lower
# sides of two-sided rows when every row is a '<' row.
# name: (rows (terms, sense, rhs) or ranges (terms, lower, upper), ModelSense,
#        optimum, x at the optimum); columns x, y, z with costs (1, 2, 1),
#        each in [0, 10].
ROW_CASES = {
    # x + y = 3, x - y = 1: (2, 1, 0), 4 (0 if the equalities were one-sided)
    "equalities": ([([(0, 1.0), (1, 1.0)], b"=", 3.0), ([(0, 1.0), (1, -1.0)], b"=", 1.0)],
                   1, 4.0, [2.0, 1.0, 0.0]),
    # max with x + y >= 3, y >= 1: every column at 10, 40 (14 if the
    # right-hand sides were upper sides as well)
    "greater rows": ([([(0, 1.0), (1, 1.0)], b">", 3.0), ([(1, 1.0)], b">", 1.0)],
                     -1, 40.0, [10.0, 10.0, 10.0]),
    # max with x + y + z <= 4, y - x <= 10: y = 4 (infeasible if the
    # right-hand sides were lower sides as well)
    "less rows": ([([(0, 1.0), (1, 1.0), (2, 1.0)], b"<", 4.0), ([(0, -1.0), (1, 1.0)], b"<", 10.0)],
                  -1, 8.0, [0.0, 4.0, 0.0]),
    # min with 3 <= x + y <= 5 kept two-sided and x + z <= 1: x = 1, y = 2,
    # 5 (0 without the lower side)
    "two-sided rows": ([([(0, 1.0), (1, 1.0)], 3.0, 5.0), ([(0, 1.0), (2, 1.0)], -INF, 1.0)],
                       1, 5.0, [1.0, 2.0, 0.0]),
    # every kind at once: 3 <= x + y <= 5, z = 1, x - z >= 0.5; x is the
    # cheaper of x and y: x = 3, y = 0, z = 1, 4
    "mixed rows": ([([(0, 1.0), (1, 1.0)], 3.0, 5.0), ([(2, 1.0)], b"=", 1.0),
                    ([(0, 1.0), (2, -1.0)], b">", 0.5)], 1, 4.0, [3.0, 0.0, 1.0]),
}


@pytest.mark.parametrize("case", ROW_CASES)
def test_row_sides_reach_the_solver(model, case):
    rows, sense, optimum, x = ROW_CASES[case]
    assert lib.VRXsetintparam(lib.VRXgetenv(model), b"UpdateMode", 0) == 0  # ranges stay one row
    for obj in (1.0, 2.0, 1.0):
        add_col(model, obj, 0.0, 10.0)
    for terms, a, b in rows:
        if isinstance(a, bytes):
            assert add_row(model, terms, a, b) == 0
        else:
            ind = ints(*[j for j, _ in terms])
            val = dbls(*[v for _, v in terms])
            assert lib.VRXaddrangeconstr(model, len(terms), ind, val, a, b, None) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", sense) == 0
    assert solve(model) == pytest.approx(optimum)
    assert dbl_list(model, "X", [0, 1, 2]) == pytest.approx(x, abs=1e-9)


@pytest.mark.parametrize("sense, rhs, status", [
    (b"<", 1.0, OPTIMAL), (b"<", -1.0, INFEASIBLE), (b"=", 0.0, OPTIMAL), (b"=", 1.0, INFEASIBLE),
    (b">", -1.0, OPTIMAL), (b">", 1.0, INFEASIBLE),
])
def test_rows_without_columns_hold_at_zero(model, sense, rhs, status):
    assert add_row(model, [], sense, rhs) == 0
    assert lib.VRXoptimize(model) == 0, errmsg(model)
    assert geti(model, "Status") == status


@pytest.mark.parametrize("seed", [2, 3, 5])
@pytest.mark.parametrize("above", [False, True])
def test_cutoff_search_with_costs_in_place(model, seed, above):
    """A maximized knapsack with a loose gap and a cutoff half a unit below
    the optimum (found by a dynamic programme) must end at the optimum, every
    pool solution better than the cutoff; half a unit above, none.  The search
    again below the cutoff reads the costs the hand-over left in place."""
    import random
    from test_solve_mip import knapsack_optimum
    rnd = random.Random(seed)
    w = [rnd.randint(10, 60) for _ in range(40)]
    v = [rnd.randint(10, 60) for _ in range(40)]
    cap = sum(w) // 3
    best = knapsack_optimum(w, v, cap)
    for vj in v:
        add_col(model, float(vj), 0.0, 1.0, b"B")
    assert add_row(model, [(j, float(wj)) for j, wj in enumerate(w)], b"<", float(cap)) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    env = lib.VRXgetenv(model)
    assert lib.VRXsetdblparam(env, b"MIPGap", 0.5) == 0
    assert lib.VRXsetintparam(env, b"Presolve", 0) == 0
    cutoff = best + 0.5 if above else best - 0.5
    assert lib.VRXsetdblparam(env, b"Cutoff", cutoff) == 0
    assert lib.VRXoptimize(model) == 0, errmsg(model)
    if above:
        assert geti(model, "Status") == CUTOFF and geti(model, "SolCount") == 0
        return
    assert geti(model, "Status") == OPTIMAL and getd(model, "ObjVal") == pytest.approx(best)
    x = dbl_list(model, "X", list(range(40)))
    assert sum(wj * xj for wj, xj in zip(w, x)) <= cap + 1e-6
    for k in range(geti(model, "SolCount")):
        assert lib.VRXsetintparam(env, b"SolutionNumber", k) == 0
        xn = dbl_list(model, "Xn", list(range(40)))
        pool_obj = getd(model, "PoolObjVal")
        assert pool_obj == pytest.approx(sum(vj * xj for vj, xj in zip(v, xn)))
        assert pool_obj > cutoff
