"""Statuses of the outer approximation that its cuts alone cannot give: a
quadratic row that no point within the columns' bounds satisfies, and
suprema that lie at infinity along a rotated cone's edge.  True answers
worked out by hand."""
import math

import pytest

from solve_text import (INF_OR_UNBD, INFEASIBLE, ITERATION_LIMIT, NODE_LIMIT, OPTIMAL, SUBOPTIMAL, UNBOUNDED,
                        solve)
from special_files import run_bounded


@pytest.mark.parametrize("text", [
    # 18 x^2 <= -2 with x binary: the left side is never negative
    "var 0 1 0 B\nqrow < -2 0:0:18\n",
    # the same as a '>' row, -18 x^2 >= 2, beside a feasible integer column
    "var 0 1 0 B\nvar 0 5 1 I\nqrow > 2 0:0:-18\n",
    # x^2 - 2x = (x - 1)^2 - 1 >= -1 > -3 for every x
    "var -inf inf 1\nqrow < -3 0:-2 0:0:1\n",
    # x integer in [2, 5]: x^2 >= 4 > 3
    "var 2 5 1 I\nqrow < 3 0:0:1\n",
    # z^2 <= x y with x <= 1, y <= 2, z >= 2: z^2 - x y >= 4 - 2
    "var 0 1 0\nvar 0 2 0\nvar 2 inf 1\nqrow < 0 2:2:1 0:1:-1\n",
    # x^2 + x y + y^2 >= 9 + 9 + 9 > 20 on x, y >= 3
    "var 3 inf 1\nvar 3 inf 1\nqrow < 20 0:0:1 0:1:1 1:1:1\n",
    # (x - y)^2 <= -1 with x, y free: a square is never negative, though
    # the bounds alone leave the product x y unbounded below
    "var -inf inf 1\nvar -inf inf 1\nqrow < -1 0:0:1 0:1:-2 1:1:1\n",
    # -4 (x - y)^2 >= 4 with x, y integer and a linear row beside it
    "var -0.63 inf 2 I\nvar 0 inf 1 I\nqrow > 4 0:0:-4 0:1:8 1:1:-4\nrow > 6 0:-2 1:5\n",
])
def test_a_row_beyond_reach_of_the_bounds_is_infeasible(text):
    r = solve(text)
    assert r.status == INFEASIBLE and r.solcount == 0


@pytest.mark.parametrize("text, optimum", [
    # x^2 <= 0, x free: the row's least activity is its right-hand side
    ("sense max\nvar -inf inf 1\nqrow < 0 0:0:1\n", 0.0),
    # x semi-continuous in {0} + [2, 3]: x^2 <= 1 holds at x = 0 only
    ("var 2 3 -1 S\nqrow < 1 0:0:1\n", 0.0),
    # x^2 - 2x <= -0.75 holds for x in [0.5, 1.5]: max x is 1.5
    ("sense max\nvar -inf inf 1\nqrow < -0.75 0:-2 0:0:1\n", 1.5),
])
def test_a_row_that_only_just_reaches_is_solved(text, optimum):
    r = solve(text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, abs=1e-6)


def _rows_hold(x, rows):
    """Every (coefficients, rhs) row sum c * x_i * x_j <= rhs holds within
    1e-6 relative to its terms."""
    for terms, rhs in rows:
        parts = [c * x[i] * x[j] for (i, j), c in terms.items()]
        assert sum(parts) - rhs <= 1e-6 * max(1.0, abs(rhs), *map(abs, parts))


# z^2 <= x y where y has no cost and no upper bound, and only loosens the
# rows it is in: the supremum is reached only as z -> 0 and y -> inf.
@pytest.mark.parametrize("text, optimum, cone", [
    # min 4 y + z over z^2 <= x y, 8 x + 2 y >= 2.41, z in [-10, 0]:
    # y -> 0+ with x = z^2 / y -> inf; infimum -10
    ("var 0 inf 0\nvar 0 inf 4\nvar -10 0 1\nqrow < 0 2:2:1 0:1:-1\nrow < -2.41 0:-8 1:-2\n",
     -10.0, {(2, 2): 1, (0, 1): -1}),
    # max -4 x + 0.37 z over z^2 <= x y, z <= 2: x -> 0+, y -> inf;
    # supremum 0.74
    ("sense max\nvar 0 inf -4\nvar 0 inf 0\nvar -inf 2 0.37\nqrow < 0 2:2:1 0:1:-1\n",
     0.74, {(2, 2): 1, (0, 1): -1}),
    # max 7 w - 5 x over x^2 + w^2 <= v y (v in [1, 3]) and w^2 <= x y:
    # y -> inf, x -> 0+, w = 3; supremum 21
    ("sense max\nvar 0 8 -5\nvar 0 inf 0\nvar 1 3 0\nvar 1 3 7\n"
     "qrow < 0 0:0:1 3:3:1 2:1:-1\nqrow < 0 3:3:1 0:1:-1\n",
     21.0, {(3, 3): 1, (0, 1): -1}),
])
def test_a_supremum_at_infinity_is_reached_within_the_tolerance(text, optimum, cone):
    r = solve(text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-6, abs=1e-6)
    assert r.objbound == pytest.approx(optimum, rel=1e-6, abs=1e-6)
    _rows_hold(r.x, [(cone, 0.0)])


@pytest.mark.parametrize("text, optimum, cone", [
    # min x over z^2 <= x y, x >= 0.5, z = 2: y = 8 reaches x = 0.5
    ("var 0.5 inf 1\nvar 0 inf 0\nvar 2 2 0\nqrow < 0 2:2:1 0:1:-1\n", 0.5, {(2, 2): 1, (0, 1): -1}),
    # min -a - b over a^2 + b^2 <= t^2, a, b <= 3, t free of cost: t = 3 sqrt2
    ("var -inf 3 -1\nvar -inf 3 -1\nvar 0 inf 0\nqrow < 0 0:0:1 1:1:1 2:2:-1\n", -6.0,
     {(0, 0): 1, (1, 1): 1, (2, 2): -1}),
])
def test_a_side_that_grows_freely_is_completed_where_the_optimum_is_attained(text, optimum, cone):
    r = solve(text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-6)
    _rows_hold(r.x, [(cone, 0.0)])


def test_a_side_that_grows_freely_does_not_lift_a_side_the_rows_hold_at_zero():
    # z^2 <= x y with x free to grow, y <= 0 by a row and z >= 1: infeasible
    r = solve("var 0 inf 0\nvar 0 inf 0\nvar 1 inf 1\nqrow < 0 2:2:1 0:1:-1\nrow < 0 1:1\n")
    assert r.status == INFEASIBLE and r.solcount == 0


def test_a_qp_master_the_qp_solver_cannot_finish_goes_the_other_path():
    # max -y - 9 w^2 with y = -6: 6 at w = 0, where the row holds at
    # x = z = 0 (54 + 29 * 36 = 1098 <= 2905.86).  HiGHS's QP solver takes
    # the first master for unbounded and then does not finish the boxed one.
    r = solve("sense max\nset TimeLimit 60\n"
              "var -4.63 3.37 0\nvar -6 -6 -1\nvar -inf inf 0\nvar -inf 17 0\nq 3 3 -9\n"
              "qrow < 2905.86 1:-9 2:1.5 0:0:3.5 0:1:20 0:2:-2 0:3:-12 1:1:29 1:2:-4 1:3:-36 "
              "2:2:2 3:3:12\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(6.0, rel=1e-6)


def _golden_max(f, a, b, rounds=200):
    """The maximum of a concave f on [a, b] (-inf outside its domain)."""
    g = (math.sqrt(5.0) - 1.0) / 2.0
    c, d = b - g * (b - a), a + g * (b - a)
    fc, fd = f(c), f(d)
    for _ in range(rounds):
        if fc >= fd:
            b, d, fd = d, c, fc
            c = b - g * (b - a)
            fc = f(c)
        else:
            a, c, fc = c, d, fd
            d = a + g * (b - a)
            fd = f(d)
    return f((a + b) / 2.0)


def test_a_qp_master_the_qp_solver_calls_unbounded_goes_the_other_path():
    # max -9 x2 - 9 x4 - (x0 + (x3 + x4) / 2)^2 over
    #   -3.75 x1 - 5 x4 + 0.5 (3 x0 + 2 x4)^2 + 27 x2^2 <= 77.33,
    #   x0 >= 1, x1 <= -5, x2 >= -9, x3 >= 0, x4 >= -10.
    # HiGHS's QP solver calls its first master unbounded though no direction
    # improves it.  By hand: x1 = -5 (it is in the row only); x3 >= 0 only
    # raises the square, so it takes the square to max(0, x0 + x4 / 2)^2;
    # x2 = -sqrt(R / 27) with R what the row leaves.  What remains is
    # concave in (x0, x4).
    def reduced(x0, x4):
        rest = 77.33 - 18.75 - 0.5 * (3 * x0 + 2 * x4) ** 2 + 5 * x4
        if rest < 0:
            return -math.inf
        return 9 * math.sqrt(rest / 27) - 9 * x4 - max(0.0, x0 + x4 / 2) ** 2

    optimum = _golden_max(lambda x4: _golden_max(lambda x0: reduced(x0, x4), 1, 30), -10, 20)
    r = solve("sense max\nvar 1 inf 0\nvar -inf -5 0\nvar -9 inf -9\nvar 0 inf 0\nvar -10 inf -9\n"
              "q 3 3 -0.25\nq 3 4 -0.5\nq 4 4 -0.25\nq 0 3 -1\nq 0 4 -1\nq 0 0 -1\n"
              "qrow < 77.33 1:-3.75 4:-5 2:2:27 4:4:2 0:4:6 0:0:4.5\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-6)


# max -5 a + 2 b - 4.9 c + 4.1 d - 5.63 e - (12 b^2 - 12 b c + 12 b e + 4 c^2
#   + 2 c d - 4 c e + d^2 + 2 d e + 4 e^2), b >= -6 and c >= -3 integer,
# e = 2.37, a >= 0, d in [-7, 4], with
#   0.9 a - 6 c - 4.5 d + 1.9 e >= -14.87,  d >= 2.11,
#   -8 a - b - 3 c + 9 d + e <= -4.65.
# Its first master is unbounded (the epigraph has few cuts yet), and over
# the box of 1e7 on b and c HiGHS's root reduced-cost fixing does not end.
MIQP_BOXED = ("sense max\nset TimeLimit 60\n"
              "var 0 inf -5\nvar -6 inf 2 I\nvar -3 inf -4.9 I\nvar -7 4 4.1\nvar 2.37 2.37 -5.63\n"
              "q 1 1 -12\nq 1 2 12\nq 1 4 -12\nq 2 2 -4\nq 2 3 -2\nq 2 4 4\nq 3 3 -1\nq 3 4 -2\n"
              "q 4 4 -4\n"
              "row > -14.87 0:0.9 2:-6 3:-4.5 4:1.9\nrow < -18.99 3:-9\n"
              "row < -4.65 0:-8 1:-1 2:-3 3:9 4:1\n")


def _miqp_boxed_optimum():
    """By enumeration: for integer b, c the best a is the least the rows
    allow (its cost is negative), a convex piecewise-linear function of d,
    which leaves a concave function of d on [2.11, 4].  12 b^2 - 12 b c +
    4 c^2 = 12 (b - c / 2)^2 + c^2 makes every b, c beyond 30 far worse."""
    e = 2.37
    best = -math.inf
    for b in range(-6, 31):
        for c in range(-3, 31):
            def value(d):
                a = max(0.0, (-14.87 + 6 * c + 4.5 * d - 1.9 * e) / 0.9,
                        (-b - 3 * c + 9 * d + e + 4.65) / 8)
                return (-5 * a + 2 * b - 4.9 * c + 4.1 * d - 5.63 * e
                        - (12 * b * b - 12 * b * c + 12 * b * e + 4 * c * c + 2 * c * d - 4 * c * e
                           + d * d + 2 * d * e + 4 * e * e))
            best = max(best, _golden_max(value, 2.11, 4.0))
    return best


def test_an_integer_master_on_its_box_ends():
    got = run_bounded(f"from solve_text import solve\nr = solve({MIQP_BOXED!r})\n"
                      "print(json.dumps([r.status, r.objval]))", timeout=120)
    assert got == [OPTIMAL, pytest.approx(_miqp_boxed_optimum(), rel=1e-6)]


@pytest.mark.parametrize("text", [
    # max -y - x^2 over 1.5 w + 9 y >= 13.78, w >= 0 and y integer:
    # (w, y) = (10, 0) is feasible, and (w +6, y -1) keeps the row and raises
    # the objective by 1 per step
    "sense max\nvar -inf inf 0\nvar 0 inf 0 I\nvar -inf inf -1 I\nq 0 0 -1\nrow > 13.78 1:1.5 2:9\n",
    # the same with a quadratic row x^2 <= 4 in place of the objective's square
    "sense max\nvar -inf inf 0\nvar 0 inf 0 I\nvar -inf inf -1 I\nqrow < 4 0:0:1\nrow > 13.78 1:1.5 2:9\n",
])
def test_a_direction_along_integer_columns_shows_the_problem_unbounded(text):
    r = solve(text)
    assert r.status == UNBOUNDED and r.solcount == 0


def test_a_box_that_bounds_whole_columns_off_its_edge_is_no_optimum():
    # min 3 z^2 - 4 z - w - 0.1 x + 3.5 over x^2 <= w y, w binary, x integer
    # >= 0, y >= 4: with w = 1 and y = x^2 the objective falls without end.
    # A box of 1e7 on y holds x at 3162 and y at 9998244, off the box.
    text = "var 0 1 -1 B\nvar 0 inf -0.1 I\nvar 4 inf 0\nvar -inf inf -4\nq 3 3 3\nobjcon 3.5\n" \
           "qrow < 0 0:2:-1 1:1:1\n"
    r = solve(text)
    assert r.status in (SUBOPTIMAL, UNBOUNDED, INF_OR_UNBD)
    if r.solcount:
        w, x, y, z = r.x
        assert x * x - w * y <= 1e-6 * max(1.0, x * x) and x == round(x) and w in (0.0, 1.0)
        assert not math.isfinite(r.objbound) or r.objbound <= r.objval - 1e6


# min -x - y - z over (x - 759)^2 + y^2 <= 5 and 2 y + 2 z <= 3, x whole in
# [759, 2.2e9], y and z whole in [0, 5]: -762 at (761, 0, 1).  The masters'
# rows reach past what HiGHS's presolve resolves, so the last master is
# solved again to confirm its bound.  A limit just below what the whole
# solve spends stops the rounds or that run: the status is the limit's (an
# optimum the run could not confirm is not SUBOPTIMAL), with a point that
# holds the rows.
FAR_MASTER = ("var 759 2.2e9 -1 I\nvar 0 5 -1 I\nvar 0 5 -1 I\nqrow < -576076 0:-1518 0:0:1 1:1:1\n"
              "row < 3 1:2 2:2\nset MIPGap 0\nset Threads 1\n")


@pytest.mark.parametrize("limit, limit_status, spent", [
    ("NodeLimit", NODE_LIMIT, "nodecount"),
    ("IterationLimit", ITERATION_LIMIT, "itercount"),
])
def test_an_optimum_a_limit_leaves_unconfirmed_has_the_limits_status(limit, limit_status, spent):
    whole = solve(FAR_MASTER)
    assert whole.status == OPTIMAL and whole.objval == -762.0
    statuses = set()
    for below in range(1, 7):
        r = solve(FAR_MASTER + f"set {limit} {whole[spent] - below}\n")
        statuses.add(r.status)
        assert r.status in (limit_status, OPTIMAL)
        if r.status == OPTIMAL:
            assert r.objval == -762.0
        if r.solcount:
            x, y, z = (round(v) for v in r.x)
            assert (x - 759) ** 2 + y * y <= 5 and 2 * y + 2 * z <= 3 and r.objval == -x - y - z
            assert r.objbound <= -762.0 + 1e-6
    assert limit_status in statuses
