"""A semi-continuous column without an upper bound is held at a cap in the
model HiGHS solves; an answer on that cap must not hide that the problem is
unbounded along the column.  True answers worked out by hand."""
import pytest

from solve_text import OPTIMAL, UNBOUNDED, solve


@pytest.mark.parametrize("text", [
    # max -4 x2 + 8 x3 over
    #   -3 x0 - 8 x2 + 2 x3 - 4 x4 <= -62,  -7 x0 - 9 x1 + 7 x2 = -13,
    #   -3 x1 + 5 x3 - x4 >= 25,
    # x0 in [5, 7], x1 >= 0, x2 <= 6, x3 free, x4 semi-continuous in [5, inf).
    # (5, 20/9, 6, 10, 10) is feasible, and d = (x3 +1, x4 +0.5) keeps every
    # row (2 - 2 = 0, 5 - 0.5 >= 0) and raises the objective by 8 per unit.
    "sense max\nvar 5 7 0\nvar 0 inf 0\nvar -inf 6 -4\nvar -inf inf 8\nvar 5 inf 0 S\n"
    "row < -62 0:-3 2:-8 3:2 4:-4\nrow = -13 0:-7 1:-9 2:7\nrow > 25 1:-3 3:5 4:-1\n",
    # the same direction with x4 semi-integer
    "sense max\nvar 5 7 0\nvar 0 inf 0\nvar -inf 6 -4\nvar -inf inf 8\nvar 5 inf 0 N\n"
    "row < -62 0:-3 2:-8 3:2 4:-4\nrow = -13 0:-7 1:-9 2:7\nrow > 25 1:-3 3:5 4:-1\n",
    # min -x - y with y semi-continuous in [3, inf), x <= 2, x - y <= 1: y grows
    "var -inf 2 -1\nvar 3 inf -1 S\nrow < 1 0:1 1:-1\n",
])
def test_an_answer_on_the_cap_of_an_unbounded_semicontinuous_column_is_unbounded(text):
    r = solve(text)
    assert r.status == UNBOUNDED and r.solcount == 0


def test_a_bounded_problem_with_such_a_column_stays_optimal():
    # min x - y with y semi-continuous in [3, inf), y <= x + 1, x <= 4: the
    # direction (1, 1) gains nothing; y = 5 at x = 4 gives -1
    r = solve("var -inf 4 1\nvar 3 inf -1 S\nrow < 1 1:1 0:-1\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(-1.0, abs=1e-9)
