"""Answers of the outer approximation whose masters are MIPs: a master
HiGHS's MIP solver calls optimal though it improves without end, an answer
on the box put on columns without bounds, a master run HiGHS ends with a
solve error, and objectives that must reach the optimum to 1e-6 relative
with MIPGap 0.  The models come from the comparison with an independent
solver (tools/differential.py); each optimum is worked out by hand,
closed form or enumeration."""
import itertools
import math

import pytest

from solve_text import INF_OR_UNBD, INFEASIBLE, OPTIMAL, SUBOPTIMAL, solve


def test_a_master_that_improves_without_end_is_not_taken_as_optimal():
    # max -2.63 x0 + 5 x2 + 9 x3 + 7 x4 - 4 x5 - 3 x1^2 - 1 over
    #   r0: 4 x2 + (x1 + 3 x2 + 2 x4)^2 <= 29.66
    #   r1: -6 x0 - 5 x4 - 4 x5 + x1^2 + 0.5 x2^2 <= -15.48
    #   r2: 7 x0 + 6 x1 + 3 x3 + 8.5 x5 <= 55.65
    #   r3: -x2 - 6 x3 + 3 x4 - 5.1 x5 <= -17.39
    # x0, x3, x4 free, x1, x2 binary, x5 in [5, 14].  Without r0's square
    # the first master grows along x4 (HiGHS's MIP solver called it optimal).
    # For binaries (a, b): x3 as large as r2 allows and x0 as small as r1
    # allows leave -23.63/6 (15.48 + a + b/2) + (23.63*5/6 + 7) x4
    # + (23.63*4/6 - 29.5) x5 + 165.95 - 21 a + 5 b (r3 holds with room), so
    # x5 = 5 and x4 at r0's root; (a, b) = (0, 0) is best.
    def value(a, b):
        x4 = (math.sqrt(29.66 - 4 * b) - a - 3 * b) / 2
        return (-23.63 / 6 * (15.48 + a + 0.5 * b) + (23.63 * 5 / 6 + 7) * x4
                + (23.63 * 4 / 6 - 29.5) * 5 + 165.95 - 21 * a + 5 * b)
    optimum = max(value(a, b) for a in (0, 1) for b in (0, 1))
    r = solve("sense max\nobjcon -1\nvar -inf inf -2.63\nvar 0 1 0 B\nvar 0 1 5 B\nvar -inf inf 9\n"
              "var -inf inf 7\nvar 5 14 -4\nq 1 1 -3\n"
              "qrow < 29.66 2:4 1:1:1 1:2:6 1:4:4 2:2:9 2:4:12 4:4:4\n"
              "qrow < -15.48 0:-6 4:-5 5:-4 1:1:1 2:2:0.5\n"
              "row < 55.65 0:7 1:6 3:3 5:8.5\nrow < -17.39 2:-1 3:-6 4:3 5:-5.1\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-6)
    assert r.x[4] == pytest.approx(math.sqrt(29.66) / 2, rel=1e-5)


def test_an_answer_on_the_box_where_no_cost_holds_it_stands():
    # max 9 y - 2 y^2 over -5 x + 8 y >= 153, 2 x - 3 z >= -18, x, y free,
    # z integer free.  y = 9/4 gives 81/8 and x <= -27, z <= (2 x + 18) / 3
    # meet both rows; x and z have no cost, and the first master, without
    # the square's cuts, grows along y: its columns are boxed and the
    # answer may come out on the box.
    r = solve("sense max\nset MIPGap 0\nvar -inf inf 0\nvar -inf inf 9\nvar -inf inf 0 I\nq 1 1 -2\n"
              "row > 153 0:-5 1:8\nrow > -18 0:2 2:-3\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(81 / 8, rel=1e-6)
    x, y, z = r.x
    assert -5 * x + 8 * y >= 153 - 1e-6 * max(1.0, abs(x)) and 2 * x - 3 * z >= -18 - 1e-6 * max(1.0, abs(x))


def test_a_cone_side_without_cost_on_the_box_leaves_the_answer_bounded():
    # max -8.63 x1 + 7 x3 + 1.1 x4 + 1.1 x5 - 4 x6 over
    #   r0: 6.9 x1 + 5 x3 + 9 x5 + 27 x4^2 + 18 x4 x5 + 3 x5^2 <= 110.79
    #   r1: 2 x0 - 9 x1 - 2.75 x5 - 9 x6 + 0.5 (2 x1 - x4)^2 <= 5.07
    #   r2: x0^2 + x5^2 <= x2 x6,  r3: 5.1 x5 <= 3,
    #   r4: 7 x0 + 2 x1 - 4.1 x2 - 7 x3 + 4 x4 + 5 x5 - 4 x6 <= 44.31
    # x0 integer >= 0, x1 >= -7, x2 >= 0 (no cost: r2's side, loosening r4),
    # x3, x5, x6 binary, x4 integer.  r3 sets x5 = 0 and x0 = 0 is best;
    # x3 = 1 costs nothing in r0 here.  For each x4 and x6, x1 is the lower
    # root of r1; x6 = 1 (-4, but -9 x6 in r1) with x4 = -1 is best:
    # x1 = (7 - sqrt(157.56)) / 4.  x2 lands on the box put on it.
    r = solve("sense max\nset MIPGap 0\nvar 0 inf 0 I\nvar -7 inf -8.63\nvar 0 inf 0\nvar 0 1 7 B\n"
              "var -inf inf 1.1 I\nvar 0 1 1.1 B\nvar 0 1 -4 B\n"
              "qrow < 110.79 1:6.9 3:5 5:9 4:4:27 4:5:18 5:5:3\n"
              "qrow < 5.07 0:2 1:-9 5:-2.75 6:-9 1:1:2 1:4:-2 4:4:0.5\n"
              "qrow < 0 0:0:1 2:6:-1 5:5:1\nrow < 3 5:5.1\nrow < 44.31 0:7 1:2 2:-4.1 3:-7 4:4 5:5 6:-4\n")

    def best(x4, x6):
        a, c = 2 * x4 + 9, 0.5 * x4 * x4 - 5.07 - 9 * x6
        if a * a < 8 * c:
            return -math.inf  # r1 holds for no x1
        x1 = (a - math.sqrt(a * a - 8 * c)) / 4
        fits = 6.9 * x1 + 5 + 27 * x4 * x4 <= 110.79
        return -8.63 * x1 + 7 + 1.1 * x4 - 4 * x6 if fits else -math.inf
    optimum = max(best(x4, x6) for x4 in range(-4, 3) for x6 in (0, 1))
    assert optimum == pytest.approx(8.63 * (math.sqrt(157.56) - 7) / 4 + 1.9, rel=1e-12)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-6)


def test_a_master_run_ending_in_a_solve_error_is_run_again():
    # max -2 a + 7.37 b - 7.63 c - 2.5 a^2 + 2 a b - 4 a c - 4 b^2 + 4 b c - 2 c^2
    # over -4 a - 7 c - 8 d = -102.55, 9 a + b + 1.37 c - 5 d <= 50.14,
    # 4 a + 8 b <= 33, a integer >= 0, b binary, c integer in [2.37, 9.74],
    # d in [2.9, 6.27].  HiGHS ended the master at MIPGap 0 with "Solve
    # error" (its check after postsolve found a row off by its tolerance).
    # d follows from the equation: enumerate a, b, c.
    def value(a, b, c):
        return -2 * a + 7.37 * b - 7.63 * c - 2.5 * a * a + 2 * a * b - 4 * a * c - 4 * b * b + 4 * b * c - 2 * c * c
    best = -math.inf
    for a, b, c in itertools.product(range(9), (0, 1), range(3, 10)):
        d = (102.55 - 4 * a - 7 * c) / 8
        if 2.9 <= d <= 6.27 and 9 * a + b + 1.37 * c - 5 * d <= 50.14 and 4 * a + 8 * b <= 33:
            best = max(best, value(a, b, c))
    r = solve("sense max\nset MIPGap 0\nvar 0 inf -2 I\nvar 0 1 7.37 B\nvar 2.37 9.74 -7.63 I\nvar 2.9 6.27 0\n"
              "q 0 0 -2.5\nq 0 1 2\nq 0 2 -4\nq 1 1 -4\nq 1 2 4\nq 2 2 -2\n"
              "row = -102.55 0:-4 2:-7 3:-8\nrow < 50.14 0:9 1:1 2:1.37 3:-5\nrow < 33 0:4 1:8\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(best, rel=1e-9)


@pytest.mark.parametrize("text, optimum", [
    # max -2.1 a - 4 b - 7.63 e - 5.75 f - 5 g - 6 h - f^2 - 3.5 over
    # 7 c + 7 d + 8 e + 5 f - 0.63 g >= 4.25: every column at its best bound
    # but f = -2.875 (8.265625), and the row holds with room: 1.165625
    ("sense max\nset MIPGap 0\nobjcon -3.5\nvar -4 7 -2.1 I\nvar 3 8 -4\nvar -10 1 0\nvar 2 4 0\nvar 0 inf -7.63 I\n"
     "var -5 inf -5.75\nvar 0 inf -5\nvar 0 1 -6 B\nq 5 5 -1\nrow > 4.25 2:7 3:7 4:8 5:5 6:-0.63\n", 1.165625),
    # min -b + 7 c + 3 e + 2 c^2 + 4 c d + 2.5 d^2, b in [-6, 4], c >= -9,
    # d >= 5, e integer >= 0: b = 4, e = 0, and the stationary point
    # c = -8.75, d = 7 lies within the bounds: -4 - 30.625
    ("set MIPGap 0\nvar 0 1 0 B\nvar -6 4 -1\nvar -9 inf 7\nvar 5 inf 0\nvar 0 inf 3 I\n"
     "q 2 2 2\nq 2 3 4\nq 3 3 2.5\n", -34.625),
    # max 7 y - 6 y^2 - 6 y w - 1.5 w^2 over 5 y - 3 w >= 2.07, w binary:
    # w = 0 and y = 7/12 (49/24); w = 1 needs y >= 1.014 and gives less than 0
    ("sense max\nset MIPGap 0\nvar -inf inf 7\nvar 0 1 0 B\nq 0 0 -6\nq 0 1 -6\nq 1 1 -1.5\n"
     "row > 2.07 0:5 1:-3\n", 49 / 24),
])
def test_miqp_objectives_reach_the_optimum(text, optimum):
    r = solve(text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-6)


def test_a_boxed_master_found_infeasible_is_infeasible_without_the_box_too():
    # min -x over x^2 <= 4 and 2 y = 1 with y integer: no integer y meets
    # the row.  The first master grows along x (x^2 <= 4 has no cut yet),
    # so its columns are boxed; the boxed master is infeasible, and so is
    # the master without the box.
    r = solve("var -inf inf -1\nvar -inf inf 0 I\nqrow < 4 0:0:1\nrow = 1 1:2\n")
    assert r.status == INFEASIBLE and r.solcount == 0


@pytest.mark.parametrize("text", [
    # max -z over z^2 <= x, x >= 0 without cost, z integer: z = -sqrt(x)
    # grows without end, along a curve (no ray): the box holds every answer
    "sense max\nvar 0 inf 0\nvar -inf inf -1 I\nqrow < 0 1:1:1 0:-1\n",
    # max 7.25 y - 4 z over 0.1 x - 3 y - z^2 >= 3.87, x >= 5, y in [-8, -2],
    # z integer: z = -sqrt(10 (x - 3.87 + 3 y)) as x grows
    "sense max\nvar 5 inf 0\nvar -8 -2 7.25\nvar -inf inf -4 I\nqrow > 3.87 0:0.1 1:-3 2:2:-1\n",
    # max 9 a - 2 w - 7.9 b over a^2 + w^2 <= x b, a integer in [0, 2],
    # b binary, x >= 0 without cost: with b = 1, w = -sqrt(x - a^2)
    "sense max\nvar 0 2 9 I\nvar 0 inf 0\nvar -inf inf -2\nvar 0 1 -7.9 B\nqrow < 0 0:0:1 1:3:-1 2:2:1\n",
])
def test_a_supremum_along_a_curve_is_no_optimum_on_the_box(text):
    r = solve(text)
    assert r.status == INF_OR_UNBD and r.solcount == 0


def _objective(x, linear, quad):
    return sum(c * x[j] for j, c in linear.items()) + sum(c * x[i] * x[j] for (i, j), c in quad.items())


@pytest.mark.parametrize("text, linear, quad, cone, infimum", [
    # min x + 6 x^2 + 7 y over x^2 <= y z, y >= 0, z integer >= 0: at each
    # z the best is x + (6 + 7 / z) x^2, at least -1 / (4 (6 + 7 / z)),
    # which falls to -1/24 as z -> inf (x = -1/12, y = x^2 / z -> 0) and
    # is never attained (y = 0 forces x = 0).  The first master is boxed,
    # and the box holds every answer though nothing improves without end.
    ("var -inf inf 1\nvar 0 inf 7\nvar 0 inf 0 I\nq 0 0 6\nqrow < 0 0:0:1 1:2:-1\n",
     {0: 1, 1: 7}, {(0, 0): 6}, {(0, 0): 1, (1, 2): -1}, -1 / 24),
    # min 9 a - 2.75 b - 4 c + 15 a^2 + 18 a b + 9 a c + 6 b^2 + 6 b c
    # + 1.5 c^2 over b^2 + c^2 <= a n, a >= 0, b in [-5, 5], n integer
    # >= 5, c binary: the objective rises with a near a = 0 (slope
    # 9 + 18 b + 9 c > 0 there), so a -> 0+ with n = (b^2 + c^2) / a ->
    # inf; at a = 0 it is 6 b^2 + 6 b c + 1.5 c^2 - 2.75 b - 4 c, least at
    # c = 1, b = -3.25 / 12: -2.5 - 3.25^2 / 24 (c = 0 gives -2.75^2 / 24).
    # Its cuts far out have terms of 1e-12 on n, which HiGHS would drop.
    ("var 0 inf 9\nvar -5 5 -2.75\nvar 5 inf 0 I\nvar 0 1 -4 B\nq 0 0 15\nq 0 1 18\nq 0 3 9\nq 1 1 6\n"
     "q 1 3 6\nq 3 3 1.5\nqrow < 0 0:2:-1 1:1:1 3:3:1\n",
     {0: 9, 1: -2.75, 3: -4}, {(0, 0): 15, (0, 1): 18, (0, 3): 9, (1, 1): 6, (1, 3): 6, (3, 3): 1.5},
     {(1, 1): 1, (3, 3): 1, (0, 2): -1}, -2.5 - 3.25 ** 2 / 24),
], ids=["beyond the box", "far out on a rotated cone"])
def test_an_infimum_at_infinity_is_approached_within_the_tolerance(text, linear, quad, cone, infimum):
    r = solve(text + "set MIPGap 0\n")
    assert r.status == OPTIMAL
    _check_answer(r, linear, quad, cone, infimum)
    assert abs(r.objval - infimum) <= 1e-6 * max(1.0, abs(infimum))


def _check_answer(r, linear, quad, cone, infimum):
    """The point's objective is the one reported, no better than the
    infimum, the cone holds there and the bound is one."""
    tol = 1e-6 * max(1.0, abs(infimum))
    x = r.x
    assert r.solcount >= 1
    assert r.objval == pytest.approx(_objective(x, linear, quad), abs=1e-9)
    assert r.objval >= infimum - tol
    assert r.objbound <= infimum + tol
    parts = [c * x[i] * x[j] for (i, j), c in cone.items()]
    assert sum(parts) <= 1e-6 * max(1.0, *map(abs, parts))
    assert x[2] == round(x[2])


SUBOPTIMAL = 13


@pytest.mark.parametrize("gap, within", [("set MIPGap 0\n", 1e-6), ("", 1e-4 / 24)],
                         ids=["MIPGap 0", "default MIPGap"])
def test_an_infimum_far_beyond_the_box_is_claimed_only_when_reached(gap, within):
    # min x + 6 x^2 + 700 y over x^2 <= y z, y >= 0, z integer >= 0: at
    # each z at least -1 / (4 (6 + 700 / z)), about -1/24 + 4.86 / z: the
    # infimum -1/24 is approached slowly (within 1e-6 from z near 5e6 on,
    # within MIPGap's 1e-4 relative from z near 1.2e6).  OPTIMAL stands only
    # with a point that close; else the best point found is SUBOPTIMAL, with
    # a bound that is one.
    r = solve("var -inf inf 1\nvar 0 inf 700\nvar 0 inf 0 I\nq 0 0 6\nqrow < 0 0:0:1 1:2:-1\n" + gap)
    assert r.status in (OPTIMAL, SUBOPTIMAL)
    _check_answer(r, {0: 1, 1: 700}, {(0, 0): 6}, {(0, 0): 1, (1, 2): -1}, -1 / 24)
    if r.status == OPTIMAL:
        assert r.objval + 1 / 24 <= within


# The box on a column with one finite bound: x >= lo, x - y >= lo, y a free
# integer, min x - 3.3 y + 0.5 y^2.  The first master recedes (y), so both
# get the box; x's optimum lies at lo + y, beyond the box's size from zero
# for every lo but 0, where the magnitude of x once read as resting on the
# box (INF_OR_UNBD), and where lo > 0 the box's side fell below x's own
# bound.  The optimum by enumerating y: x = lo + max(y, 0).
@pytest.mark.parametrize("lo", [-3e9, -2e5, 0.0, 2e5, 5e12])
def test_a_column_with_one_bound_far_from_zero_is_boxed_from_that_bound(lo):
    optimum = min(lo + max(y, 0) - 3.3 * y + 0.5 * y * y for y in range(-20, 21))
    r = solve(f"var {lo!r} inf 1 I\nvar -inf inf -3.3 I\nrow > {lo!r} 0:1 1:-1\nq 1 1 0.5\nset MIPGap 0\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-12, abs=1e-6)
    x, y = r.x
    assert y == 2 and x == lo + 2


# min x^2 / 2 + c x - y - z, 2 y + 2 z <= 3, x >= lo (whole or not; x <= hi
# where given): the first master is unbounded and boxed.  The box put above
# the objective's epigraph column held x^2 / 2 under 1e7, x under 4472, where
# no point reaches the box (a whole x's term ends under it): the answer came
# out OPTIMAL at x = 4472.  A box around zero held x within 1e5 (1e7 when
# continuous) and the answer came out INF_OR_UNBD where x = -c lies beyond:
# the box is put around the continuous relaxation's optimum.  The optimum is
# x = -c; the outer approximation holds the objective to a millionth of its
# size.
@pytest.mark.parametrize("kind", ["I", "C"])
@pytest.mark.parametrize("lo, hi, cost", [(759, "inf", -1e4), (759, "inf", -5000), (-5, "inf", -3e4),
                                          (759, "inf", -2e5), (759, "inf", -2e8), ("-inf", "inf", -2e5),
                                          ("-inf", -759, 3e5)])
def test_the_box_on_unbounded_columns_leaves_the_objective_s_epigraph_free_above(lo, hi, cost, kind):
    r = solve(f"var {lo} {hi} {cost!r} {kind}\nvar 0 5 -1 I\nvar 0 5 -1 I\nrow < 3 1:2 2:2\nq 0 0 0.5\n"
              "set MIPGap 0\nset Threads 1\n")
    assert r.status == OPTIMAL
    x, y, z = r.x
    assert float(lo) <= x <= float(hi) and 2 * y + 2 * z <= 3 + 1e-9
    assert r.objval == pytest.approx(x * x / 2 + cost * x - y - z, rel=1e-9)
    assert r.objval == pytest.approx(-cost * cost / 2 - 1, rel=1e-6)


# The same whole x >= 759 at c = -3e9: its optimum lies beyond the integers
# HiGHS's search holds, where the box stops.  The point found is feasible
# and the problem bounded, so the answer is SUBOPTIMAL with it (it was
# INF_OR_UNBD), its bound no better than the optimum.
def test_an_optimum_beyond_the_box_leaves_a_point_that_is_not_called_optimal():
    r = solve("var 759 inf -3e9 I\nvar 0 5 -1 I\nvar 0 5 -1 I\nrow < 3 1:2 2:2\nq 0 0 0.5\n"
              "set MIPGap 0\nset Threads 1\n")
    assert r.status == SUBOPTIMAL
    x, y, z = r.x
    assert x >= 759 and x == round(x) and 2 * y + 2 * z <= 3 + 1e-9
    assert r.objval == pytest.approx(x * x / 2 - 3e9 * x - y - z, rel=1e-9)
    optimum = -4.5e18 - 1
    assert r.objval > optimum
    assert not r.objbound > optimum


# MIQPs without rows whose Hessian has a lower rank, with open columns: no
# direction improves the objective (the null space's directions leave the
# columns' bounds or raise the cost), so each is bounded below, yet the first
# master recedes along its few cuts.  They came out INF_OR_UNBD on the box.
# HiGHS's QP solver called the first one's continuous relaxation unbounded
# at its first iteration; its optimum, by enumeration around the
# relaxation's (-500037.5, 0, 250093.75), is -500075014062 at
# (-500038, 0, 250094).  HiGHS's QP solver ended the fourth one's
# relaxation "optimal" at -2.28e13, x0 = 5391008.5; a box around that point
# held x0 below a side of 5491008.5, which no whole x0 rests on, and the
# answer came out OPTIMAL at -2.705e13.  Its relaxation's optimum,
# -29384897513750 at (7650150, 5737637.5, 3475075), has x0 whole, so it is
# the optimum.
LOW_RANK = [
    ("var -inf -3 2000000 I\nvar 0 inf 8000000 C\nvar -inf inf -300 I\n"
     "q 0 0 2.5\nq 0 1 -2\nq 0 2 2\nq 1 1 4\nq 1 2 4\nq 2 2 2\n", -500075014062.0),
    ("var -200010 200010 600 I\nvar -13 13 -700000 C\nvar -inf inf 800000 I\nvar -inf inf 40 C\n"
     "q 0 0 2.5\nq 0 1 3\nq 0 2 -4\nq 1 1 2.5\nq 1 3 -4\nq 2 2 4.5\nq 2 3 -3\nq 3 3 2.5\n", None),
    ("var -inf inf 3000000 I\nvar -5 inf -1000000 I\nvar -inf inf -300000 I\nvar -769 769 -3000000 C\n"
     "var -inf inf 7 C\nq 0 0 1.5\nq 0 1 -1\nq 0 2 2\nq 0 3 -3\nq 0 4 1\nq 1 1 2.5\nq 1 2 -1\nq 1 4 -3\n"
     "q 2 2 1\nq 2 3 -3\nq 2 4 3\nq 3 3 2.5\nq 3 4 -4\nq 4 4 4.5\n", None),
    ("var -inf inf -8000000 I\nvar -inf inf -200 C\nvar -inf inf 700000 C\n"
     "q 0 0 3\nq 0 1 -6\nq 0 2 -1\nq 1 1 4\nq 2 2 1\n", -29384897513750.0),
]


@pytest.mark.parametrize("text, optimum", LOW_RANK, ids=["relaxation misjudged", "four columns", "five columns", "relaxation cut short"])
def test_a_bounded_miqp_whose_first_master_recedes_is_not_called_unbounded(text, optimum):
    r = solve(text + "set MIPGap 0\nset Threads 1\n")
    assert r.status in (OPTIMAL, SUBOPTIMAL)
    quad = {}
    for line in text.splitlines():
        if line.startswith("q "):
            _, i, j, v = line.split()
            quad[int(i), int(j)] = float(v)
    costs = [float(line.split()[3]) for line in text.splitlines() if line.startswith("var ")]
    x = r.x
    value = sum(c * v for c, v in zip(costs, x)) + sum(v * x[i] * x[j] for (i, j), v in quad.items())
    assert r.objval == pytest.approx(value, rel=1e-9)
    assert not r.objbound > r.objval
    if optimum is not None:
        assert r.status == OPTIMAL
        assert optimum - 1e-9 * abs(optimum) <= r.objval <= optimum + 1e-6 * abs(optimum)


def test_a_master_called_unbounded_again_with_presolve_off_is_boxed():
    # max 6 x2 - 5.5 x3 - (x0 + 3 x2)^2 - 4 x1^2, x0 in [3, 4.1], x1 binary,
    # x2 free, x3 integer in [-8, 1.37], MIPGap 0.  With u = x0 + 3 x2 the
    # objective is 2 u - u^2 - 2 x0 - 5.5 x3 - 4 x1: u = 1, x0 = 3, x1 = 0,
    # x3 = -8 give 39.  A later master, whose relaxation has no improving
    # direction, was called unbounded by HiGHS's MIP solver with presolve on
    # and off, and the answer was INF_OR_UNBD.
    r = solve("sense max\nset MIPGap 0\nvar 3 4.1 0\nvar 0 1 0 B\nvar -inf inf 6\nvar -8 1.37 -5.5 I\n"
              "q 0 0 -1\nq 0 2 -6\nq 1 1 -4\nq 2 2 -9\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(39.0, rel=1e-6)
    x0, x1, x2, x3 = r.x
    assert (x1, x3) == (0, -8)
    assert x0 + 3 * x2 == pytest.approx(1.0, abs=1e-3)
