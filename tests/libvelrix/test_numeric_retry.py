"""A HiGHS run that ends with an unknown outcome is run once more, in a fresh
HiGHS instance with presolve off and at HiGHS's own default tolerances,
before the solve reports NUMERIC.  The unknown
outcome is forced with the test hook vrx_highs_unknown_test (no small model
ends that way reliably)."""
import itertools
from ctypes import c_int

import pytest

from storelib import LOGCB, M, add_row, dbl_list, errmsg, getd, geti, lib, new_model
from solve_text import knapsack, solve
from vrxlib import NO_HOOKS, TEST_HOOKS

pytestmark = pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)

OPTIMAL, NUMERIC = 2, 12
RETRY_LINE = ("Numerical trouble: HiGHS ended without an answer; solving again in a fresh HiGHS "
              "instance with presolve off, at its default tolerances\n")
if TEST_HOOKS:
    lib.vrx_highs_unknown_test.argtypes = [c_int]
    lib.vrx_highs_unknown_test.restype = None
    lib.vrx_highs_bound_test.argtypes = [c_int]
    lib.vrx_highs_bound_test.restype = None
    lib.vrx_highs_unknown_later_test.argtypes = [c_int]
    lib.vrx_highs_unknown_later_test.restype = None
SUBOPTIMAL = 13
lib.VRXoptimize.argtypes = [M]


def mip_optimum():
    """max x + 2y, x + y <= 4.5, x + 3y <= 6.5, x and y integer >= 0, by
    enumeration."""
    best = max((x + 2 * y, x, y) for x, y in itertools.product(range(5), range(3))
               if x + y <= 4.5 and x + 3 * y <= 6.5)
    return best[0], [best[1], best[2]]


# max x + 2y s.t. x + y <= 4, x + 3y <= 6 (x, y >= 0): the vertices are
# (0,0) 0, (4,0) 4, (0,2) 4 and (3,1) 5, so the optimum is (3,1) with 5.
CASES = {
    "lp": (b"C", 4.0, 6.0, (5.0, [3.0, 1.0])),
    "mip": (b"I", 4.5, 6.5, mip_optimum()),
}


@pytest.fixture
def logged(env):
    """A model with its log lines collected; the hook is off afterwards."""
    m = new_model(env)
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"OutputFlag", 1) == 0
    lines = []
    cb = LOGCB(lambda msg, _: lines.append(msg.decode()) or 0)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    yield m, lines
    lib.vrx_highs_unknown_test(0)
    lib.vrx_highs_bound_test(0)
    lib.VRXfreemodel(m)


def build(m, vtype, rhs1, rhs2):
    for obj in (1.0, 2.0):
        assert lib.VRXaddvar(m, 0, None, None, obj, 0.0, 10.0, vtype, None) == 0
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", rhs1) == 0
    assert add_row(m, [(0, 1.0), (1, 3.0)], b"<", rhs2) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0


@pytest.mark.parametrize("case", CASES)
def test_an_unknown_outcome_is_solved_again_at_the_default_tolerances(logged, case):
    m, lines = logged
    vtype, rhs1, rhs2, (obj, x) = CASES[case]
    build(m, vtype, rhs1, rhs2)
    lib.vrx_highs_unknown_test(1)  # the first run only
    assert lib.VRXoptimize(m) == 0, errmsg(m)
    assert RETRY_LINE in lines
    assert geti(m, "Status") == OPTIMAL
    assert getd(m, "ObjVal") == pytest.approx(obj)
    assert dbl_list(m, "X", [0, 1]) == pytest.approx(x)


@pytest.mark.parametrize("case", CASES)
def test_an_unknown_outcome_twice_is_numeric(logged, case):
    m, lines = logged
    build(m, *CASES[case][:3])
    lib.vrx_highs_unknown_test(2)  # the retry ends unknown too
    assert lib.VRXoptimize(m) == 0, errmsg(m)
    assert lines.count(RETRY_LINE) == 1  # retried once, not again
    assert geti(m, "Status") == NUMERIC
    assert "Answer check failed again: HiGHS ended without an answer; the status says so (NUMERIC)\n" in lines
    assert geti(m, "SolCount") == 0
    # the hook is used up: the next solve finds the optimum at once
    lines.clear()
    assert lib.VRXoptimize(m) == 0 and geti(m, "Status") == OPTIMAL
    assert RETRY_LINE not in lines
    assert getd(m, "ObjVal") == pytest.approx(CASES[case][3][0])


def test_an_optimal_its_own_bound_contradicts_is_solved_again(logged):
    """The first run's bound contradicts its incumbent (a hook); the second
    run, in a fresh instance with presolve off, holds."""
    m, lines = logged
    build(m, *CASES["mip"][:3])
    lib.vrx_highs_bound_test(1)
    assert lib.VRXoptimize(m) == 0, errmsg(m)
    assert geti(m, "Status") == OPTIMAL
    obj, x = CASES["mip"][3]
    assert getd(m, "ObjVal") == pytest.approx(obj) and getd(m, "ObjBound") == pytest.approx(obj)
    assert dbl_list(m, "X", [0, 1]) == pytest.approx(x)
    assert any(line.startswith("Answer check: MIP gap") and "presolve off" in line for line in lines)


def test_a_contradiction_twice_is_suboptimal_with_the_checked_point(logged):
    """Both runs report a bound their incumbent contradicts: the point passed
    its check, so it stays, as SUBOPTIMAL, without a bound."""
    m, lines = logged
    build(m, *CASES["mip"][:3])
    lib.vrx_highs_bound_test(2)
    assert lib.VRXoptimize(m) == 0, errmsg(m)
    assert geti(m, "Status") == SUBOPTIMAL
    obj, x = CASES["mip"][3]
    assert geti(m, "SolCount") >= 1
    assert getd(m, "ObjVal") == pytest.approx(obj)
    assert dbl_list(m, "X", [0, 1]) == pytest.approx(x)
    failed = [line for line in lines if line.startswith("Answer check failed again")]
    assert len(failed) == 1 and "MIP gap" in failed[0] and failed[0].endswith("(SUBOPTIMAL)\n")


def test_the_counts_are_both_runs_whichever_point_stays():
    """A knapsack whose first run reports a bound its point contradicts
    (a hook): its second run reports one too, and its point stays, or ends
    without an answer, and the first run's checked point stays.  The hooks
    change only what the runs report, not the runs: the second run's
    iterations and nodes count alike either way."""
    text = knapsack(items=40)[0]
    answers = []
    for second_ends_unknown in (False, True):
        try:
            if second_ends_unknown:
                lib.vrx_highs_bound_test(1)
                lib.vrx_highs_unknown_later_test(1)
            else:
                lib.vrx_highs_bound_test(2)
            r = solve(text)
        finally:
            lib.vrx_highs_bound_test(0)
            lib.vrx_highs_unknown_later_test(-1)
        answers.append((r.status, r.objval, r.itercount, r.nodecount))
    (status_second, obj_second, iters_second, nodes_second), (status_first, obj_first, iters_first, nodes_first) = answers
    assert status_second == status_first == SUBOPTIMAL and obj_second == obj_first
    assert (iters_first, nodes_first) == (iters_second, nodes_second)


# IterationLimit and WorkLimit (1e-4: one step, a simplex iteration) count
# over both runs: the first, without presolve, spends its one iteration and
# the second is not made.  Status values: ITERATION_LIMIT 7, WORK_LIMIT 16.
@pytest.mark.parametrize("param, value, status", [("IterationLimit", 1.0, 7), ("WorkLimit", 1e-4, 16)])
def test_the_second_run_gets_only_what_the_first_left_of_the_limits(logged, param, value, status):
    m, lines = logged
    build(m, *CASES["lp"][:3])
    env = lib.VRXgetenv(m)
    assert lib.VRXsetintparam(env, b"Presolve", 0) == 0
    assert lib.VRXsetdblparam(env, param.encode(), value) == 0
    lib.vrx_highs_unknown_test(1)
    assert lib.VRXoptimize(m) == 0, errmsg(m)
    assert geti(m, "Status") == status
    assert getd(m, "IterCount") == 1
    assert "Numerical trouble: HiGHS ended without an answer; the solve's limits leave no second run\n" in lines
    assert RETRY_LINE not in lines
