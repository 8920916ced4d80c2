"""Each status says what it promises, and the attributes agree with it: a
SUBOPTIMAL point has its bound (the relaxation's, or the least a bound can
be), a Cutoff no point meets ends CUTOFF, a limit the answer check runs
into ends with that limit's status rather than HiGHS's unchecked claim, and
a point that meets BestObjStop ends USER_OBJ_LIMIT.

The fixtures are rows of whole numbers from 1e8 to 1e14, too large for
HiGHS's sums: its bound there is no evidence, so the library's answer is
SUBOPTIMAL where nothing else shows the point optimal.  Each optimum is
worked out next to its model in integer arithmetic."""
import math
from fractions import Fraction

import pytest

from solve_text import CUTOFF, INF_OR_UNBD, OPTIMAL, UNBOUNDED, solve

NUMERIC, SUBOPTIMAL, USER_OBJ_LIMIT = 12, 13, 15
SOLUTION_LIMIT = 10
ITERATION_LIMIT, NODE_LIMIT, WORK_LIMIT = 7, 8, 16

# b binary (cost 3), s integer in [20000, 20006], y integer and free, with
# 9e11 b - 300000003 s - 70000000000003 y = -426000900060027.
ROW = (900000000000, -300000003, -70000000000003, -426000900060027)


def points():
    """Every whole point of the row: y is fixed by b and s, where whole."""
    a_b, a_s, a_y, rhs = ROW
    for b in (0, 1):
        for s in range(20000, 20007):
            rest = rhs - a_b * b - a_s * s
            if rest % a_y == 0:
                yield b, s, rest // a_y


def model(sense, extra=""):
    cost = 3 if sense == "max" else -3
    return (f"sense {sense}\nvar 0 1 {cost} I\nvar 20000 20006 0 I\nvar -inf inf 0 I\n"
            "row = -426000900060027 0:9e11 1:-300000003 2:-70000000000003\n" + extra)


def test_the_fixture_has_one_point():
    # b = 1 leaves 300000003 s = 6900900060009 - 70000000000003 (y - 6), no s in range
    assert list(points()) == [(0, 20003, 6)]


@pytest.mark.parametrize("sense", ["max", "min"])
def test_a_suboptimal_point_has_a_bound_that_holds(sense):
    """The optimum is 0 at (0, 20003, 6) in both senses.  The answer's point
    is that one; its bound is readable, on the right side of the optimum,
    and MIPGap is the one its ObjVal and ObjBound give."""
    r = solve(model(sense))
    assert r.status in (OPTIMAL, SUBOPTIMAL)
    assert r.x == [0.0, 20003.0, 6.0]
    assert r.objval == 0.0 and math.copysign(1.0, r.objval) == 1.0  # never -0.0
    assert not math.isnan(r.objbound)
    assert (r.objbound >= 0.0) if sense == "max" else (r.objbound <= 0.0)
    gap = abs(r.objbound - r.objval)
    assert r.mipgap == (0.0 if gap == 0.0 else math.inf)  # ObjVal is 0


@pytest.mark.parametrize("sense, cutoff", [("max", 10), ("max", 2), ("min", -2)])
def test_a_cutoff_no_point_meets_ends_cutoff(sense, cutoff):
    """No point reaches 2 maximising 3b (or -2 minimising -3b): the only
    point has b = 0.  Cutoff 10 lies beyond the relaxation's bound of 3;
    Cutoff 2 within it, so a proof of the rows with b held at 1 decides."""
    r = solve(model(sense, f"set Cutoff {cutoff}\n"))
    assert (r.status, r.solcount) == (CUTOFF, 0)


# Four free integer columns; maximise c0 + c1 + 2 c2 - c3.  HiGHS's first
# run says INF_OR_UNBD after two iterations and a node, which is false: the
# library's search finds points, and the relaxation has no improving
# direction.
FREE_FOUR = ("sense max\nvar -inf -6 1 I\nvar 37 inf 1 I\nvar -inf -52 2 I\nvar -inf -14 -1 I\n"
             "row < 2935299999999897 0:60000000000003 1:-50000000000001 2:100000000001 3:-300000000000001\n"
             "row > 1.0330999999999944e16 0:-9e14 1:-9e13 2:-9e13 3:1000000000003\n"
             "row = -7940399999999925 0:-40000000000003 1:-200000000000001 2:-700000000003 3:700000000003\n")


def misses(text, x):
    """How far x misses the rows of a problem text beyond the answer check's
    tolerance (2e-6 plus 1e-9 of the terms' size), reckoned exactly."""
    worst = 0
    for line in text.splitlines():
        if line.startswith("row "):
            _, sense, rhs, *terms = line.split()
            parts = [Fraction(float(a)) * Fraction(x[int(j)]) for j, a in (t.split(":") for t in terms)]
            over = sum(parts) - Fraction(float(rhs))
            over = {"<": over, ">": -over, "=": abs(over)}[sense]
            worst = max(worst, over - Fraction(2e-6) - Fraction(1e-9) * sum(abs(p) for p in parts))
    return worst


def test_the_free_integer_model_has_points_and_a_bound():
    r = solve(FREE_FOUR)
    assert r.status in (OPTIMAL, SUBOPTIMAL) and r.solcount > 0
    for obj, x in r.pool:
        assert misses(FREE_FOUR, x) <= 0 and all(abs(v - round(v)) <= 1e-5 for v in x)
    assert not math.isnan(r.objbound) and r.objbound >= r.objval


@pytest.mark.parametrize("limit, status", [
    ("IterationLimit 5", ITERATION_LIMIT),
    ("NodeLimit 1", NODE_LIMIT),
    ("WorkLimit 0.001", WORK_LIMIT),
])
def test_a_claim_the_limits_leave_unchecked_ends_with_the_limit(limit, status):
    r = solve(FREE_FOUR + f"set {limit}\n")
    assert r.status == status
    assert r.status != INF_OR_UNBD


@pytest.mark.parametrize("sense, param", [
    ("max", "BestObjStop -1"),   # the point's 0 is at least -1
    ("min", "BestObjStop 1"),    # ... at most 1
    ("max", "BestBdStop 1e6"),   # the bound is at most 1e6
])
def test_a_point_that_meets_a_stop_ends_user_obj_limit(sense, param):
    """The search's first point is the optimum 0, yet nothing shows it
    optimal: the stop it meets is the status."""
    r = solve(model(sense, f"set {param}\n"))
    assert r.status in (OPTIMAL, USER_OBJ_LIMIT)
    assert r.x == [0.0, 20003.0, 6.0]


def test_no_suboptimal_answer_goes_without_a_point():
    """Cutoffs around the optimum 0 and the relaxation's 3, in both senses:
    whatever the status, SUBOPTIMAL has a point."""
    for sense in ("max", "min"):
        for cutoff in (-5, 0, 1, 3, 5):
            r = solve(model(sense, f"set Cutoff {cutoff if sense == 'max' else -cutoff}\n"))
            if r.status == SUBOPTIMAL:
                assert r.solcount > 0
            if r.status == CUTOFF:
                assert cutoff > 0
            if r.solcount > 0:
                assert r.x == [0.0, 20003.0, 6.0]


# min 2x0 - x1; x0 + x2 = 16; -7x0 + 3e8 x1 - x2 >= 7; x0 in [0, 2^31], x1
# free, x2 in [-5, 5], all integer.  HiGHS's presolve without the objective
# left a point 149 off the second row and ended in a solve error, and the
# searches that check its INF_OR_UNBD found no point.
OPEN_ROWS = ("var 0 2147483648 2 I\nvar -inf inf -1 I\nvar -5 5 0 I\n"
             "row = 16 0:1 2:1\nrow > 7 0:-7 1:3e8 2:-1\n")


def test_the_open_rows_are_unbounded():
    """(16, 1 + t, 0) holds both rows for every whole t >= 0 (x1 is free),
    and its objective is 31 - t."""
    for t in (0, 1, 10 ** 6):
        x0, x1, x2 = 16, 1 + t, 0
        assert x0 + x2 == 16 and -7 * x0 + 300000000 * x1 - x2 >= 7
        assert 2 * x0 - x1 == 31 - t


@pytest.mark.parametrize("params", ["", "set DualReductions 0\n", "set Presolve 0\n",
                                    "set DualReductions 0\nset Presolve 0\n"])
def test_an_open_model_with_a_point_is_unbounded(params):
    """DualReductions 0 settles INF_OR_UNBD; here every setting has the
    point and the direction that make it UNBOUNDED."""
    r = solve(OPEN_ROWS + params)
    assert r.status == UNBOUNDED


# Free and wide integer columns in rows of 1e9 to 7e12: HiGHS's first
# solutions miss row 2 by 7e9; a search stopped at the first solution it
# counted ended SOLUTION_LIMIT without one.
WIDE_ROWS = ("var -inf inf -2 I\nvar -inf 20 6 I\nvar -25 2 -4 I\nvar -8 33 -5 I\nvar -inf inf -2 I\n"
             "var -16 inf 6 I\n"
             "row > 7799999879 5:599999999 1:-9\n"
             "row > 360360000003 1:30000000003 4:39999999 3:-3\n"
             "row < -10359999965 2:200000003 3:9 1:69999998 0:4999999999\n"
             "row = 6679999999958 0:-4 5:500000000003 1:-2 2:30000000003 3:-7 4:40000000001\n")


def market_miqp(seed=0, cols=30):
    """min c'x + x'Qx over 30 binaries with an equality knapsack row (a
    market split row), Q positive semidefinite (a diagonal and squares of
    pairs): the text, the costs, the quadratic terms and the row."""
    import random
    rnd = random.Random(seed)
    cost = [rnd.randint(-9, 9) for _ in range(cols)]
    a = [rnd.randint(0, 99) for _ in range(cols)]
    rhs = sum(a) // 2
    quad = [(j, j, rnd.randint(1, 5)) for j in range(cols)]
    for _ in range(cols):
        i, j = rnd.sample(range(cols), 2)
        quad += [(i, i, 1), (j, j, 1), (i, j, 1)]
    text = "".join(f"var 0 1 {c} B\n" for c in cost)
    text += f"row = {rhs} " + " ".join(f"{j}:{v}" for j, v in enumerate(a)) + "\n"
    text += "".join(f"q {i} {j} {v}\n" for i, j, v in quad)
    return text, cost, quad, (a, rhs)


def whole_point_value(x, cost, quad, row):
    """The objective at x, which must be whole and meet the row exactly."""
    z = [round(v) for v in x]
    assert all(abs(v - w) <= 1e-5 and w in (0, 1) for v, w in zip(x, z))
    a, rhs = row
    assert sum(ai * zi for ai, zi in zip(a, z)) == rhs
    return sum(c * v for c, v in zip(cost, z)) + sum(v * z[i] * z[j] for i, j, v in quad)


@pytest.mark.parametrize("param, status", [
    ("SolutionLimit 1", SOLUTION_LIMIT),
    ("SolutionLimit 2", SOLUTION_LIMIT),
    ("BestObjStop 1e6", USER_OBJ_LIMIT),
])
def test_a_miqp_stopped_by_its_solutions_has_one(param, status):
    """The outer approximation's masters found points of their relaxation,
    which counted toward the limit and met BestObjStop by the relaxation's
    objective: the loop ended with the limit's status and no point."""
    text, cost, quad, row = market_miqp()
    r = solve(text + f"set {param}\n")
    assert r.status in (status, OPTIMAL)
    assert r.solcount >= 1
    value = whole_point_value(r.x, cost, quad, row)
    assert r.objval == pytest.approx(value, abs=1e-6)
    if param.startswith("BestObjStop"):
        assert value <= 1e6


@pytest.mark.parametrize("text, param, statuses", [
    (WIDE_ROWS, "SolutionLimit 1", (SOLUTION_LIMIT,)),
    (WIDE_ROWS, "BestObjStop 1e30", (USER_OBJ_LIMIT,)),
    (market_miqp(1)[0], "BestObjStop 10", (USER_OBJ_LIMIT, OPTIMAL)),
])
def test_a_limit_that_says_a_solution_was_found_has_it(text, param, statuses):
    """SOLUTION_LIMIT, and USER_OBJ_LIMIT for BestObjStop, come with a
    solution that holds the rows, and that meets the stop."""
    r = solve(text + f"set {param}\n")
    assert r.code == 0 and r.status in statuses
    assert r.solcount >= 1
    assert misses(text, r.x) <= 0
    if r.status == USER_OBJ_LIMIT:
        assert r.objval <= float(param.split()[1])
