"""MemLimit and SoftMemLimit: the process's resident memory is read before
a solve hands its problem to HiGHS and in HiGHS's callbacks.  Past
SoftMemLimit the solve ends with MEM_LIMIT, past MemLimit it fails with
OUT_OF_MEMORY; a limit above what the process holds changes nothing."""
import pytest
import vivazade as vz
from vivazade import VRX


def path_lp(m):
    """max sum x over 300 columns in [0, 1] with 200 rows x_i + x_(i+1) <= 1:
    the path over columns 0..200 takes 101 (every other one), the 99 columns
    after it are free: 200."""
    x = m.addVars(300, ub=1.0, obj=1.0)
    for i in range(200):
        m.addConstr(x[i] + x[i + 1] <= 1)
    m.ModelSense = VRX.MAXIMIZE
    return x


@pytest.fixture
def lp():
    m = vz.Model()
    m.Params.OutputFlag = 0
    path_lp(m)
    yield m
    m.dispose()


def test_soft_limit_ends_the_solve_with_mem_limit(lp):
    lp.Params.SoftMemLimit = 1e-6  # 1 kB: any process holds more
    lp.optimize()
    assert lp.Status == VRX.MEM_LIMIT == 17
    assert lp.SolCount == 0
    # the limit lifted, the same model solves to its optimum
    lp.Params.SoftMemLimit = VRX.INFINITY
    lp.optimize()
    assert lp.Status == VRX.OPTIMAL and lp.ObjVal == pytest.approx(200.0)


def test_hard_limit_fails_with_out_of_memory(lp):
    lp.Params.MemLimit = 1e-6
    with pytest.raises(vz.VelrixError) as e:
        lp.optimize()
    assert e.value.errno == VRX.ERROR_OUT_OF_MEMORY == 10001
    assert str(e.value).startswith("Exhausted available memory")
    assert lp.Status == VRX.LOADED


def test_the_hard_limit_wins_when_both_are_passed(lp):
    lp.Params.SoftMemLimit = 1e-6
    lp.Params.MemLimit = 2e-6
    with pytest.raises(vz.VelrixError) as e:
        lp.optimize()
    assert e.value.errno == VRX.ERROR_OUT_OF_MEMORY


@pytest.mark.parametrize("param", ["SoftMemLimit", "MemLimit"])
def test_a_limit_above_the_need_changes_nothing(lp, param):
    lp.setParam(param, 1000.0)
    lp.optimize()
    assert lp.Status == VRX.OPTIMAL and lp.ObjVal == pytest.approx(200.0)


WEIGHTS = [23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 41, 27, 39, 57, 71, 33, 48, 61, 77, 91]
PROFITS = [92, 57, 49, 68, 60, 43, 67, 84, 87, 72, 45, 30, 51, 66, 80, 38, 52, 70, 81, 95]
CAPACITY = 400


def knapsack_best():
    best = [0] * (CAPACITY + 1)  # by capacity, each item once
    for w, p in zip(WEIGHTS, PROFITS):
        for c in range(CAPACITY, w - 1, -1):
            best[c] = max(best[c], best[c - w] + p)
    return best[CAPACITY]


def test_a_search_stopped_by_the_soft_limit_keeps_its_best_point():
    """The memory reads as past the limit from the k-th reading on (test
    hook; the first is before the hand-over): each stop is MEM_LIMIT with
    the incumbent found so far, a packing that fits, its profit at most the
    optimum (worked out by dynamic programming)."""
    from storelib import lib
    from vrxlib import NO_HOOKS, TEST_HOOKS
    if not TEST_HOOKS:
        pytest.skip(NO_HOOKS)
    best = knapsack_best()
    kept = 0
    try:
        for k in (1, 2, 4, 8, 16, 32, 64):
            m = vz.Model()
            m.Params.OutputFlag = 0
            m.Params.Presolve = 0
            m.Params.Heuristics = 0.0
            m.Params.SoftMemLimit = 100.0
            x = m.addVars(len(WEIGHTS), vtype=VRX.BINARY, obj=PROFITS)
            m.addConstr(vz.quicksum(w * x[i] for i, w in enumerate(WEIGHTS)) <= CAPACITY)
            m.ModelSense = VRX.MAXIMIZE
            m.update()
            lib.vrx_memory_past_test(k)
            m.optimize()
            lib.vrx_memory_past_test(0)
            if m.Status == VRX.OPTIMAL:
                assert m.ObjVal == pytest.approx(best)
                break
            assert m.Status == VRX.MEM_LIMIT
            if m.SolCount:
                pick = [round(x[i].X) for i in range(len(WEIGHTS))]
                assert sum(w * p for w, p in zip(WEIGHTS, pick)) <= CAPACITY
                profit = sum(v * p for v, p in zip(PROFITS, pick))
                assert m.ObjVal == pytest.approx(profit) and profit <= best
                kept += 1
            m.dispose()
    finally:
        lib.vrx_memory_past_test(0)
    assert kept > 0
